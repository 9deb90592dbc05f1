// Shape oscillator: render rate of one voice per shape as x realtime at
// 48 kHz. Each iteration renders one second in the 24-sample runs the
// instruments use, struck at its start; the target is 500x per voice.
// Then the Zurur Arezedoraz with eight voices on a digital model, the
// target 50x.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include <cstring>
#include <new>
#include <vector>

#include "core/limits.h"
#include "instruments/instrument.h"
#include "instruments/shape/shape_osc.h"
#include "instruments/zurur/zurur_presets.h"
#include "instruments/zurur/zurur_voice.h"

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
    shape_osc_strike(o.get());
    for (int i = 0; i < lim::kFrameRate; i += kShapeBlock) {
      // A slight pitch movement per run, as vibrato would give.
      shape_osc_set_pitch(o.get(), kNote * 128 + (wobble++ & 31));
      shape_osc_render(o.get(), out, kShapeBlock);
      benchmark::DoNotOptimize(out);
    }
  }
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShapeVoice)->DenseRange(0, kShapeCount - 1)->Unit(benchmark::kMillisecond);

// Eight held voices of the default preset switched to model `shape`.
static void BM_ZururEightVoicesOnModel(benchmark::State& state) {
  constexpr int32_t kRun = 24;
  constexpr int32_t kBlock = 480;
  constexpr int kChord[8] = {48, 55, 60, 64, 67, 71, 74, 79};
  auto* in = static_cast<MacroInstance*>(::operator new(sizeof(MacroInstance), std::align_val_t(16)));
  std::memset(static_cast<void*>(in), 0, sizeof(MacroInstance));
  kZururArezedorazDesc.init(in);
  InstrumentPatch patch{};
  kZururArezedorazDesc.preset_load(&patch, kZururArezedorazDesc.default_preset(0));
  patch.values[kZModel] = static_cast<int32_t>(state.range(0));
  for (int note : kChord) kZururArezedorazDesc.handle_midi(in, &patch, instrument_midi_word(kMidiNoteOn, note, 100));
  std::vector<int32_t> buf(kBlock);
  for (auto _ : state) {
    std::memset(buf.data(), 0, kBlock * sizeof(int32_t));
    for (int32_t j = 0; j < kBlock; j += kRun) kZururArezedorazDesc.render(in, &patch, buf.data() + j, kRun);
    benchmark::DoNotOptimize(buf.data());
  }
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / lim::kFrameRate,
                                                    benchmark::Counter::kIsRate);
  ::operator delete(in, std::align_val_t(16));
}
BENCHMARK(BM_ZururEightVoicesOnModel)->DenseRange(13, 39)->Unit(benchmark::kMillisecond);
