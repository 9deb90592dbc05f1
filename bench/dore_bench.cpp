// Dore 64: three held poly voices through the 6581's band pass at Resonance
// 15, with PWM and vibrato on, rendered in 24-frame runs as the instrument
// track render calls it. Reports x_realtime (seconds of audio per second of
// one core) and load_permille (per mille of one core at 48 kHz).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/limits.h"
#include "instruments/instrument.h"
#include "instruments/dore/dore_params.h"
#include "instruments/dore/dore_voice.h"

namespace {

constexpr int32_t kRun = 24;      // the host's longest run
constexpr int32_t kBlock = 480;   // frames per iteration: 20 runs, 10 ms
constexpr int32_t kWarmup = 4800; // past the attack, into the held chord

static void BM_Dore64ThreeVoices(benchmark::State& state) {
  auto in = std::make_unique<ChipInstance>();
  std::memset(static_cast<void*>(in.get()), 0, sizeof(ChipInstance));
  kDore64Desc.init(in.get());
  InstrumentPatch patch{};
  kDore64Desc.preset_load(&patch, 0);  // "Pulse Lead": PWM and vibrato on
  patch.values[kDVoices] = 1;
  patch.values[kDChipModel] = 0;
  patch.values[kDFilter] = kFilterBand;
  patch.values[kDResonance] = 15;
  patch.values[kDCutoff] = 60;
  patch.values[kDVibratoDelay] = 0;
  for (int note : {48, 55, 60}) kDore64Desc.handle_midi(in.get(), &patch, instrument_midi_word(kMidiNoteOn, note, 100));
  std::vector<int32_t> buf(kBlock);
  for (int32_t done = 0; done < kWarmup; done += kRun) kDore64Desc.render(in.get(), &patch, buf.data(), kRun);

  for (auto _ : state) {
    std::memset(buf.data(), 0, kBlock * sizeof(int32_t));
    for (int32_t j = 0; j < kBlock; j += kRun) kDore64Desc.render(in.get(), &patch, buf.data() + j, kRun);
    benchmark::DoNotOptimize(buf.data());
  }
  int gated = 0;
  for (const ChipVoice& v : in->voices) gated += v.gate && v.level > 0;
  if (gated != 3) state.SkipWithError("not all three voices sound");

  const double audio_seconds = static_cast<double>(state.iterations()) * kBlock / lim::kFrameRate;
  state.counters["x_realtime"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
  state.counters["load_permille"] =
      benchmark::Counter(audio_seconds / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Dore64ThreeVoices);

}  // namespace
