/*
 * Checks the fixed-point EQ against a double-precision model of the same biquads. Most tests go
 * through one path: build settings, load them with start, then either inspect the coefficients in
 * g_eq, run audio through eq_process, or ask eq_response_db. The filter state is one global shared
 * by all tests, so each one begins with start to drop what the last left behind. Random inputs use
 * fixed seeds, so failures repeat.
 */
#include "mastering/eq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

MasterSettings defaults() {
  MasterSettings s{};
  master_settings_defaults(s);
  return s;
}

// The order matters: the design publishes its bank, then the reset copies that bank into the
// working coefficients. Without the reset, the first pieces would glide and measurements would
// include the fade.
void start(const MasterSettings& s, int rate) {
  eq_clear_banks();
  eq_design(s, rate);
  eq_state_reset();
}

// Only band 0 active, as configured.
MasterSettings one_band(int type, int f, int gain, int q) {
  MasterSettings s = defaults();
  // The default settings leave six bands enabled, so all are switched off before band 0 is
  // replaced.
  for (EqBand& b : s.eq) b.enabled = 0;
  s.eq[0] = {type, 1, f, gain, q};
  return s;
}

// The cookbook response of one band in dB, in double precision.
double cookbook_db(const EqBand& b, double rate, double f) {
  const double w = 2 * M_PI * b.frequency_hz / rate, cw = std::cos(w), sw = std::sin(w);
  // Repeats the 0.2 floor on Q from design_band. Gain is in 0.1 dB, so dividing by 400 gives
  // 10^(dB/40): 60 yields about 1.4125.
  const double q = std::max(b.q100, 20) / 100.0, alpha = sw / (2 * q), A = std::pow(10, b.gain_db10 / 400.0);
  const double sa = std::sqrt(A);
  double c[6];
  switch (b.type) {
    case kEqLowCut: c[0] = (1 + cw) / 2, c[1] = -(1 + cw), c[2] = c[0], c[3] = 1 + alpha, c[4] = -2 * cw, c[5] = 1 - alpha; break;
    case kEqHighCut: c[0] = (1 - cw) / 2, c[1] = 1 - cw, c[2] = c[0], c[3] = 1 + alpha, c[4] = -2 * cw, c[5] = 1 - alpha; break;
    case kEqBell: c[0] = 1 + alpha * A, c[1] = -2 * cw, c[2] = 1 - alpha * A, c[3] = 1 + alpha / A, c[4] = -2 * cw, c[5] = 1 - alpha / A; break;
    case kEqLowShelf:
      c[0] = A * ((A + 1) - (A - 1) * cw + 2 * sa * alpha), c[1] = 2 * A * ((A - 1) - (A + 1) * cw);
      c[2] = A * ((A + 1) - (A - 1) * cw - 2 * sa * alpha), c[3] = (A + 1) + (A - 1) * cw + 2 * sa * alpha;
      c[4] = -2 * ((A - 1) + (A + 1) * cw), c[5] = (A + 1) + (A - 1) * cw - 2 * sa * alpha;
      break;
    default:
      c[0] = A * ((A + 1) + (A - 1) * cw + 2 * sa * alpha), c[1] = -2 * A * ((A - 1) + (A + 1) * cw);
      c[2] = A * ((A + 1) + (A - 1) * cw - 2 * sa * alpha), c[3] = (A + 1) - (A - 1) * cw + 2 * sa * alpha;
      c[4] = 2 * ((A - 1) - (A + 1) * cw), c[5] = (A + 1) - (A - 1) * cw - 2 * sa * alpha;
  }
  // Evaluates the transfer function on the unit circle at f, with z1 as a delay of one sample.
  const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * f / rate), z2 = z1 * z1;
  const std::complex<double> h = (c[0] + c[1] * z1 + c[2] * z2) / (c[3] + c[4] * z1 + c[5] * z2);
  return 20 * std::log10(std::abs(h));
}

// Gain in dB of a steady sine through eq_process (left channel, lock-in).
double measured_db(int rate, double f) {
  // Leaves headroom: even a +15 dB boost, about 5.6 times, stays far below 32-bit saturation,
  // which would falsify the gain.
  const double amp = 1 << 20;
  // Two seconds are discarded so that the ringing of narrow, low bands has died away before
  // measuring.
  const int settle = rate * 2, cycles = std::max(1, static_cast<int>(f * 0.25));
  // Measures whole cycles, as a partial one would bias the correlation: 1000 Hz at 48000 gives 250
  // cycles in 12000 frames.
  const int measure = static_cast<int>(std::lround(cycles * rate / f));
  std::vector<int32_t> buf(2 * 4096);
  double re = 0, im = 0, n0 = 0;
  for (long t0 = 0; t0 < settle + measure; t0 += 4096) {
    const int n = static_cast<int>(std::min<long>(4096, settle + measure - t0));
    for (int j = 0; j < n; ++j) {
      const double v = amp * std::sin(2 * M_PI * f * (t0 + j) / rate);
      buf[2 * j] = buf[2 * j + 1] = static_cast<int32_t>(std::lround(v));
    }
    eq_process(buf.data(), n);
    for (int j = 0; j < n; ++j) {
      const long t = t0 + j;
      if (t < settle) continue;
      const double a = 2 * M_PI * f * t / rate;
      // Correlating with both sine and cosine makes the result independent of the filter's phase
      // shift.
      re += buf[2 * j] * std::sin(a), im += buf[2 * j] * std::cos(a), n0 += 1;
    }
  }
  // A sine of amplitude a correlates to a * n0 / 2, hence the factor 2.
  return 20 * std::log10(2 * std::hypot(re, im) / n0 / amp);
}

TEST(Eq, DefaultsAreBitExactlyTransparent) {
  start(defaults(), 48000);
  for (const auto& c : g_eq.banks[g_eq.active].c) EXPECT_EQ(c[0], kEqOne);
  std::mt19937 rng(3);
  std::vector<int32_t> in(2 * 1000);
  for (int32_t& v : in) v = static_cast<int32_t>(rng());
  std::vector<int32_t> out = in;
  // 77 is no multiple of kEqPiece, so calls end in short pieces of 13 frames, and 12 in the last
  // call. The state must carry across all of them.
  for (int at = 0; at < 1000; at += 77) eq_process(out.data() + 2 * at, std::min(77, 1000 - at));
  EXPECT_EQ(out, in);
}

TEST(Eq, PassThroughRules) {
  struct Case {
    const char* what;
    MasterSettings s;
    int rate;
    bool pass;
  };
  // A +6 dB bell that would filter if it were active, so pass-through here can only come from the
  // switch.
  MasterSettings off = one_band(kEqBell, 1000, 60, 100);
  off.eq_on = 0;
  MasterSettings disabled = one_band(kEqBell, 1000, 60, 100);
  disabled.eq[0].enabled = 0;
  const Case cases[] = {
      {"bell at 0 dB", one_band(kEqBell, 1000, 0, 100), 48000, true},
      {"shelf at 0 dB", one_band(kEqHighShelf, 1000, 0, 71), 48000, true},
      {"cut ignores gain", one_band(kEqLowCut, 1000, 0, 71), 48000, false},
      {"EQ off", off, 48000, true},
      {"disabled", disabled, 48000, true},
      {"9 Hz", one_band(kEqBell, 9, 60, 100), 48000, true},
      {"10 Hz", one_band(kEqBell, 10, 60, 100), 48000, false},
      {"3920 Hz at 8000", one_band(kEqBell, 3920, 60, 100), 8000, true},
      {"3919 Hz at 8000", one_band(kEqBell, 3919, 60, 100), 8000, false},
      {"8000 Hz at 8000", one_band(kEqHighCut, 8000, 0, 71), 8000, true},
  };
  for (const Case& c : cases) {
    start(c.s, c.rate);
    // Reads the designed bank, not the working coefficients, so the case tests design_band alone.
    const int32_t* k = g_eq.banks[g_eq.active].c[0];
    const bool pass = k[0] == kEqOne && !k[1] && !k[2] && !k[3] && !k[4];
    EXPECT_EQ(pass, c.pass) << c.what;
  }
}

TEST(Eq, QBelowPointTwoIsDesignedAsPointTwo) {
  start(one_band(kEqBell, 1000, 60, 20), 48000);
  // A copy, not a reference: the second start clears both banks.
  const EqBank at20 = g_eq.banks[g_eq.active];
  start(one_band(kEqBell, 1000, 60, 5), 48000);
  for (int k = 0; k < kEqCoefs; ++k) EXPECT_EQ(g_eq.banks[g_eq.active].c[0][k], at20.c[0][k]);
}

TEST(Eq, SwitchingOffFadesOverSeveralPieces) {
  MasterSettings s = one_band(kEqBell, 1000, 120, 100);
  start(s, 48000);
  s.eq_on = 0;
  eq_design(s, 48000);
  // The sample values do not matter here; the buffer only drives the glide, one step per call.
  std::vector<int32_t> buf(2 * kEqPiece, 1000);
  eq_process(buf.data(), kEqPiece);
  EXPECT_NE(g_eq.working[0][0], kEqOne) << "one piece must not reach pass-through";
  int pieces = 1;
  // Watches b0 and a1, which both have to land exactly on their pass-through values.
  while (g_eq.working[0][0] != kEqOne || g_eq.working[0][3] != 0) {
    eq_process(buf.data(), kEqPiece);
    // The bound turns a glide that never lands into a failure instead of an endless loop.
    ASSERT_LT(++pieces, 200);
  }
  EXPECT_GE(pieces, 4);
}

TEST(Eq, SineGainsMatchTheCookbookDesign) {
  std::mt19937 rng(11);
  // Uniform in the logarithm, so each octave of frequency and Q is drawn equally often.
  std::uniform_real_distribution<double> logf(std::log(30.0), std::log(16000.0)), logq(std::log(30.0), std::log(1000.0));
  int checked = 0;
  for (int rate : {44100, 48000}) {
    // The corners of the ranges, then random bands.
    const EqBand corners[] = {{kEqHighShelf, 1, 30, 150, 1000}, {kEqLowShelf, 1, 16000, -150, 30},
                              {kEqBell, 1, 16000, -150, 30},    {kEqBell, 1, 30, 150, 1000},
                              {kEqLowCut, 1, 30, 0, 1000},      {kEqHighCut, 1, 16000, 0, 30}};
    for (int k = 0; k < 50; ++k) {
      EqBand b = k < 6 ? corners[k] : EqBand{};
      if (k >= 6) {
        b.type = static_cast<int>(rng() % 5);
        b.frequency_hz = static_cast<int>(std::exp(logf(rng)));
        // Maps 0..300 to -150..150, that is -15.0 to +15.0 dB.
        b.gain_db10 = static_cast<int>(rng() % 301) - 150;
        b.q100 = static_cast<int>(std::exp(logq(rng)));
      }
      const int type = b.type, f = b.frequency_hz, gain = b.gain_db10, q = b.q100;
      const MasterSettings s = one_band(type, f, gain, q);
      // Probes below, at and above the band's frequency, off centre so that errors in the slopes
      // show up too.
      for (double probe : {f / 3.1, f / 1.3, f * 1.0, f * 1.4, f * 2.9}) {
        if (probe < 20 || probe > 0.45 * rate) continue;
        const double want = cookbook_db(s.eq[0], rate, probe);
        // Deep in a cut the output is tiny and a fixed tolerance in dB stops being meaningful.
        if (want < -30) continue;
        // Restarts for each probe, so no ringing from the previous sine remains.
        start(s, rate);
        EXPECT_NEAR(measured_db(rate, probe), want, 0.05) << "type " << type << " f " << f << " gain " << gain
                                                            << " q " << q << " at " << probe << " Hz, rate " << rate;
        ++checked;
      }
    }
  }
  // Guards against the skips above leaving the test with too little to check.
  EXPECT_GT(checked, 250);
}

TEST(Eq, ResponseMatchesTheCookbookPerBandAndSummed) {
  std::mt19937 rng(5);
  for (int rate : {44100, 48000}) {
    MasterSettings s = defaults();
    for (int b = 0; b < kEqBands; ++b) s.eq[b].gain_db10 = static_cast<int>(rng() % 301) - 150;
    // The two cuts are off by default; with them on, all eight bands take part in the sum.
    s.eq[0].enabled = s.eq[7].enabled = 1;
    start(s, rate);
    for (double f = 20; f < rate / 2; f *= 1.07) {
      double sum = 0;
      for (int b = 0; b < kEqBands; ++b) {
        const double want = cookbook_db(s.eq[b], rate, f);
        // Added before the skip, so the expected total includes deep bands that are not compared
        // on their own.
        sum += want;
        if (want < -30) continue;
        EXPECT_NEAR(eq_response_db(b, std::llround(f * 256)) / 10.0, want, 0.1) << "band " << b << " at " << f;
      }
      // Each band is rounded before summing, so the tolerance grows with the number of bands.
      if (sum > -30) { EXPECT_NEAR(eq_response_db(-1, std::llround(f * 256)) / 10.0, sum, 0.1 * kEqBands) << f; }
    }
  }
}

}  // namespace
