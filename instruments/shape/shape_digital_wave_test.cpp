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

// Digital noise with timbre fixed repeats its pattern at the loop rate:
// every loop (from one wrap of the loop phase to the next) holds the same
// values in the same order.
TEST(DigitalWave, DigitalNoiseRepeatsAtItsLoopRate) {
  auto o = make_osc(43, 60, 20000, 16000);
  const DigitalNoiseState& d = o->digital.u.digital_noise;
  std::vector<std::vector<int32_t>> loops(1);
  int16_t pair[2];
  uint32_t last_loop = 0;
  for (int i = 0; i < 48000; i += 2) {
    const int32_t held = d.held;
    shape_osc_render(o.get(), pair, 2);
    if (d.loop < last_loop) loops.emplace_back();
    last_loop = d.loop;
    if (d.held != held || loops.back().empty()) loops.back().push_back(d.held);
  }
  ASSERT_GE(loops.size(), 20u);
  // The loops between the first and the last are whole; each value holds 46
  // samples or so, so a loop of 1298 samples holds about 28.
  for (size_t k = 2; k + 1 < loops.size(); ++k) {
    ASSERT_GE(loops[k].size(), 20u);
    const size_t n = std::min(loops[k].size(), loops[1].size()) - 1;
    EXPECT_TRUE(std::equal(loops[1].begin() + 1, loops[1].begin() + n, loops[k].begin() + 1)) << k;
  }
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
