#include "mastering/true_peak_table.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Table {
  const char* name;
  const int32_t* h;
  int phases, taps;
};

const Table kTables[] = {
    {"4x24", &true_peak_4x24[0][0], 4, 24},
    {"4x48", &true_peak_4x48[0][0], 4, 48},
    {"8x64", &true_peak_8x64[0][0], 8, 64},
};

TEST(TruePeakTables, PhasesSumToOneAreMirrorsAndSitBetweenSamples) {
  for (const Table& t : kTables) {
    const int n = t.phases * t.taps;
    for (int p = 0; p < t.phases; ++p) {
      const int32_t* h = t.h + p * t.taps;
      int64_t sum = 0;
      double moment = 0;
      for (int k = 0; k < t.taps; ++k) sum += h[k], moment += static_cast<double>(k) * h[k];
      EXPECT_LE(std::llabs(sum - (int64_t{1} << 30)), 1) << t.name << " phase " << p;
      for (int k = 0; k < t.taps; ++k)
        ASSERT_EQ(h[k], t.h[(t.phases - 1 - p) * t.taps + t.taps - 1 - k]) << t.name << " phase " << p << " tap " << k;
      // A ramp comes out delayed by the phase's point: (2p + 1) / 2P of a
      // sample after an input sample, never on one.
      const double delay = moment / (1 << 30);
      EXPECT_NEAR(delay, ((n - 1) / 2.0 - p) / t.phases, 0.01) << t.name << " phase " << p;
    }
  }
}

}  // namespace
