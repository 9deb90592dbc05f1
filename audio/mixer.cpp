// The block mixer: one block of up to 8192 frames of the whole project. It
// applies the automation lanes once at the block's first frame, mixes each
// audio track's clips and renders each instrument track, runs the track's
// insert effects, applies volume, pan, mute and solo, sums into a stereo
// master bus, adds the audio metronome click and converts to interleaved
// 16-bit stereo with the track meters, master peaks and clip bits.
//
// An audio track without running slots whose clips do not overlap in the
// block adds its samples straight into the bus: every frame holds one sample
// or none, so the scratch would only copy them and the clamp could not act.
//
// The work buffers exist once. The mix-down and the audio process never
// render at the same time by construction; a claim word checks it, and
// checked builds stop at once when two renders meet.
//
// Sections: shared words and the work buffers; automation; tracks (clips,
// the direct path, the scratch path); click; output; reset.
#include "audio/mixer.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/instrument_render.h"
#include "audio/test_switches.h"
#include "core/cpu_features.h"
#include "core/fixed.h"
#include "core/limits.h"
#include "core/shared_word.h"
#include "core/transport.h"
#include "effects/effect_catalogue.h"
#include "effects/effect_process.h"
#include "effects/mixer_clock.h"
#include "instruments/instrument.h"
#include "project/automation.h"
#include "project/project.h"

// ---------------------------------------------------------------------------
// Shared words and the work buffers

namespace {

// Track scratch at 16-bit sample scale. The master bus is at that scale x
// 1024, interleaved stereo, in 64 bits so that many loud tracks cannot wrap
// it. Tracks add into a 32-bit accumulator first, which is cheaper to fill;
// it moves into the 64-bit bus whenever the next addition could pass its
// range, so the sums are exactly those of the 64-bit bus alone. Most blocks
// never touch the 64-bit bus.
int32_t g_scratch_left[kMixerMaxBlock];
int32_t g_scratch_right[kMixerMaxBlock];
int32_t g_acc[2 * kMixerMaxBlock];
int64_t g_bus[2 * kMixerMaxBlock];
int64_t g_acc_room = 0;   // how much more any accumulator word may take
bool g_bus_used = false;  // the 64-bit bus holds part of this block
uint32_t g_block_frames = 0;

// Clip-table indexes of the audio clips that overlap the current block, in
// table order, gathered once per block for all tracks.
int16_t g_block_clips[lim::kMaxClips];
static_assert(lim::kMaxClips <= INT16_MAX, "clip indexes fit the block list");

// 1 while a render or reset uses the work buffers and the effect states.
std::atomic<int32_t> g_claimed{0};

bool claim() {
  int32_t free_word = 0;
  if (g_claimed.compare_exchange_strong(free_word, 1, std::memory_order_acquire)) return true;
#ifdef QV_RT_CHECKS
  std::fputs("mixer: two renders at once would share the one set of work buffers\n", stderr);
  std::abort();
#endif
  return false;
}
void unclaim() { g_claimed.store(0, std::memory_order_release); }

constexpr int32_t kUnityVolume = 800;       // Q14 gain 16384
constexpr int32_t kMaxVolume = 1000;        // gain 25600
constexpr int64_t kVolumeSquareScale = 640000;  // 800 x 800
constexpr int kQ14Bits = 14;
constexpr int32_t kQ14 = 1 << kQ14Bits;
constexpr int32_t kPanRange = 100;
constexpr int32_t kScratchLimit = 131071;   // four times full scale
constexpr int kBusShift = 10;               // the bus is 16-bit scale x 1024
// A Q14 gain times a sample, shifted by 2 before and 2 after the product:
// the product stays in 32 bits and 14 - 4 = 10 bits remain for the bus.
constexpr int kGainShift = 2;
constexpr int64_t kAccRange = INT32_MAX;
constexpr uint32_t kClipLeft = 1;
constexpr uint32_t kClipRight = 2;
static_assert(kUnityVolume * kUnityVolume == kVolumeSquareScale);

// Q14 gain of a volume word: 800 is unity, 1000 is 25600.
int32_t volume_gain(int32_t v) {
  if (v > kMaxVolume) v = kMaxVolume;
  if (v <= 0) return 0;
  return static_cast<int32_t>(fx::mul64(v, v) * kQ14 / kVolumeSquareScale);
}

// Moves the accumulator into the 64-bit bus and empties it.
void flush_accumulator() {
  const uint32_t words = 2 * g_block_frames;
  if (g_bus_used) {
    for (uint32_t i = 0; i < words; ++i) g_bus[i] += g_acc[i];
  } else {
    for (uint32_t i = 0; i < words; ++i) g_bus[i] = g_acc[i];
    g_bus_used = true;
  }
  std::memset(g_acc, 0, sizeof(int32_t) * words);
  g_acc_room = kAccRange;
}

// Makes room in the accumulator for an addition of at most `most` per word.
void reserve_accumulator(int64_t most) {
  if (most > g_acc_room) flush_accumulator();
  g_acc_room -= most;
}

// The largest word a quarter gain times a sample of at most `limit` adds
// after the shift (a floor, hence the 1).
int64_t most_added(int32_t quarter_gain, int32_t limit) {
  return ((int64_t{quarter_gain} * limit) >> kGainShift) + 1;
}

// ---------------------------------------------------------------------------
// Automation

void apply_insert_target(Track& track, int32_t target, int32_t value) {
  const int32_t rel = target - kTargetInsertFirst;
  const int32_t slot_index = rel / kTargetInsertStride;
  const int32_t param = rel % kTargetInsertStride;
  if (slot_index >= lim::kInsertSlots || param >= lim::kEffectParams) return;
  InsertSlot& slot = track.inserts[slot_index];
  const int32_t type = word_load(slot.type);
  if (type == kFxNone) return;
  if (word_load(slot.params[param]) == value) return;
  word_store(slot.params[param], value);
  word_store(slot.version, word_load(slot.version) + 1);
}

void apply_automation(int32_t track_count, int64_t tick) {
  for (int32_t i = 0; i < track_count; ++i) {
    Track& track = g_project.tracks[i];
    const int32_t kind = track.kind;
    if (kind != kTrackAudio && kind != kTrackInstrument) continue;
    const int32_t lanes = static_cast<int32_t>(fx::clamp(track.lane_count, 0, lim::kMaxLanes));
    for (int32_t l = 0; l < lanes; ++l) {
      const AutomationLane& lane = track.lanes[l];
      int32_t value;
      if (!automation_value_at(&lane, tick, &value)) continue;
      const int32_t target = lane.target;
      if (target >= 0 && target < kTargetControllerCount) {
        if (kind == kTrackInstrument) instrument_control_change(&track.patch, target, value);
      } else if (target == kTargetVolume) {
        word_store(track.volume, value);
      } else if (target == kTargetPan) {
        word_store(track.pan, value);
      } else if (target >= kTargetInsertFirst && target <= kTargetInsertLast) {
        apply_insert_target(track, target, value);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Tracks

// Gathers the audio clips with a sound that overlap [start, end).
int32_t gather_block_clips(uint64_t start, uint64_t end) {
  int32_t count = 0;
  for (int32_t c = 0; c < lim::kMaxClips; ++c) {
    const Clip& clip = g_project.clip_table[c];
    if (!clip.in_use || clip.kind != kClipAudio || !clip.sound) continue;
    const uint64_t from = clip.timeline_start;
    const uint64_t to = from + clip.length;  // 64-bit: a clip near the top cannot wrap
    if (from < end && to > start) g_block_clips[count++] = static_cast<int16_t>(c);
  }
  return count;
}

// The part of one clip that sounds in the block: `count` frames of `data`
// (interleaved, `channels` per frame) at `at` frames into the block.
struct Segment {
  const int16_t* data;
  int32_t channels;
  int32_t at;
  int32_t count;
};

// The segment of a clip in [start, start + n); false when it has none.
bool clip_segment(const Clip& clip, uint64_t start, uint32_t n, Segment* seg) {
  const AudioSample& sound = *clip.sound;
  const uint64_t end = start + n;
  const uint64_t clip_start = clip.timeline_start;
  const uint64_t from = clip_start > start ? clip_start : start;
  const uint64_t clip_end = clip_start + clip.length;
  const uint64_t to = clip_end < end ? clip_end : end;
  if (from >= to || !sound.data || sound.frames <= 0) return false;
  if (sound.channels != 1 && sound.channels != 2) return false;  // a damaged record
  const uint64_t pos = from + clip.content_offset - clip_start;
  const uint64_t frames = static_cast<uint64_t>(sound.frames);
  if (pos >= frames) return false;
  const uint64_t left_in_sound = frames - pos;
  seg->data = sound.data + pos * static_cast<uint64_t>(sound.channels);
  seg->channels = sound.channels;
  seg->at = static_cast<int32_t>(from - start);
  seg->count = static_cast<int32_t>(to - from < left_in_sound ? to - from : left_in_sound);
  return true;
}

// Adds the clips of track `index` to the scratch; true when one added sound.
bool mix_clips(int32_t index, int32_t clip_count, uint64_t start, uint32_t n) {
  bool produced = false;
  for (int32_t j = 0; j < clip_count; ++j) {
    const Clip& clip = g_project.clip_table[g_block_clips[j]];
    Segment seg;
    if (clip.track != index || !clip_segment(clip, start, n, &seg)) continue;
    int32_t* l = g_scratch_left + seg.at;
    int32_t* r = g_scratch_right + seg.at;
    const int16_t* s = seg.data;
    if (seg.channels == 2) {
      for (int32_t k = 0; k < seg.count; ++k) {
        l[k] += s[2 * k];
        r[k] += s[2 * k + 1];
      }
    } else {
      for (int32_t k = 0; k < seg.count; ++k) {
        l[k] += s[k];
        r[k] += s[k];
      }
    }
    produced = true;
  }
  return produced;
}

// A track of clips that do not overlap in the block and no running slot:
// every frame holds one sample or none, so the clamp cannot act and the
// scratch would only copy the samples. Up to this many clips take that path.
constexpr int32_t kDirectSegments = 4;

// The segments of track `index` when they are few and disjoint: their count,
// or -1 for the general path.
int32_t direct_segments(int32_t index, int32_t clip_count, uint64_t start, uint32_t n, Segment* segs) {
  int32_t count = 0;
  for (int32_t j = 0; j < clip_count; ++j) {
    const Clip& clip = g_project.clip_table[g_block_clips[j]];
    Segment seg;
    if (clip.track != index || !clip_segment(clip, start, n, &seg)) continue;
    if (count == kDirectSegments) return -1;
    for (int32_t k = 0; k < count; ++k) {
      if (seg.at < segs[k].at + segs[k].count && segs[k].at < seg.at + seg.count) return -1;
    }
    segs[count++] = seg;
  }
  return count;
}

// The direct path: samples straight from the sounds into the bus. Returns
// the block peak, as the general path finds it.
[[gnu::always_inline]] inline int32_t sum_segments_body(const Segment* segs, int32_t count, int32_t left_gain, int32_t right_gain) {
  // Gains are at most 25600, so a quarter fits 16 bits and the products stay
  // 16 x 16 -> 32 bits.
  const int16_t lg = static_cast<int16_t>(left_gain >> kGainShift);
  const int16_t rg = static_cast<int16_t>(right_gain >> kGainShift);
  int32_t peak = 0;
  for (int32_t j = 0; j < count; ++j) {
    const Segment& seg = segs[j];
    // Locals: stores into the accumulator could otherwise alias the segment.
    const int16_t* __restrict s = seg.data;
    int32_t* __restrict acc = g_acc + 2 * seg.at;
    const int32_t frames = seg.count;
    int16_t hi = 0;
    int16_t lo = 0;
    if (seg.channels == 2) {
      for (int32_t k = 0; k < frames; ++k) {
        const int16_t l = s[2 * k];
        const int16_t r = s[2 * k + 1];
        hi = l > hi ? l : hi;
        hi = r > hi ? r : hi;
        lo = l < lo ? l : lo;
        lo = r < lo ? r : lo;
        acc[2 * k] += (int32_t{lg} * l) >> kGainShift;
        acc[2 * k + 1] += (int32_t{rg} * r) >> kGainShift;
      }
    } else {
      for (int32_t k = 0; k < frames; ++k) {
        const int16_t x = s[k];
        hi = x > hi ? x : hi;
        lo = x < lo ? x : lo;
        acc[2 * k] += (int32_t{lg} * x) >> kGainShift;
        acc[2 * k + 1] += (int32_t{rg} * x) >> kGainShift;
      }
    }
    const int32_t a = -int32_t{lo} > hi ? -int32_t{lo} : hi;
    peak = a > peak ? a : peak;
  }
  return peak;
}

// Clamps the scratch, adds it to the bus with the side gains, returns the
// block peak of the clamped signal.
[[gnu::always_inline]] inline int32_t sum_scratch_body(uint32_t n, int32_t left_gain, int32_t right_gain) {
  const int32_t lg = left_gain >> kGainShift;
  const int32_t rg = right_gain >> kGainShift;
  int32_t peak = 0;
  for (uint32_t k = 0; k < n; ++k) {
    int32_t l = g_scratch_left[k];
    int32_t r = g_scratch_right[k];
    l = l > kScratchLimit ? kScratchLimit : (l < -kScratchLimit ? -kScratchLimit : l);
    r = r > kScratchLimit ? kScratchLimit : (r < -kScratchLimit ? -kScratchLimit : r);
    const int32_t al = l < 0 ? -l : l;
    const int32_t ar = r < 0 ? -r : r;
    const int32_t a = al > ar ? al : ar;
    peak = a > peak ? a : peak;
    g_acc[2 * k] += (lg * l) >> kGainShift;
    g_acc[2 * k + 1] += (rg * r) >> kGainShift;
  }
  return peak;
}

// The bus loops once more for processors with AVX2, where the compiler
// widens them; both give the same words.
#if defined(__x86_64__)
#define QV_MIXER_WIDE __attribute__((target("avx2")))
#else
#define QV_MIXER_WIDE
#endif

bool g_use_wide = cpu_has_avx2();

QV_MIXER_WIDE int32_t sum_segments_wide(const Segment* segs, int32_t count, int32_t left_gain, int32_t right_gain) {
  return sum_segments_body(segs, count, left_gain, right_gain);
}
int32_t sum_segments_into_bus(const Segment* segs, int32_t count, int32_t left_gain, int32_t right_gain) {
  const int32_t g = left_gain > right_gain ? left_gain : right_gain;
  reserve_accumulator(most_added(g >> kGainShift, -INT16_MIN));
  return g_use_wide ? sum_segments_wide(segs, count, left_gain, right_gain)
                    : sum_segments_body(segs, count, left_gain, right_gain);
}

QV_MIXER_WIDE int32_t sum_scratch_wide(uint32_t n, int32_t left_gain, int32_t right_gain) {
  return sum_scratch_body(n, left_gain, right_gain);
}
int32_t sum_into_bus(uint32_t n, int32_t left_gain, int32_t right_gain) {
  const int32_t g = left_gain > right_gain ? left_gain : right_gain;
  reserve_accumulator(most_added(g >> kGainShift, kScratchLimit));
  return g_use_wide ? sum_scratch_wide(n, left_gain, right_gain) : sum_scratch_body(n, left_gain, right_gain);
}

void mix_tracks(uint32_t start, uint32_t n, uint32_t flags, int32_t live, int32_t track_count) {
  int32_t any_solo = 0;
  for (int32_t i = 0; i < track_count; ++i) any_solo |= word_load(g_project.tracks[i].solo) != 0;

  const int32_t no_vi = word_load(test_switches.novi);
  const int32_t no_audio = word_load(test_switches.noaudio);
  const int32_t tempo = word_load(g_project.tempo_bpm);
  int32_t clip_count = -1;  // gathered at the first audio track that needs it

  for (int32_t i = 0; i < track_count; ++i) {
    Track& track = g_project.tracks[i];
    const int32_t kind = track.kind;
    const int32_t gain = volume_gain(word_load(track.volume));
    if (kind == kTrackAudio) {
      if (live) continue;  // live monitoring plays instruments only
    } else if (kind != kTrackInstrument) {
      continue;  // MIDI tracks sound elsewhere and keep their meters
    }
    if (word_load(track.mute) || (any_solo && !word_load(track.solo))) {
      word_store(track.level_meter, 0);
      // Keeps the ring from filling with stale events and leaves no voice
      // hanging while the track is not heard.
      if (kind == kTrackInstrument) instrument_track_silenced(i);
      continue;
    }
    const int32_t p = static_cast<int32_t>(fx::clamp(word_load(track.pan), -kPanRange, kPanRange));
    const int32_t left_gain = p > 0 ? gain * (kPanRange - p) / kPanRange : gain;
    const int32_t right_gain = p < 0 ? gain * (kPanRange + p) / kPanRange : gain;

    InsertSlot* run[lim::kInsertSlots];
    int32_t runs = 0;
    if (flags & kMixFull) {
      for (InsertSlot& slot : track.inserts) {
        if (word_load(slot.type) != kFxNone && word_load(slot.active) && slot.state) run[runs++] = &slot;
      }
    }

    if (kind == kTrackAudio && runs == 0 && !no_audio) {
      if (clip_count < 0) clip_count = gather_block_clips(start, uint64_t{start} + n);
      Segment segs[kDirectSegments];
      const int32_t direct = direct_segments(i, clip_count, start, n, segs);
      if (direct == 0) {
        word_store(track.level_meter, 0);
        continue;
      }
      if (direct > 0) {
        const int32_t peak = sum_segments_into_bus(segs, direct, left_gain, right_gain);
        word_store(track.level_meter, static_cast<int32_t>(fx::mul64(peak, gain) >> kQ14Bits));
        continue;
      }
    }

    std::memset(g_scratch_left, 0, sizeof(int32_t) * n);
    std::memset(g_scratch_right, 0, sizeof(int32_t) * n);
    bool produced = false;
    if (kind == kTrackInstrument) {
      if (!no_vi) {
        instrument_track_render(i, start, static_cast<int32_t>(n), g_scratch_left, g_scratch_right, live);
      } else {
        // Not rendered under the test switch: its ring must not pile up.
        instrument_track_silenced(i);
      }
      produced = true;
    } else if (!no_audio) {
      if (clip_count < 0) clip_count = gather_block_clips(start, uint64_t{start} + n);
      produced = mix_clips(i, clip_count, start, n);
    }
    if (!produced && runs == 0) {
      word_store(track.level_meter, 0);
      continue;
    }
    for (int32_t s = 0; s < runs; ++s)
      effect_process(run[s], g_scratch_left, g_scratch_right, static_cast<int32_t>(n), tempo);
    const int32_t peak = sum_into_bus(n, left_gain, right_gain);
    word_store(track.level_meter, static_cast<int32_t>(fx::mul64(peak, gain) >> kQ14Bits));
  }
}

// ---------------------------------------------------------------------------
// Click

struct ClickTime {
  int32_t bpm;
  int32_t beats_per_bar;
  int64_t beat_ticks;
};

void add_click(uint32_t start, uint32_t n, const ClickTime& ct) {
  constexpr int32_t kAccentLevel = 6;  // first beat of a bar, 1.5 kHz
  constexpr int32_t kBeatLevel = 4;    // other beats, 1 kHz
  constexpr int32_t kClickScale = 64;
  constexpr int32_t kBusFraction = (1 << kBusShift) - 1;  // cleared: whole bus steps
  const int64_t block_start = start;
  const int64_t block_end = block_start + n;
  reserve_accumulator(int64_t{kAccentLevel} * (INT16_MAX + 1) * kClickScale);
  int64_t k = frames_to_ticks(block_start, ct.bpm) / ct.beat_ticks - 1;
  if (k < 0) k = 0;
  for (;; ++k) {
    const int64_t f = ticks_to_frames(k * ct.beat_ticks, ct.bpm);
    if (f >= block_end) break;
    if (f + (kClickFrames - 1) < block_start) continue;
    const bool accent = k % ct.beats_per_bar == 0;
    const int32_t level = accent ? kAccentLevel : kBeatLevel;
    const int64_t first = f < block_start ? block_start - f : 0;
    const int64_t last = f + kClickFrames < block_end ? kClickFrames : block_end - f;
    for (int64_t i = first; i < last; ++i) {
      const int32_t ii = static_cast<int32_t>(i);
      const int32_t s = accent ? kClickSine[((3 * ii) / 2) % kClickSineSteps] : kClickSine[ii % kClickSineSteps];
      const int32_t v = (level * ((s * (kClickFrames - ii)) / kClickFrames) * kClickScale) & ~kBusFraction;
      const int64_t at = f + i - block_start;
      g_acc[2 * at] += v;
      g_acc[2 * at + 1] += v;
    }
  }
}

// ---------------------------------------------------------------------------
// Output

template <typename Word>
[[gnu::always_inline]] inline uint32_t write_output_body(const Word* bus, int16_t* out, uint32_t n, int32_t* peaks) {
  uint32_t clip = 0;
  int32_t peak_l = 0;
  int32_t peak_r = 0;
  for (uint32_t k = 0; k < n; ++k) {
    Word l = bus[2 * k] >> kBusShift;
    Word r = bus[2 * k + 1] >> kBusShift;
    if (l > INT16_MAX) {
      l = INT16_MAX;
      clip |= kClipLeft;
    } else if (l < INT16_MIN) {
      l = INT16_MIN;
      clip |= kClipLeft;
    }
    if (r > INT16_MAX) {
      r = INT16_MAX;
      clip |= kClipRight;
    } else if (r < INT16_MIN) {
      r = INT16_MIN;
      clip |= kClipRight;
    }
    out[2 * k] = static_cast<int16_t>(l);
    out[2 * k + 1] = static_cast<int16_t>(r);
    const int32_t al = static_cast<int32_t>(l < 0 ? -l : l);
    const int32_t ar = static_cast<int32_t>(r < 0 ? -r : r);
    peak_l = al > peak_l ? al : peak_l;
    peak_r = ar > peak_r ? ar : peak_r;
  }
  peaks[0] = peak_l;
  peaks[1] = peak_r;
  return clip;
}

template <typename Word>
QV_MIXER_WIDE uint32_t write_output_wide(const Word* bus, int16_t* out, uint32_t n, int32_t* peaks) {
  return write_output_body(bus, out, n, peaks);
}

template <typename Word>
uint32_t write_words(const Word* bus, int16_t* out, uint32_t n, int32_t* peaks) {
  return g_use_wide ? write_output_wide(bus, out, n, peaks) : write_output_body(bus, out, n, peaks);
}
void write_output(int16_t* out, uint32_t n) {
  int32_t peaks[2];
  uint32_t clip;
  if (g_bus_used) {
    flush_accumulator();
    clip = write_words(g_bus, out, n, peaks);
  } else {
    clip = write_words(g_acc, out, n, peaks);
  }
  word_store(g_transport.peak_left, peaks[0]);
  word_store(g_transport.peak_right, peaks[1]);
  // Only ever set here; the interface clears them.
  if (clip) std::atomic_ref<uint32_t>(g_transport.clip_bits).fetch_or(clip, std::memory_order_relaxed);
}

void render_block(uint32_t start, int16_t* out, uint32_t n, uint32_t flags) {
  std::memset(g_acc, 0, sizeof(int32_t) * 2 * n);
  g_acc_room = kAccRange;
  g_bus_used = false;
  g_block_frames = n;
  ClickTime ct{};
  {
    exec::SharedLock hold(g_project.semaphore);
    mixer_block_start_frame = start;
    const int32_t track_count = static_cast<int32_t>(fx::clamp(word_load(g_project.track_count), 0, lim::kMaxTracks));
    const int32_t live = word_load(live_only) ? 1 : 0;
    if (flags != 0 && !live) apply_automation(track_count, frames_to_ticks(start, word_load(g_project.tempo_bpm)));
    mix_tracks(start, n, flags, live, track_count);
    ct.bpm = word_load(g_project.tempo_bpm);
    ct.beats_per_bar = word_load(g_project.beats_per_bar);
    ct.beat_ticks = beat_ticks(word_load(g_project.beat_unit));
  }
  if (flags & kMixClick) {
    if (ct.bpm <= 0) ct.bpm = lim::kDefaultTempo;
    if (ct.beats_per_bar <= 0) ct.beats_per_bar = 4;  // a damaged signature counts as 4/4
    // A beat unit above 1920 would make a beat of no ticks.
    if (ct.beat_ticks <= 0) ct.beat_ticks = lim::kTicksPerQuarter;
    add_click(start, n, ct);
  }
  write_output(out, n);
}

}  // namespace

void mixer_render_block(uint32_t start, int16_t* out, uint32_t n, uint32_t flags) {
  if (!claim()) {
    std::memset(out, 0, sizeof(int16_t) * 2 * n);
    return;
  }
  // The renderers never pass more; a longer call is split, not cut short.
  for (uint32_t done = 0; done < n;) {
    const uint32_t m = n - done < kMixerMaxBlock ? n - done : kMixerMaxBlock;
    render_block(start + done, out + 2 * done, m, flags);
    done += m;
  }
  unclaim();
}

// ---------------------------------------------------------------------------
// Reset

int32_t mixer_use_wide(int32_t on) {
  const int32_t before = g_use_wide ? 1 : 0;
  g_use_wide = on && cpu_has_avx2();
  return before;
}

void mixer_reset() {
  if (!claim()) return;
  {
    exec::SharedLock hold(g_project.semaphore);
    const int32_t track_count = static_cast<int32_t>(fx::clamp(word_load(g_project.track_count), 0, lim::kMaxTracks));
    for (int32_t i = 0; i < track_count; ++i) {
      Track& track = g_project.tracks[i];
      for (InsertSlot& slot : track.inserts) insert_slot_reset(&slot);
      if (track.kind == kTrackInstrument) instrument_slot_reset(track.instrument_slot);
    }
  }
  unclaim();
}
