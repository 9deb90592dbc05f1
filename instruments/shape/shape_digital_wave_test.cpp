// Digital shapes 37..47: the wavetable's bank hysteresis, the wave shapes'
// pitch, the noises' spectra and loop, and the restarts at a strike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "instruments/shape/shape_digital.h"
#include "instruments/shape/shape_osc.h"
#include "instruments/shape/shape_tables.h"
#include "instruments/shape/shape_test_helpers.h"
#include "tests/support/fft.h"

namespace {

using namespace shape_test;
using namespace test_support;

constexpr size_t kFftLength = 32768;

// Color moves of 64 or less keep the wavetable's bank; 65 switches it.
TEST(DigitalWave, SmallColorChangesKeepTheBank) {
  const int edge = 3 * 32768 / 20 + 1;  // just inside bank 3
  auto o = make_osc(37, 48, 9000, edge);
  render_blocks(o.get(), 48);
  EXPECT_EQ(o->digital.u.wavetable.selector, edge);
  shape_osc_set_parameters(o.get(), 9000, edge - 64);
  render_blocks(o.get(), 48);
  EXPECT_EQ(o->digital.u.wavetable.selector, edge);  // bank 3 still
  shape_osc_set_parameters(o.get(), 9000, edge - 65);
  render_blocks(o.get(), 48);
  EXPECT_EQ(o->digital.u.wavetable.selector, edge - 65);
  EXPECT_EQ(o->digital.u.wavetable.selector * 20 / 32768, 2);
}

// Every bank's waves are within the bank, and full timbre plays the last.
TEST(DigitalWave, BanksStayWithinTheirWaves) {
  for (const auto& bank : kWaveBanks) {
    ASSERT_GE(bank[0], 1);
    ASSERT_LE(bank[0], 17);
    for (int i = 1; i <= bank[0]; ++i) ASSERT_LT(bank[i], kWaveCount);
  }
  for (int w = 0; w < kWaveCount; ++w) EXPECT_EQ(kWaveBank[w * kWaveLength + 128], kWaveBank[w * kWaveLength]) << w;
}

// The three wavetable shapes hold the pitch within 5 cents.
TEST(DigitalWave, WaveShapesHoldThePitch) {
  for (int shape : {37, 38, 39}) {
    for (int note = 36; note <= 96; note += 6) {
      auto o = make_osc(shape, note, 12000, 7000);
      const std::vector<int16_t> x = render_blocks(o.get(), 40000);
      EXPECT_NEAR(cents(fundamental_hz(x, kFftLength, note_hz(note)), note_hz(note)), 0, 5)
          << "shape " << shape << " note " << note;
    }
  }
}

double centroid_hz(const std::vector<int16_t>& x) {
  const std::vector<double> p = power_spectrum(x, kFftLength);
  double sum = 0, moment = 0;
  for (size_t k = 1; k < p.size(); ++k) {
    sum += p[k];
    moment += p[k] * k * kRate / kFftLength;
  }
  return moment / sum;
}

// Filtered noise: the spectral centroid rises as color moves the response
// from low-pass through band-pass to high-pass.
TEST(DigitalWave, FilteredNoiseCentroidRisesWithColor) {
  double last = 0;
  for (int color : {0, 8192, 16384, 24576, 32767}) {
    auto o = make_osc(41, 72, 8000, color);
    const double c = centroid_hz(render_blocks(o.get(), 40000));
    EXPECT_GT(c, last) << color;
    last = c;
  }
}

// Twin peaks: the two strongest regions lie at the pitch and at
// pitch + color / 2 - 8192.
TEST(DigitalWave, TwinPeaksAtThePitchAndTheOffset) {
  const int note = 60, color = 16384 + 2 * 12 * 128;  // the second peak an octave up
  auto o = make_osc(42, note, 28000, color);
  const std::vector<double> p = power_spectrum(render_blocks(o.get(), 40000), kFftLength);
  const double bin = kRate / kFftLength;
  auto band = [&](double hz) {
    double s = 0;
    for (int k = static_cast<int>(hz * 0.97 / bin); k <= static_cast<int>(hz * 1.03 / bin); ++k) s += p[k];
    return s;
  };
  const double f1 = note_hz(note), f2 = note_hz(note + 12);
  const double between = band(f1 * 1.41), below = band(f1 * 0.7), above = band(f2 * 1.41);
  for (double other : {between, below, above}) {
    EXPECT_GT(band(f1), 10 * other);
    EXPECT_GT(band(f2), 10 * other);
  }
}

// Digital noise with timbre fixed repeats its pattern at the loop rate: the
// values that follow the start come again and again, a loop period apart
// (to the sample, as the loop wraps between samples).
TEST(DigitalWave, DigitalNoiseRepeatsAtItsLoopRate) {
  auto o = make_osc(43, 60, 20000, 16000);
  const std::vector<int16_t> x = render_blocks(o.get(), 48000);
  std::vector<int16_t> runs;
  std::vector<size_t> starts;
  for (size_t i = 0; i < x.size(); ++i)
    if (i == 0 || x[i] != x[i - 1]) runs.push_back(x[i]), starts.push_back(i);
  constexpr size_t kPattern = 8;
  std::vector<size_t> found;
  for (size_t i = 1; i + kPattern < runs.size(); ++i)
    if (std::equal(runs.begin() + 1, runs.begin() + 1 + kPattern, runs.begin() + i)) found.push_back(starts[i]);
  ASSERT_GE(found.size(), 10u);
  const double loop = 4294967296.0 * 16 / shape_pitch_increment(60 * 128 + 1536 + (20000 - 16384) / 2);
  for (size_t j = 1; j < found.size(); ++j) EXPECT_NEAR(found[j] - found[j - 1], loop, 1.5) << j;
}

// A strike restarts the modem's frame (its preamble) and the beep message.
TEST(DigitalWave, StrikeRestartsTheModemFrameAndTheBeeps) {
  auto modem = make_osc(46, 60, 30000, 20000);
  render_blocks(modem.get(), 24000);
  ASSERT_GT(modem->digital.u.modem.symbol, 40);
  shape_osc_strike(modem.get());
  render_blocks(modem.get(), 24);
  EXPECT_LT(modem->digital.u.modem.symbol, 2);

  auto beeps = make_osc(47, 60, 30000, 2000);
  render_blocks(beeps.get(), 48000);
  ASSERT_GT(beeps->digital.u.mystery.code, 1);
  shape_osc_strike(beeps.get());
  render_blocks(beeps.get(), 24);
  EXPECT_EQ(beeps->digital.u.mystery.code, 1);  // the first tone of the message
  EXPECT_EQ(beeps->digital.u.mystery.tone, 1);
}

}  // namespace
