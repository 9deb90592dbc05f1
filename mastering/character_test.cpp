/*
 * Checks the compressor's static curve, saturation, make-up, bypass and preset change on synthetic
 * signals. The tests share the global settings, take loudness and g_character, which the fixture
 * resets before each one. Several then read g_character directly, since gain and smoothed
 * reduction have no accessor.
 */
#include "mastering/character.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "mastering/master_settings.h"

namespace {

struct CharacterTest : ::testing::Test {
  void SetUp() override {
    master_settings_defaults(g_master_settings);
    g_master_take_loudness = -140;
    // Must precede character_init, which carries the override over instead of clearing it.
    character_set_makeup_override(-1);
    character_init(48000);
  }
  void TearDown() override { character_set_makeup_override(-1); }

  // A stereo sine of amplitude amp for n frames, continuing at phase t0.
  static std::vector<int32_t> sine(double amp, double f, int n, long t0 = 0) {
    std::vector<int32_t> v(2 * n);
    for (int j = 0; j < n; ++j) v[2 * j] = v[2 * j + 1] = static_cast<int32_t>(std::lround(amp * std::sin(2 * M_PI * f * (t0 + j) / 48000)));
    return v;
  }
};

TEST_F(CharacterTest, PresetsAreTheFourOfThePanel) {
  const char* names[] = {"Clean", "Transparent", "Warm", "Punch"};
  // Truncated, not rounded: 2.5 / 3.5 is 714.28 thousandths and 0.5 / 1.5 is 333.33.
  const int slopes[] = {333, 500, 600, 714};
  for (int i = 0; i < kCharacterPresets; ++i) {
    EXPECT_STREQ(kCharacterPreset[i].name, names[i]);
    EXPECT_EQ(character_slope(kCharacterPreset[i]), slopes[i]);
  }
  EXPECT_STREQ(kCharacterPreset[2].description, "2.5:1 with soft tape-like saturation: thicker, warmer");
  EXPECT_TRUE(kCharacterPreset[1].sidechain_highpass && kCharacterPreset[3].sidechain_highpass);
  EXPECT_TRUE(kCharacterPreset[2].saturation && !kCharacterPreset[0].saturation);
}

TEST_F(CharacterTest, StaticCurveHasItsKneeAndSlopes) {
  for (const CharacterPreset& p : kCharacterPreset) {
    const int k = p.knee_cdb, s = character_slope(p);
    EXPECT_EQ(character_static_reduction(p, -k / 2), 0);
    EXPECT_EQ(character_static_reduction(p, -10000), 0);
    // 2000 lies above the widest half knee, 400, so this tests the straight line for each preset.
    EXPECT_EQ(character_static_reduction(p, 2000), s * 2000 / 1000);
    // The knee meets the line at its top and rises monotonically inside.
    EXPECT_NEAR(character_static_reduction(p, k / 2 - 1), s * (k / 2) / 1000, 1);
    int last = 0;
    for (int x = -k / 2; x <= k; ++x) {
      const int r = character_static_reduction(p, x);
      EXPECT_GE(r, last) << p.name << " " << x;
      last = r;
    }
    // Keeps the code's order of integer divisions so that both truncate alike. For Clean: 300 *
    // 300 / 1200 = 75, then 333 * 75 / 1000 = 24.
    EXPECT_EQ(character_static_reduction(p, 0), s * ((k / 2) * (k / 2) / (2 * k)) / 1000);
  }
}

TEST_F(CharacterTest, WarmAtFullAmountTakesAQuarterOffFullScale) {
  g_master_settings.comp_preset = 2;
  g_master_settings.comp_amount = 100;
  g_master_take_loudness = 300;  // the threshold far above: only the saturation acts
  // A fixed make-up of 0 holds the gain at unity, leaving the cubic alone to change the level.
  // Amount 100 gives a = 246, which takes 24.6% off full scale, so the ratio should be near 0.754.
  character_set_makeup_override(0);
  character_init(48000);
  std::vector<int32_t> f(2 * 16, 8388607);
  character_process(f.data(), 16);
  const double ratio = f[30] / 8388607.0;
  EXPECT_GT(ratio, 0.72);
  EXPECT_LT(ratio, 0.78);
  // Beyond the turning point the output holds, it never folds back.
  std::vector<int32_t> g(2 * 16, 30000000);
  // The input is held at about 9.76 million, where the cubic returns two thirds of it, about 6.5
  // million, against 6.3 million for full scale.
  character_process(g.data(), 16);
  EXPECT_GE(g[30], f[30]);
}

TEST_F(CharacterTest, WithoutTakeLoudnessTheSignalIsUntouched) {
  g_master_take_loudness = kNoLevel;
  g_master_settings.comp_amount = 100;
  std::vector<int32_t> in = sine(8000000, 997, 4800);
  std::vector<int32_t> out = in;
  // Init left the gain at unity, so the bypass has nothing to glide and the comparison can be
  // exact.
  character_process(out.data(), 4800);
  EXPECT_EQ(out, in);
  EXPECT_EQ(character_makeup_display(), 0);
}

TEST_F(CharacterTest, AmountZeroOnAQuietPassageLeavesItAlone) {
  g_master_settings.comp_amount = 0;
  std::vector<int32_t> buf;
  for (int k = 0; k < 50; ++k) {
    buf = sine(300000, 440, 4800, 4800L * k);  // about -29 dBFS, far under -8 dB
    character_process(buf.data(), 4800);
  }
  EXPECT_EQ(character_take_max_reduction(), 0);
  // Not exactly 0, because a wide knee can seed a trace: Transparent at amount 0 starts from 0.01
  // dB.
  EXPECT_LE(character_makeup_display(), 5);
}

TEST_F(CharacterTest, MakeupStaysWithinZeroAndTwelveDecibels) {
  g_master_settings.comp_preset = 3;
  g_master_settings.comp_amount = 100;
  g_master_take_loudness = -300;
  int lo = 100000, hi = -1;
  // Ten seconds, since the make-up moves slowly from its seed of 4.28 dB (1200 * 714 / 1000 = 856,
  // halved) to the cap. The threshold sits at -39 dB, so the sine calls for roughly 25 dB of
  // reduction.
  for (int k = 0; k < 100; ++k) {
    std::vector<int32_t> buf = sine(8000000, 220, 4800, 4800L * k);
    character_process(buf.data(), 4800);
    lo = std::min(lo, character_makeup_display());
    hi = std::max(hi, character_makeup_display());
  }
  EXPECT_GE(lo, 0);
  EXPECT_EQ(hi, 1200) << "a reduction of over 12 dB pins the make-up at its top";
  EXPECT_GT(character_take_max_reduction(), 1200);
}

TEST_F(CharacterTest, SwitchingOffReturnsToUnitySmoothly) {
  g_master_settings.comp_amount = 100;
  g_master_take_loudness = -300;
  for (int k = 0; k < 10; ++k) {
    std::vector<int32_t> buf = sine(8000000, 220, 4800, 4800L * k);
    character_process(buf.data(), 4800);
  }
  ASSERT_NE(g_character.gain, uint64_t{1} << 30);
  g_master_settings.comp_on = 0;
  int frames = 0;
  uint64_t last = g_character.gain;
  // One frame per call exposes each step of the glide. The distance to unity may never grow, and
  // the frame limit catches a gain that stalls short of it.
  while (g_character.gain != uint64_t{1} << 30) {
    int32_t f[2] = {1000, 1000};
    character_process(f, 1);
    const int64_t before = std::llabs(static_cast<int64_t>(last) - (1LL << 30));
    EXPECT_LE(std::llabs(static_cast<int64_t>(g_character.gain) - (1LL << 30)), before);
    last = g_character.gain;
    ASSERT_LT(++frames, 5000);
  }
  EXPECT_GT(frames, 100);
}

TEST_F(CharacterTest, PresetChangeKeepsTheState) {
  g_master_settings.comp_amount = 100;
  g_master_take_loudness = -200;
  std::vector<int32_t> buf = sine(6000000, 220, 4800);
  character_process(buf.data(), 4800);
  const int32_t r = g_character.reduction;
  const int64_t m = g_character.makeup;
  ASSERT_GT(r, 0);
  g_master_settings.comp_preset = 0;
  // Sixteen silent frames are exactly one chunk, so the reduction takes a single release step at
  // Clean's 300 ms.
  int32_t quiet[2 * 16] = {};
  character_process(quiet, 16);
  EXPECT_GT(g_character.reduction, 0) << "one chunk releases, it does not reset";
  EXPECT_LT(g_character.reduction, r);
  // The make-up is scaled by 256, so this allows a drift of 0.01 dB; a fresh seed from the new
  // preset would normally differ by more.
  EXPECT_NEAR(static_cast<double>(g_character.makeup), static_cast<double>(m), 256.0);
}

}  // namespace
