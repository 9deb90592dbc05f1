// The processing entry's own rules: long calls split at the right timeline
// frame, and slow followers still move.
#include "effects/effect_process.h"

#include <gtest/gtest.h>

#include <vector>

#include "effects/effect_catalogue.h"
#include "effects/effect_shared.h"
#include "effects/fx_eq.h"
#include "effects/mixer_clock.h"

#include <algorithm>

namespace {

struct Slot {
  InsertSlot slot{};
  explicit Slot(int32_t type) {
    slot.type = type;
    slot.active = 1;
    slot.state = effect_state_create(type);
    insert_slot_set_defaults(&slot);
  }
  ~Slot() { effect_state_free(slot.state); }
};

std::vector<int32_t> ramp(size_t n) {
  std::vector<int32_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<int32_t>((i * 37) % 20000) - 10000;
  return v;
}

}  // namespace

TEST(EffectProcess, LongCallsSplitAtTheirOwnTimelineFrame) {
  // The Pump follows the song position: one call of 3 x 8192 frames must do
  // what three mixer blocks at their start frames do.
  constexpr int32_t kFrames = 3 * 8192;
  constexpr uint32_t kStart = 100000;
  Slot whole(kFxPump), pieces(kFxPump);
  std::vector<int32_t> l1 = ramp(kFrames), r1 = ramp(kFrames), l2 = l1, r2 = r1;
  mixer_block_start_frame = kStart;
  effect_process(&whole.slot, l1.data(), r1.data(), kFrames, 120);
  EXPECT_EQ(mixer_block_start_frame, kStart);
  for (int32_t b = 0; b < 3; ++b) {
    mixer_block_start_frame = kStart + static_cast<uint32_t>(b * 8192);
    effect_process(&pieces.slot, l2.data() + b * 8192, r2.data() + b * 8192, 8192, 120);
  }
  EXPECT_EQ(l1, l2);
  EXPECT_EQ(r1, r2);
  mixer_block_start_frame = 0;
}

TEST(EffectProcess, SlowestTimeConstantsStillMove) {
  for (int32_t ms : {1969, 1970, 2000, 3000, 1000000}) {
    EXPECT_GE(effect_smooth_coeff_ms(ms), 1) << ms;
  }
  EXPECT_GE(effect_smooth_coeff_tenths_ms(30000), 1);
}

TEST(EffectProcess, EqPortableAndWidePathsAgree) {
  // Both EQ loops must give the same samples; the machine picks one at run
  // time, so the other is forced here.
  constexpr int32_t kFrames = 4096;
  std::vector<int32_t> src(kFrames);
  uint32_t seed = 12345;
  for (int32_t& v : src) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<int32_t>(seed >> 16) - 32768;
  }
  std::vector<int32_t> out[2][2];
  for (int wide = 0; wide < 2; ++wide) {
    fx_eq_use_wide(wide);
    Slot eq(kFxEq);
    const int32_t values[] = {120, 60, 150, -90, 900, 20, 75, 5000, 120, -40, 9000};
    for (int32_t i = 0; i < effect_param_count(kFxEq); ++i) insert_slot_set_param(&eq.slot, i, values[i]);
    out[wide][0] = src;
    out[wide][1] = src;
    std::reverse(out[wide][1].begin(), out[wide][1].end());
    for (int32_t b = 0; b < kFrames; b += 512) {
      effect_process(&eq.slot, out[wide][0].data() + b, out[wide][1].data() + b, 512, 120);
    }
  }
  fx_eq_use_wide(1);
  EXPECT_EQ(out[0][0], out[1][0]);
  EXPECT_EQ(out[0][1], out[1][1]);
}
