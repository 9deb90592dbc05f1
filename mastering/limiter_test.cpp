/*
 * Runs the live and render settings of the limiter over synthetic stereo and checks the samples
 * that come out. The tests that process audio initialise the fixture's limiter, filter a buffer in
 * place, sometimes in pieces, and compare the result with the input shifted by delay_len or with
 * the ceiling. The peak between samples is measured by own_peak with the limiter's own table, on a
 * signal that program makes far too loud on purpose. The fixture frees the limiter after each
 * test.
 */
#include "mastering/limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>
#include <vector>

#include "mastering/true_peak_table.h"
#include "platform/exec/exec.h"

namespace {

struct Instance {
  const char* name;
  int32_t lookahead_us, release_ms;
  bool large;
};
constexpr Instance kLive{"live", 1500, 80, false}, kRender{"render", 5000, 120, true};

struct LimiterTest : ::testing::Test {
  TruePeakLimiter lim{};
  // Runs even for a test that never called init, such as the one on the factor, so limiter_free
  // must accept the zeroed struct.
  void TearDown() override { limiter_free(lim); }
  void init(const Instance& in, int rate) { ASSERT_EQ(limiter_init(lim, rate, in.lookahead_us, in.release_ms, in.large), 1); }
};

TEST_F(LimiterTest, LookAheadFollowsTheRate) {
  // 1500 us at 8000 Hz is 12 frames and 5000 us at 48000 Hz is 240. At 1000 Hz the time gives only
  // 1.5 frames, and the expected 8 is the lower bound.
  struct Case {
    const Instance& in;
    int rate, lookahead;
  } cases[] = {{kLive, 8000, 12}, {kRender, 8000, 40}, {kLive, 48000, 72}, {kRender, 48000, 240}, {kLive, 1000, 8}};
  for (const Case& c : cases) {
    init(c.in, c.rate);
    EXPECT_EQ(lim.lookahead, c.lookahead) << c.in.name << " " << c.rate;
    EXPECT_EQ(lim.delay_len, c.lookahead + (c.in.large ? 24 : 12));
  }
}

TEST_F(LimiterTest, TheFactorKeepsEveryInterpolationUnderTheGate) {
  for (const auto& [table, taps, k] : {std::tuple{&true_peak_4x24[0][0], 24, true_peak_k_4x24},
                                       std::tuple{&true_peak_4x48[0][0], 48, true_peak_k_4x48}}) {
    // The largest sum of absolute coefficients over the four phases bounds how far an interpolated
    // value can exceed the largest sample in the window.
    int64_t worst = 0;
    for (int p = 0; p < 4; ++p) {
      int64_t s = 0;
      for (int n = 0; n < taps; ++n) s += std::llabs(table[p * taps + n]);
      worst = std::max(worst, s);
    }
    // Rounded up to 1/256, so the factor never understates the bound: a worst sum of exactly 1.5
    // gives 384, anything slightly above gives 385.
    EXPECT_EQ(k, (256 * worst + (1LL << 30) - 1) >> 30) << taps;
  }
}

TEST_F(LimiterTest, BelowTheGateTheOutputIsTheDelayedInput) {
  for (const Instance* in : {&kLive, &kRender}) {
    init(*in, 48000);
    // Samples below ceiling x 256 / k cannot interpolate above the ceiling. Were k 384, a ceiling
    // of 7476000 would put the gate at 4984000.
    const int32_t gate = static_cast<int32_t>(int64_t{lim.ceiling} * 256 / lim.k);
    std::mt19937 rng(1);
    std::uniform_int_distribution<int32_t> d(-(gate - 1), gate - 1);
    std::vector<int32_t> x(2 * 20000), y;
    for (int32_t& v : x) v = d(rng);
    y = x;
    // Pieces of 333 frames do not line up with the look-ahead, so state carried between calls is
    // tested too; the last piece has 20 frames.
    for (int at = 0; at < 20000; at += 333) limiter_process(lim, y.data() + 2 * at, std::min(333, 20000 - at));
    const int delay = lim.delay_len;
    for (int j = 0; j < 20000; ++j)
      for (int ch = 0; ch < 2; ++ch)
        ASSERT_EQ(y[2 * j + ch], j < delay ? 0 : x[2 * (j - delay) + ch]) << in->name << " frame " << j;
  }
}

TEST_F(LimiterTest, AnImpulseComesOutAtTheCeilingWithTheGainAlreadyDown) {
  for (const Instance* in : {&kLive, &kRender}) {
    init(*in, 48000);
    constexpr int32_t kDc = 100000;
    constexpr int kAt = 1000, kN = 96000;
    std::vector<int32_t> x(2 * kN, kDc);
    x[2 * kAt] = 8388607;
    limiter_process(lim, x.data(), kN);
    // With the live setting L is 72 and H is 12, so the impulse put in at frame 1000 leaves at
    // 1084.
    const int L = lim.lookahead, out = kAt + lim.delay_len;
    int loudest = 0;
    for (int j = 0; j < kN; ++j)
      if (x[2 * j] > x[2 * loudest]) loudest = j;
    EXPECT_EQ(loudest, out) << in->name;
    EXPECT_LE(x[2 * out], lim.ceiling);
    EXPECT_GT(x[2 * out], lim.ceiling - lim.ceiling / 100);
    EXPECT_LT(x[2 * (out - L)], kDc) << "the gain is down L frames before";
    // The detector sees the impulse through its whole filter, so the gain may start down up to one
    // filter length before the look-ahead; earlier the constant must pass untouched.
    EXPECT_EQ(x[2 * (out - L - lim.taps)], kDc) << "and not long before that";
    EXPECT_LT(x[2 * (out + 10)], kDc);
    // One release time constant after the window and the average have let
    // go, about 1/e of the reduction is left.
    const int tc = in->release_ms * 48;
    // Ratio of two gain reductions one time constant apart, read from the constant level; the 0.0
    // makes the division floating point.
    const double left = (kDc - x[2 * (out + 2 * L + tc)]) / (kDc - x[2 * (out + 2 * L)] + 0.0);
    EXPECT_GT(left, 0.3) << in->name;
    EXPECT_LT(left, 0.45) << in->name;
    EXPECT_NEAR(x[2 * (kN - 1)], kDc, 2) << "recovered with the release";
  }
}

// Pink noise with bursts and a 15 kHz tone, peaking near full scale.
std::vector<int32_t> program(int rate, int frames, double gain) {
  std::mt19937 rng(rate);
  std::normal_distribution<double> white(0, 1);
  std::vector<double> v(2 * frames);
  double peak = 0;
  for (int ch = 0; ch < 2; ++ch) {
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (int j = 0; j < frames; ++j) {
      const double w = white(rng);
      b0 = 0.99886 * b0 + w * 0.0555179, b1 = 0.99332 * b1 + w * 0.0750759, b2 = 0.96900 * b2 + w * 0.1538520;
      b3 = 0.86650 * b3 + w * 0.3104856, b4 = 0.55000 * b4 + w * 0.5329522, b5 = -0.7616 * b5 - w * 0.0168980;
      const double pink = (b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362) * 0.11;
      b6 = w * 0.115926;
      // A burst lasts 5 ms out of every 250 ms: at 48000 Hz, 240 frames of each 12000.
      const bool burst = (j % (rate / 4)) < rate / 200;
      const double s = pink * (burst ? 4 : 1) + 0.3 * std::sin(2 * M_PI * 15000.0 * j / rate + ch);
      v[2 * j + ch] = s;
      peak = std::max(peak, std::fabs(s));
    }
  }
  std::vector<int32_t> out(2 * frames);
  // Scaled by the peak of both channels together, so gain 1 just reaches full scale. At 12 dB the
  // values pass 24 bits but still fit an int32.
  for (size_t i = 0; i < v.size(); ++i) out[i] = static_cast<int32_t>(std::lround(v[i] / peak * 8388607.0 * gain));
  return out;
}

// The limiter's own 4-phase peak and sample peak of a signal.
double own_peak(const TruePeakLimiter& lim, const std::vector<int32_t>& x, int from) {
  // Starts T frames after from, so no window reaches back before it. Sums are in double, without
  // the rounding of Q30 arithmetic.
  double best = 0;
  const int T = lim.taps, n = static_cast<int>(x.size() / 2);
  for (int ch = 0; ch < 2; ++ch)
    for (int j = from + T; j < n; ++j) {
      best = std::max(best, std::fabs(static_cast<double>(x[2 * j + ch])));
      for (int p = 0; p < 4; ++p) {
        double acc = 0;
        for (int k = 0; k < T; ++k) acc += static_cast<double>(lim.table[p * T + k]) * x[2 * (j - k) + ch];
        best = std::max(best, std::fabs(acc / (1 << 30)));
      }
    }
  return best;
}

TEST_F(LimiterTest, ProgramPushedTwelveDecibelsInStaysUnderTheCeiling) {
  for (int rate : {44100, 48000, 96000})
    for (const Instance* in : {&kLive, &kRender}) {
      init(*in, rate);
      limiter_set_ceiling(lim, 7476000);
      std::vector<int32_t> x = program(rate, rate * 2, std::pow(10, 12 / 20.0));
      for (int at = 0, n = static_cast<int>(x.size() / 2); at < n; at += 512)
        limiter_process(lim, x.data() + 2 * at, std::min(512, n - at));
      int32_t sample_peak = 0;
      for (int32_t v : x) sample_peak = std::max(sample_peak, std::abs(v));
      EXPECT_LE(sample_peak, lim.ceiling) << in->name << " " << rate;
      // Samples may not pass the ceiling at all, while values between them may by 0.05 dB, about
      // 7519000 for a ceiling of 7476000.
      EXPECT_LE(20 * std::log10(own_peak(lim, x, lim.delay_len) / lim.ceiling), 0.05) << in->name << " " << rate;
      EXPECT_GT(sample_peak, lim.ceiling * 0.9) << "the limiter does not just turn it down";
    }
}

TEST_F(LimiterTest, WithoutItsBufferItDoesNothing) {
  exec::alloc_fail_after(0);
  // The result is kept and the allocator put back to normal before anything is checked.
  const int ok = limiter_init(lim, 48000, 1500, 80, false);
  exec::alloc_fail_after(-1);
  EXPECT_EQ(ok, 0);
  int32_t f[2] = {123, -456};
  limiter_process(lim, f, 1);
  EXPECT_EQ(f[0], 123);
}

}  // namespace
