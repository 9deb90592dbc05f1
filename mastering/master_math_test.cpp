/*
 * Checks the master math in three layers: the constant tables against libm, exact results at the
 * edges of each function's range, and random sweeps whose worst error must stay under a limit. The
 * table checks come first because an error there would also show up in the later ones. The sweeps
 * compare integers with double results scaled to the same Q format.
 */
#include "mastering/master_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

TEST(MasterMath, TablesHoldTheNearestIntegersAndTheirEndPoints) {
  EXPECT_EQ(log2_table[0], 0u);
  EXPECT_EQ(log2_table[256], 65536u);
  EXPECT_EQ(quarter_sine_table[0], 0u);
  EXPECT_EQ(quarter_sine_table[1024], 1073741824u);
  EXPECT_EQ(exp2_table[0], 0x40000000u);
  EXPECT_EQ(exp2_table[256], 0x80000000u);
  // A distance of at most 0.5 means each entry is the correctly rounded integer.
  for (int i = 0; i < kLog2TableSize; ++i)
    EXPECT_LE(std::fabs(log2_table[i] - 65536.0 * std::log2(1.0 + i / 256.0)), 0.5) << i;
  for (int i = 0; i < kQuarterSineTableSize; ++i)
    EXPECT_LE(std::fabs(quarter_sine_table[i] - 1073741824.0 * std::sin(M_PI / 2 * i / 1024.0)), 0.5) << i;
  for (int i = 0; i < kExp2TableSize; ++i)
    EXPECT_LE(std::fabs(exp2_table[i] - 1073741824.0 * std::exp2(i / 256.0)), 0.5) << i;
}

TEST(MasterMath, EdgeValues) {
  EXPECT_EQ(master_log2(1), 0);
  EXPECT_EQ(master_log2(uint64_t{1} << 32), 2097152);
  EXPECT_EQ(master_log2(3), 103872);
  EXPECT_EQ(master_log2_or_floor(0), -4194304);
  EXPECT_EQ(master_log2(UINT64_MAX), 63 * 65536 + 65536 - 1 - 0) << "just under 64.0";

  EXPECT_EQ(master_sin(0), 0);
  EXPECT_EQ(master_sin(0x40000000u), 1 << 30);
  EXPECT_EQ(master_sin(0x80000000u), 0);
  EXPECT_EQ(master_sin(0xC0000000u), -(1 << 30));
  EXPECT_EQ(master_cos(0), 1 << 30);
  EXPECT_EQ(master_cos(0x80000000u), -(1 << 30));
  EXPECT_EQ(master_cos(0x40000000u), 0);

  EXPECT_EQ(master_exp2(0), uint64_t{1} << 30);
  EXPECT_EQ(master_exp2(65536), uint64_t{1} << 31);
  EXPECT_EQ(master_exp2(-65536), uint64_t{1} << 29);
  // 31.0 is where the result reaches 2^(30 + 31) = 2^61 exactly, so the limit itself and
  // everything above it must agree.
  for (int32_t e : {31 * 65536, 40 * 65536, INT32_MAX}) EXPECT_EQ(master_exp2(e), uint64_t{1} << 61) << e;
  for (int32_t e : {-61 * 65536 - 1, -62 * 65536, INT32_MIN}) EXPECT_EQ(master_exp2(e), 0u) << e;
}

TEST(MasterMath, RandomSweepsAgreeWithLibm) {
  std::mt19937_64 rng(7);
  int worst_log = 0;
  for (int k = 0; k < 200000; ++k) {
    // The random shift spreads the values over all bit lengths; without it nearly all would lie
    // close to 2^64.
    const uint64_t v = rng() >> (rng() % 64);
    // Large shifts often leave 0, which master_log2 does not accept.
    if (v == 0) continue;
    const double want = std::log2(static_cast<double>(v)) * 65536.0;
    const int err = static_cast<int>(std::lround(std::fabs(master_log2(v) - want)));
    worst_log = std::max(worst_log, err);
  }
  EXPECT_LE(worst_log, 3);

  double worst_trig = 0;
  for (int k = 0; k < 200000; ++k) {
    const uint32_t ph = static_cast<uint32_t>(rng());
    const double a = ph * (2 * M_PI / 4294967296.0);
    worst_trig = std::max(worst_trig, std::fabs(master_sin(ph) - std::sin(a) * 1073741824.0));
    worst_trig = std::max(worst_trig, std::fabs(master_cos(ph) - std::cos(a) * 1073741824.0));
  }
  // A straight line between sine entries a 1024th of a quarter turn apart is off by up to about
  // 316 in Q30, so 320 leaves little room beyond that.
  EXPECT_LE(worst_trig, 320.0);

  double worst_exp = 0;
  for (int k = 0; k < 200000; ++k) {
    // Exponents whose result keeps at least 30 bits, where relative error means something.
    const int32_t e = static_cast<int32_t>(rng() % (39 * 65536)) - 8 * 65536;
    const double want = std::exp2(e / 65536.0) * 1073741824.0;
    worst_exp = std::max(worst_exp, std::fabs(master_exp2(e) - want) / want);
  }
  // Linear interpolation between 257 entries errs by up to (ln 2 / 256)^2 / 8, about 9.2e-7.
  EXPECT_LE(worst_exp, 1e-6);
}

}  // namespace
