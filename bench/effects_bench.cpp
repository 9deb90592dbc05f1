// Insert effects Compressor, EQ, Delay and Reverb: one instance processing a
// stereo 48 kHz stream in blocks of 512 frames, at settings that run each
// type's whole path. Reports x_realtime (seconds of audio per second of one
// core) and load_permille (per mille of one core at 48 kHz).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/limits.h"
#include "effects/effect_catalogue.h"
#include "effects/effect_process.h"

namespace {

constexpr int32_t kBlock = 512;   // a typical audio-process block
constexpr int32_t kTempo = 120;
constexpr int kSourceBlocks = 16;  // distinct input blocks, cycled, so the detector sees variety

void run_effect(benchmark::State& state, int32_t type, std::initializer_list<std::pair<int, int>> params) {
  InsertSlot slot{};
  slot.type = type;
  slot.active = 1;
  slot.state = effect_state_create(type);
  insert_slot_set_defaults(&slot);
  for (auto [i, v] : params) insert_slot_set_param(&slot, i, v);

  std::vector<int32_t> src(kBlock * kSourceBlocks * 2);
  uint32_t seed = 12345;
  for (size_t i = 0; i < src.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const int32_t amp = (i / (2 * kBlock)) % 2 ? 24000 : 3000;  // loud and quiet blocks
    src[i] = static_cast<int32_t>((static_cast<int64_t>(seed >> 16) - 32768) * amp / 32768);
  }
  std::vector<int32_t> l(kBlock), r(kBlock);
  int k = 0;
  for (auto _ : state) {
    const int32_t* s = src.data() + static_cast<size_t>(k) * 2 * kBlock;
    std::memcpy(l.data(), s, kBlock * sizeof(int32_t));
    std::memcpy(r.data(), s + kBlock, kBlock * sizeof(int32_t));
    effect_process(&slot, l.data(), r.data(), kBlock, kTempo);
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
    k = (k + 1) % kSourceBlocks;
  }
  const double audio_seconds = static_cast<double>(state.iterations()) * kBlock / lim::kFrameRate;
  state.counters["x_realtime"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
  state.counters["load_permille"] =
      benchmark::Counter(audio_seconds / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  effect_state_free(slot.state);
}

}  // namespace

// Threshold low enough that the loud blocks compress, fast attack.
static void BM_FxCompressor(benchmark::State& state) {
  run_effect(state, kFxCompressor, {{0, -300}, {1, 60}, {2, 5}, {3, 80}, {4, 60}});
}
BENCHMARK(BM_FxCompressor);

// All five bands on.
static void BM_FxEqFiveBands(benchmark::State& state) {
  run_effect(state, kFxEq, {{0, 80}, {1, 60}, {3, -40}, {6, 30}, {9, -50}});
}
BENCHMARK(BM_FxEqFiveBands);

// Tempo-synced ping-pong with feedback and the high cut.
static void BM_FxDelayPingPong(benchmark::State& state) {
  run_effect(state, kFxDelay, {{0, 6}, {3, 70}, {4, 5000}, {5, 1}, {6, 40}});
}
BENCHMARK(BM_FxDelayPingPong);

// Full Size, with pre-delay.
static void BM_FxReverbFullSize(benchmark::State& state) {
  run_effect(state, kFxReverb, {{1, 100}, {2, 85}, {4, 30}, {5, 30}});
}
BENCHMARK(BM_FxReverbFullSize);
