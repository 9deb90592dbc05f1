// Every stage on the loudest 32-bit samples at its largest settings: the
// samples saturate, nothing wraps (the sanitizer build traps any signed
// overflow on the way).
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "mastering/character.h"
#include "mastering/eq.h"
#include "mastering/limiter.h"
#include "mastering/loudness.h"
#include "mastering/master_settings.h"
#include "mastering/output_stage.h"

namespace {

std::vector<int32_t> extremes(int frames) {
  std::mt19937 rng(2);
  std::vector<int32_t> v(2 * frames);
  for (size_t i = 0; i < v.size(); ++i) {
    const uint32_t r = static_cast<uint32_t>(rng());
    // In each run of 192 values the first 64, or 32 stereo frames, sit on the rails with random
    // signs; the other 128 are random over the full range. This mixes sustained clipping with
    // sharp jumps.
    v[i] = (i / 64) % 3 == 0 ? (r & 1 ? INT32_MAX : INT32_MIN) : static_cast<int32_t>(r);
  }
  return v;
}

TEST(Extremes, TheWholeChainSaturatesWithoutWrapping) {
  master_settings_defaults(g_master_settings);
  MasterSettings& s = g_master_settings;
  for (int b = 0; b < kEqBands; ++b) s.eq[b].gain_db10 = 150, s.eq[b].q100 = 1000;
  s.eq[6].frequency_hz = 30;  // a high shelf nearly everywhere
  s.comp_preset = 2;
  s.comp_amount = 100;
  s.excite = 100;
  s.width = 200;
  s.target_index = 4;
  s.free_target = -50;
  s.ceiling = 0;
  g_master_take_loudness = -999;  // the largest preview gain
  eq_clear_banks();
  // Has to follow the settings above, because the design is computed from them once and later
  // changes would not reach the filter.
  eq_design(s, 48000);
  eq_state_reset();
  character_set_makeup_override(1200);
  character_init(48000);
  output_live_init(48000);
  ASSERT_EQ(loudness_history_alloc(), 1);
  loudness_meter_init(48000);
  loudness_reset();
  std::vector<int32_t> x = extremes(48000);
  // One hundred blocks of 480 frames. Each stage works in place, so the next one receives its
  // already saturated output.
  for (int at = 0; at < 48000; at += 480) {
    int32_t* f = x.data() + 2 * at;
    eq_process(f, 480);
    character_process(f, 480);
    output_live_process(f, 480);
    loudness_meter_process(f, 480);
    loudness_history_update();
  }
  LoudnessReadout r{};
  loudness_readout(r);
  EXPECT_GT(r.momentary, 0) << "far above full scale, not wrapped to quiet";
  // The unsigned magnitude matters: that of INT32_MIN does not fit in int32_t.
  for (int32_t v : x) ASSERT_LE(fx::uabs32(v), static_cast<uint32_t>(ceiling_magnitude(0)));
  character_set_makeup_override(-1);
  output_live_free();
}

TEST(Extremes, StagesHoldFullScaleAtTheRails) {
  master_settings_defaults(g_master_settings);
  g_master_settings.mono_bass = 0;
  // +12 dB of the rails stays at the rails.
  ASSERT_NE(output_render_init(48000, 1200), 0);
  // Two interleaved frames. +12 dB is a factor of about 3.98, so even the half-scale pair lands
  // near twice full scale and must clip to the rail of its own sign.
  std::vector<int32_t> f = {INT32_MAX, INT32_MIN, INT32_MAX / 2, -(INT32_MAX / 2)};
  output_render_process(f.data(), 2, 0);
  EXPECT_EQ(f[0], INT32_MAX);
  EXPECT_EQ(f[1], INT32_MIN);
  EXPECT_EQ(f[2], INT32_MAX);
  EXPECT_EQ(f[3], INT32_MIN);
  output_render_free();

  const std::vector<int32_t> x = extremes(48000);
  // A positive result shows that the sums over rail-level samples did not wrap negative.
  EXPECT_GT(loudness_integrated_offline(x.data(), 48000, 48000), 0);
  EXPECT_GT(true_peak_offline(x.data(), 48000), 0);
}

}  // namespace
