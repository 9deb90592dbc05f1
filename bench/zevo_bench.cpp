// Zevo Zivu: "Burning Squelch" (full drive, resonance 124) playing a sliding
// line, rendered in 24-frame runs as the instrument track render calls it; a
// new overlapping note every 16th at 120 BPM keeps the voice sliding.
// Reports x_realtime (seconds of audio per second of one core).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/limits.h"
#include "instruments/instrument.h"
#include "instruments/zevo/zevo_voice.h"

namespace {

constexpr int32_t kRun = 24;     // the host's longest run
constexpr int32_t kBlock = 480;  // frames per iteration: 20 runs, 10 ms
constexpr int32_t kStepFrames = 6000;  // a 16th at 120 BPM
constexpr int kLine[8] = {36, 48, 39, 36, 43, 46, 36, 51};

static void BM_ZevoZivuVoice(benchmark::State& state) {
  const InstrumentDesc& d = kZevoZivuDesc;
  auto v = std::make_unique<AcidVoice>();
  std::memset(static_cast<void*>(v.get()), 0, sizeof(AcidVoice));
  d.init(v.get());
  InstrumentPatch patch{};
  int32_t preset = 0;
  while (preset < d.preset_count && std::strcmp(d.preset_name(preset), "Burning Squelch") != 0) ++preset;
  d.preset_load(&patch, preset);
  std::vector<int32_t> buf(kBlock);
  int32_t frames = 0, step = 0, slides = 0;
  d.handle_midi(v.get(), &patch, instrument_midi_word(kMidiNoteOn, kLine[0], 100));
  for (auto _ : state) {
    std::memset(buf.data(), 0, kBlock * sizeof(int32_t));
    for (int32_t j = 0; j < kBlock; j += kRun) {
      d.render(v.get(), &patch, buf.data() + j, kRun);
      slides += v->pitch != v->target;
    }
    frames += kBlock;
    if (frames >= kStepFrames) {  // the next note before the last is let go: a slide
      frames = 0;
      const int prev = kLine[step % 8];
      ++step;
      d.handle_midi(v.get(), &patch, instrument_midi_word(kMidiNoteOn, kLine[step % 8], step % 3 ? 100 : 120));
      d.handle_midi(v.get(), &patch, instrument_midi_word(kMidiNoteOff, prev, 0));
    }
    benchmark::DoNotOptimize(buf.data());
  }
  if (state.iterations() > 100 && slides == 0) state.SkipWithError("the line never slid");
  const double audio_seconds = static_cast<double>(state.iterations()) * kBlock / lim::kFrameRate;
  state.counters["x_realtime"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ZevoZivuVoice);

}  // namespace
