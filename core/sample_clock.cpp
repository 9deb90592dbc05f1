// The sample clock: stamps, the smoothed mapping, its published copy and the
// E-clock services.
//
// Two single-writer sequence counters carry the cross-thread data, no locks:
// the stamp in the transport record (writer: the audio side, reader: the MIDI
// process) and the published copy of the mapping (writer: the MIDI process,
// reader: the main task). A writer makes its counter odd, writes the words,
// makes it even again; a reader takes the words only when it sees the same
// even value before and after. Every word, 64-bit ones included, is one
// atomic access, so a reader never sees half a value even before it checks
// the counter.
//
// Products of E-clock differences with frequencies, tempos and the frame
// rate are taken in 128 bits: a 64-bit product overflows for distant values
// or fast clocks (tempo may be any value of 1 or more).
//
// Index: shared state - set-up - stamps - mapping - publication - positions -
// wake-up deadline - milliseconds and microseconds.

#include "core/sample_clock.h"

#include "core/engine_figures.h"
#include "core/fixed.h"
#include "core/limits.h"
#include "core/live_settings.h"
#include "core/shared_word.h"
#include "core/transport.h"
#include "platform/dos/dos.h"
#include "platform/timer/timer.h"

// ---------------------------------------------------------------------------
// Shared state

SampleClockMapping g_clock_mapping{};
std::atomic<uint64_t> g_clock_wakeup_deadline{0};
std::atomic<uint64_t> g_clock_tick_base{0};

namespace {

constexpr int64_t kFrameRate = 48000;
constexpr int kFracBits = 16;            // 48.16 frame positions
constexpr int kCorrectionPreShift = 8;   // U >> 8 then >> 24: U x correction / 2^32
constexpr int kCorrectionPostShift = 24;
constexpr int32_t kSmoothingLimit = 255;  // divisor = min(update count, 255) + 1
constexpr int32_t kCorrectionSettle = 64; // accepted stamps before the rate is measured
constexpr int kCorrectionGainShift = 12;  // step = relative error / 4096
constexpr int kFramesPerMs = 48;
constexpr uint64_t kMsPerSecond = 1000;
constexpr uint64_t kUsPerSecond = 1000000;
constexpr size_t kFreezeVarSize = 16;     // the variable is read into 16 bytes

struct Stamp {
  uint32_t sequence;
  uint32_t frame;
  uint64_t eclock;
};

// Reads the stamp consistently, at most kClockReadAttempts tries.
bool stamp_read(Stamp* out) {
  const Transport& t = g_transport;
  for (int attempt = 0; attempt < kClockReadAttempts; ++attempt) {
    const uint32_t s1 = word_load_acquire(t.stamp_sequence);
    if (s1 & 1) continue;
    const uint32_t frame = word_load(t.stamp_frame);
    const uint32_t hi = word_load(t.stamp_eclock_high);
    const uint32_t lo = word_load(t.stamp_eclock_low);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (word_load(t.stamp_sequence) != s1) continue;
    out->sequence = s1;
    out->frame = frame;
    out->eclock = static_cast<uint64_t>(hi) << 32 | lo;
    return true;
  }
  return false;
}

// U x correction / 2^32, as (U >> 8) x correction >> 24 (both flooring).
int64_t correction_of(int64_t u, int64_t correction) {
  return fx::sat64(fx::mul128(u >> kCorrectionPreShift, correction) >> kCorrectionPostShift);
}

// Frames16 of an E-clock difference within one second of the anchor.
int64_t near_frames16(int64_t d, uint32_t f) {
  return static_cast<int64_t>(fx::mul128(d, kClockFrames16PerSecond) / f);
}


void anchor(const Stamp& s) {
  SampleClockMapping& m = g_clock_mapping;
  m.last_seen_sequence = s.sequence;
  m.base_eclock = s.eclock;
  m.base_frame = static_cast<int64_t>(s.frame) << kFracBits;
  m.update_count = 0;
  m.last_stamp_frame = s.frame;
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up

void clock_engine_start(uint32_t eclock_frequency) { word_store(g_clock_mapping.frequency, eclock_frequency); }

void clock_process_start() {
  char value[kFreezeVarSize] = {};
  const int n = dos::get_var("BV_MIDICLOCK", value, sizeof value);
  g_clock_mapping.frozen = n > 0 && (value[0] == 'L' || value[0] == 'l') ? 1 : 0;
  word_store(g_clock_mapping.process_running, int32_t{1});
}

void clock_process_end() { word_store(g_clock_mapping.process_running, int32_t{0}); }

uint64_t clock_eclock_now() { return word_load(g_clock_mapping.frequency) ? timer::eclock_now() : 0; }

// ---------------------------------------------------------------------------
// Stamps

void clock_audio_stamp_publish(uint32_t frame) {
  const uint64_t e = clock_eclock_now();
  Transport& t = g_transport;
  const uint32_t s = word_load(t.stamp_sequence);
  word_store(t.stamp_sequence, s + 1);
  std::atomic_thread_fence(std::memory_order_release);
  word_store(t.stamp_frame, frame);
  word_store(t.stamp_eclock_high, static_cast<uint32_t>(e >> 32));
  word_store(t.stamp_eclock_low, static_cast<uint32_t>(e));
  word_store_release(t.stamp_sequence, s + 2);
}

// ---------------------------------------------------------------------------
// Mapping (MIDI process)

int64_t clock_eclock_to_frames16(uint64_t e) {
  const SampleClockMapping& m = g_clock_mapping;
  const uint32_t f = word_load(m.frequency);
  if (f == 0) return m.base_frame;
  const int64_t d = static_cast<int64_t>(e - m.base_eclock);
  int64_t u;
  if (d >= -static_cast<int64_t>(f) && d <= static_cast<int64_t>(f)) {
    u = near_frames16(d, f);
  } else {
    // Whole frames first, then scaled: keeps the range for distant values.
    const int64_t frames = static_cast<int64_t>(fx::mul128(d, kFrameRate) / f);
    u = fx::sat64(static_cast<__int128>(frames) << kFracBits);
  }
  return fx::sat64(static_cast<__int128>(m.base_frame) + u + correction_of(u, m.rate_correction));
}

void clock_mapping_track_stamp(int32_t reset) {
  SampleClockMapping& m = g_clock_mapping;
  Stamp s;
  if (!stamp_read(&s)) return;
  if (reset) {
    anchor(s);
    return;
  }
  if (s.sequence == m.last_seen_sequence) return;
  if (m.frozen) return;
  m.last_seen_sequence = s.sequence;
  const int64_t predicted = clock_eclock_to_frames16(s.eclock);
  const int64_t error = (static_cast<int64_t>(s.frame) << kFracBits) - predicted;
  if (error < -kClockReanchorError16 || error > kClockReanchorError16) {
    anchor(s);
    return;
  }
  if (m.update_count < INT32_MAX) m.update_count += 1;
  const int64_t divisor = (m.update_count < kSmoothingLimit ? m.update_count : kSmoothingLimit) + 1;
  m.base_frame = predicted + error / divisor;
  m.base_eclock = s.eclock;
  if (m.update_count > kCorrectionSettle && s.frame > m.last_stamp_frame) {
    const int64_t elapsed = s.frame - m.last_stamp_frame;
    const int64_t step = ((error << kFracBits) / elapsed) / (int64_t{1} << kCorrectionGainShift);
    m.rate_correction = fx::clamp(m.rate_correction + step, -kClockCorrectionLimit, kClockCorrectionLimit);
  }
  m.last_stamp_frame = s.frame;
}

// ---------------------------------------------------------------------------
// Publication (MIDI process writes, main task reads)

void clock_mapping_publish() {
  SampleClockMapping& m = g_clock_mapping;
  const uint32_t generation = word_load_acquire(g_transport.generation);
  if (m.valid && m.base_eclock == m.last_published_base_eclock && m.base_frame == m.last_published_base_frame &&
      generation == m.published_generation)
    return;
  const uint32_t s = m.copy_sequence;
  word_store(m.copy_sequence, s + 1);
  std::atomic_thread_fence(std::memory_order_release);
  word_store(m.published_base_frame, m.base_frame);
  word_store(m.published_base_eclock, m.base_eclock);
  word_store(m.published_rate_correction, m.rate_correction);
  word_store(m.published_generation, generation);
  m.last_published_base_eclock = m.base_eclock;
  m.last_published_base_frame = m.base_frame;
  word_store(m.valid, int32_t{1});
  word_store_release(m.copy_sequence, s + 2);
}

// ---------------------------------------------------------------------------
// Positions

int64_t clock_midi_now_frames() {
  const int64_t lat_ms = word_load(g_live.midi_lat);
  return (clock_eclock_to_frames16(clock_eclock_now()) >> kFracBits) - kFramesPerMs * lat_ms;
}

int64_t fold_into_latched_loop(int64_t position) {
  const Transport& t = g_transport;
  if (!word_load(t.latched_loop_on)) return position;
  const int64_t start = word_load(t.latched_loop_start);
  const int64_t end = word_load(t.latched_loop_end);
  if (end <= start || position < end) return position;
  return start + (position - end) % (end - start);
}

int32_t clock_play_position_now(uint32_t* frame) {
  const SampleClockMapping& m = g_clock_mapping;
  const uint32_t f = word_load(m.frequency);
  if (f == 0 || !word_load(m.process_running) || !word_load(g_transport.playing)) return 0;
  int64_t base_frame = 0;
  uint64_t base_eclock = 0;
  int64_t correction = 0;
  bool consistent = false;
  for (int attempt = 0; attempt < kClockReadAttempts && !consistent; ++attempt) {
    const uint32_t s1 = word_load_acquire(m.copy_sequence);
    if (s1 & 1) continue;
    const int32_t valid = word_load(m.valid);
    const uint32_t generation = word_load(m.published_generation);
    base_frame = word_load(m.published_base_frame);
    base_eclock = word_load(m.published_base_eclock);
    correction = word_load(m.published_rate_correction);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (word_load(m.copy_sequence) != s1) continue;
    if (!valid || generation != word_load_acquire(g_transport.generation)) return 0;
    consistent = true;
  }
  if (!consistent) return 0;
  const int64_t d = static_cast<int64_t>(timer::eclock_now() - base_eclock);
  if (d > static_cast<int64_t>(f) || d < -static_cast<int64_t>(f)) return 0;
  const int64_t u = near_frames16(d, f);
  int64_t position = (base_frame + u + correction_of(u, correction)) >> kFracBits;
  if (position < 0) return 0;
  position = fold_into_latched_loop(position);
  const int64_t b = word_load(engine_buffer_frames);
  const int64_t n = word_load(engine_buffer_count);
  const int64_t ahead = position - static_cast<int64_t>(word_load(g_transport.position));
  if (ahead < -b || ahead > (n + 1) * b) return 0;
  if (frame) *frame = static_cast<uint32_t>(position);
  return 1;
}

// ---------------------------------------------------------------------------
// Wake-up deadline

void clock_wakeup_main_after(int32_t ms) {
  const uint32_t f = word_load(g_clock_mapping.frequency);
  if (f == 0) return;
  // A negative delay asks for the next pass: sign-extended into the unsigned
  // product it would set a deadline centuries away, which then blocks every
  // later request.
  const uint64_t delay_ms = ms > 0 ? static_cast<uint64_t>(ms) : 0;
  uint64_t deadline = timer::eclock_now() + delay_ms * f / kMsPerSecond;
  if (deadline == 0) deadline = 1;  // 0 means none
  uint64_t pending = g_clock_wakeup_deadline.load(std::memory_order_acquire);
  while (pending == 0 || deadline < pending) {
    if (g_clock_wakeup_deadline.compare_exchange_weak(pending, deadline, std::memory_order_acq_rel)) return;
  }
}

int32_t clock_wakeup_check() {
  uint64_t pending = g_clock_wakeup_deadline.load(std::memory_order_acquire);
  if (pending == 0) return 0;
  if (clock_eclock_now() < pending) return 0;
  // Cleared only while it still holds the value found reached: an earlier
  // deadline stored meanwhile survives and fires on the next pass.
  g_clock_wakeup_deadline.compare_exchange_strong(pending, 0, std::memory_order_acq_rel);
  return 1;
}

int32_t clock_wakeup_pending() { return g_clock_wakeup_deadline.load(std::memory_order_acquire) != 0 ? 1 : 0; }

// ---------------------------------------------------------------------------
// Milliseconds and microseconds

uint32_t clock_now_ms() {
  const uint32_t f = word_load(g_clock_mapping.frequency);
  if (f == 0) return 0;
  const unsigned __int128 ms = static_cast<unsigned __int128>(timer::eclock_now()) * kMsPerSecond / f;
  return static_cast<uint32_t>(ms);
}

uint32_t clock_now_us() {
  const uint32_t f = word_load(g_clock_mapping.frequency);
  if (f == 0) return 0;
  const uint64_t e = timer::eclock_now();
  return static_cast<uint32_t>((e / f) * kUsPerSecond + ((e % f) * kUsPerSecond) / f);
}
