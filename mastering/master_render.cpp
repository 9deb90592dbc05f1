/*
 * Renders the loaded take offline in two stages. The first runs EQ, Character and excite & width
 * once into buffer `p`; the second copies `p` to `q` and limits it there, measures the result and
 * repeats with a new gain and ceiling until both goals are met or the passes run out. The stages
 * keep their state in the same modules that live playback uses, so once the buffers have been
 * requested each return goes through finish(), which resets that state and frees both buffers. The
 * masters are written from `q`, and the settings file is saved only after both are on disk.
 */
#include "mastering/master_render.h"

#include <cstdio>
#include <cstring>

#include "core/shared_word.h"
#include "mastering/character.h"
#include "mastering/eq.h"
#include "mastering/loudness.h"
#include "mastering/master_settings.h"
#include "mastering/master_take.h"
#include "mastering/output_stage.h"
#include "platform/exec/exec.h"

namespace {

constexpr uint32_t kChunk = 4096;
constexpr uint32_t kProgressEvery = 0x40000;
// Must match the 32768 extra bytes `q` is allocated with: 4096 stereo frames of 8 bytes.
constexpr uint32_t kLimiterSpare = 32768 / 8;  // frames after the take in Q

void report(render_progress_fn progress, int64_t permille, const char* step) {
  if (progress != nullptr) progress(int32_t(permille), step);
}

// Leaves the chain as after any render: make-up automatic, compressor and
// EQ state fresh, both buffers freed.
int finish(int32_t rate, int32_t* p, int32_t* q, int ok, char* error, size_t error_size, const char* text) {
  output_render_free();
  character_set_makeup_override(-1);
  character_init(rate);
  eq_state_reset();
  exec::free_vec(p);
  exec::free_vec(q);
  if (!ok && error != nullptr && error_size > 0) std::snprintf(error, error_size, "%s", text);
  return ok;
}

// Borrows the live loudness meter, so it resets it before and after. Only whole chunks are fed: of
// 10000 frames, 8192 count and the last 1808 do not. The result is -1 when the history cannot be
// allocated.
int32_t loudness_range_of(const int32_t* frames, uint32_t count, int32_t rate) {
  if (!loudness_history_alloc()) return -1;
  loudness_meter_init(rate);
  loudness_reset();
  for (uint32_t at = 0; at + kChunk <= count; at += kChunk) {
    loudness_meter_process(frames + 2 * size_t(at), int(kChunk));
    loudness_history_update();
  }
  LoudnessReadout r{};
  loudness_readout(r);
  loudness_meter_init(rate);
  loudness_reset();
  return r.range;
}

}  // namespace

int master_render(const char* take_path, RenderResult& result, render_progress_fn progress, char* error,
                  size_t error_size) {
  result = RenderResult{};
  const MasterTake& t = g_master_take;
  const uint32_t frames = word_load(t.frames);
  if (t.samples == nullptr || frames == 0) {
    if (error != nullptr && error_size > 0) std::snprintf(error, error_size, "No take loaded");
    return 0;
  }
  const int32_t rate = t.rate != 0 ? int32_t(t.rate) : 48000;
  char memory_text[64];
  // Two buffers of 8 bytes a frame make 65536 frames one megabyte, so 1440000 frames (30 s at 48
  // kHz) read as 21 MB.
  std::snprintf(memory_text, sizeof memory_text, "Not enough memory for the render (%lu MB)",
                static_cast<unsigned long>((frames >> 16) & 0xFFF));
  auto* p = static_cast<int32_t*>(exec::alloc_vec(size_t(frames) * 8));
  auto* q = p != nullptr ? static_cast<int32_t*>(exec::alloc_vec(size_t(frames) * 8 + 32768)) : nullptr;
  if (q == nullptr) return finish(rate, p, q, 0, error, error_size, memory_text);

  // The processing pass: EQ, Character (make-up held at the live value),
  // excite & width.
  eq_state_reset();
  character_set_makeup_override(word_load(g_character.makeup_published));
  character_init(rate);
  output_render_init(rate, 0);
  const char* processing = "Processing: EQ, Character, Excite & Width";
  for (uint32_t at = 0; at < frames; at += kChunk) {
    const uint32_t n = frames - at < kChunk ? frames - at : kChunk;
    int32_t* x = p + 2 * size_t(at);
    // The stages work in place, so they get a copy and the take itself stays as loaded.
    std::memcpy(x, t.samples + 2 * size_t(at), size_t(n) * 8);
    eq_process(x, int(n));
    character_process(x, int(n));
    output_render_process(x, int(n), 0);
    // The interval is a multiple of the chunk size, so the test hits every 64th chunk. The 64-bit
    // product keeps long takes from overflowing at 300 times the position.
    if (at % kProgressEvery == 0) report(progress, int64_t(at) * 300 / frames, processing);
  }
  output_render_free();
  character_set_makeup_override(-1);
  character_init(rate);

  const int32_t l0 = loudness_integrated_offline(p, frames, rate);
  if (l0 < -999) return finish(rate, p, q, 0, error, error_size, "The take is silent");

  const int32_t target = loudness_target_value();
  const int32_t ceiling = g_master_settings.ceiling;
  // Levels are in 0.1 dB steps and the gain in 0.01: a target of -140 and a measured -200 give
  // 600, which is 6 dB up.
  int32_t gain = (target - l0) * 10;
  int32_t pass_ceiling = ceiling;
  int32_t loud = kNoLevel, peak = kNoLevel, passes = 0;
  const int32_t* master = q;
  for (int j = 1; j <= kMaxRenderPasses; ++j) {
    char step[48];
    std::snprintf(step, sizeof step, "Limiting and checking, pass %ld", static_cast<long>(j));
    const int32_t delay = output_render_init(rate, gain);
    if (delay <= 0 || uint32_t(delay) > kLimiterSpare) return finish(rate, p, q, 0, error, error_size, memory_text);
    output_render_set_ceiling(pass_ceiling);
    // Each pass starts again from the unlimited signal; limiting `q` a second time would pile one
    // pass on another.
    std::memcpy(q, p, size_t(frames) * 8);
    // Silence after the take pushes the last `delay` frames out of the limiter.
    std::memset(q + 2 * size_t(frames), 0, size_t(delay) * 8);
    const uint32_t total = frames + uint32_t(delay);
    for (uint32_t at = 0; at < total; at += kChunk) {
      const uint32_t n = total - at < kChunk ? total - at : kChunk;
      output_render_process(q + 2 * size_t(at), int(n), 2);
      if (at % kProgressEvery == 0) {
        // Pass 6 starts at 700 and ends near 783, below the 880 where writing begins.
        report(progress, 300 + 80 * (j - 1) + (int64_t(at) * 500 / frames) / 6, step);
      }
    }
    output_render_free();
    master = q + 2 * size_t(delay);
    loud = loudness_integrated_offline(master, frames, rate);
    peak = true_peak_offline(master, frames);
    passes = j;
    const bool on_target = loud >= target - 1 && loud <= target + 1;
    if (on_target && peak <= ceiling) break;
    // Lowers the limiter by the overshoot plus 0.1 dB: with a ceiling of -10 and a peak of -7 it
    // drops by 4. The goal `ceiling` itself does not move.
    if (peak > ceiling) pass_ceiling -= peak - ceiling + 1;
    gain += (target - loud) * 10;
  }
  // After the last allowed pass its master is kept even if it misses the goals, and these fields
  // tell what was really measured.
  result.integrated = loud;
  result.true_peak = peak;
  result.passes = passes;
  result.range = loudness_range_of(master, frames, rate);

  char base[kTakePathSize];
  take_base_name(take_path, base, sizeof base);
  std::snprintf(result.name24, sizeof result.name24, "%s_master.wav", base);
  std::snprintf(result.name16, sizeof result.name16, "%s_master_16bit.wav", base);
  const uint32_t out_rate = uint32_t(rate);
  if (!master_wav_write(result.name24, master, frames, out_rate, 24, progress, 880, 940) ||
      !master_wav_write(result.name16, master, frames, out_rate, 16, progress, 940, 1000)) {
    return finish(rate, p, q, 0, error, error_size, "Cannot write the master files (disk full?)");
  }
  master_settings_save(take_path);
  return finish(rate, p, q, 1, error, error_size, "");
}
