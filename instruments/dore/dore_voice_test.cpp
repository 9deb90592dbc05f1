// Dore 64 engine: envelope times against the chip's table, pitch by FFT on
// both revisions, the noise register, attack waves, the mono arpeggio in
// every direction and player rate, poly voice stealing, the 6581 knee, the
// filter routing, every preset, golden renders and a fuzz of values and MIDI.
//
// Golden table: run with QV_GOLDEN_PRINT=1 to print fresh values to paste
// back (only after a deliberate change of the sound).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "instruments/instrument.h"
#include "instruments/dore/dore_params.h"
#include "instruments/dore/dore_presets.h"
#include "instruments/dore/dore_tables.h"
#include "instruments/dore/dore_voice.h"
#include "tests/support/fft.h"

namespace {

constexpr int32_t kRun = 24;
constexpr double kRate = 48000.0;

// One instance as the host builds it: zero-filled, then init, with the
// patch of a preset (default "Pulse Lead").
struct Chip {
  std::unique_ptr<ChipInstance> in = std::make_unique<ChipInstance>();
  InstrumentPatch patch{};

  explicit Chip(int preset = 0) {
    std::memset(static_cast<void*>(in.get()), 0, sizeof(ChipInstance));
    kDore64Desc.init(in.get());
    kDore64Desc.preset_load(&patch, preset);
  }
  void set(int param, int value) { patch.values[param] = value; }
  void midi(uint32_t status, uint32_t d1, uint32_t d2) {
    kDore64Desc.handle_midi(in.get(), &patch, instrument_midi_word(status, d1, d2));
  }
  void on(int note, int velocity = 100) { midi(kMidiNoteOn, note, velocity); }
  void off(int note) { midi(kMidiNoteOff, note, 0); }
  int32_t step() {
    int32_t s = 0;
    kDore64Desc.render(in.get(), &patch, &s, 1);
    return s;
  }
  std::vector<int32_t> render(int32_t n) {
    std::vector<int32_t> out(n);
    for (int32_t done = 0; done < n; done += kRun)
      kDore64Desc.render(in.get(), &patch, out.data() + done, std::min(kRun, n - done));
    return out;
  }
  const ChipVoice& voice(int k) const { return in->voices[k]; }
  // Steady pitch: no vibrato, PWM or sweeps.
  void plain() {
    set(kDVibratoDepth, 0);
    set(kDPwmDepth, 0);
    set(kDPitchSweep, 64);
    set(kDFilterSweep, 64);
  }
};

// The note a voice sounds when its pitch is a whole note; -1 otherwise.
int note_of(uint32_t increment) {
  for (int n = 0; n < kDoreNotes; ++n)
    if (kDoreCoarse[n] == increment) return n;
  return -1;
}

// ---- envelope ----------------------------------------------------------------

// The envelope is read off the audio: a narrow pulse at note 0 (8 Hz) sits
// at one value for all but a few per cent of its cycle, so the output is the
// level times a constant there. kFull is |output| at level 255 (Velocity 40,
// velocity 100, Level 100); at level 254 it is 8929.
constexpr int32_t kFull = 8964;

Chip envelope_chip(int attack, int decay, int sustain, int release) {
  Chip c;
  c.plain();
  c.set(kDPulseWidth, 127);
  c.set(kDAttack, attack);
  c.set(kDDecay, decay);
  c.set(kDSustain, sustain);
  c.set(kDRelease, release);
  c.on(0, 100);
  return c;
}

// Samples until |output| reaches the full level, at most `limit`.
int32_t samples_to_full(Chip& c, int32_t limit) {
  for (int32_t n = 1; n <= limit; ++n)
    if (std::abs(c.step()) >= kFull) return n;
  return -1;
}

// Samples until the output falls silent for good (three zeros in a row, so
// an edge passing through zero does not count).
int32_t samples_to_silence(Chip& c, int32_t limit) {
  int32_t zeros = 0;
  for (int32_t n = 1; n <= limit; ++n) {
    zeros = c.step() == 0 ? zeros + 1 : 0;
    if (zeros == 3) return n - 2;
  }
  return -1;
}

TEST(DoreEnvelope, TimesMatchTheChipTable) {
  constexpr int32_t kLimit = 30 * 48000;
  for (int r = 0; r < kDoreRates; ++r) {
    SCOPED_TRACE(r);
    Chip a = envelope_chip(r, 0, 15, 0);
    const double attack_ms = samples_to_full(a, kLimit) / 48.0;

    Chip d = envelope_chip(0, r, 0, 0);
    samples_to_full(d, kLimit);
    const double decay_ms = samples_to_silence(d, kLimit) / 48.0;

    Chip rel = envelope_chip(0, 0, 15, r);
    samples_to_full(rel, kLimit);
    rel.render(960);
    EXPECT_EQ(rel.voice(0).level, 255);  // Sustain 15 holds the top
    rel.off(0);
    const double release_ms = samples_to_silence(rel, kLimit) / 48.0;

    if (r == 0) {
      EXPECT_NEAR(attack_ms, 2.33, 0.03);
      EXPECT_NEAR(decay_ms, 6.9, 0.05);
      EXPECT_NEAR(release_ms, 6.9, 0.05);
    } else {
      EXPECT_NEAR(attack_ms, kDoreAttackMs[r], kDoreAttackMs[r] * 0.04);
      EXPECT_NEAR(decay_ms, kDoreDecayMs[r], kDoreDecayMs[r] * 0.04);
      EXPECT_NEAR(release_ms, kDoreDecayMs[r], kDoreDecayMs[r] * 0.04);
    }
  }
}

TEST(DoreEnvelope, DecayStopsAtSustainTimesSeventeen) {
  for (int s : {0, 1, 7, 11, 15}) {
    Chip c;
    c.set(kDDecay, 0);
    c.set(kDSustain, s);
    c.on(60);
    c.render(4800);
    EXPECT_EQ(c.voice(0).level, s * 17) << s;
  }
}

// ---- pitch -------------------------------------------------------------------

using test_support::fft;

// The strongest frequency between lo and hi Hz (Hann window, parabolic peak
// on the log magnitudes).
double peak_hz(const std::vector<int32_t>& s, double lo, double hi) {
  const size_t n = s.size();
  std::vector<std::complex<double>> a(n);
  for (size_t i = 0; i < n; ++i) a[i] = s[i] * (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / n));
  fft(a);
  const double bin = kRate / static_cast<double>(n);
  size_t best = static_cast<size_t>(lo / bin);
  for (size_t k = best; k <= static_cast<size_t>(hi / bin); ++k)
    if (std::abs(a[k]) > std::abs(a[best])) best = k;
  const double l = std::log(std::abs(a[best - 1])), m = std::log(std::abs(a[best])), r = std::log(std::abs(a[best + 1]));
  return (static_cast<double>(best) + 0.5 * (l - r) / (l - 2 * m + r)) * bin;
}

TEST(DorePitch, Note69SoundsAt440HzOnBothRevisions) {
  for (int chip : {0, 1}) {
    for (int wave : {0, 1, 2, 4, 5, 6, 7}) {  // every waveform but noise
      SCOPED_TRACE(testing::Message() << "chip " << chip << " wave " << wave);
      Chip c;
      c.plain();
      c.set(kDChipModel, chip);
      c.set(kDWaveform, wave);
      c.on(69);
      c.render(4800);
      const double hz = peak_hz(c.render(1 << 16), 400, 480);
      EXPECT_NEAR(1200 * std::log2(hz / 440.0), 0.0, 1.0) << hz;
    }
  }
}

// ---- noise and attack waves --------------------------------------------------

TEST(DoreNoise, RegisterPeriodIs2To23Minus1) {
  uint32_t r = kDoreNoiseSeed;
  uint32_t n = 0;
  do {
    r = dore_noise_clock(r);
    ++n;
  } while (r != kDoreNoiseSeed && n < (1u << 24));
  EXPECT_EQ(n, (1u << 23) - 1);
}

TEST(DoreNoise, ClockedByEveryRisingEdgeOfPhaseBit27) {
  Chip c;
  c.plain();
  c.set(kDWaveform, 3);
  c.on(100);  // high enough to pass several edges some samples
  uint32_t expected = c.voice(0).noise;
  for (int i = 0; i < 5000; ++i) {
    const uint64_t from = c.voice(0).phase, inc = c.voice(0).increment;
    c.step();
    for (uint64_t x = from + 1; x <= from + inc; x += 1) {
      // Jump to the next multiple of 2^27 to keep the walk short.
      const uint64_t next = (x + ((uint64_t{1} << 27) - 1)) & ~((uint64_t{1} << 27) - 1);
      if (next > from + inc) break;
      if ((next >> 27) & 1) expected = dore_noise_clock(expected);
      x = next;
    }
    ASSERT_EQ(c.voice(0).noise, expected) << i;
  }
}

TEST(DoreAttackWave, NoiseForExactlyThreeFramesThenTheWaveform) {
  struct Case {
    int attack_wave;
    uint8_t first;
    int32_t frames;
  };
  for (const Case& k : {Case{2, kWaveNoise, 3}, {1, kWaveNoise, 1}, {3, kWavePulse, 1}, {4, kWaveSaw, 1},
                        {5, kWaveTriangle, 1}}) {
    SCOPED_TRACE(k.attack_wave);
    Chip c;
    c.plain();
    c.set(kDWaveform, 6);  // Pulse + Saw
    c.set(kDAttackWave, k.attack_wave);
    c.on(60);
    int32_t first = 0;
    for (c.step(); c.voice(0).wave == k.first && first < 10000; c.step()) {
      if (k.first == kWaveNoise) {
        EXPECT_EQ(note_of(c.voice(0).increment), 96);  // raised 36 semitones
      }
      ++first;
    }
    EXPECT_EQ(first, k.frames * 960);
    EXPECT_EQ(c.voice(0).wave, kWavePulse | kWaveSaw);
    EXPECT_EQ(note_of(c.voice(0).increment), 60);
  }
}

// ---- mono arpeggio -----------------------------------------------------------

// Notes of voice 1 as runs: each run's note and length in samples.
std::vector<std::pair<int, int32_t>> runs(Chip& c, int32_t samples) {
  std::vector<std::pair<int, int32_t>> out;
  for (int32_t i = 0; i < samples; ++i) {
    c.step();  // the frame falls before the sample it sets
    const int n = note_of(c.voice(0).increment);
    if (out.empty() || out.back().first != n) {
      out.push_back({n, 1});
    } else {
      ++out.back().second;
    }
  }
  return out;
}

TEST(DoreArpeggio, HeldNotesInEachDirectionAtEveryRate) {
  struct Case {
    int direction;
    std::vector<int> cycle;
  };
  const Case cases[] = {
      {kArpUp, {60, 64, 67}},
      {kArpDown, {67, 64, 60}},
      {kArpUpDown, {60, 64, 67, 64}},  // a cycle of 2 x (3 - 1)
      {kArpAsPlayed, {67, 60, 64}},
  };
  for (const Case& k : cases) {
    for (int rate = 0; rate < 4; ++rate) {
      for (int speed : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "direction " << k.direction << " rate " << rate << " speed " << speed);
        Chip c;
        c.plain();
        c.set(kDArpeggio, 0);
        c.set(kDArpDirection, k.direction);
        c.set(kDPlayerRate, rate);
        c.set(kDArpSpeed, speed);
        for (int n : {67, 60, 64}) c.on(n);
        const int32_t step = speed * kDoreFrameLength[rate];
        const auto r = runs(c, step * 9);
        ASSERT_EQ(r.size(), 9u);
        for (size_t i = 0; i < r.size(); ++i) {
          EXPECT_EQ(r[i].first, k.cycle[i % k.cycle.size()]) << i;
          EXPECT_EQ(r[i].second, step) << i;
        }
      }
    }
  }
}

TEST(DoreArpeggio, RandomFollowsTheGenerator) {
  Chip c;
  c.plain();
  c.set(kDArpeggio, 1);  // Major 0 4 7
  c.set(kDArpDirection, kArpRandom);
  c.on(60);
  uint32_t state = kDoreRandomSeed;
  std::vector<int> expected = {60};  // step 0 plays the first entry
  for (int i = 0; i < 40; ++i) {
    state = state * 1664525u + 1013904223u;
    expected.push_back(60 + std::vector<int>{0, 4, 7}[(state >> 16) % 3]);
  }
  std::vector<int> heard;
  c.step();  // the first frame
  for (int f = 0; f < 41; ++f) {
    heard.push_back(note_of(c.voice(0).increment));
    c.render(960);
  }
  EXPECT_EQ(heard, expected);
}

TEST(DoreArpeggio, TableEntriesFromTheLastNote) {
  Chip c;
  c.plain();
  c.set(kDArpeggio, 20);  // Major up-down 0 4 7 12 7 4
  c.on(48);
  c.on(50);  // the last held note leads
  std::vector<int> heard;
  for (const auto& r : runs(c, 960 * 7)) heard.push_back(r.first);
  EXPECT_EQ(heard, (std::vector<int>{50, 54, 57, 62, 57, 54, 50}));
}

TEST(DoreArpeggio, ReleaseKeepsPlayingTheLastHeldList) {
  // Keys come up one by one, so the last list that held notes is the last
  // key's: the held-notes arpeggio plays it, a table entry goes on around it.
  for (int arp : {0, 1}) {
    SCOPED_TRACE(arp);
    Chip c;
    c.plain();
    c.set(kDArpeggio, arp);
    c.set(kDRelease, 10);
    for (int n : {60, 64, 67}) c.on(n);
    c.render(960 * 2 + 10);
    for (int n : {60, 64, 67}) c.off(n);
    EXPECT_EQ(c.voice(0).gate, 0);
    std::vector<int> heard;
    for (const auto& r : runs(c, 960 * 3)) heard.push_back(r.first);
    if (arp == 0) {
      EXPECT_EQ(heard, (std::vector<int>{67}));
    } else {
      EXPECT_EQ(heard.size(), 4u);  // still stepping through 67 71 74 in the release
      EXPECT_TRUE(std::find(heard.begin(), heard.end(), 71) != heard.end());
    }
    c.on(72);  // a new note starts a list of its own
    EXPECT_EQ(note_of(c.voice(0).increment), 72);
    if (arp == 0) {
      for (const auto& r : runs(c, 960 * 3)) EXPECT_EQ(r.first, 72);
    }
  }
}

TEST(DoreArpeggio, GlideMovesTowardTheNewNote) {
  Chip c;
  c.plain();
  c.set(kDGlide, 100);
  c.on(60);
  c.render(960 * 2);
  c.off(60);
  c.render(960 * 20);
  c.on(72);
  const uint32_t start = c.voice(0).increment;
  c.render(960 * 3);
  const uint32_t mid = c.voice(0).increment;
  EXPECT_LT(start, mid);
  EXPECT_LT(mid, kDoreCoarse[72]);
  c.render(960 * 400);
  EXPECT_EQ(c.voice(0).increment, kDoreCoarse[72]);
}

// ---- poly --------------------------------------------------------------------

TEST(DorePoly, AFourthNoteStealsTheOldestGatedVoice) {
  Chip c;
  c.set(kDVoices, 1);
  c.on(60);
  c.render(100);
  c.on(62);
  c.render(100);
  c.on(64);
  c.render(100);
  EXPECT_EQ(c.voice(0).note, 60);
  EXPECT_EQ(c.voice(1).note, 62);
  EXPECT_EQ(c.voice(2).note, 64);
  c.on(65);
  EXPECT_EQ(c.voice(0).note, 65);
  EXPECT_EQ(c.voice(0).gate, 1);
  c.on(67);
  EXPECT_EQ(c.voice(1).note, 67);  // now the oldest
}

TEST(DorePoly, AQuietReleasedVoiceGoesBeforeAGatedOrLouderOne) {
  Chip c;
  c.set(kDVoices, 1);
  c.set(kDRelease, 6);
  for (int n : {60, 62, 64}) c.on(n);
  c.render(1000);
  c.off(62);  // voice 2: released long ago, quiet
  c.render(4000);
  c.off(60);  // voice 1: the oldest, just released, still loud
  c.render(24);
  ASSERT_LT(c.voice(1).level, c.voice(0).level);
  c.on(70);
  EXPECT_EQ(c.voice(1).note, 70);
  c.on(72);
  EXPECT_EQ(c.voice(0).note, 72);  // the released voice before the gated one
  EXPECT_EQ(c.voice(2).note, 64);
}

TEST(DorePoly, ArpeggioAndNoteOffPerVoice) {
  Chip c;
  c.plain();
  c.set(kDVoices, 1);
  c.set(kDArpeggio, 15);  // Octave 0 12
  c.on(48);
  c.on(55);
  EXPECT_EQ(note_of(c.voice(0).increment), 48);
  c.render(961);
  EXPECT_EQ(note_of(c.voice(0).increment), 60);
  EXPECT_EQ(note_of(c.voice(1).increment), 67);
  c.off(48);
  EXPECT_EQ(c.voice(0).gate, 0);
  EXPECT_EQ(c.voice(1).gate, 1);
}

// ---- sync and ring -----------------------------------------------------------

TEST(DoreLayers, HardSyncRestartsVoice2OnVoice1sEvent) {
  Chip c;
  c.plain();
  c.set(kDLayer, kLayerSync);
  c.set(kDDetune, 100);
  c.on(48);
  EXPECT_EQ(c.voice(0).wave, 0);  // voice 1 drives, silent
  EXPECT_EQ(c.voice(1).sync, 1);
  int events = 0;
  for (int i = 0; i < 48000; ++i) {
    const uint32_t p0 = c.voice(0).phase, p1 = c.voice(1).phase;
    c.step();
    const bool event = !(p0 >> 31) && (c.voice(0).phase >> 31);
    if (event) {
      ++events;
      ASSERT_EQ(c.voice(1).phase, 0u) << i;
    } else if (c.in->countdown != kDoreFrameLength[0] - 1) {  // a frame may change the increment
      ASSERT_EQ(c.voice(1).phase, p1 + c.voice(1).increment) << i;
    }
  }
  EXPECT_NEAR(events, 131, 2);  // note 48 for a second
}

TEST(DoreLayers, RingModulationIsATriangleOnVoice2DrivenByVoice1) {
  Chip ring;
  ring.plain();
  ring.set(kDLayer, kLayerRing);
  ring.set(kDDetune, 60);
  ring.on(60);
  ring.render(960);
  EXPECT_EQ(ring.voice(0).wave, 0);
  EXPECT_EQ(ring.voice(1).wave, kWaveTriangle);
  EXPECT_EQ(ring.voice(1).ring, 1);
  EXPECT_EQ(ring.voice(1).increment, kDoreCoarse[60 + 60 * 24 / 127] * uint64_t{kDoreFine[(60 * 24 * 256 / 127) & 255]} >> 16);
  // Each sample is voice 2's triangle folded by its own top bit XOR voice 1's.
  const int32_t factor = 128 - (127 - 100) * ring.patch.values[kDVelocity] / 127;
  int flipped = 0;
  for (int i = 0; i < 4800; ++i) {
    const int32_t out = ring.step();
    const ChipVoice& w = ring.voice(1);
    const uint32_t top = (w.phase >> 31) ^ (ring.voice(0).phase >> 31);
    flipped += ring.voice(0).phase >> 31;
    const int32_t tri = static_cast<int32_t>(((top ? ~w.phase : w.phase) >> 19) & 0xFFF);
    const int32_t voice = (tri - 2048) * 16 * w.level * factor >> 15;
    ASSERT_EQ(out, static_cast<int32_t>(int64_t{voice} * ring.patch.values[kDLevel] * 3 / 1024)) << i;
  }
  EXPECT_GT(flipped, 1000);
}

// ---- filter ------------------------------------------------------------------

TEST(DoreFilter, KneeIsContinuous) {
  struct Case {
    int32_t in, out;
  };
  for (Case k : {Case{0, 0}, {60000, 60000}, {60001, 60000}, {60004, 60001}, {100000, 70000}, {-60000, -60000},
                 {-60004, -60001}, {-1048575, -307143}})
    EXPECT_EQ(dore_6581_knee(k.in), k.out) << k.in;
}

TEST(DoreFilter, The6581CompressesLoudOutputAndThe8580DoesNot) {
  for (int chip : {0, 1}) {
    SCOPED_TRACE(chip);
    Chip c;
    c.plain();
    c.set(kDChipModel, chip);
    c.set(kDVoices, 1);
    c.set(kDWaveform, 2);
    c.set(kDPulseWidth, 64);
    c.set(kDFilter, kFilterBand);
    c.set(kDCutoff, chip == 0 ? 40 : 61);  // about 520 Hz on either revision
    c.set(kDResonance, 15);
    c.set(kDLevel, 127);
    c.set(kDVelocity, 0);
    for (int i = 0; i < 3; ++i) c.on(72, 127);  // three voices in unison at the cutoff
    int32_t loud = 0;
    for (int i = 0; i < 48000; ++i) {
      const int32_t out = c.step();
      const int32_t band = c.in->band;
      const int64_t filtered = chip == 0 ? dore_6581_knee(band) : band;
      ASSERT_EQ(out, static_cast<int32_t>(filtered * 2 * 127 * 3 / 1024)) << i;
      loud += band > 60000 || band < -60000;
    }
    EXPECT_GT(loud, 100);  // the knee was reached
  }
}

// Mean square about the mean: a narrow pulse's offset passes every low pass.
double energy(const std::vector<int32_t>& s) {
  double mean = 0, e = 0;
  for (int32_t x : s) mean += x;
  mean /= static_cast<double>(s.size());
  for (int32_t x : s) e += (x - mean) * (x - mean);
  return e / static_cast<double>(s.size());
}

TEST(DoreFilter, RoutingOfTheVoices) {
  struct Case {
    int voices, layer, filtered_voices, filter;
    uint8_t flags[3];
  };
  const Case cases[] = {
      {0, kLayerOctUp, 0, kFilterLow, {1, 0, 0}}, {0, kLayerOctUp, 1, kFilterLow, {1, 1, 0}},
      {0, kLayerOctUp, 2, kFilterLow, {1, 1, 1}}, {0, kLayerSync, 0, kFilterLow, {1, 1, 0}},
      {0, kLayerRing, 0, kFilterLow, {1, 1, 0}},  {0, kLayerOctUp, 2, kFilterOff, {0, 0, 0}},
      {1, kLayerOctUp, 0, kFilterLow, {1, 1, 1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "voices " << k.voices << " layer " << k.layer << " fv " << k.filtered_voices);
    Chip c;
    c.plain();
    c.set(kDVoices, k.voices);
    c.set(kDLayer, k.layer);
    c.set(kDLayer2, kLayerOctDown);
    c.set(kDLayerWaveform, 2);
    c.set(kDFilteredVoices, k.filtered_voices);
    c.set(kDFilter, k.filter);
    c.set(kDCutoff, 0);
    for (int n : k.voices ? std::vector<int>{60, 64, 67} : std::vector<int>{60}) c.on(n);
    c.render(960 * 2);
    for (int v = 0; v < 3; ++v) EXPECT_EQ(c.voice(v).filtered, k.flags[v]) << v;
  }
  // Energy: a low pass at the 8580's lowest cutoff (about 30 Hz) silences the
  // filtered voices and leaves the others.
  auto level = [](int filter, int fv) {
    Chip c;
    c.plain();
    c.set(kDChipModel, 1);
    c.set(kDLayer, kLayerOctUp);
    c.set(kDLayer2, kLayerOctDown);
    c.set(kDLayerWaveform, 2);
    c.set(kDFilter, filter);
    c.set(kDFilteredVoices, fv);
    c.set(kDCutoff, 0);
    c.on(84);
    c.render(4800);
    return energy(c.render(9600));
  };
  const double all_direct = level(kFilterOff, 0);
  const double e0 = level(kFilterLow, 0), e1 = level(kFilterLow, 1), e2 = level(kFilterLow, 2);
  EXPECT_GT(e0, all_direct * 0.4);  // two of three voices pass untouched
  EXPECT_LT(e0, all_direct * 0.9);
  EXPECT_LT(e1, e0 * 0.7);
  EXPECT_LT(e2, all_direct * 0.01);
}

TEST(DoreFilter, ModesPassTheirBands) {
  auto level = [](int mode, int note) {
    Chip c;
    c.plain();
    c.set(kDChipModel, 1);
    c.set(kDWaveform, 0);  // triangle: little above its fundamental
    c.set(kDFilter, mode);
    c.set(kDCutoff, 64);
    c.on(note);
    c.render(4800);
    return energy(c.render(9600));
  };
  const int low = 36, high = 108;
  EXPECT_GT(level(kFilterLow, low), 10 * level(kFilterLow, high));
  EXPECT_GT(level(kFilterHigh, high), 10 * level(kFilterHigh, low));
  EXPECT_GT(level(kFilterNotch, low), 0.3 * level(kFilterOff, low));
  EXPECT_GT(level(kFilterNotch, high), 0.3 * level(kFilterOff, high));
  EXPECT_LT(level(kFilterBand, low), 0.3 * level(kFilterOff, low));
  EXPECT_LT(level(kFilterBand, high), 0.3 * level(kFilterOff, high));
}

// ---- operations --------------------------------------------------------------

TEST(DoreOperations, ControllersAndSounding) {
  Chip c;
  EXPECT_EQ(kDore64Desc.is_sounding(c.in.get()), 0);
  c.on(60);
  EXPECT_EQ(kDore64Desc.is_sounding(c.in.get()), 1);
  c.render(480);
  c.midi(kMidiControl, 123, 0);
  EXPECT_EQ(c.voice(0).gate, 0);
  EXPECT_GT(c.voice(0).level, 0);  // releasing
  EXPECT_EQ(kDore64Desc.is_sounding(c.in.get()), 1);
  c.on(60);
  c.midi(kMidiControl, 120, 0);
  EXPECT_EQ(kDore64Desc.is_sounding(c.in.get()), 0);
  c.on(60);
  c.render(480);
  kDore64Desc.reset(c.in.get());
  EXPECT_EQ(kDore64Desc.is_sounding(c.in.get()), 0);
  EXPECT_EQ(c.in->stack_count, 0);
  c.on(62);
  c.midi(kMidiNoteOn, 62, 0);  // velocity 0 is a note-off
  EXPECT_EQ(c.voice(0).gate, 0);
}

TEST(DoreBankSound, EveryPresetPlaysWithinASanePeak) {
  for (int p = 0; p < kDorePresets; ++p) {
    SCOPED_TRACE(kDoreBank[p].name);
    Chip c(p);
    for (int n : {48, 55, 60}) c.on(n);
    int32_t peak = 0;
    for (int32_t s : c.render(24000)) peak = std::max(peak, std::abs(s));
    EXPECT_GT(peak, 1500);
    EXPECT_LT(peak, 49152);  // half again full scale: loud chords, never runaway
  }
}

// What the names promise: the revision, poly play, the layer, drums that end
// by themselves while held, lasers that sweep their way.
TEST(DoreBankSound, PresetsDoWhatTheirNamesSay) {
  for (int p = 0; p < kDorePresets; ++p) {
    const DorePreset& pr = kDoreBank[p];
    const std::string name = pr.name;
    SCOPED_TRACE(name);
    const bool says_8580 = name.find("8580") != std::string::npos;
    EXPECT_EQ(pr.values[kDChipModel], says_8580 ? 1 : 0);
    auto starts = [&](const char* w) { return name.rfind(w, 0) == 0; };
    EXPECT_TRUE(!starts("Poly") || pr.values[kDVoices] == 1);
    EXPECT_TRUE(!starts("Ring") || pr.values[kDLayer] == kLayerRing);
    EXPECT_TRUE(!starts("Sync") || pr.values[kDLayer] == kLayerSync);
    EXPECT_TRUE(name.find("Arp") == std::string::npos || pr.values[kDArpeggio] != kArpLastNote);
    if (pr.category == 5) {  // drums: silent within two seconds with the key still down
      Chip c(p);
      c.on(48);
      c.render(96000);
      EXPECT_EQ(kDore64Desc.is_sounding(c.in.get()), 1);  // gated, but...
      for (const ChipVoice& w : c.in->voices) EXPECT_EQ(w.level, 0);
    }
  }
  for (const char* laser : {"Laser Down", "Laser Up"}) {
    int p = 0;
    while (std::strcmp(kDoreBank[p].name, laser) != 0) ++p;
    Chip c(p);
    c.on(72);
    c.render(961);
    const uint32_t early = c.voice(0).increment;
    c.render(960 * 8);
    const bool down = laser[6] == 'D';
    EXPECT_EQ(c.voice(0).increment < early, down) << laser;
  }
}

TEST(DoreFuzz, RandomValuesAndMidiStayInBounds) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 200; ++round) {
    Chip c(static_cast<int>(rng() % kDorePresets));
    for (int i = 0; i < kDoreParams; ++i) {
      switch (rng() % 4) {
        case 0: c.set(i, static_cast<int32_t>(rng())); break;  // anything a damaged patch could hold
        case 1: c.set(i, kDoreParamMax[i]); break;
        case 2: c.set(i, kDoreParamMin[i]); break;
        default: c.set(i, static_cast<int32_t>(rng() % (kDoreParamMax[i] + 1))); break;
      }
    }
    for (int e = 0; e < 60; ++e) {
      c.midi(0x80 + (rng() % 8) * 16, rng() % 128, rng() % 128);
      std::vector<int32_t> buf(rng() % kRun + 1);
      kDore64Desc.render(c.in.get(), &c.patch, buf.data(), static_cast<int32_t>(buf.size()));
      for (int32_t s : buf) ASSERT_LT(std::abs(s), 1 << 24);
      ASSERT_LE(c.in->stack_count, kDoreStack);
      ASSERT_GE(c.in->cutoff_position, 0);
      ASSERT_LT(c.in->cutoff_position, kDoreCutoffSteps);
    }
  }
}

// ---- golden renders ----------------------------------------------------------

// Presets covering mono, arpeggio, drums, ring, sync, filters and poly: a
// chord played and released over one second, in 24-frame runs as the host
// renders; one FNV-1a hash of the samples per preset.
struct Golden {
  const char* preset;
  uint64_t hash;
};
constexpr Golden kGolden[] = {
    {"Pulse Lead", 0xc920185cbf9c32e2ull},       {"Classic Chord Arp", 0xe66764e07c04949cull},
    {"Kick", 0x9639390341066be1ull},             {"Ring Bell", 0x3fd8dc04feb8611cull},
    {"Filter Bass", 0x6d20ff40850cb332ull},      {"Sync Lead (8580)", 0xe68fee457c8586b5ull},
    {"Poly Chords", 0xc6af86a3741912baull},      {"Explosion", 0x3c2168b2f5291b6aull},
};

TEST(DoreGolden, PresetsBitExact) {
  const bool print = std::getenv("QV_GOLDEN_PRINT") != nullptr;
  for (const Golden& g : kGolden) {
    int preset = -1;
    for (int i = 0; i < kDorePresets; ++i)
      if (std::strcmp(kDoreBank[i].name, g.preset) == 0) preset = i;
    ASSERT_GE(preset, 0) << g.preset;
    Chip c(preset);
    std::vector<int32_t> out;
    for (int32_t frame = 0; frame < 48000; frame += kRun) {
      if (frame == 0) c.on(48, 100);
      if (frame == 2400) c.on(55, 90);
      if (frame == 4800) c.on(60, 110);
      if (frame == 24000) {
        for (int n : {48, 55, 60}) c.off(n);
      }
      const std::vector<int32_t> run = c.render(kRun);
      out.insert(out.end(), run.begin(), run.end());
    }
    uint64_t hash = 1469598103934665603ull;
    for (int32_t v : out)
      for (int b = 0; b < 4; ++b) hash = (hash ^ ((static_cast<uint32_t>(v) >> (8 * b)) & 0xFF)) * 1099511628211ull;
    if (print) {
      std::printf("    {\"%s\", 0x%016llxull},\n", g.preset, static_cast<unsigned long long>(hash));
    } else {
      EXPECT_EQ(hash, g.hash) << g.preset;
    }
  }
}

}  // namespace
