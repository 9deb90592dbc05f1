// The Filter, Chorus/Flanger, Phaser, Drive/Crush, Gate, Pump, Tremolo/Pan
// and Width/Exciter insert effects, one instance each, in 512-frame stereo
// blocks at a setting that runs the type's whole path. Reported as x_realtime
// (48 kHz stereo seconds per second) and load_permille (of one core).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "effects/effect_catalogue.h"
#include "effects/effect_process.h"
#include "effects/mixer_clock.h"

namespace {

using Params = std::vector<std::pair<int32_t, int32_t>>;

constexpr int32_t kBlock = 512;  // a typical mixer block
constexpr int32_t kRate = 48000;
constexpr int32_t kTempo = 120;

void run_effect(benchmark::State& st, int32_t type, const Params& params) {
  InsertSlot slot{};
  slot.type = type;
  slot.active = 1;
  insert_slot_set_defaults(&slot);
  for (auto [i, v] : params) insert_slot_set_param(&slot, i, v);
  slot.state = effect_state_create(type);
  if (!slot.state) {
    st.SkipWithError("no state");
    return;
  }
  // Noise at about -6 dBFS, so that the drive and the clippers work.
  std::vector<int32_t> src_l(kBlock), src_r(kBlock), l(kBlock), r(kBlock);
  uint32_t x = 1;
  for (int32_t i = 0; i < kBlock; ++i) {
    x = x * 1664525u + 1013904223u;
    src_l[i] = static_cast<int32_t>(x >> 16) / 2 - 16384;
    x = x * 1664525u + 1013904223u;
    src_r[i] = static_cast<int32_t>(x >> 16) / 2 - 16384;
  }
  uint32_t frame = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) {
    std::memcpy(l.data(), src_l.data(), sizeof(int32_t) * kBlock);
    std::memcpy(r.data(), src_r.data(), sizeof(int32_t) * kBlock);
    mixer_block_start_frame = frame;
    effect_process(&slot, l.data(), r.data(), kBlock, kTempo);
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
    frame += kBlock;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  effect_state_free(slot.state);
  const double audio_seconds = double(st.iterations()) * kBlock / kRate;
  if (wall > 0) {
    st.counters["x_realtime"] = audio_seconds / wall;
    st.counters["load_permille"] = 1000 * wall / audio_seconds;
  }
}

// Parameter indices as in the catalogue.
const Params kFilter = {{1, 0}, {3, 90}, {4, 100}, {5, 1}, {6, 6}, {7, 0}, {8, 100}, {10, 70}};  // LP24, drive, sine LFO, mixed
const Params kFlanger = {{0, 1}, {2, 100}, {4, 90}, {5, 70}};
const Params kPhaser = {{0, 2}, {1, 500}, {2, 100}, {4, 75}, {5, 70}};  // 8 stages, feedback
const Params kDrive = {{0, 80}, {2, 6}, {3, 4}, {5, 70}};              // crush and hold, mixed
const Params kGate = {{1, -100}, {3, 5}};                              // level mode opening and closing
const Params kPump = {{0, 4}, {3, 0}};                                 // smooth 1/16
const Params kAutoPan = {{0, 1}, {1, 6}, {2, 0}, {3, 100}};            // sine auto-pan 1/16
const Params kWidth = {{0, 170}, {1, 200}, {2, 60}};                   // mono bass and exciter

}  // namespace

BENCHMARK_CAPTURE(run_effect, filter, kFxFilter, kFilter);
BENCHMARK_CAPTURE(run_effect, chorus_flanger, kFxChorus, kFlanger);
BENCHMARK_CAPTURE(run_effect, phaser, kFxPhaser, kPhaser);
BENCHMARK_CAPTURE(run_effect, drive_crush, kFxDrive, kDrive);
BENCHMARK_CAPTURE(run_effect, gate, kFxGate, kGate);
BENCHMARK_CAPTURE(run_effect, pump, kFxPump, kPump);
BENCHMARK_CAPTURE(run_effect, tremolo_pan, kFxTremolo, kAutoPan);
BENCHMARK_CAPTURE(run_effect, width_exciter, kFxWidth, kWidth);
