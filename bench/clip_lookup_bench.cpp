// Look-ups that playback makes: the held value of an automation lane (the
// mixer, once per block and lane) and the first note of a clip at a position
// (the MIDI process and the instrument render). Ascending ticks are what
// playback asks; random ticks are what locates and scrubbing ask.
// Figures to reach on one core: 20 million look-ups per second ascending,
// 5 million random.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "project/automation_lane.h"
#include "project/midi_clip.h"

namespace {

constexpr int32_t kLanePoints = 10000;
constexpr int32_t kClipNotes = 100000;
constexpr int32_t kPointSpacing = 96;     // a point every 1/20 note
constexpr int32_t kNoteSpacing = 60;      // 1/32 notes
constexpr int32_t kAscendingStep = 7;     // ticks between look-ups, near a block at 120 BPM
constexpr size_t kRandomTicks = 1 << 16;  // power of two: wraps with a mask

struct Lane {
  AutomationLane lane{};
  Lane() {
    for (int32_t i = 0; i < kLanePoints; ++i) automation_set_point(&lane, i * kPointSpacing, i);
  }
  ~Lane() { automation_clear(&lane); }
};

struct NoteClip {
  MidiClipData* data = midi_clip_data_create();
  NoteClip() {
    for (int32_t i = 0; i < kClipNotes; ++i) midi_clip_data_add_note(data, i * kNoteSpacing, 30, 60, 100);
  }
  ~NoteClip() { midi_clip_data_free(data); }
};

std::vector<int64_t> random_ticks(int64_t range) {
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<int64_t> pick(-100, range);
  std::vector<int64_t> ticks(kRandomTicks);
  for (int64_t& t : ticks) t = pick(rng);
  return ticks;
}

}  // namespace

static void BM_AutomationValueAtAscending(benchmark::State& state) {
  Lane l;
  const int64_t end = int64_t{kLanePoints} * kPointSpacing;
  int64_t tick = 0;
  int32_t value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(automation_value_at(&l.lane, tick, &value));
    benchmark::DoNotOptimize(value);
    tick += kAscendingStep;
    if (tick >= end) tick = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AutomationValueAtAscending);

static void BM_AutomationValueAtRandom(benchmark::State& state) {
  Lane l;
  const std::vector<int64_t> ticks = random_ticks(int64_t{kLanePoints} * kPointSpacing);
  size_t i = 0;
  int32_t value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(automation_value_at(&l.lane, ticks[i], &value));
    benchmark::DoNotOptimize(value);
    i = (i + 1) & (kRandomTicks - 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AutomationValueAtRandom);

static void BM_NoteFindAscending(benchmark::State& state) {
  NoteClip c;
  const int64_t end = int64_t{kClipNotes} * kNoteSpacing;
  int64_t tick = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(midi_clip_data_find_note(c.data, tick));
    tick += kAscendingStep;
    if (tick >= end) tick = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NoteFindAscending);

static void BM_NoteFindRandom(benchmark::State& state) {
  NoteClip c;
  const std::vector<int64_t> ticks = random_ticks(int64_t{kClipNotes} * kNoteSpacing);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(midi_clip_data_find_note(c.data, ticks[i]));
    i = (i + 1) & (kRandomTicks - 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NoteFindRandom);
