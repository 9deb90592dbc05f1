// Zurur Arezedoraz: eight sounding voices of the default preset ("CSaw Pad
// Warm", role 0) rendered in 24-frame runs, as the instrument track render
// calls it. Reports x_realtime (seconds of audio per second of one core) and
// load_permille (per mille of one core at 48 kHz).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "core/limits.h"
#include "instruments/instrument.h"
#include "instruments/zurur/zurur_presets.h"
#include "instruments/zurur/zurur_voice.h"

namespace {

constexpr int32_t kRun = 24;      // the host's longest run
constexpr int32_t kBlock = 480;   // frames per iteration: 20 runs, 10 ms
constexpr int32_t kWarmup = 4800; // past the attack, into the held chord
constexpr int kChord[8] = {48, 55, 60, 64, 67, 71, 74, 79};

static void BM_ZururEightVoices(benchmark::State& state) {
  auto* in = static_cast<MacroInstance*>(::operator new(sizeof(MacroInstance), std::align_val_t(16)));
  std::memset(static_cast<void*>(in), 0, sizeof(MacroInstance));
  kZururArezedorazDesc.init(in);
  InstrumentPatch patch{};
  kZururArezedorazDesc.preset_load(&patch, kZururArezedorazDesc.default_preset(0));
  for (int note : kChord) kZururArezedorazDesc.handle_midi(in, &patch, instrument_midi_word(kMidiNoteOn, note, 100));
  std::vector<int32_t> buf(kBlock);
  for (int32_t done = 0; done < kWarmup; done += kRun) kZururArezedorazDesc.render(in, &patch, buf.data(), kRun);

  for (auto _ : state) {
    std::memset(buf.data(), 0, kBlock * sizeof(int32_t));
    for (int32_t j = 0; j < kBlock; j += kRun) kZururArezedorazDesc.render(in, &patch, buf.data() + j, kRun);
    benchmark::DoNotOptimize(buf.data());
  }
  int sounding = 0;
  for (const MacroVoice& v : in->voices) sounding += v.amp_stage != kStageIdle;
  if (sounding != 8) state.SkipWithError("not all eight voices sound");

  const double audio_seconds = static_cast<double>(state.iterations()) * kBlock / lim::kFrameRate;
  state.counters["x_realtime"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
  state.counters["load_permille"] =
      benchmark::Counter(audio_seconds / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  ::operator delete(in, std::align_val_t(16));
}
BENCHMARK(BM_ZururEightVoices);

}  // namespace
