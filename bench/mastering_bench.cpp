// The mastering chain on one core, stereo 48 kHz in blocks of 512 frames:
// the whole live chain (EQ, Character, the live output stage with the limiter,
// the loudness meter), the live meter alone, and the offline integrated
// loudness of five minutes against libebur128's integrated-only pass (loaded
// at run time, so the program does not link it). Reports x_realtime.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "mastering/character.h"
#include "mastering/eq.h"
#include "mastering/loudness.h"
#include "mastering/master_settings.h"
#include "mastering/output_stage.h"

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 512;
constexpr int kSourceSeconds = 4;  // cycled source, loud and quiet passages

// Music-like test signal in the 24-bit scale: two tones and noise with a
// slow swell.
std::vector<int32_t> source(long frames) {
  std::vector<int32_t> v(2 * frames);
  uint32_t seed = 99;
  for (long j = 0; j < frames; ++j) {
    const double env = 0.3 + 0.25 * std::sin(2 * M_PI * j / (1.7 * kRate));
    for (int ch = 0; ch < 2; ++ch) {
      seed = seed * 1664525u + 1013904223u;
      const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.3;
      const double s = 0.6 * std::sin(2 * M_PI * (110 + 220 * ch) * j / kRate) + 0.3 * std::sin(2 * M_PI * 3100 * j / kRate) + noise;
      v[2 * j + ch] = static_cast<int32_t>(8388607 * env * s);
    }
  }
  return v;
}

void report(benchmark::State& state, double frames_per_iteration) {
  const double seconds = static_cast<double>(state.iterations()) * frames_per_iteration / kRate;
  state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

void run_blocks(benchmark::State& state, void (*process)(int32_t*, int)) {
  const std::vector<int32_t> src = source(long{kSourceSeconds} * kRate);
  const long blocks = long{kSourceSeconds} * kRate / kBlock;
  std::vector<int32_t> buf(2 * kBlock);
  long k = 0;
  for (auto _ : state) {
    std::copy_n(src.begin() + 2 * kBlock * k, 2 * kBlock, buf.begin());
    process(buf.data(), kBlock);
    benchmark::DoNotOptimize(buf.data());
    k = (k + 1) % blocks;
  }
  report(state, kBlock);
}

void set_up_chain() {
  master_settings_defaults(g_master_settings);
  g_master_settings.eq[1].gain_db10 = 30;
  g_master_settings.eq[3].gain_db10 = -20;
  g_master_settings.eq[5].gain_db10 = 15;
  g_master_settings.eq[6].gain_db10 = 20;
  g_master_settings.excite = 30;
  g_master_settings.width = 120;
  g_master_take_loudness = -180;
  eq_clear_banks();
  eq_design(g_master_settings, kRate);
  eq_state_reset();
  character_init(kRate);
  output_live_init(kRate);
  loudness_meter_init(kRate);
}

void live_chain(int32_t* f, int n) {
  eq_process(f, n);
  character_process(f, n);
  output_live_process(f, n);
  loudness_meter_process(f, n);
}

void live_meter(int32_t* f, int n) {
  loudness_meter_process(f, n);
  loudness_history_update();
}

}  // namespace

static void BM_MasterLiveChain(benchmark::State& state) {
  set_up_chain();
  run_blocks(state, live_chain);
  output_live_free();
}
BENCHMARK(BM_MasterLiveChain);

// The chain's stages one at a time, at the chain's settings.
static void BM_MasterEq(benchmark::State& state) {
  set_up_chain();
  run_blocks(state, eq_process);
}
BENCHMARK(BM_MasterEq);

static void BM_MasterCharacter(benchmark::State& state) {
  set_up_chain();
  run_blocks(state, character_process);
}
BENCHMARK(BM_MasterCharacter);

static void BM_MasterOutputLive(benchmark::State& state) {
  set_up_chain();
  run_blocks(state, output_live_process);
  output_live_free();
}
BENCHMARK(BM_MasterOutputLive);

static void BM_MasterLiveMeter(benchmark::State& state) {
  loudness_history_alloc();
  loudness_meter_init(kRate);
  loudness_reset();
  run_blocks(state, live_meter);
  loudness_history_free();
}
BENCHMARK(BM_MasterLiveMeter);

namespace {

constexpr long kOfflineFrames = 5L * 60 * kRate;

const std::vector<int32_t>& five_minutes() {
  static const std::vector<int32_t> v = source(kOfflineFrames);
  return v;
}

}  // namespace

static void BM_LoudnessIntegratedOffline(benchmark::State& state) {
  const std::vector<int32_t>& v = five_minutes();
  for (auto _ : state) benchmark::DoNotOptimize(loudness_integrated_offline(v.data(), kOfflineFrames, kRate));
  report(state, kOfflineFrames);
}
BENCHMARK(BM_LoudnessIntegratedOffline)->Unit(benchmark::kMillisecond);

// libebur128 in its integrated-only mode on the same five minutes, as 32-bit
// integers (its full scale 2^31, so the 24-bit samples are shifted up first).
static void BM_Ebur128IntegratedOffline(benchmark::State& state) {
  void* lib = dlopen("libebur128.so.1", RTLD_NOW);
  if (!lib) {
    state.SkipWithError("libebur128.so.1 not installed");
    return;
  }
  using Init = void* (*)(unsigned, unsigned long, int);
  using Add = int (*)(void*, const int*, size_t);
  using Global = int (*)(void*, double*);
  using Destroy = void (*)(void**);
  auto init = reinterpret_cast<Init>(dlsym(lib, "ebur128_init"));
  auto add = reinterpret_cast<Add>(dlsym(lib, "ebur128_add_frames_int"));
  auto global = reinterpret_cast<Global>(dlsym(lib, "ebur128_loudness_global"));
  auto destroy = reinterpret_cast<Destroy>(dlsym(lib, "ebur128_destroy"));
  std::vector<int> v(five_minutes().begin(), five_minutes().end());
  for (int& x : v) x = static_cast<int>(static_cast<uint32_t>(x) << 8);
  constexpr int kModeI = (1 << 2) | (1 << 0);  // EBUR128_MODE_I
  for (auto _ : state) {
    void* st = init(2, kRate, kModeI);
    add(st, v.data(), static_cast<size_t>(kOfflineFrames));
    double out = 0;
    global(st, &out);
    benchmark::DoNotOptimize(out);
    destroy(&st);
  }
  report(state, kOfflineFrames);
  dlclose(lib);
}
BENCHMARK(BM_Ebur128IntegratedOffline)->Unit(benchmark::kMillisecond);
