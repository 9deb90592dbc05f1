// Time-base conversions: they sit on the mixer's and the scheduler's paths.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "project/project.h"

static void BM_FramesToTicks(benchmark::State& state) {
  int64_t f = 12345;
  int64_t sum = 0;
  for (auto _ : state) {
    sum += frames_to_ticks(f, 137);
    f += 4097;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FramesToTicks);

static void BM_TicksToFrames(benchmark::State& state) {
  int64_t t = -100000;
  int32_t bpm = 97;
  int64_t sum = 0;
  for (auto _ : state) {
    sum += ticks_to_frames(t, bpm);
    t += 131;
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(bpm);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TicksToFrames);
