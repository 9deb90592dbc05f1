// The low-latency back end: 2..4 buffers loaded as dynamic sounds that the
// ahi layer plays one after another, a sound hook at every sound start that
// queues the next buffer, releases the one that has played and stamps the
// clock, and a refill loop in the audio process that renders each released
// buffer with the renderer of the state the process is in.
//
// The hook runs on the audio callback: it touches only the per-buffer words,
// the refill counter, the transport's position and dropout counters and the
// clock stamp, and signals two tasks. The process renders only buffers the
// hook has released, so the two never work on the same buffer. The refill
// counter is a single-producer ring of released buffers (the hook writes, the
// process reads), so it needs no lock. The hook hands over which buffer it
// released: taking "the next buffer in turn" instead goes wrong for good
// after a stall longer than the buffers in flight, when the hook has had to
// skip buffers that were not ready, and the process then renders into the
// buffer that is playing.
//
// Sections: state, set-up and release, output, the hook, commands, the loop.
#include <atomic>

#include "audio/engine.h"
#include "audio/engine_internal.h"
#include "audio/renderers.h"
#include "core/live_settings.h"
#include "core/sample_clock.h"
#include "core/shared_word.h"
#include "core/transport.h"
#include "platform/ahi/ahi.h"
#include "platform/exec/exec.h"

namespace {

// ---------------------------------------------------------------------------
// State

struct LowLatency {
  ahi::Audio* audio = nullptr;
  int32_t buffer_signal = -1;
  int32_t n = 0;        // buffers
  uint32_t frames = 0;  // per buffer
  bool output_on = false;
  // The buffers the hook has released, in the order it released them: the
  // order they play in next. At most n are pending (a released buffer is not
  // released again before it has been rendered), so n entries suffice.
  int32_t released[kEngineMaxBuffers] = {};
  // The refill counter is write - read.
  std::atomic<uint32_t> released_write{0};  // hook
  std::atomic<uint32_t> released_read{0};   // process
  // Per buffer. ready: rendered and not yet played out; played: the hook
  // started it; has_start: it holds playback (not scrub, live or preview).
  std::atomic<int32_t> ready[kEngineMaxBuffers];
  std::atomic<int32_t> played[kEngineMaxBuffers];
  std::atomic<int32_t> has_start[kEngineMaxBuffers];
  std::atomic<uint32_t> start_frame[kEngineMaxBuffers];
};

LowLatency g_ll;
// One set of buffers for the whole program, so the process allocates nothing.
int16_t g_buffers[kEngineMaxBuffers][kEngineMaxBufferFrames * 2];

void sound_hook(void* user, int sound);

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

// ---------------------------------------------------------------------------
// Set-up and release

bool ll_setup() {
  LowLatency& b = g_ll;
  b.audio = nullptr;
  b.output_on = false;
  b.released_write.store(0);
  b.released_read.store(0);
  for (int i = 0; i < kEngineMaxBuffers; ++i) {
    b.ready[i].store(0);
    b.played[i].store(0);
    b.has_start[i].store(0);
    b.start_frame[i].store(0);
  }
  b.buffer_signal = exec::alloc_signal();
  if (b.buffer_signal < 0) return false;

  b.n = clamp(word_load(g_live.nbuf), kEngineMinBuffers, kEngineMaxBuffers);
  ahi::AudioParams params;
  params.mode_id = static_cast<uint32_t>(word_load(g_live.ahi_mode));
  params.mix_freq = static_cast<uint32_t>(word_load(g_live.mix_freq));
  params.sounds = b.n;
  params.hook = sound_hook;
  b.audio = ahi::alloc_audio(params);
  if (!b.audio) {
    ll_release();
    return false;
  }

  uint32_t rate = ahi::mix_freq(b.audio);
  if (rate == 0) rate = kEngineRate;
  // The device's block in 48 kHz frames, rounded up.
  const uint64_t play = ahi::max_play_samples(b.audio);
  const uint32_t block = static_cast<uint32_t>((play * kEngineRate + rate - 1) / rate);
  const int32_t setting = word_load(g_live.buffer);
  uint32_t f = setting > 0 ? (block > static_cast<uint32_t>(setting) ? block : static_cast<uint32_t>(setting))
                           : (block < 1 ? kNoBlockFrames : block);
  if (f < kEngineMinBufferFrames) f = kEngineMinBufferFrames;
  if (f > kEngineMaxBufferFrames) f = kEngineMaxBufferFrames;
  b.frames = f;
  for (int i = 0; i < b.n; ++i) {
    if (!ahi::load_sound(b.audio, i, g_buffers[i], f)) {
      ll_release();
      return false;
    }
  }

  word_store(engine_mix_rate, static_cast<int32_t>(rate));
  word_store(engine_block_frames, static_cast<int32_t>(block));
  word_store(engine_latency_frames, static_cast<int32_t>(block + f * static_cast<uint32_t>(b.n - 1)));
  word_store(engine_buffer_frames, static_cast<int32_t>(f));
  word_store(engine_buffer_count, b.n);
  word_store(low_latency_active, 1);
  return true;
}

void ll_release() {
  LowLatency& b = g_ll;
  if (b.audio) {
    ahi::play(b.audio, false);
    ahi::free_audio(b.audio);
    b.audio = nullptr;
  }
  b.output_on = false;
  if (b.buffer_signal >= 0) {
    exec::free_signal(b.buffer_signal);
    b.buffer_signal = -1;
  }
}

// ---------------------------------------------------------------------------
// Output

namespace {

void start_output(uint32_t rate) {
  LowLatency& b = g_ll;
  const bool holds_play = word_load(g_engine_process.mode) == kModePlaying;
  for (int i = 0; i < b.n; ++i) {
    b.start_frame[i].store(g_engine_process.counter, std::memory_order_relaxed);
    b.has_start[i].store(holds_play ? 1 : 0, std::memory_order_relaxed);
    engine_render(g_buffers[i], b.frames);
    b.played[i].store(0, std::memory_order_relaxed);
    b.ready[i].store(1, std::memory_order_release);
  }
  b.released_write.store(0);
  b.released_read.store(0);
  ahi::play(b.audio, true);
  ahi::set_freq(b.audio, rate);
  ahi::set_sound(b.audio, 0, true);
  b.output_on = true;
}

void stop_output() {
  LowLatency& b = g_ll;
  if (!b.output_on) return;
  ahi::play(b.audio, false);  // the hook has returned and will not run again
  b.output_on = false;
  b.released_read.store(b.released_write.load());
}

// ---------------------------------------------------------------------------
// The hook (audio callback)

void sound_hook(void*, int sound) {
  LowLatency& b = g_ll;
  const int n = b.n;
  const int current = sound;
  const int next = (current + 1) % n;
  const int previous = (current + n - 1) % n;
  // A buffer that starts before its refill is done plays stale: that is the
  // dropout. (Looking only at the next buffer misses it with two buffers,
  // where the next one is the buffer that has just played.)
  if (!b.ready[current].load(std::memory_order_acquire)) engine_count_dropout();
  ahi::set_sound(b.audio, next, false);
  if (b.has_start[current].load(std::memory_order_relaxed) && word_load(g_transport.playing)) {
    const uint32_t frame = b.start_frame[current].load(std::memory_order_relaxed);
    word_store(g_transport.position, engine_fold_latched(frame));
    clock_audio_stamp_publish(frame);
  }
  b.played[current].store(1, std::memory_order_relaxed);
  if (previous != current && b.ready[previous].load(std::memory_order_acquire) &&
      b.played[previous].load(std::memory_order_relaxed)) {
    b.played[previous].store(0, std::memory_order_relaxed);
    b.ready[previous].store(0, std::memory_order_release);
    const uint32_t w = b.released_write.load(std::memory_order_relaxed);
    b.released[w % static_cast<uint32_t>(n)] = previous;
    b.released_write.store(w + 1, std::memory_order_release);
  }
  exec::signal(g_engine_process.self, 1u << b.buffer_signal);
  engine_signal_main();
}

// ---------------------------------------------------------------------------
// Commands

void set_mode(int32_t m) { word_store(g_engine_process.mode, m); }

void leave_live() {
  if (word_load(g_engine_mailbox.live_rendering)) {
    word_store(live_only, 0);
    std::atomic_ref<int32_t>(g_engine_mailbox.live_rendering).store(0);
  }
}

void start_live() {
  EngineProcess& p = g_engine_process;
  // Announce first, then look at the mix-down's flag; the mix-down does the
  // reverse, so the two can never both go on rendering.
  std::atomic_ref<int32_t>(g_engine_mailbox.live_rendering).store(1);
  if (mixdown_active.load()) {
    std::atomic_ref<int32_t>(g_engine_mailbox.live_rendering).store(0);
    return;
  }
  word_store(live_only, 1);
  p.counter = 0;
  p.idle_frames = 0;
  set_mode(kModeLive);
  start_output(kEngineRate);
}

// False on quit.
bool take(int32_t command, uint32_t argument) {
  const int32_t mode = word_load(g_engine_process.mode);
  if (command == kEngineWake && mode != kModeIdle) return true;  // dropped
  stop_output();
  if (word_load(engine_preview_active)) {
    word_store(engine_preview_active, 0);
    engine_signal_main();
  }
  switch (command) {
    case kEnginePlay:
      leave_live();
      engine_play(argument);
      start_output(kEngineRate);
      break;
    case kEngineScrub:
      leave_live();
      engine_scrub(argument);
      start_output(kEngineRate);
      break;
    case kEngineQuit:
      return false;
    case kEngineWake:
      start_live();
      break;
    case kEnginePreview: {
      leave_live();
      const PreviewTakeInfo take = engine_renderers().preview_take();
      if (!take.source_set || take.frames == 0) {
        engine_stop();
        break;
      }
      set_mode(kModePreview);
      word_store(g_transport.playing, 0);
      word_store(g_transport.scrubbing, 0);
      start_output(take.rate ? take.rate : kEngineRate);
      word_store(engine_preview_active, 1);
      break;
    }
    default:  // stop, and anything unknown
      engine_stop();  // releases held notes before live monitoring ends
      leave_live();
      break;
  }
  return true;
}

uint32_t refills_pending() {
  return g_ll.released_write.load(std::memory_order_acquire) - g_ll.released_read.load(std::memory_order_relaxed);
}

void refill_one() {
  LowLatency& b = g_ll;
  EngineProcess& p = g_engine_process;
  const uint32_t r = b.released_read.load(std::memory_order_relaxed);
  const int i = b.released[r % static_cast<uint32_t>(b.n)];
  b.released_read.store(r + 1, std::memory_order_relaxed);
  const int32_t mode = word_load(p.mode);
  b.start_frame[i].store(p.counter, std::memory_order_relaxed);
  b.has_start[i].store(mode == kModePlaying ? 1 : 0, std::memory_order_relaxed);
  engine_render(g_buffers[i], b.frames);
  b.ready[i].store(1, std::memory_order_release);
  if (mode == kModeLive) p.idle_frames = engine_instruments_busy() ? 0 : p.idle_frames + b.frames;
}

void go_idle_silent() {
  stop_output();
  word_store(g_transport.peak_left, 0);
  word_store(g_transport.peak_right, 0);
  set_mode(kModeIdle);
}

// With every buffer refilled: live monitoring ends after two idle seconds,
// a preview once the take and the buffers behind it have played out.
void check_idle_end() {
  EngineProcess& p = g_engine_process;
  const int32_t mode = word_load(p.mode);
  if (mode == kModeLive && p.idle_frames > kLiveIdleFrames) {
    go_idle_silent();
    leave_live();
    engine_signal_main();
  } else if (mode == kModePreview) {
    const PreviewTakeInfo take = engine_renderers().preview_take();
    const int64_t end = int64_t{take.frames} + int64_t{g_ll.n + 1} * g_ll.frames;
    if (!take.source_set || take.position >= end) {
      go_idle_silent();
      word_store(engine_preview_active, 0);
      engine_signal_main();
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The loop

void ll_run() {
  LowLatency& b = g_ll;
  const uint32_t mask = (1u << b.buffer_signal) | exec::SIGBREAKF_CTRL_F | exec::SIGBREAKF_CTRL_C;
  for (;;) {
    word_store(g_engine_process.busy, 0);
    const uint32_t got = exec::wait(mask);
    word_store(g_engine_process.busy, 1);
    if (got & exec::SIGBREAKF_CTRL_C) break;
    uint32_t argument = 0;
    bool quit = false;
    for (int32_t c; !quit && (c = engine_take_command(&argument)) != kEngineNone;) quit = !take(c, argument);
    if (quit) break;
    if (!b.output_on) continue;
    while (refills_pending() > 0 && !engine_command_pending()) refill_one();
    if (refills_pending() == 0 && !engine_command_pending()) check_idle_end();
  }
  stop_output();
  leave_live();
  word_store(engine_preview_active, 0);
}

void ll_view(EngineView* v) {
  LowLatency& b = g_ll;
  v->buffers = b.n;
  v->refills_pending = static_cast<int32_t>(refills_pending());
  int32_t ready = 0;
  for (int i = 0; i < b.n; ++i) ready += b.ready[i].load();
  v->buffers_ready = ready;
}
