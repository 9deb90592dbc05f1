// Shape oscillator: render rate of one voice per analog shape (and the comb)
// as x realtime at 48 kHz. Each iteration renders one second in the
// 24-sample runs the instruments use; the target is 500x per voice.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "core/limits.h"
#include "instruments/shape/shape_osc.h"

namespace {
constexpr int kNote = 48;          // C3: a mid-range voice
constexpr int kTimbre = 14000;     // mid settings, so every crossfade and fold is active
constexpr int kColor = 19000;
}  // namespace

static void BM_ShapeVoice(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  auto o = std::make_unique<ShapeOscillator>();
  shape_osc_init(o.get());
  shape_osc_set_shape(o.get(), shape);
  shape_osc_set_pitch(o.get(), kNote * 128);
  shape_osc_set_parameters(o.get(), kTimbre, kColor);
  int16_t out[kShapeBlock];
  int32_t wobble = 0;
  for (auto _ : state) {
    for (int i = 0; i < lim::kFrameRate; i += kShapeBlock) {
      // A slight pitch movement per run, as vibrato would give.
      shape_osc_set_pitch(o.get(), kNote * 128 + (wobble++ & 31));
      shape_osc_render(o.get(), out, kShapeBlock);
      benchmark::DoNotOptimize(out);
    }
  }
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShapeVoice)->DenseRange(0, 12)->Arg(15)->Unit(benchmark::kMillisecond);
