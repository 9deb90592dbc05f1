// The offline mix-down into a 16-bit stereo 48 kHz WAV file, in the main
// task, and the end of the timeline content that sizes it. The mix-down
// renders exactly what playback renders from frame 0 in blocks of 4096
// frames (automation per block, insert effects, instruments), without the
// click and without the loop.
//
// The mixer's work buffers exist once, so the mix-down keeps the audio
// process out: it refuses while the transport plays or scrubs (or a play or
// scrub command waits), and raises `mixdown_active` before it ends live
// monitoring; the process does not start live monitoring while it is set.
// The automation the render applies is undone afterwards: an export never
// changes the project.
#include <atomic>
#include <bit>
#include <cstring>

#include "audio/engine.h"
#include "audio/instrument_render.h"
#include "audio/mixer.h"
#include "core/limits.h"
#include "core/shared_word.h"
#include "core/transport.h"
#include "platform/dos/dos.h"
#include "platform/exec/exec.h"
#include "project/project.h"

namespace {

constexpr uint32_t kMixdownBlock = 4096;        // frames per mixer call and per write
constexpr uint32_t kProgressEvery = 131072;     // 32 blocks
constexpr int64_t kWavHeaderBytes = 44;
constexpr uint32_t kRiffSizeBase = 36;          // the RIFF size word counts the header after its first 8 bytes
constexpr uint32_t kFmtBytes = 16;
constexpr uint32_t kPcm = 1;
constexpr uint32_t kChannels = 2;
constexpr uint32_t kBitsPerSample = 16;
constexpr uint32_t kBytesPerFrame = kChannels * kBitsPerSample / 8;
// The RIFF size word holds data bytes + 36 in 32 bits.
constexpr uint32_t kMaxFrames = (UINT32_MAX - kRiffSizeBase) / kBytesPerFrame;
// How long the mix-down waits for live monitoring to end: 5 s in 20 ms ticks,
// far beyond one engine buffer.
constexpr int32_t kLiveStopTicks = 250;

void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

bool write_header(dos::File* f, uint32_t frames) {
  const uint32_t data_bytes = frames * kBytesPerFrame;
  uint8_t h[kWavHeaderBytes];
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, data_bytes + kRiffSizeBase);
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  put32(h + 16, kFmtBytes);
  put16(h + 20, kPcm);
  put16(h + 22, kChannels);
  put32(h + 24, static_cast<uint32_t>(lim::kFrameRate));
  put32(h + 28, static_cast<uint32_t>(lim::kFrameRate) * kBytesPerFrame);
  put16(h + 32, kBytesPerFrame);
  put16(h + 34, kBitsPerSample);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, data_bytes);
  return dos::write(f, h, kWavHeaderBytes) == kWavHeaderBytes;
}

// In place: the samples as little-endian bytes.
void to_little_endian(int16_t* samples, uint32_t count) {
  if constexpr (std::endian::native != std::endian::little) {
    auto* bytes = reinterpret_cast<uint8_t*>(samples);
    for (uint32_t i = 0; i < count; ++i) put16(bytes + 2 * i, static_cast<uint16_t>(samples[i]));
  }
}

// Ends live monitoring; false when the audio process does not let go.
bool keep_live_monitoring_out() {
  if (!engine_live_rendering()) return true;
  audio_engine_stop();
  for (int32_t t = 0; t < kLiveStopTicks && engine_live_rendering(); ++t) dos::delay(1);
  return !engine_live_rendering();
}

bool play_or_scrub_pending() {
  const int32_t c = word_load_acquire(g_engine_mailbox.command);
  return c == kEnginePlay || c == kEngineScrub;
}

// Live events queued before the export (notes played while stopped) must
// not sound at frame 0 of the file: take them off the rings, keeping their
// controller changes, as a silenced track does.
void drop_queued_live_events() {
  exec::SharedLock hold(g_project.semaphore);
  const int32_t n = word_load(g_project.track_count);
  for (int32_t i = 0; i < n && i < lim::kMaxTracks; ++i) {
    if (g_project.tracks[i].kind == kTrackInstrument) instrument_track_silenced(i);
  }
}

void clear_figures() {
  word_store(g_transport.peak_left, 0);
  word_store(g_transport.peak_right, 0);
  for (Track& t : g_project.tracks) word_store(t.level_meter, 0);
}

// What the mixer's automation writes and a saved project stores: an export
// must leave it as it was (the main task alone writes these words while the
// mix-down holds the mixer).
struct TrackWords {
  int32_t volume;
  int32_t pan;
  int32_t params[lim::kInsertSlots][lim::kEffectParams];
  InstrumentPatch patch;
};
TrackWords g_saved_words[lim::kMaxTracks];

void save_automated_words() {
  for (int32_t i = 0; i < lim::kMaxTracks; ++i) {
    const Track& t = g_project.tracks[i];
    TrackWords& w = g_saved_words[i];
    w.volume = word_load(t.volume);
    w.pan = word_load(t.pan);
    for (int32_t s = 0; s < lim::kInsertSlots; ++s)
      for (int32_t k = 0; k < lim::kEffectParams; ++k) w.params[s][k] = word_load(t.inserts[s].params[k]);
    w.patch = t.patch;
  }
}

void restore_automated_words() {
  exec::ExclusiveLock hold(g_project.semaphore);
  for (int32_t i = 0; i < lim::kMaxTracks; ++i) {
    Track& t = g_project.tracks[i];
    const TrackWords& w = g_saved_words[i];
    word_store(t.volume, w.volume);
    word_store(t.pan, w.pan);
    for (int32_t s = 0; s < lim::kInsertSlots; ++s) {
      InsertSlot& slot = t.inserts[s];
      bool changed = false;
      for (int32_t k = 0; k < lim::kEffectParams; ++k) {
        if (word_load(slot.params[k]) == w.params[s][k]) continue;
        word_store(slot.params[k], w.params[s][k]);
        changed = true;
      }
      // The effect recomputes from the restored words.
      if (changed) word_store(slot.version, word_load(slot.version) + 1);
    }
    for (int32_t k = 0; k < lim::kInstrumentParams; ++k) word_store(t.patch.values[k], w.patch.values[k]);
    word_store(t.patch.edited, w.patch.edited);
  }
}

// The render proper: header, then every block. False on a short write.
bool render_file(dos::File* f, int16_t* buf, uint32_t frames, MixProgress progress) {
  if (!write_header(f, frames)) return false;
  for (uint32_t done = 0; done < frames;) {
    const uint32_t n = frames - done < kMixdownBlock ? frames - done : kMixdownBlock;
    if (progress && done % kProgressEvery == 0) progress(done, frames);
    mixer_render_block(done, buf, n, kMixFull);
    to_little_endian(buf, n * kChannels);
    const int64_t bytes = int64_t{n} * kBytesPerFrame;
    if (dos::write(f, buf, bytes) != bytes) return false;
    done += n;
  }
  return true;
}

}  // namespace

int mix_export_wav(const char* path, uint32_t frames, uint32_t* clip_bits, MixProgress progress) {
  if (!path) return 0;
  if (word_load(g_transport.playing) || word_load(g_transport.scrubbing) || play_or_scrub_pending()) return 0;
  // A length the header cannot state would make a file no reader takes.
  if (frames > kMaxFrames) return 0;
  // Raised before live monitoring is looked at; the process does the reverse.
  int32_t idle = 0;
  if (!mixdown_active.compare_exchange_strong(idle, 1)) return 0;  // one mix-down at a time
  if (!keep_live_monitoring_out()) {
    mixdown_active.store(0);
    return 0;
  }

  auto* buf = static_cast<int16_t*>(exec::alloc_vec(size_t{kMixdownBlock} * kBytesPerFrame));
  // Written beside the target and renamed over it only when whole: a failed
  // export (a full disk, a size limit) leaves the old file as it was.
  dos::File* f = buf ? dos::open_replace(path) : nullptr;
  if (!f) {
    exec::free_vec(buf);
    mixdown_active.store(0);
    return 0;
  }

  const uint32_t saved_clip_bits = word_load(g_transport.clip_bits);
  word_store(g_transport.clip_bits, 0u);
  drop_queued_live_events();
  save_automated_words();
  mixer_reset();

  bool ok = render_file(f, buf, frames, progress);
  if (ok) {
    ok = dos::commit_replace(f);  // synced, closed and renamed, or the old file stays
  } else {
    dos::abort_replace(f);
  }

  exec::free_vec(buf);
  restore_automated_words();
  mixer_reset();
  const uint32_t export_clip_bits = word_load(g_transport.clip_bits);
  word_store(g_transport.clip_bits, saved_clip_bits);
  clear_figures();
  mixdown_active.store(0);
  if (clip_bits) *clip_bits = export_clip_bits;
  return ok ? 1 : 0;
}

uint32_t clip_table_end() {
  exec::SharedLock hold(g_project.semaphore);
  uint64_t end = 0;
  for (const Clip& c : g_project.clip_table) {
    if (!c.in_use) continue;
    const uint64_t e = uint64_t{c.timeline_start} + c.length;
    if (e > end) end = e;
  }
  // A clip reaching past the last frame ends at the last frame, not near 0.
  return end > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(end);
}
