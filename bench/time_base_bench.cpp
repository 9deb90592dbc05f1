// Time-base conversions: they sit on the mixer's and the scheduler's paths.
// Each iteration converts a batch so that the loop overhead does not count.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "project/project.h"

namespace {
constexpr int kBatch = 1024;
}

static void BM_FramesToTicks(benchmark::State& state) {
  int64_t f = 12345;
  int32_t bpm = 137;
  for (auto _ : state) {
    int64_t sum = 0;
    for (int i = 0; i < kBatch; ++i) {
      sum += frames_to_ticks(f + i * 4097, bpm);
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(bpm);
    f += 7;
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_FramesToTicks);

static void BM_TicksToFrames(benchmark::State& state) {
  int64_t t = -100000;
  int32_t bpm = 97;
  for (auto _ : state) {
    int64_t sum = 0;
    for (int i = 0; i < kBatch; ++i) {
      sum += ticks_to_frames(t + i * 131, bpm);
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(bpm);
    t += 3;
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_TicksToFrames);
