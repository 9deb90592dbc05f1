// The shared rules: trigonometry and the sine table, conversions, the
// dry/wet law, levels, the tempo-locked phase, the version protocol.
#include "effects/effect_shared.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Angles and results are in Q30, where 1.0 is 2^30, so dividing by q30 gives the radians and the
// scale for comparing with std::sin and std::cos.
TEST(EffectShared, SinCos) {
  const double q30 = 1073741824.0;
  EffectSinCos z = effect_sincos(0);
  EXPECT_EQ(z.sin, 0);
  EXPECT_EQ(z.cos, kQ30One);
  z = effect_sincos(kQ30HalfPi);
  EXPECT_EQ(z.sin, kQ30One);
  EXPECT_LE(std::llabs(z.cos), 1);
  z = effect_sincos(kQ30Pi);
  EXPECT_LE(std::llabs(z.sin), 1);
  EXPECT_EQ(z.cos, -kQ30One);
  // Angles outside 0..pi take the end point's values exactly. At pi itself the sine may be one
  // unit off, but one unit beyond it must be 0, and -5 must give the same as 0.
  z = effect_sincos(kQ30Pi + 1);
  EXPECT_EQ(z.sin, 0);
  EXPECT_EQ(z.cos, -kQ30One);
  z = effect_sincos(-5);
  EXPECT_EQ(z.sin, 0);
  EXPECT_EQ(z.cos, kQ30One);
  // Within a few units of Q30 over 0..pi, including both sides of pi/4
  // and pi/2 where the polynomials swap.
  for (int64_t a = 0; a <= kQ30Pi; a += 1234567) {
    const EffectSinCos r = effect_sincos(a);
    EXPECT_NEAR(static_cast<double>(r.sin), std::sin(a / q30) * q30, 4.0) << a;
    EXPECT_NEAR(static_cast<double>(r.cos), std::cos(a / q30) * q30, 4.0) << a;
  }
  // The stride above is too coarse to be sure of landing beside a swap point, so the neighbours
  // are named here.
  for (int64_t a : {kQ30QuarterPi - 1, kQ30QuarterPi, kQ30QuarterPi + 1, kQ30HalfPi - 1, kQ30HalfPi + 1}) {
    const EffectSinCos r = effect_sincos(a);
    EXPECT_NEAR(static_cast<double>(r.sin), std::sin(a / q30) * q30, 4.0) << a;
    EXPECT_NEAR(static_cast<double>(r.cos), std::cos(a / q30) * q30, 4.0) << a;
  }
}

TEST(EffectShared, SineTable) {
  EXPECT_EQ(kEffectSineTable[0], 0);
  EXPECT_EQ(kEffectSineTable[256], 65536);
  EXPECT_EQ(kEffectSineTable[512], 0);
  EXPECT_EQ(kEffectSineTable[768], -65536);
  // The table has one entry beyond the 1024 steps of a turn, so that interpolating from entry 1023
  // has a right-hand neighbour.
  EXPECT_EQ(kEffectSineTable[1024], 0);
  for (int i = 0; i < 512; ++i) {
    // The second half is the exact negative of the first, so only the first half needs comparing
    // with std::sin.
    EXPECT_EQ(kEffectSineTable[i + 512], -kEffectSineTable[i]);
    EXPECT_NEAR(kEffectSineTable[i], std::round(std::sin(2 * M_PI * i / 1024) * 65536), 1.0) << i;
  }
  EXPECT_EQ(effect_sine(0), 0);
  EXPECT_EQ(effect_sine(1u << 30), 65536);
  EXPECT_EQ(effect_sine(3u << 30), -65536);
  // The top 10 bits of the phase pick the entry and the next 16 are the fraction, here 1023 and
  // 0xFFFF. The floored shift stops one short of the next entry, which gives -1 rather than 0.
  EXPECT_EQ(effect_sine(0xFFFFFFFFu), kEffectSineTable[1023] + ((0 - kEffectSineTable[1023]) * 0xFFFF >> 16));
  // Halfway between entries is their mean (floored).
  const uint32_t mid = (5u << 22) + (1u << 21);
  EXPECT_EQ(effect_sine(mid), kEffectSineTable[5] + ((kEffectSineTable[6] - kEffectSineTable[5]) >> 1));
  // 273 steps reach 0xFFF00111, just past the bound, so the loop ends before p wraps at 2^32.
  // Check this again if the step or the bound changes.
  for (uint32_t p = 0; p < 0xFFF00000u; p += 0x00F00001u)
    EXPECT_NEAR(effect_sine(p), std::sin(p / 4294967296.0 * 2 * M_PI) * 65536, 2.0) << p;
}

TEST(EffectShared, Conversions) {
  EXPECT_EQ(effect_db_to_log2(60), 65311);
  // Input is in tenths of a dB. -18.5 dB is about -201377.9 in 16.16 log2, so flooring would give
  // -201378.
  EXPECT_EQ(effect_db_to_log2(-185), -201377);  // truncates toward zero
  EXPECT_NEAR(effect_db_to_gain(60), 65536 * std::pow(10.0, 0.3), 3.0);
  EXPECT_EQ(effect_db_to_gain(0), 65536u);
  EXPECT_NEAR(effect_db_to_gain(-240), 65536 * std::pow(10.0, -1.2), 1.0);
  for (int hz : {20, 500, 1000, 6000, 18000, 20000}) {
    const double ref = (1 - std::exp(-2 * M_PI * hz / 48000.0)) * 65536;
    EXPECT_NEAR(effect_onepole_coeff(hz), ref, 2.0 + ref * 1e-5) << hz;
  }
  EXPECT_EQ(effect_onepole_coeff(0), 0);
  for (int t : {1, 10, 50, 500, 2000}) {
    // A tenth of a millisecond is 4.8 frames at 48 kHz, hence 4.8 * t as the time constant in
    // frames.
    const double ref = (1 - std::exp(-1.0 / (4.8 * t))) * 65536;
    EXPECT_NEAR(effect_smooth_coeff_tenths_ms(t), ref, 2.0) << t;
    EXPECT_EQ(effect_smooth_coeff_ms(t), effect_smooth_coeff_tenths_ms(t * 10));
  }
  EXPECT_EQ(effect_percent_q16(50), 32768);
  EXPECT_EQ(effect_percent_q16(95), 62259);
  int32_t y = 0;
  EXPECT_EQ(effect_onepole(y, 1000, 32768), 500);
  // The filter state y still holds 500 from the line above, so the distance to INT32_MIN does not
  // fit in 32 bits.
  EXPECT_EQ(effect_onepole(y, INT32_MIN, 65536), INT32_MIN);  // no overflow on the difference
}

TEST(EffectShared, MixLaw) {
  struct Case {
    int32_t mix, dry, wet;
  };
  // Up to 50 the dry gain stays whole while the wet one rises; above 50 the dry one falls. Gains
  // truncate: 33 gives 33 * 65536 / 50 = 43253.
  const Case cases[] = {{0, 65536, 0},       {25, 65536, 32768}, {50, 65536, 65536}, {75, 32768, 65536},
                        {100, 0, 65536},     {-20, 65536, 0},    {300, 0, 65536},    {33, 65536, 43253},
                        {51, 64225, 65536}};
  for (const Case& c : cases) {
    const EffectMixGains g = effect_mix_gains(c.mix);
    EXPECT_EQ(g.dry, c.dry) << c.mix;
    EXPECT_EQ(g.wet, c.wet) << c.mix;
  }
  EXPECT_EQ(effect_mix(1000, 2000, {65536, 65536}), 3000);
  EXPECT_EQ(effect_mix(-3, 0, {32768, 0}), -2);  // one floored sum
  EXPECT_EQ(effect_mix(INT32_MAX, INT32_MAX, {65536, 65536}), INT32_MAX);
}

TEST(EffectShared, BlockLevel) {
  int32_t l[4] = {0, 0, 0, 0}, r[4] = {0, 0, 0, 0};
  EXPECT_EQ(effect_block_level(l, r, 4), kLevelSilent);
  r[2] = -32768;
  EXPECT_EQ(effect_block_level(l, r, 4), 0);
  l[1] = 16384;
  r[2] = 0;
  // Levels are log2 of the peak over both channels in 16.16, with 32768 as 0, so half of that is
  // -1.0. Had r[2] kept its value, the result would still be 0.
  EXPECT_EQ(effect_block_level(l, r, 4), -65536);
  l[3] = INT32_MIN;
  EXPECT_EQ(effect_block_level(l, r, 4), 16 * 65536);
}

TEST(EffectShared, SyncPhaseAndSoftClip) {
  // A quarter note (8 32nds) at 120 BPM is 24000 frames, from frame 0.
  EXPECT_EQ(effect_sync_phase(0, 120, 8), 0u);
  // The phase is a 16-bit fraction of the note: 12000 * 120 = 1440000 is half of 8 * 360000 =
  // 2880000, hence 32768.
  EXPECT_EQ(effect_sync_phase(12000, 120, 8), 32768u);
  EXPECT_EQ(effect_sync_phase(23999, 120, 8), 65533u);
  EXPECT_EQ(effect_sync_phase(24000, 120, 8), 0u);
  // Frame times tempo exceeds 32 bits here, so the product has to be formed in 64 bits before the
  // remainder.
  EXPECT_EQ(effect_sync_phase(0xFFFFFFFFu, 300, 128), ((0xFFFFFFFFull * 300) % (128ull * 360000)) * 65536 / (128ull * 360000));
  EXPECT_EQ(effect_soft_clip(0), 0);
  EXPECT_EQ(effect_soft_clip(32768), 32768 - 32768 / 3);
  EXPECT_EQ(effect_soft_clip(-32768), -(32768 - 32768 / 3));
  EXPECT_EQ(effect_soft_clip(100), 100);
  // A tempo below 20 falls back to 120 and is not raised to 20.
  EXPECT_EQ(effect_tempo(19), 120);
  EXPECT_EQ(effect_tempo(20), 20);
  EXPECT_EQ(effect_tempo(-4), 120);
}

TEST(EffectShared, VersionProtocolAndClampedReads) {
  InsertSlot slot{};
  slot.type = kFxCompressor;
  EffectState st{kFxCompressor, 0, -1};
  slot.version = 7;
  EXPECT_TRUE(effect_take_version(&slot, &st));
  EXPECT_EQ(st.version_copy, 7);
  EXPECT_FALSE(effect_take_version(&slot, &st));
  slot.version = 8;
  EXPECT_TRUE(effect_take_version(&slot, &st));
  st.version_copy = -1;  // a reset
  // -1 differs from the slot's version 8, so the settings are taken again although no parameter
  // was edited.
  EXPECT_TRUE(effect_take_version(&slot, &st));
  slot.params[0] = 5000;  // Threshold -600..0
  slot.params[1] = -5;    // Ratio 10..200
  // The slot keeps the raw word and the clamp happens on reading, so 5000 reads as the upper limit
  // 0.
  EXPECT_EQ(effect_param(&slot, 0), 0);
  EXPECT_EQ(effect_param(&slot, 1), 10);
  EXPECT_EQ(effect_param(&slot, 9), 0);  // no such parameter
}

}  // namespace
