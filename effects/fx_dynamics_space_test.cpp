// Compressor, EQ, Delay and Reverb: golden renders, block-size independence,
// timing on impulses, neutral settings, clamped parameter words, silence.
//
// Golden renders are bit-exact: run with QV_GOLDEN_PRINT=1 to print fresh
// rows to paste into kGolden after a deliberate change of the arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "effects/effect_catalogue.h"
#include "effects/effect_process.h"
#include "effects/effect_shared.h"

namespace {

using Samples = std::vector<int32_t>;

constexpr int32_t kTempo = 120;
constexpr size_t kGoldenFrames = 30000;  // over a second: the 1/8 delay echoes twice, reverb tails build
constexpr int kProbes = 6;

// One slot with its own state, outside the project.
struct Fx {
  InsertSlot slot{};
  explicit Fx(int32_t type, std::initializer_list<std::pair<int, int>> params = {}) {
    slot.type = type;
    slot.active = 1;
    slot.state = effect_state_create(type);
    insert_slot_set_defaults(&slot);
    for (auto [i, v] : params) set_raw(i, v);
  }
  ~Fx() { effect_state_free(slot.state); }
  Fx(const Fx&) = delete;
  Fx& operator=(const Fx&) = delete;
  // A raw store as a project file or automation may leave it (no clamp).
  void set_raw(int i, int32_t v) {
    slot.params[i] = v;
    ++slot.version;
  }
  void run(Samples& l, Samples& r, size_t start, size_t n, int32_t tempo = kTempo) {
    effect_process(&slot, l.data() + start, r.data() + start, static_cast<int32_t>(n), tempo);
  }
  // Runs the whole buffer in blocks of the given sizes, cycling.
  void run_blocks(Samples& l, Samples& r, const std::vector<size_t>& sizes, int32_t tempo = kTempo) {
    size_t pos = 0, k = 0;
    while (pos < l.size()) {
      const size_t m = std::min(sizes[k++ % sizes.size()], l.size() - pos);
      run(l, r, pos, m, tempo);
      pos += m;
    }
  }
};

// Deterministic programme material: two detuned tones with a slow swell,
// noise bursts, a hard-left click train, and a stretch of silence.
void make_input(size_t n, Samples& l, Samples& r) {
  l.assign(n, 0);
  r.assign(n, 0);
  uint32_t seed = 0x1234567u;
  uint32_t p1 = 0, p2 = 0;
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const int32_t noise = static_cast<int32_t>(seed >> 16) - 32768;
    const size_t t = i % 12000;
    if (t >= 10000) continue;  // silence between phrases
    const int32_t swell = static_cast<int32_t>((i % 6000) * 3);
    p1 += 47000000u;   // about 525 Hz
    p2 += 286000000u;  // about 3.2 kHz
    const int32_t tone = (effect_sine(p1) * 9000 >> 16) + (effect_sine(p2) * swell >> 16) / 4;
    const int32_t burst = (t / 1500) % 2 ? noise / 3 : noise / 40;
    l[i] = tone + burst;
    r[i] = tone - burst / 2 + ((i % 997) == 0 ? 20000 : 0);
  }
}

uint64_t fnv(const Samples& l, const Samples& r) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < l.size(); ++i) {
    for (int32_t v : {l[i], r[i]}) {
      for (int b = 0; b < 4; ++b) {
        h ^= (static_cast<uint32_t>(v) >> (8 * b)) & 0xFF;
        h *= 1099511628211ull;
      }
    }
  }
  return h;
}

struct Setting {
  const char* name;
  int32_t type;
  std::vector<std::pair<int, int>> params;
};

const std::vector<Setting>& settings() {
  static const std::vector<Setting> s = {
      {"comp_default", kFxCompressor, {}},
      {"comp_hard", kFxCompressor, {{0, -300}, {1, 200}, {2, 1}, {3, 10}, {4, 120}}},
      {"comp_slow", kFxCompressor, {{0, -120}, {1, 25}, {2, 2000}, {3, 3000}, {4, 30}}},
      {"eq_all_bands", kFxEq, {{0, 90}, {1, 80}, {2, 120}, {3, -110}, {4, 650}, {5, 25},
                               {6, 70}, {7, 3100}, {8, 6}, {9, -60}, {10, 9000}}},
      {"eq_extremes", kFxEq, {{0, 500}, {1, 150}, {2, 40}, {3, 150}, {4, 8000}, {5, 3},
                              {6, -150}, {7, 16000}, {8, 100}, {9, 150}, {10, 18000}}},
      {"delay_eighth_pingpong", kFxDelay, {{0, 7}, {3, 60}, {4, 4000}, {5, 1}, {6, 40}}},
      {"delay_ms_feedback", kFxDelay, {{0, 0}, {1, 5}, {3, 95}, {4, 18000}, {6, 75}}},
      {"reverb_default", kFxReverb, {}},
      {"reverb_hall", kFxReverb, {{1, 100}, {2, 85}, {3, 35}, {4, 30}, {5, 30}}},
      {"reverb_plate_wet", kFxReverb, {{1, 45}, {2, 100}, {3, 0}, {4, 0}, {5, 100}}},
  };
  return s;
}

struct Golden {
  const char* name;
  uint64_t hash;
  int32_t probes[kProbes];  // left at kProbeFrames, then right
};
constexpr size_t kProbeFrames[kProbes / 2] = {1234, 17777, 29999};

// Fresh values: QV_GOLDEN_PRINT=1.
const Golden kGolden[] = {
    {"comp_default", 0x91e3d63b94e0a577ull, {386, -2947, 2182, -111, -3933, 260}},
    {"comp_hard", 0x8662067a416205f8ull, {252, -2127, 1479, -73, -2839, 176}},
    {"comp_slow", 0xa79e9a29e7fb3d7cull, {926, -10149, 7297, -265, -13546, 871}},
    {"eq_all_bands", 0xa254f37479fd866full, {3871, -4088, 13208, 2805, -13890, 8325}},
    {"eq_extremes", 0xa9eea05ecff546fdull, {-3904, -39446, 17306, -6194, -2160, -18247}},
    {"delay_eighth_pingpong", 0xced43346a40c8328ull, {661, -5676, 11958, -189, -12096, -1269}},
    {"delay_ms_feedback", 0x822e36c47e5603ecull, {4030, -34897, 22243, 3728, -28748, 13161}},
    {"reverb_default", 0xe41bb4e512f400caull, {661, -11728, 8493, -189, -13992, 2675}},
    {"reverb_hall", 0xdd0e2fc9e2e4fcf0ull, {661, 2836, 15716, -189, -4157, -3286}},
    {"reverb_plate_wet", 0x7d3903d571f76188ull, {-114, 16014, 29661, -597, 2391, -9028}},
};

void render(const Setting& s, Samples& l, Samples& r, const std::vector<size_t>& blocks) {
  make_input(kGoldenFrames, l, r);
  Fx fx(s.type);
  for (auto [i, v] : s.params) fx.set_raw(i, v);
  fx.run_blocks(l, r, blocks);
}

TEST(FxGolden, BitExactRenders) {
  const bool print = std::getenv("QV_GOLDEN_PRINT") != nullptr;
  for (const Setting& s : settings()) {
    Samples l, r;
    render(s, l, r, {512});
    const uint64_t h = fnv(l, r);
    int32_t probes[kProbes];
    for (int k = 0; k < kProbes / 2; ++k) {
      probes[k] = l[kProbeFrames[k]];
      probes[k + kProbes / 2] = r[kProbeFrames[k]];
    }
    if (print) {
      std::printf("    {\"%s\", 0x%016llxull, {", s.name, static_cast<unsigned long long>(h));
      for (int k = 0; k < kProbes; ++k) std::printf("%s%d", k ? ", " : "", probes[k]);
      std::printf("}},\n");
      continue;
    }
    const Golden* g = nullptr;
    for (const Golden& x : kGolden)
      if (std::strcmp(x.name, s.name) == 0) g = &x;
    ASSERT_NE(g, nullptr) << s.name << ": no golden row (run with QV_GOLDEN_PRINT=1)";
    for (int k = 0; k < kProbes; ++k) EXPECT_EQ(probes[k], g->probes[k]) << s.name << " probe " << k;
    EXPECT_EQ(h, g->hash) << s.name;
  }
}

// Every renderer gives the same bytes for one big block and any partition.
// The compressor detects and ramps per 16-frame chunk counted from each
// block's start, so its guarantee is for blocks made of whole chunks.
TEST(FxGolden, BlockSizesDoNotMatter) {
  std::mt19937 rng(42);
  std::vector<size_t> random_sizes, random_chunks;
  for (int i = 0; i < 64; ++i) {
    random_sizes.push_back(1 + rng() % 3000);
    random_chunks.push_back(kEffectChunk * (1 + rng() % 200));
  }
  for (const Setting& s : settings()) {
    Samples l0, r0;
    render(s, l0, r0, {kGoldenFrames});
    const bool chunked = s.type == kFxCompressor;
    const std::vector<std::vector<size_t>> partitions =
        chunked ? std::vector<std::vector<size_t>>{{16}, {32}, {48}, {64}, {4096}, {8192}, random_chunks}
                : std::vector<std::vector<size_t>>{{1}, {7}, {23}, {24}, {25}, {64}, {4096}, random_sizes};
    for (const auto& p : partitions) {
      Samples l, r;
      render(s, l, r, p);
      EXPECT_EQ(l, l0) << s.name << " blocks of " << p[0];
      EXPECT_EQ(r, r0) << s.name << " blocks of " << p[0];
    }
  }
}

// Words beyond a parameter's range (from a file or automation) act as the
// nearest limit.
TEST(FxGolden, OutOfRangeWordsActAsTheLimit) {
  for (int32_t type : {kFxCompressor, kFxEq, kFxDelay, kFxReverb}) {
    for (int i = 0; i < effect_param_count(type); ++i) {
      const EffectParamDesc* d = effect_param_desc(type, i);
      for (int side = 0; side < 2; ++side) {
        const int32_t limit = side ? d->max : d->min;
        const int32_t beyond = side ? d->max + 100000 : d->min - 100000;
        Samples l1, r1, l2, r2;
        make_input(6000, l1, r1);
        l2 = l1;
        r2 = r1;
        Fx a(type), b(type);
        a.set_raw(i, limit);
        b.set_raw(i, beyond);
        a.run(l1, r1, 0, l1.size());
        b.run(l2, r2, 0, l2.size());
        EXPECT_EQ(l1, l2) << effect_type_name(type) << " " << d->name << " " << beyond;
        EXPECT_EQ(r1, r2) << effect_type_name(type) << " " << d->name << " " << beyond;
      }
    }
  }
}

TEST(FxGolden, SilenceStaysSilent) {
  for (const Setting& s : settings()) {
    Fx fx(s.type);
    for (auto [i, v] : s.params) fx.set_raw(i, v);
    Samples l(20000, 0), r(20000, 0);
    fx.run_blocks(l, r, {333});
    for (size_t i = 0; i < l.size(); ++i) {
      ASSERT_EQ(l[i], 0) << s.name << " at " << i;
      ASSERT_EQ(r[i], 0) << s.name << " at " << i;
    }
    EXPECT_EQ(fx.slot.gain_reduction, 0);
  }
}

// Neutral settings pass the signal bit for bit: Mix 0 leaves only the dry
// path of the delay and the reverb at 1.0.
TEST(FxGolden, NeutralSettingsAreTransparent) {
  const Setting neutral[] = {
      {"comp_unity", kFxCompressor, {{1, 10}, {4, 0}}},
      {"eq_flat", kFxEq, {}},
      {"delay_dry", kFxDelay, {{3, 95}, {6, 0}}},
      {"reverb_dry", kFxReverb, {{1, 100}, {2, 100}, {5, 0}}},
  };
  for (const Setting& s : neutral) {
    Samples l0, r0, l, r;
    make_input(kGoldenFrames, l0, r0);
    render(s, l, r, {512});
    EXPECT_EQ(l, l0) << s.name;
    EXPECT_EQ(r, r0) << s.name;
  }
}

// Samples far beyond full scale (legal on the mix bus) keep every path
// defined: the sanitizer build checks for overflow.
TEST(FxGolden, ExtremeInputsStayBounded) {
  for (const Setting& s : settings()) {
    Fx fx(s.type);
    for (auto [i, v] : s.params) fx.set_raw(i, v);
    Samples l(8000), r(8000);
    uint32_t seed = 99;
    for (size_t i = 0; i < l.size(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      l[i] = (i / 500) % 2 ? INT32_MAX : static_cast<int32_t>(seed);
      r[i] = (i / 300) % 2 ? INT32_MIN : -static_cast<int32_t>(seed >> 1);
    }
    fx.run_blocks(l, r, {1000});
    // The EQ's output clamp holds whatever comes in.
    if (s.type == kFxEq)
      for (size_t i = 0; i < l.size(); ++i) ASSERT_LE(std::abs(l[i]), 1048576) << i;
  }
}

TEST(FxProcess, RunsOnlyWithAMatchingState) {
  Samples l(64, 1000), r(64, 1000);
  InsertSlot slot{};
  effect_process(&slot, l.data(), r.data(), 64, kTempo);  // empty slot
  slot.type = kFxDelay;
  effect_process(&slot, l.data(), r.data(), 64, kTempo);  // no state
  slot.state = effect_state_create(kFxReverb);
  effect_process(&slot, l.data(), r.data(), 64, kTempo);  // state for another type
  EXPECT_EQ(l, Samples(64, 1000));
  EXPECT_EQ(r, Samples(64, 1000));
  effect_state_free(slot.state);
}

// ---- Compressor -----------------------------------------------------------

// A square wave has the same peak in every chunk, so the detector settles.
Samples square(size_t n, int32_t amp) {
  Samples s(n);
  for (size_t i = 0; i < n; ++i) s[i] = (i / 24) % 2 ? -amp : amp;
  return s;
}

TEST(FxCompressor, UnityRatioNeverReduces) {
  Fx fx(kFxCompressor, {{0, -600}, {1, 10}});
  Samples l, r;
  make_input(20000, l, r);
  const Samples l0 = l, r0 = r;
  fx.run_blocks(l, r, {480});
  EXPECT_EQ(l, l0);
  EXPECT_EQ(r, r0);
  EXPECT_EQ(fx.slot.gain_reduction, 0);
}

TEST(FxCompressor, MakeUpGainFromTheFirstBlock) {
  Fx fx(kFxCompressor, {{0, 0}, {4, 60}});
  Samples l(256, 1000), r(256, -1000);
  fx.run(l, r, 0, 256);
  const int32_t g = static_cast<int32_t>(effect_exp2(effect_db_to_log2(60)));
  EXPECT_NEAR(g, 130762, 4);  // 10^(6/20) = 1.995
  EXPECT_EQ(l[0], (g * int64_t{1000}) >> 16);
  EXPECT_EQ(l[255], (g * int64_t{1000}) >> 16);
  EXPECT_EQ(r[100], (g * int64_t{-1000}) >> 16);
  // A reset starts again from the make-up gain.
  insert_slot_reset(&fx.slot);
  Samples l2(16, 1000), r2(16, 1000);
  fx.run(l2, r2, 0, 16);
  EXPECT_EQ(l2[0], (g * int64_t{1000}) >> 16);
}

TEST(FxCompressor, SettlesToTheStaticCurveAndReleases) {
  // -6.02 dB peaks over a -20 dB threshold at 4:1: 14 dB over, 10.5 dB off.
  Fx fx(kFxCompressor, {{0, -200}, {1, 40}, {2, 10}, {3, 50}});
  Samples l = square(48000, 16384), r = l;
  fx.run_blocks(l, r, {512});
  EXPECT_NEAR(fx.slot.gain_reduction, 104, 1);
  const double gain_db = 20 * std::log10(std::abs(l.back()) / 16384.0);
  EXPECT_NEAR(gain_db, -10.48, 0.05);
  // The meter follows every block while the level falls away.
  Samples q(512, 0), q2(512, 0);
  int32_t last = fx.slot.gain_reduction;
  for (int b = 0; b < 20; ++b) {
    fx.run(q, q2, 0, 512);
    EXPECT_LE(fx.slot.gain_reduction, last);
    last = fx.slot.gain_reduction;
  }
  EXPECT_LT(last, 5);
}

TEST(FxCompressor, GainRampsAcrossTheChunk) {
  // A step from quiet to loud: within the first loud chunk the gain moves
  // linearly and its last frame carries the new gain exactly.
  Fx fx(kFxCompressor, {{0, -200}, {1, 200}, {2, 1}, {3, 3000}});
  Samples l(32, 0), r(32, 0);
  for (int i = 16; i < 32; ++i) l[i] = r[i] = 30000;
  fx.run(l, r, 0, 32);
  for (int i = 17; i < 32; ++i) EXPECT_LT(l[i], l[i - 1]);
  EXPECT_LT(l[31], 30000 / 4);
}

// ---- EQ ---------------------------------------------------------------------

TEST(FxEq, NeutralIsTransparent) {
  Fx fx(kFxEq);  // defaults: all gains 0, low cut off
  Samples l, r;
  make_input(10000, l, r);
  l[5] = 5000000;  // beyond full scale passes as well
  const Samples l0 = l, r0 = r;
  fx.run_blocks(l, r, {100});
  EXPECT_EQ(l, l0);
  EXPECT_EQ(r, r0);
}

TEST(FxEq, ABandTurningOnStartsFromSilence) {
  Samples l, r;
  make_input(9000, l, r);
  Samples tail_l(l.begin() + 6000, l.end()), tail_r(r.begin() + 6000, r.end());
  Fx fresh(kFxEq, {{1, 90}});
  fresh.run(tail_l, tail_r, 0, tail_l.size());

  Fx fx(kFxEq, {{1, 90}});
  fx.run(l, r, 0, 3000);
  fx.set_raw(1, 0);  // off: the block passes untouched
  Samples mid_l(l.begin() + 3000, l.begin() + 6000);
  fx.run(l, r, 3000, 3000);
  EXPECT_EQ(Samples(l.begin() + 3000, l.begin() + 6000), mid_l);
  fx.set_raw(1, 90);
  fx.run(l, r, 6000, 3000);
  EXPECT_EQ(Samples(l.begin() + 6000, l.end()), tail_l);
  EXPECT_EQ(Samples(r.begin() + 6000, r.end()), tail_r);
}

TEST(FxEq, OutputIsClamped) {
  Fx fx(kFxEq, {{1, 150}, {2, 40}, {9, 150}, {10, 1500}});
  Samples l(4000, 2000000000), r(4000, -2000000000);
  fx.run(l, r, 0, 4000);
  for (size_t i = 0; i < l.size(); ++i) {
    ASSERT_LE(std::abs(l[i]), 1048576);
    ASSERT_LE(std::abs(r[i]), 1048576);
  }
}

// ---- Delay ------------------------------------------------------------------

Samples impulse(size_t n, size_t at, int32_t v) {
  Samples s(n, 0);
  s[at] = v;
  return s;
}

size_t first_nonzero(const Samples& s, size_t from = 0) {
  for (size_t i = from; i < s.size(); ++i)
    if (s[i] != 0) return i;
  return s.size();
}

TEST(FxDelay, EchoTimesInFrames) {
  struct Case {
    int32_t sync, time_ms, tempo;
    size_t frames;
  };
  const Case cases[] = {
      {4, 0, 120, 24000},   // 1/4 at 120 BPM
      {1, 0, 40, 95999},    // 1/1 at 40 BPM is 288000, capped
      {0, 0, 120, 48},      // 0 ms counts as 1 ms
      {0, 1, 120, 48},
      {0, 2000, 120, 95999},  // 2 s is 96000 frames, one over the cap
      {9, 0, 240, 3000},    // 1/16 at 240
      {5, 0, 90, 21333},    // 1/4T at 90
      {4, 0, 10, 24000},    // below 20 counts as 120
  };
  for (const Case& c : cases) {
    Fx fx(kFxDelay, {{0, c.sync}, {1, c.time_ms}, {3, 0}, {4, 18000}, {6, 100}});
    Samples l = impulse(100000, 0, 10000), r = l;
    fx.run_blocks(l, r, {4096}, c.tempo);
    EXPECT_EQ(l[0], 0);  // fully wet: no dry path
    EXPECT_EQ(first_nonzero(l), c.frames) << c.sync << "/" << c.time_ms << "/" << c.tempo;
    EXPECT_EQ(first_nonzero(r), c.frames);
  }
}

TEST(FxDelay, TempoChangeMovesTheReadButKeepsTheLine) {
  Fx fx(kFxDelay, {{0, 4}, {3, 0}, {4, 18000}, {6, 100}});
  Samples l = impulse(40000, 0, 10000), r = l;
  fx.run(l, r, 0, 10000, 120);  // D = 24000
  fx.run(l, r, 10000, 30000, 100);  // D = 28800, no version change
  EXPECT_EQ(first_nonzero(l), 28800u);
}

TEST(FxDelay, PingPongStartsLeftThenCrosses) {
  Fx fx(kFxDelay, {{0, 9}, {3, 80}, {4, 18000}, {5, 1}, {6, 100}});  // 1/16 at 120: 6000
  Samples l = impulse(20000, 0, 20000), r(20000, 0);
  fx.run_blocks(l, r, {1000});
  auto energy = [](const Samples& s, size_t a, size_t b) {
    int64_t e = 0;
    for (size_t i = a; i < b; ++i) e += static_cast<int64_t>(s[i]) * s[i];
    return e;
  };
  EXPECT_EQ(first_nonzero(l), 6000u);
  EXPECT_EQ(first_nonzero(r), 12000u);
  EXPECT_GT(energy(l, 6000, 6100), 0);
  EXPECT_EQ(energy(r, 0, 12000), 0);
  EXPECT_GT(energy(r, 12000, 12100), 0);
  EXPECT_EQ(energy(l, 6100, 18000), 0);  // the first echo's tail dies before 2D
  EXPECT_GT(energy(l, 18000, 18100), 0);
}

TEST(FxDelay, LinesStoreClampedSixteenBitValues) {
  Fx fx(kFxDelay, {{0, 0}, {1, 1}, {3, 95}, {4, 18000}, {6, 100}});
  Samples l(20000, 100000), r(20000, -100000);
  fx.run(l, r, 0, 20000);
  for (size_t i = 0; i < l.size(); ++i) {
    ASSERT_LE(l[i], 32767);
    ASSERT_GE(r[i], -32768);
  }
}

// ---- Reverb -------------------------------------------------------------------

TEST(FxReverb, FirstArrivalFollowsSizeAndPreDelay) {
  struct Case {
    int32_t size, predelay;
    size_t left, right;  // shortest comb, plus the pre-delay
  };
  const Case cases[] = {
      {100, 0, 1822, 1859},          // 1116 x 150 x 48000 / 4410000; 1139 for the right
      {0, 0, 607, 619},              // scale 50
      {60, 15, 1336 + 720, 1363 + 720},  // scale 110, 15 ms pre-delay
      {100, 200, 1822 + 9600, 1859 + 9600},
  };
  for (const Case& c : cases) {
    Fx fx(kFxReverb, {{1, c.size}, {4, c.predelay}, {5, 100}});
    Samples l = impulse(14000, 0, 30000), r = l;
    fx.run_blocks(l, r, {777});
    EXPECT_EQ(first_nonzero(l), c.left) << c.size << "/" << c.predelay;
    EXPECT_EQ(first_nonzero(r), c.right) << c.size << "/" << c.predelay;
  }
}

TEST(FxReverb, DecayChangeKeepsTheTailSizeChangeClearsIt) {
  for (int which : {2, 1}) {
    Fx fx(kFxReverb, {{4, 0}, {5, 100}});
    Samples l = impulse(3000, 0, 30000), r = l;
    fx.run(l, r, 0, 3000);
    fx.set_raw(which, which == 2 ? 90 : 30);
    Samples ql(4000, 0), qr(4000, 0);
    fx.run(ql, qr, 0, 4000);
    const bool any = first_nonzero(ql) < ql.size() || first_nonzero(qr) < qr.size();
    if (which == 2) EXPECT_TRUE(any) << "decay change must keep the tail";
    else EXPECT_FALSE(any) << "size change must clear the tail";
  }
}

TEST(FxReverb, HalfMixKeepsTheDryPathWhole) {
  Fx fx(kFxReverb, {{5, 50}});
  Samples l = impulse(1000, 0, 12345), r = impulse(1000, 0, -321);
  fx.run(l, r, 0, 1000);
  EXPECT_EQ(l[0], 12345);  // no wet signal before the first comb returns
  EXPECT_EQ(r[0], -321);
}

}  // namespace
