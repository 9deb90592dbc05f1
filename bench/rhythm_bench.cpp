// Rhythm 8 / Rhythm 9: all 16 voices sounding at once (every drum hit at
// Decay 127), rendered in 24-frame runs as the instrument track render calls
// it, and retriggered whenever one ends. Reports x_realtime (seconds of audio
// per second of one core).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/limits.h"
#include "instruments/instrument.h"
#include "instruments/rhythm/rhythm_presets.h"
#include "instruments/rhythm/rhythm_voice.h"

namespace {

constexpr int32_t kRun = 24;     // the host's longest run
constexpr int32_t kBlock = 480;  // frames per iteration: 20 runs, 10 ms

void all_voices(benchmark::State& state, const InstrumentDesc& d) {
  auto in = std::make_unique<RhythmInstance>();
  std::memset(static_cast<void*>(in.get()), 0, sizeof(RhythmInstance));
  d.init(in.get());
  InstrumentPatch patch{};
  d.preset_load(&patch, 0);
  for (int32_t drum = 0; drum < kRhythmDrums; ++drum) patch.values[drum * kRhythmColumns + kColDecay] = 127;
  int32_t notes[kRhythmDrums] = {};
  for (int32_t n = 127; n >= 0; --n)
    if (rhythm_note_voice(n) >= 0) notes[rhythm_note_voice(n)] = n;
  auto retrigger = [&] {
    for (int32_t drum = 0; drum < kRhythmDrums; ++drum)
      if (!in->voices[drum].active && drum != kDrumClosedHat)  // a closed hat would choke the open one
        d.handle_midi(in.get(), &patch, instrument_midi_word(kMidiNoteOn, notes[drum], 120));
  };
  d.handle_midi(in.get(), &patch, instrument_midi_word(kMidiNoteOn, notes[kDrumClosedHat], 120));
  retrigger();
  std::vector<int32_t> buf(kBlock);
  int64_t voice_runs = 0, runs = 0;
  for (auto _ : state) {
    std::memset(buf.data(), 0, kBlock * sizeof(int32_t));
    for (int32_t j = 0; j < kBlock; j += kRun) {
      d.render(in.get(), &patch, buf.data() + j, kRun);
      for (const RhythmVoice& v : in->voices) voice_runs += v.active;
      ++runs;
    }
    retrigger();
    if (!in->voices[kDrumClosedHat].active)
      d.handle_midi(in.get(), &patch, instrument_midi_word(kMidiNoteOn, notes[kDrumClosedHat], 120));
    benchmark::DoNotOptimize(buf.data());
  }
  state.counters["voices"] = static_cast<double>(voice_runs) / static_cast<double>(runs ? runs : 1);
  const double audio_seconds = static_cast<double>(state.iterations()) * kBlock / lim::kFrameRate;
  state.counters["x_realtime"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
}

static void BM_Rhythm8AllVoices(benchmark::State& state) { all_voices(state, kRhythm8Desc); }
static void BM_Rhythm9AllVoices(benchmark::State& state) { all_voices(state, kRhythm9Desc); }
BENCHMARK(BM_Rhythm8AllVoices);
BENCHMARK(BM_Rhythm9AllVoices);

}  // namespace
