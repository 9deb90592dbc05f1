// The Mastering Assistant's take work on one core, stereo 48 kHz, music-like
// material: the render of a 5-minute take (both masters written; reports the
// passes it took), one limiting pass (gain, limiter, loudness and true-peak
// check), loading a 5-minute 24-bit take, and one live spectrum update with
// the side ring. Render and pass report x_realtime.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "mastering/loudness.h"
#include "mastering/master_render.h"
#include "mastering/master_settings.h"
#include "mastering/master_take.h"
#include "mastering/output_stage.h"
#include "mastering/spectrum.h"
#include "platform/dos/dos.h"

namespace {

constexpr int kRate = 48000;
// That is 14,400,000 frames, or 86,400,000 bytes of data at 6 bytes a frame, which fits the 32-bit
// sizes of a WAV header.
constexpr uint32_t kFrames = 5u * 60u * kRate;

// A 24-bit WAV of five minutes: two tones and noise with a slow swell and a beat.
const std::string& take_path() {
  // Written on the first call and kept for the whole process; a benchmark that must not time the
  // writing calls this before its loop.
  static const std::string path = [] {
    const std::string p = bench::private_root() + "/take5min.wav";
    std::vector<uint8_t> b(44 + size_t(kFrames) * 6);
    std::memcpy(b.data(), "RIFF", 4);
    bench::put_le(b.data() + 4, uint32_t(b.size() - 8), 4);
    std::memcpy(b.data() + 8, "WAVEfmt ", 8);
    bench::put_le(b.data() + 16, 16, 4);
    bench::put_le(b.data() + 20, 1, 2);
    bench::put_le(b.data() + 22, 2, 2);
    bench::put_le(b.data() + 24, kRate, 4);
    bench::put_le(b.data() + 28, kRate * 6, 4);
    bench::put_le(b.data() + 32, 6, 2);
    bench::put_le(b.data() + 34, 24, 2);
    std::memcpy(b.data() + 36, "data", 4);
    bench::put_le(b.data() + 40, kFrames * 6, 4);
    uint32_t seed = 7;
    for (uint32_t j = 0; j < kFrames; ++j) {
      // The swell runs from 0.05 to 0.55 over 1.7 s, and the first 2400 of every 24000 frames are
      // 1.6 times louder. The peak stays below 0.9 * 0.88 * 0.85, about 0.67 of full scale, so no
      // sample overflows 24 bits.
      const double env = (0.3 + 0.25 * std::sin(2 * M_PI * j / (1.7 * kRate))) * ((j % 24000) < 2400 ? 1.6 : 1.0);
      for (int ch = 0; ch < 2; ++ch) {
        // One generator runs through both channels, so left and right get different noise.
        seed = seed * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.3;
        const double s = 0.5 * std::sin(2 * M_PI * (55 + 110 * ch) * j / kRate) +
                         0.2 * std::sin(2 * M_PI * 3100 * j / kRate) + noise;
        // The cast goes through int32_t because a negative double converted straight to an
        // unsigned type is undefined; the low three bytes are then the 24-bit two's complement
        // sample.
        bench::put_le(b.data() + 44 + 6 * size_t(j) + 3 * ch, uint32_t(int32_t(8388607 * 0.9 * env * s)), 3);
      }
    }
    dos::write_file(p.c_str(), b.data(), int64_t(b.size()));
    return p;
  }();
  return path;
}

void load_take() {
  // Settings go back to their defaults first, so that nothing an earlier benchmark left behind
  // changes the figures.
  master_settings_defaults(g_master_settings);
  char err[96];
  if (!master_take_load(take_path().c_str(), err, sizeof err)) std::abort();
}

void report(benchmark::State& state, double frames_per_iteration) {
  // kIsRate divides this by the measured time: two 300 s takes handled in 20 s give 30.
  const double seconds = static_cast<double>(state.iterations()) * frames_per_iteration / kRate;
  state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

}  // namespace

static void BM_MasterRender5Min(benchmark::State& state) {
  load_take();
  RenderResult r{};
  char err[96];
  for (auto _ : state) {
    if (!master_render(take_path().c_str(), r, nullptr, err, sizeof err)) state.SkipWithError(err);
  }
  state.counters["passes"] = r.passes;
  report(state, kFrames);
  master_take_free();
}
BENCHMARK(BM_MasterRender5Min)->Unit(benchmark::kMillisecond)->Iterations(2);

static void BM_MasterLimitingPass5Min(benchmark::State& state) {
  load_take();
  // The 8192 extra samples are 4096 stereo frames, the longest limiter delay this buffer can hold.
  std::vector<int32_t> q(2 * size_t(kFrames) + 8192);
  for (auto _ : state) {
    const int32_t delay = output_render_init(kRate, -300);
    output_render_set_ceiling(-10);
    // The limiter works in place, so every pass needs a fresh copy of the take; the copy is part
    // of the timed work.
    std::copy_n(g_master_take.samples, 2 * size_t(kFrames), q.begin());
    // The silent tail pushes the last delayed frames of the take out of the limiter.
    std::fill(q.begin() + 2 * kFrames, q.end(), 0);
    for (uint32_t at = 0; at < kFrames + uint32_t(delay); at += 4096) {
      // The last block is shorter: with a delay of 100 frames, 3515 full blocks leave 2660.
      const uint32_t n = kFrames + uint32_t(delay) - at < 4096 ? kFrames + uint32_t(delay) - at : 4096;
      output_render_process(q.data() + 2 * size_t(at), int(n), 2);
    }
    output_render_free();
    // Both checks start after the delay, so they measure the kFrames frames that belong to the
    // take and not the lead-in.
    benchmark::DoNotOptimize(loudness_integrated_offline(q.data() + 2 * delay, kFrames, kRate));
    benchmark::DoNotOptimize(true_peak_offline(q.data() + 2 * delay, kFrames));
  }
  report(state, kFrames);
  master_take_free();
}
BENCHMARK(BM_MasterLimitingPass5Min)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_MasterTakeLoad5Min24Bit(benchmark::State& state) {
  take_path();
  // The take is freed once after the loop, so from the second load on, a take is already loaded
  // when the next one starts.
  for (auto _ : state) load_take();
  master_take_free();
}
BENCHMARK(BM_MasterTakeLoad5Min24Bit)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_SpectrumLiveUpdateWithSide(benchmark::State& state) {
  std::vector<int32_t> mid(kMasterRing), side(kMasterRing);
  uint32_t seed = 3;
  for (int i = 0; i < kMasterRing; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // The 23 random bits are centred on zero, giving -4194304 to 4194303.
    mid[i] = int32_t(seed >> 9) - (1 << 22);
    side[i] = mid[i] / 4 + int32_t(seed & 0xFFFF);
  }
  uint32_t end = 8192;
  spectrum_live_reset();
  stereo_live_reset();
  for (auto _ : state) {
    // The ring is passed with the mask kMasterRing - 1, which is a valid index mask only while
    // kMasterRing is a power of two; end itself keeps growing.
    benchmark::DoNotOptimize(spectrum_live_update(mid.data(), side.data(), kMasterRing - 1, end, kRate));
    end += 4096;
  }
}
BENCHMARK(BM_SpectrumLiveUpdateWithSide)->Unit(benchmark::kMicrosecond);
