/*
 * Checks the output stages against values worked out in floating point or by hand, on short
 * buffers of noise and sines. The settings, the take loudness and the A/B word are globals, which
 * the fixture resets before a test, so a test changes just the words it is about. Excite and width
 * run on a local ExciteWidth, while the live and render tests use the global stages that the
 * teardown frees. Filter, gain and limiter state carries over between calls, so several tests
 * measure only the later part of a buffer, after things have settled.
 */
#include "mastering/output_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mastering/master_settings.h"

namespace {

struct OutputStageTest : ::testing::Test {
  void SetUp() override {
    master_settings_defaults(g_master_settings);
    // -20.0 LUFS, which the first target, -14, turns into a gain of +6 dB.
    g_master_take_loudness = -200;
    g_master_compare = 0;
  }
  void TearDown() override {
    // Both frees also run after tests that never initialised a stage.
    output_live_free();
    output_render_free();
  }
  // The fixed seed gives the same noise on each run, left and right independent of each other.
  static std::vector<int32_t> noise(int frames, int32_t amp, unsigned seed = 9) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> d(-amp, amp);
    std::vector<int32_t> v(2 * frames);
    for (int32_t& x : v) x = d(rng);
    return v;
  }
};

TEST_F(OutputStageTest, TargetsAndConversions) {
  const int32_t want[] = {-140, -160, -90, -70, -123};
  g_master_settings.free_target = -123;
  for (int i = 0; i < kLoudnessTargets; ++i) {
    g_master_settings.target_index = i;
    EXPECT_EQ(loudness_target_value(), want[i]) << kLoudnessTarget[i].name;
  }
  EXPECT_STREQ(kLoudnessTarget[3].name, "-7 Loud");
  EXPECT_NEAR(ceiling_magnitude(-10), 8388607 * std::pow(10, -0.05), 8388607 * 2e-4);
  EXPECT_NEAR(ceiling_magnitude(0), 8388607, 2);
  EXPECT_EQ(gain_of_cdb(0), uint64_t{1} << 30);
  // 600 hundredths are 6 dB, a factor of about 1.9953.
  EXPECT_NEAR(static_cast<double>(gain_of_cdb(600)) / (1 << 30), std::pow(10, 0.3), 1e-4);
}

TEST_F(OutputStageTest, PreviewGain) {
  g_master_settings.target_index = 0;
  EXPECT_EQ(preview_gain_cdb(), 600) << "-20 LUFS to -14 is 6 dB";
  g_master_settings.preview = 0;
  EXPECT_EQ(preview_gain_cdb(), 0);
  g_master_settings.preview = 1;
  g_master_take_loudness = kNoLevel;
  EXPECT_EQ(preview_gain_cdb(), 0) << "a take without loudness is previewed at 0 dB";
}

TEST_F(OutputStageTest, UntouchedWidthWithoutMonoBassOrExciteIsTransparent) {
  g_master_settings.mono_bass = 0;
  ExciteWidth ew{};
  excite_width_init(ew, 48000);
  // Close to the 32-bit limits and compared exactly, so a trip through mid and side, with its lost
  // low bit, would show.
  const std::vector<int32_t> in = noise(5000, 2000000000);
  std::vector<int32_t> out = in;
  excite_width_process(ew, out.data(), 5000);
  EXPECT_EQ(out, in);
}

TEST_F(OutputStageTest, WidthZeroIsMono) {
  g_master_settings.width = 0;
  ExciteWidth ew{};
  excite_width_init(ew, 48000);
  std::vector<int32_t> v = noise(3000, 8000000);
  excite_width_process(ew, v.data(), 3000);
  // At width 0 the side is multiplied by 0, so both channels are the mid exactly, whatever the
  // side filter does.
  for (int j = 0; j < 3000; ++j) ASSERT_EQ(v[2 * j], v[2 * j + 1]) << j;
}

TEST_F(OutputStageTest, MonoBassIsASideHighPassAt120Hz) {
  ExciteWidth ew{};
  const int rate = 48000;
  excite_width_init(ew, rate);
  const std::vector<int32_t> in = noise(20000, 4000000);
  std::vector<int32_t> out = in;
  // Fed in blocks of 256 with a last one of 32, so the filter state has to carry across calls.
  for (int at = 0; at < 20000; at += 256) excite_width_process(ew, out.data() + 2 * at, std::min(256, 20000 - at));
  // The double-precision cookbook high-pass, Q 0.71.
  const double w = 2 * M_PI * 120 / rate, al = std::sin(w) / (2 * 0.71), cw = std::cos(w), a0 = 1 + al;
  const double b0 = (1 + cw) / 2 / a0, b1 = -(1 + cw) / a0, a1 = -2 * cw / a0, a2 = (1 - al) / a0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0, worst = 0;
  for (int j = 0; j < 20000; ++j) {
    // floor matches the arithmetic shift in the code, which also rounds negative odd sums down: -3
    // becomes -2.
    const double mid = std::floor((in[2 * j] + static_cast<double>(in[2 * j + 1])) / 2);
    const double side = std::floor((in[2 * j] - static_cast<double>(in[2 * j + 1])) / 2);
    // b0 stands for b2 as well, since a high-pass has the two equal.
    const double y = b0 * side + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
    x2 = x1, x1 = side, y2 = y1, y1 = y;
    worst = std::max({worst, std::fabs(out[2 * j] - (mid + y)), std::fabs(out[2 * j + 1] - (mid - y))});
  }
  EXPECT_LT(worst, 4000000 * 1e-5);
  // Pure side at 40 Hz mostly goes; the mid is left alone.
  std::vector<int32_t> lo(2 * 9600);
  // Left is the negative of right, so the mid is zero and only the side filter shapes the result.
  for (int j = 0; j < 9600; ++j) lo[2 * j] = -(lo[2 * j + 1] = static_cast<int32_t>(4000000 * std::sin(2 * M_PI * 40 * j / rate)));
  excite_width_process(ew, lo.data(), 9600);
  // 40 Hz is a third of the corner, where this filter passes about 0.11, under the limit of 1/6.
  // The first half is skipped to let the filter settle.
  for (int j = 4800; j < 9600; ++j) ASSERT_LT(std::abs(lo[2 * j]), 4000000 / 6) << j;
}

TEST_F(OutputStageTest, WidthGlidesEverySixteenFrames) {
  g_master_settings.mono_bass = 0;
  ExciteWidth ew{};
  excite_width_init(ew, 48000);
  std::vector<int32_t> v(2 * 16, 1000);
  // The first block takes the width over at once, so the glide measured below starts from exactly
  // 256.
  excite_width_process(ew, v.data(), 16);
  ASSERT_EQ(ew.width_cur, 256);
  g_master_settings.width = 200;
  int want = 256;
  for (int k = 0; k < 40; ++k) {
    // The same steps as the code's glide: 256, 289, 317 and so on. At 512 it has to stay put,
    // without the extra 1.
    want = want == 512 ? 512 : want + (512 - want) / 8 + 1;
    excite_width_process(ew, v.data(), 16);
    EXPECT_EQ(ew.width_cur, want) << k;
  }
  EXPECT_EQ(want, 512);
}

TEST_F(OutputStageTest, ExciteAddsToTheHighsOnly) {
  g_master_settings.mono_bass = 0;
  g_master_settings.excite = 100;
  ExciteWidth ew{};
  excite_width_init(ew, 48000);
  std::vector<int32_t> lo(2 * 4800), hi(2 * 4800);
  for (int j = 0; j < 4800; ++j) {
    lo[2 * j] = lo[2 * j + 1] = static_cast<int32_t>(4000000 * std::sin(2 * M_PI * 100 * j / 48000));
    hi[2 * j] = hi[2 * j + 1] = static_cast<int32_t>(4000000 * std::sin(2 * M_PI * 8000 * j / 48000));
  }
  const std::vector<int32_t> lo_in = lo, hi_in = hi;
  excite_width_process(ew, lo.data(), 4800);
  excite_width_process(ew, hi.data(), 4800);
  double dlo = 0, dhi = 0;
  // Only the second half counts, after the high-pass has settled; the same filter state runs on
  // from the low tone into the high one.
  for (int j = 2400; j < 4800; ++j) dlo = std::max(dlo, std::fabs(lo[2 * j] - lo_in[2 * j] + 0.0)), dhi = std::max(dhi, std::fabs(hi[2 * j] - hi_in[2 * j] + 0.0));
  EXPECT_LT(dlo, 4000000 * 0.01);
  // Four times the high tone's peak is beyond the clamp at 2^23, so the curve gives 1398101; times
  // 256 x 90 / 65536 that is 491520.
  EXPECT_NEAR(dhi, 491520, 1) << "a saturated high adds 0.35 of 2^23 / 6";
}

// A sine at amplitude amp through the live stage; the peak of the last half.
double live_peak(double amp, int frames) {
  // The global live stage keeps its gain and limiter between calls, so a call starts where the one
  // before ended. Taking the peak from the last half leaves the gain ramp out.
  std::vector<int32_t> v(2 * frames);
  for (int j = 0; j < frames; ++j) v[2 * j] = v[2 * j + 1] = static_cast<int32_t>(amp * std::sin(2 * M_PI * 1000 * j / 48000));
  for (int at = 0; at < frames; at += 512) output_live_process(v.data() + 2 * at, std::min(512, frames - at));
  double peak = 0;
  for (int j = frames / 2; j < frames; ++j) peak = std::max(peak, std::fabs(static_cast<double>(v[2 * j])));
  return peak;
}

TEST_F(OutputStageTest, LiveStagePreviewsAtTheTargetAndLimits) {
  g_master_settings.mono_bass = 0;
  output_live_init(48000);
  const double quiet = 1000000;
  // 1000000 raised by 6 dB stays far below the ceiling, so the limiter does not disturb the gain
  // measured here.
  EXPECT_NEAR(20 * std::log10(live_peak(quiet, 48000) / quiet), 6.0, 0.05);
  EXPECT_LE(live_peak(8000000, 48000), ceiling_magnitude(-10));
  // Preview off: back to 0 dB and no limiter (no delay, no ceiling).
  g_master_settings.preview = 0;
  EXPECT_NEAR(live_peak(quiet, 48000), quiet, 2);
  EXPECT_NEAR(live_peak(8000000, 48000), 8000000, 2);
}

TEST_F(OutputStageTest, RenderModes) {
  g_master_settings.mono_bass = 0;
  g_master_settings.width = 0;
  const int32_t delay = output_render_init(48000, 600);
  // 5 ms of lookahead are 240 frames at 48 kHz; the limiter adds 24 of its own.
  EXPECT_EQ(delay, 240 + 24);
  std::vector<int32_t> v = {1000000, 0, 1000000, 0};
  output_render_process(v.data(), 2, 0);  // mono, then +6 dB, at once
  // The mid of 1000000 and 0 is 500000, and +6 dB makes it about 997600. The render gain is there
  // from the first frame, with no ramp.
  EXPECT_NEAR(v[2], 1000000 * std::pow(10, 0.3) / 2, 200);
  EXPECT_EQ(v[2], v[3]);
  std::vector<int32_t> w(2 * 1000, 0);
  w[0] = 1000000;
  output_render_process(w.data(), 1000, 2);  // gain and limiter, no width
  EXPECT_EQ(w[0], 0);
  // The impulse arrives exactly `delay` frames late at its full gain, being well below the
  // ceiling.
  EXPECT_NEAR(w[2 * delay], 1000000 * std::pow(10, 0.3), 200);
  // The width setting is still 0, so a right channel at zero shows that mode 2 leaves the width
  // stage out.
  EXPECT_EQ(w[2 * delay + 1], 0);
}

}  // namespace
