// The spectrum guide's measurements: the integer FFT against a
// double-precision DFT, the band curve's reading of shaped noise, the stereo
// measure, the genre and learnt targets and the Part's edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "mastering/master_settings.h"
#include "mastering/spectrum.h"
#include "tests/support/fft.h"

namespace {

// Noise whose power falls `db_per_octave` per octave: each 8192-frame block
// is periodic with random phases, peaking near -6 dBFS; mono (L = R).
std::vector<int32_t> shaped_noise(int blocks, double db_per_octave, int32_t rate, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> phase(0, 2 * M_PI);
  std::vector<int32_t> out(2 * size_t(blocks) * kFftSize);
  for (int b = 0; b < blocks; ++b) {
    std::vector<std::complex<double>> x(kFftSize);
    for (int n = 1; n < kFftSize / 2; ++n) {
      const double f = double(n) * rate / kFftSize;
      const double amp = std::pow(f / 1000.0, db_per_octave / 20.0 / std::log10(2.0));
      x[n] = std::polar(amp, phase(rng));
      x[kFftSize - n] = std::conj(x[n]);
    }
    for (auto& v : x) v = std::conj(v);
    test_support::fft(x);  // inverse by conjugation (real output)
    double peak = 0;
    for (auto& v : x) peak = std::max(peak, std::abs(v.real()));
    for (int j = 0; j < kFftSize; ++j) {
      const int32_t s = int32_t(x[j].real() / peak * 4000000.0);
      out[2 * (size_t(b) * kFftSize + j)] = s;
      out[2 * (size_t(b) * kFftSize + j) + 1] = s;
    }
  }
  return out;
}

TEST(Spectrum, FftIsTheDftOver8192) {
  ASSERT_EQ(fft_alloc(), 1);
  spectrum_bin_map_build(48000);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> d(-8388607, 8388607);
  std::vector<std::complex<double>> ref(kFftSize);
  for (int j = 0; j < kFftSize; ++j) {
    g_spectrum.fft->re[j] = d(rng) / 2;
    g_spectrum.fft->im[j] = d(rng) / 2;
    ref[j] = {double(g_spectrum.fft->re[j]), double(g_spectrum.fft->im[j])};
  }
  uint64_t p[kSpectrumBands];
  fft_band_powers(p);
  test_support::fft(ref);
  double worst = 0;
  for (int n = 0; n < kFftSize; ++n) {
    worst = std::max(worst, std::abs(ref[n].real() / kFftSize - g_spectrum.fft->re[n]));
    worst = std::max(worst, std::abs(ref[n].imag() / kFftSize - g_spectrum.fft->im[n]));
  }
  EXPECT_LE(worst, 8.0);
}

// Least-squares slope of the curve over bands 14..53, in 0.1 dB per octave.
double slope_per_octave(const int32_t* c) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int k = 14; k <= 53; ++k) sx += k, sy += c[k], sxx += double(k) * k, sxy += double(k) * c[k];
  const double n = 40;
  return 6 * (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

TEST(Spectrum, ShapedNoiseReadsAsTheTiltSays) {
  for (int32_t rate : {44100, 48000}) {
    const std::vector<int32_t> falling = shaped_noise(48, -4.5, rate, 1);
    int32_t c[kSpectrumBands];
    ASSERT_EQ(spectrum_take_analyse(falling.data(), uint32_t(falling.size() / 2), rate, c), 1);
    for (int k = 14; k <= 53; ++k) EXPECT_NEAR(c[k], 0, 10) << rate << " band " << k;
    const std::vector<int32_t> pink = shaped_noise(48, -3.0, rate, 2);
    ASSERT_EQ(spectrum_take_analyse(pink.data(), uint32_t(pink.size() / 2), rate, c), 1);
    EXPECT_NEAR(slope_per_octave(c), 15, 2) << rate;
  }
}

TEST(Spectrum, TakeEdgeCases) {
  int32_t c[kSpectrumBands];
  const std::vector<int32_t> shortish = shaped_noise(1, -4.5, 48000, 3);
  EXPECT_EQ(spectrum_take_analyse(shortish.data(), kFftSize - 1, 48000, c), 0);
  std::vector<int32_t> quiet = shortish;
  for (int32_t& v : quiet) v /= 300;  // under -54 dBFS
  EXPECT_EQ(spectrum_take_analyse(quiet.data(), kFftSize, 48000, c), 0);

}

// Gaps take the nearest band above with a level, else the one below: one
// band with power reads as if every band had it, at any rate (8000 Hz: the
// top bands have no bins; 48000 Hz: the lowest have none).
TEST(Spectrum, CurveGapsFillFromAboveThenBelow) {
  int32_t flat[kSpectrumBands];
  for (int k = 0; k < kSpectrumBands; ++k) flat[k] = 45 * k / 6;
  int64_t sum = 0;
  for (int k = 14; k <= 53; ++k) sum += flat[k];
  for (int32_t& v : flat) v -= int32_t(sum / 40);
  int32_t want[kSpectrumBands];
  for (int k = 0; k < kSpectrumBands; ++k) {
    want[k] = (flat[k > 0 ? k - 1 : k] + 2 * flat[k] + flat[k < 59 ? k + 1 : k]) / 4;
  }
  for (int32_t rate : {8000, 48000}) {
    spectrum_bin_map_build(rate);
    EXPECT_EQ(g_spectrum.map.bins[rate == 8000 ? 59 : 0], 0) << rate;
    for (int only : {-1, 30}) {
      uint64_t p[kSpectrumBands];
      for (int k = 0; k < kSpectrumBands; ++k) p[k] = only < 0 || k == only ? 123456789 : 0;
      int32_t c[kSpectrumBands];
      spectrum_curve_from_powers(p, c);
      for (int k = 0; k < kSpectrumBands; ++k) EXPECT_EQ(c[k], want[k]) << rate << " " << only << " band " << k;
    }
  }
}

TEST(Spectrum, StereoMeasureOfMonoAndOfOppositeChannels) {
  stereo_live_reset();
  spectrum_live_reset();
  std::vector<int32_t> mid(32768), side(32768, 0);
  const std::vector<int32_t> noise = shaped_noise(4, -3.0, 48000, 5);
  for (int i = 0; i < 32768; ++i) mid[i] = noise[2 * i];
  ASSERT_EQ(spectrum_live_update(mid.data(), side.data(), 32767, 20000, 48000), 1);
  const StereoMeasure& s = g_spectrum.stereo;
  EXPECT_EQ(s.valid, 1);
  EXPECT_EQ(s.correlation, 1000);
  int loudest = 0;
  for (int k = 0; k < kSpectrumBands; ++k) {
    EXPECT_EQ(s.side_share[k], 0);
    EXPECT_LE(s.level[k], 0);
    loudest += s.level[k] == 0;
  }
  EXPECT_GE(loudest, 1);
  EXPECT_EQ(g_spectrum.live.valid, 1);

  // L = -R: the mid holds nothing in any band, the side everything. A mid of
  // exactly 0 stays under the quiet gate and updates nothing, so the mid is a
  // DC offset here, whose window leaks a trace into the lowest bands.
  stereo_live_reset();
  std::vector<int32_t> dc(32768, 20000);
  for (int i = 0; i < 32768; ++i) side[i] = noise[2 * i];
  ASSERT_EQ(spectrum_live_update(dc.data(), side.data(), 32767, 8192, 48000), 1);
  EXPECT_LE(s.correlation, -999);
  for (int k = 0; k < kSpectrumBands; ++k) {
    if (g_spectrum.map.bins[k] != 0) EXPECT_GE(s.side_share[k], 999) << k;
  }

  // A quiet mid updates nothing.
  std::vector<int32_t> hush(32768, 16775);
  EXPECT_EQ(spectrum_live_update(hush.data(), nullptr, 32767, 8192, 48000), 0);
}

TEST(SpectrumTargets, GenresLearningAndDeviation) {
  spectrum_targets_build();
  EXPECT_EQ(band_centre_table[0], 5424);
  EXPECT_EQ(g_spectrum_target_count, 6);
  EXPECT_STREQ(g_spectrum_targets[2].name, "Club / bass heavy");
  for (int g = 0; g < 6; ++g) {
    int64_t sum = 0;
    for (int k = 14; k <= 53; ++k) sum += g_spectrum_targets[g].level[k];
    EXPECT_LT(std::abs(sum / 40), 1) << g;  // normalised
  }
  // Band 0 sits at x = 0.5 between 20 Hz (P = 0) and 40 Hz (P = 6): 1/12 of the way.
  EXPECT_EQ(g_spectrum_targets[0].tolerance[0], 60 + ((-20 * 5461) >> 16));

  int32_t one[1][kSpectrumBands];
  for (int k = 0; k < kSpectrumBands; ++k) one[0][k] = 3 * k;
  spectrum_target_learn(one, 1, kLearntSlot);
  const SpectrumTarget& t = g_spectrum_targets[kLearntSlot];
  EXPECT_STREQ(t.name, "My references (1)");
  EXPECT_EQ(t.references, 1);
  EXPECT_EQ(g_spectrum_target_count, 7);
  for (int k = 0; k < kSpectrumBands; ++k) EXPECT_EQ(t.tolerance[k], k >= 6 && k <= 54 ? 18 : 22) << k;
  EXPECT_EQ(t.level[0], 0 - (3 * (14 + 53) * 40 / 2) / 40);

  g_master_settings.spectrum_target = kLearntSlot;
  spectrum_live_reset();
  int32_t dev[kRegions], tol[kRegions];
  EXPECT_EQ(spectrum_region_deviation(dev, tol), 0);
  int64_t sum = 0;
  for (int k = 0; k <= 16; ++k) sum += -t.level[k];
  EXPECT_EQ(dev[0], int32_t(sum / 17));
  EXPECT_EQ(tol[3], (22 * 5 + 18 * 7) / 12);
  g_master_settings.spectrum_target = 2;
  g_spectrum_target_count = 6;
}

}  // namespace
