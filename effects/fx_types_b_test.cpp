// Tests of the Filter, Chorus/Flanger, Phaser, Drive/Crush, Gate, Pump,
// Tremolo/Pan and Width/Exciter insert effects: golden renders, block-size
// independence, clamping of out-of-range words, tempo changes, a
// floating-point bilinear-transform reference for the filter, and the edge
// cases of each type.
//
// Golden tables: run with QV_GOLDEN_PRINT=1 to print fresh rows to paste back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "effects/effect_catalogue.h"
#include "effects/effect_dsp.h"
#include "effects/effect_process.h"
#include "effects/effect_shared.h"
#include "effects/fx_types_b.h"
#include "effects/mixer_clock.h"

namespace {

using Params = std::vector<std::pair<int32_t, int32_t>>;  // (index, value) over the defaults

constexpr int32_t kTempo = 120;
constexpr int32_t kFramesPerQuarter = 24000;  // at 120 BPM

// A slot of one type with its own state, set to the defaults plus overrides
// (stored as raw words, so out-of-range values reach the DSP unclamped).
struct Fx {
  InsertSlot slot{};
  explicit Fx(int32_t type, const Params& params = {}) {
    slot.type = type;
    slot.active = 1;
    insert_slot_set_defaults(&slot);
    set_raw(params);
    slot.state = effect_state_create(type);
  }
  ~Fx() { effect_state_free(slot.state); }
  Fx(const Fx&) = delete;
  Fx& operator=(const Fx&) = delete;

  void set_raw(const Params& params) {
    for (auto [i, v] : params) slot.params[i] = v;
    ++slot.version;
  }
  template <class T>
  T* data() {
    return effect_data<T>(slot.state);
  }
};

struct Stereo {
  std::vector<int32_t> l;
  std::vector<int32_t> r;
  explicit Stereo(size_t n = 0) : l(n), r(n) {}
  size_t size() const { return l.size(); }
  bool operator==(const Stereo& o) const { return l == o.l && r == o.r; }
};

// Test input built with integers only, so that it is the same everywhere:
// two detuned triangle waves, noise, loud and quiet sections (for the gate and
// the envelope) and a stretch that drives past full scale.
Stereo test_input(size_t n, uint32_t seed = 12345) {
  Stereo s(n);
  uint32_t x = seed;
  int32_t tri_l = 0, tri_r = 0, dir_l = 1, dir_r = 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    const int32_t noise_l = static_cast<int32_t>(x >> 16) - 32768;
    x = x * 1664525u + 1013904223u;
    const int32_t noise_r = static_cast<int32_t>(x >> 16) - 32768;
    tri_l += dir_l * 571;  // a period of about 112 frames, 430 Hz
    if (tri_l > 16000 || tri_l < -16000) dir_l = -dir_l;
    tri_r += dir_r * 1373;  // about 47 frames, 1 kHz
    if (tri_r > 16000 || tri_r < -16000) dir_r = -dir_r;
    const size_t section = (i / 1500) % 6;
    // Sections of 1500 frames, in eighths of the base level: full, -18 dB,
    // full, silence, +6 dB (past full scale), -6 dB.
    static constexpr int32_t kLevel[6] = {8, 1, 8, 0, 16, 4};
    s.l[i] = (tri_l + noise_l / 4) * kLevel[section] / 8;
    s.r[i] = (tri_r + noise_r / 4) * kLevel[section] / 8;
  }
  return s;
}

// Runs the effect over `in` in blocks whose sizes cycle through `sizes` (at
// most 8192, the mixer's largest block; "one big block" is 8192 frames),
// with the timeline frame of each block in mixer_block_start_frame.
Stereo render(Fx& fx, const Stereo& in, const std::vector<int32_t>& sizes, uint32_t start = 0,
              int32_t tempo = kTempo) {
  Stereo out = in;
  size_t pos = 0;
  size_t k = 0;
  while (pos < in.size()) {
    const int32_t m = static_cast<int32_t>(std::min<size_t>(sizes[k++ % sizes.size()], in.size() - pos));
    mixer_block_start_frame = start + static_cast<uint32_t>(pos);
    effect_process(&fx.slot, out.l.data() + pos, out.r.data() + pos, m, tempo);
    pos += static_cast<size_t>(m);
  }
  return out;
}

Stereo render_type(int32_t type, const Params& params, const Stereo& in, const std::vector<int32_t>& sizes,
                   uint32_t start = 0, int32_t tempo = kTempo) {
  Fx fx(type, params);
  return render(fx, in, sizes, start, tempo);
}

uint64_t fnv1a(const Stereo& s) {
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < s.size(); ++i) {
    for (int32_t v : {s.l[i], s.r[i]}) {
      const uint32_t u = static_cast<uint32_t>(v);
      for (int b = 0; b < 4; ++b) {
        h ^= (u >> (8 * b)) & 0xFF;
        h *= 1099511628211ull;
      }
    }
  }
  return h;
}

int64_t max_abs_diff(const std::vector<int32_t>& a, const std::vector<int32_t>& b, size_t from = 0) {
  int64_t m = 0;
  for (size_t i = from; i < a.size(); ++i) m = std::max<int64_t>(m, std::llabs(int64_t{a[i]} - b[i]));
  return m;
}

double rms(const std::vector<int32_t>& v, size_t from, size_t to) {
  double s = 0;
  for (size_t i = from; i < to; ++i) s += double(v[i]) * v[i];
  return std::sqrt(s / double(to - from));
}

Stereo sine_input(size_t n, double hz, double amp) {
  Stereo s(n);
  for (size_t i = 0; i < n; ++i) {
    const int32_t v = static_cast<int32_t>(std::lround(amp * std::sin(2 * M_PI * hz * double(i) / 48000.0)));
    s.l[i] = v;
    s.r[i] = v;
  }
  return s;
}

Stereo dc_input(size_t n, int32_t v) {
  Stereo s(n);
  std::fill(s.l.begin(), s.l.end(), v);
  std::fill(s.r.begin(), s.r.end(), v);
  return s;
}

bool print_golden() { return std::getenv("QV_GOLDEN_PRINT") != nullptr; }

// ---- golden renders ------------------------------------------------------------

// 12000 frames = an eighth note at 120 BPM: two cycles of the 1/16 settings
// and every section of the test input. The render starts at timeline frame
// 1000, off the beat, so that the tempo lock is part of what is pinned, and
// runs in 512-frame blocks as the mixer does.
constexpr size_t kGoldenFrames = 12000;
constexpr uint32_t kGoldenStart = 1000;
constexpr int32_t kGoldenBlock = 512;
constexpr size_t kGoldenPicks[4] = {100, 3001, 7777, 11999};  // sampled frames, for a readable diff

struct GoldenCase {
  const char* name;
  int32_t type;
  Params params;
  uint64_t hash;
  int32_t picks[4][2];  // (left, right) at kGoldenPicks
};

const std::vector<GoldenCase>& golden_cases() {
  static const std::vector<GoldenCase> cases = {
    // name, type, parameters over the defaults, hash, picks
    {"filter defaults", 5, {}, 0x0254d5db5519767full, {{5503, 480}, {1345, -184}, {-1307, 456}, {-690, -3}}},
    {"filter lp12 res100 envelope", 5, {{1, 1}, {3, 100}, {4, 0}, {5, 2}, {8, 80}, {9, 10}}, 0x4f309b1feff2803bull, {{-42060, -10173}, {-3881, 2268}, {11438, 8419}, {766, -2361}}},
    {"filter hp24 lfo sine 1/16", 5, {{1, 2}, {2, 200}, {5, 1}, {6, 6}, {7, 0}, {8, 100}}, 0xf07c228e9fc70f8full, {{-565, 9262}, {6655, -2560}, {-536, 1323}, {144, 729}}},
    {"filter hp12 lfo triangle", 5, {{1, 3}, {2, 1000}, {5, 1}, {6, 5}, {7, 1}, {4, 100}}, 0x1e0b5cb280ce2176ull, {{-1100, 1025}, {1864, 1014}, {525, -205}, {-307, -510}}},
    {"filter band-pass saw up", 5, {{1, 4}, {2, 300}, {3, 80}, {5, 1}, {6, 6}, {7, 2}, {10, 60}}, 0xc9a43b4d8ac8eda1ull, {{-14788, 2735}, {-1580, 1954}, {5725, -1225}, {532, -998}}},
    {"filter notch square", 5, {{1, 5}, {2, 2000}, {5, 1}, {6, 6}, {7, 4}, {10, 30}}, 0x416977b407801d90ull, {{-18865, 7738}, {-2018, 5084}, {7958, 2447}, {-238, -1359}}},
    {"filter lp24 saw down drive0", 5, {{2, 600}, {3, 30}, {4, 0}, {5, 1}, {6, 4}, {7, 3}}, 0xc0aaa8aa4da3fe18ull, {{-12916, -85}, {-1290, 871}, {-1396, -5257}, {1155, -1911}}},
    {"chorus defaults", 6, {}, 0xbde5a4ad83fba465ull, {{-12791, 4990}, {-196, 2104}, {30006, -6670}, {1103, 783}}},
    {"flanger feedback 90", 6, {{0, 1}, {1, 1000}, {2, 100}, {3, 5}, {4, 90}, {5, 100}}, 0x999d90e54d8ced9bull, {{-1580, 403}, {1946, 2060}, {4115, -251}, {647, -77}}},
    {"phaser defaults", 7, {}, 0x9d3509c35867bc34ull, {{-7121, -4813}, {3374, 4471}, {2035, 2720}, {237, 106}}},
    {"phaser 8 stages", 7, {{0, 2}, {1, 500}, {2, 100}, {3, 4000}, {4, 75}, {5, 80}}, 0x56092200d74c7cb6ull, {{-3210, 5635}, {-1873, 2279}, {28108, 21945}, {2106, -941}}},
    {"drive defaults", 8, {}, 0xc2dc189651bc6f73ull, {{-13805, 11958}, {-9282, 13552}, {15301, 5538}, {-299, -3423}}},
    {"crush 4 bits down 5", 8, {{0, 100}, {1, 500}, {2, 4}, {3, 5}, {4, 60}, {5, 70}}, 0xc2cd9fb9e5fe0812ull, {{-40365, -5180}, {-25539, 18356}, {-5020, -15577}, {24481, -16915}}},
    {"gate level hold 10", 9, {{3, 10}}, 0xb61cd94d1f733e86ull, {{-12791, 4990}, {-1701, 3354}, {5252, 1280}, {-59, -949}}},
    {"gate level hold0 slow", 9, {{1, -150}, {2, 500}, {3, 0}, {4, 2000}, {5, -200}}, 0x2ac3b0c03fc566caull, {{-12791, 4990}, {-1663, 3277}, {5068, 1235}, {-56, -894}}},
    {"gate rhythm 1/16", 9, {{0, 3}, {2, 10}, {4, 8}, {6, 25}}, 0x5e77bd62ecb23271ull, {{-12791, 4990}, {-1, 0}, {178, 43}, {-59, -949}}},
    {"pump defaults", 10, {}, 0x60801e04dbc4ee28ull, {{-5236, 2042}, {-1077, 2122}, {4688, 1142}, {-59, -943}}},
    {"pump hard 1/16", 10, {{0, 4}, {1, 100}, {2, 30}, {3, 2}}, 0xdec152585d23bcc9ull, {{-195, 75}, {-1701, 3352}, {5254, 1280}, {-1, -1}}},
    {"pump linear 1/8", 10, {{0, 3}, {2, 100}, {3, 1}}, 0x361927400a987960ull, {{-4761, 1857}, {-905, 1783}, {4259, 1038}, {-22, -339}}},
    {"tremolo defaults", 11, {}, 0x259adcc9cf8494b3ull, {{-7646, 2982}, {-742, 1462}, {5236, 1276}, {-33, -530}}},
    {"autopan triangle 1/16", 11, {{0, 1}, {1, 6}, {2, 1}, {3, 100}}, 0x0325ba4f1a418a5full, {{-12791, 3701}, {-1073, 3351}, {974, 1280}, {-59, -597}}},
    {"tremolo square 1/32", 11, {{1, 7}, {2, 2}, {3, 80}}, 0x4ac8de4e6a22ca01ull, {{-3806, 1484}, {-341, 672}, {5252, 1280}, {-12, -191}}},
    {"width defaults", 12, {}, 0xcca3244a3232316cull, {{-15460, 7658}, {-2461, 4113}, {5851, 685}, {74, -1082}}},
    {"width 0", 12, {{0, 0}}, 0x0407fecf47afbb1dull, {{-3901, -3901}, {826, 826}, {3268, 3268}, {-504, -504}}},
    {"width 200 mono bass excite", 12, {{0, 200}, {1, 300}, {2, 100}, {3, 1500}}, 0x248243970d806b61ull, {{-22035, 11826}, {4224, 2586}, {9926, -807}, {-924, -1553}}},
  };
  return cases;
}

TEST(FxTypesBGolden, RendersAreBitExact) {
  const Stereo in = test_input(kGoldenFrames);
  for (const GoldenCase& c : golden_cases()) {
    const Stereo out = render_type(c.type, c.params, in, {kGoldenBlock}, kGoldenStart);
    if (print_golden()) {
      std::printf("    {\"%s\", %d, {", c.name, c.type);
      for (size_t i = 0; i < c.params.size(); ++i)
        std::printf("%s{%d, %d}", i ? ", " : "", c.params[i].first, c.params[i].second);
      std::printf("}, 0x%016llxull, {", static_cast<unsigned long long>(fnv1a(out)));
      for (int k = 0; k < 4; ++k)
        std::printf("%s{%d, %d}", k ? ", " : "", out.l[kGoldenPicks[k]], out.r[kGoldenPicks[k]]);
      std::printf("}},\n");
      continue;
    }
    SCOPED_TRACE(c.name);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(out.l[kGoldenPicks[k]], c.picks[k][0]) << "left at " << kGoldenPicks[k];
      EXPECT_EQ(out.r[kGoldenPicks[k]], c.picks[k][1]) << "right at " << kGoldenPicks[k];
    }
    EXPECT_EQ(fnv1a(out), c.hash);
  }
}

// Every golden case changes its input (none is a silent pass-through), so the
// table cannot pin a type that does nothing.
TEST(FxTypesBGolden, EveryCaseProcesses) {
  const Stereo in = test_input(kGoldenFrames);
  for (const GoldenCase& c : golden_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(render_type(c.type, c.params, in, {kGoldenBlock}, kGoldenStart) == in);
  }
}

// Neutral settings pass the signal bit for bit: Mix 0 (dry 1.0, wet 0), a
// depth of 0, width 100, and a gate whose threshold the input never falls
// to for longer than its hold.
TEST(FxTypesBNeutral, NeutralSettingsAreTransparent) {
  const Stereo in = test_input(12000);
  const struct {
    int32_t type;
    Params params;
  } cases[] = {
      {kFxFilter, {{10, 0}}},  {kFxChorus, {{5, 0}}},   {kFxPhaser, {{5, 0}}},
      {kFxDrive, {{5, 0}}},    {kFxGate, {{1, -800}}},  {kFxPump, {{1, 0}}},
      {kFxTremolo, {{3, 0}}},  {kFxTremolo, {{0, 1}, {3, 0}}}, {kFxWidth, {{0, 100}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(effect_type_name(c.type));
    EXPECT_TRUE(render_type(c.type, c.params, in, {512}, 1000) == in);
  }
}

// ---- block-size independence ---------------------------------------------------

const std::vector<std::vector<int32_t>>& any_partitions() {
  static const std::vector<std::vector<int32_t>> parts = [] {
    std::vector<std::vector<int32_t>> p = {{1}, {7}, {23}, {24}, {25}, {64}, {4096}};
    std::mt19937 rng(7);
    std::vector<int32_t> random;
    for (int i = 0; i < 64; ++i) random.push_back(1 + static_cast<int32_t>(rng() % 700));
    p.push_back(random);
    return p;
  }();
  return parts;
}

// Partitions whose blocks are whole 16-frame chunks: the chunked types
// recompute their coefficients and targets at chunk starts counted from the
// block start, so only these keep the chunk grid of one big block.
const std::vector<std::vector<int32_t>>& chunk_partitions() {
  static const std::vector<std::vector<int32_t>> parts = [] {
    std::vector<std::vector<int32_t>> p = {{16}, {48}, {64}, {512}, {4096}};
    std::mt19937 rng(11);
    std::vector<int32_t> random;
    for (int i = 0; i < 64; ++i) random.push_back(16 * (1 + static_cast<int32_t>(rng() % 256)));
    p.push_back(random);
    return p;
  }();
  return parts;
}

struct PartitionCase {
  const char* name;
  int32_t type;
  Params params;
  bool any_partition;  // false: exact only on whole chunks
};

// Per-frame types give the same output for any partition. The chunked types
// do too where nothing changes from chunk to chunk (Filter without
// modulation, Phaser at Depth 0), which checks that every per-frame state
// carries over between blocks; with modulation they are exact on whole-chunk
// partitions.
const std::vector<PartitionCase>& partition_cases() {
  static const std::vector<PartitionCase> cases = {
      {"filter lp24 unmodulated", kFxFilter, {}, true},
      {"filter hp24 unmodulated", kFxFilter, {{1, 2}, {3, 90}}, true},
      {"filter lfo", kFxFilter, {{1, 4}, {5, 1}, {6, 6}, {7, 0}, {8, 100}}, false},
      {"filter envelope", kFxFilter, {{1, 1}, {5, 2}, {8, 100}}, false},
      {"chorus", kFxChorus, {}, true},
      {"flanger", kFxChorus, {{0, 1}, {4, 90}, {2, 100}}, true},
      {"phaser depth 0", kFxPhaser, {{2, 0}, {4, 75}}, true},
      {"phaser", kFxPhaser, {{0, 2}, {1, 500}, {2, 100}}, false},
      {"drive crush hold", kFxDrive, {{2, 6}, {3, 7}}, true},
      {"gate level", kFxGate, {{1, -200}, {3, 5}}, false},
      {"gate rhythm", kFxGate, {{0, 4}, {2, 1}, {4, 5}}, false},
      {"pump", kFxPump, {{0, 4}}, false},
      {"tremolo", kFxTremolo, {{1, 7}}, false},
      {"width", kFxWidth, {{1, 200}, {2, 100}}, true},
  };
  return cases;
}

TEST(FxTypesBBlocks, OutputDoesNotDependOnThePartition) {
  const Stereo in = test_input(2 * kEffectMaxFrames);
  for (const PartitionCase& c : partition_cases()) {
    SCOPED_TRACE(c.name);
    const Stereo ref = render_type(c.type, c.params, in, {kEffectMaxFrames}, 777);
    for (const auto& sizes : c.any_partition ? any_partitions() : chunk_partitions()) {
      SCOPED_TRACE(testing::Message() << "first block " << sizes[0] << " of " << sizes.size());
      EXPECT_TRUE(render_type(c.type, c.params, in, sizes, 777) == ref);
    }
  }
}

// On arbitrary partitions the tempo-locked types still follow the timeline:
// each chunk's target comes from the frame it starts at, so splitting only
// moves the moments at which a target is sampled by less than a chunk. For
// a sine LFO the output then differs from one big block by at most the LFO's
// slope over 15 frames plus the smoothing lag: for Tremolo 1/4 at Depth 100,
// pi / 24000 per frame x 15 frames x 20000 (the input peak) is 39; 60 allows
// for the smoother. A wrong chunk offset would move targets by whole blocks.
TEST(FxTypesBBlocks, TempoLockedTypesStayOnTheTimelineForAnyPartition) {
  const Stereo in = dc_input(6 * kEffectMaxFrames, 20000);
  struct Case {
    const char* name;
    int32_t type;
    Params params;
    int64_t tolerance;
  };
  const Case cases[] = {
      {"tremolo sine 1/4", kFxTremolo, {{1, 4}, {2, 0}, {3, 100}}, 60},
      {"autopan sine 1/4", kFxTremolo, {{0, 1}, {1, 4}, {2, 0}, {3, 100}}, 2 * 60},
      {"pump smooth 1 bar, release 100", kFxPump, {{0, 0}, {1, 100}, {2, 100}}, 2 * 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Stereo ref = render_type(c.type, c.params, in, {kEffectMaxFrames}, 3333);
    for (const auto& sizes : any_partitions()) {
      const Stereo out = render_type(c.type, c.params, in, sizes, 3333);
      EXPECT_LE(max_abs_diff(out.l, ref.l), c.tolerance) << sizes[0];
      EXPECT_LE(max_abs_diff(out.r, ref.r), c.tolerance) << sizes[0];
    }
  }
}

// The Phaser's LFO advances by each chunk's length, so its phase after any
// partition is that of one big block.
TEST(FxTypesBBlocks, PhaserLfoPhaseIgnoresThePartition) {
  const Stereo in = test_input(9999);
  Fx ref(kFxPhaser, {{1, 333}});
  render(ref, in, {9999});
  for (const auto& sizes : any_partitions()) {
    Fx fx(kFxPhaser, {{1, 333}});
    render(fx, in, sizes);
    EXPECT_EQ(fx.data<PhaserData>()->phase, ref.data<PhaserData>()->phase) << sizes[0];
  }
}

// ---- parameter clamping ----------------------------------------------------------

// Every parameter word of every type, far outside its range, acts as the
// nearest limit.
TEST(FxTypesBParams, OutOfRangeWordsActAsTheNearestLimit) {
  const Stereo in = test_input(3000);
  for (int32_t type = kFxFilter; type <= kFxWidth; ++type) {
    for (int32_t i = 0; i < effect_param_count(type); ++i) {
      const EffectParamDesc* d = effect_param_desc(type, i);
      SCOPED_TRACE(testing::Message() << effect_type_name(type) << " " << d->name);
      const Stereo at_min = render_type(type, {{i, d->min}}, in, {512}, 100);
      const Stereo at_max = render_type(type, {{i, d->max}}, in, {512}, 100);
      EXPECT_TRUE(render_type(type, {{i, d->min - 1}}, in, {512}, 100) == at_min);
      EXPECT_TRUE(render_type(type, {{i, INT32_MIN}}, in, {512}, 100) == at_min);
      EXPECT_TRUE(render_type(type, {{i, d->max + 1}}, in, {512}, 100) == at_max);
      EXPECT_TRUE(render_type(type, {{i, INT32_MAX}}, in, {512}, 100) == at_max);
    }
  }
}

// A parameter word stored without a version step is picked up at the next
// version step and, by the tempo-locked types, at the next tempo change. A
// twin slot that never sees the new word shows what the old value gives.
TEST(FxTypesBParams, RecomputeOnVersionStepAndOnTempoChange) {
  struct Case {
    int32_t type;
    Params base;
    int32_t index;
    int32_t value;
    bool tempo_locked;
  };
  const Case cases[] = {
      {kFxFilter, {{5, 1}}, 8, 90, true},  {kFxGate, {{0, 4}}, 5, -100, true},
      {kFxPump, {}, 1, 20, true},          {kFxTremolo, {}, 3, 10, true},
      {kFxChorus, {}, 2, 90, false},       {kFxPhaser, {}, 2, 10, false},
      {kFxDrive, {}, 0, 90, false},        {kFxWidth, {}, 0, 50, false},
  };
  constexpr int32_t kBlock = 512;
  for (const Case& c : cases) {
    for (bool by_tempo : {false, true}) {
      if (by_tempo && !c.tempo_locked) continue;
      SCOPED_TRACE(testing::Message() << effect_type_name(c.type) << (by_tempo ? " by tempo" : " by version"));
      const Stereo in = test_input(4 * kBlock);
      Fx fx(c.type, c.base);
      Fx twin(c.type, c.base);
      Stereo a = in;
      Stereo b = in;
      int32_t pos = 0;
      auto next_block_equal = [&](int32_t tempo) {
        mixer_block_start_frame = static_cast<uint32_t>(pos);
        effect_process(&fx.slot, a.l.data() + pos, a.r.data() + pos, kBlock, tempo);
        effect_process(&twin.slot, b.l.data() + pos, b.r.data() + pos, kBlock, tempo);
        pos += kBlock;
        return a == b;
      };
      ASSERT_TRUE(next_block_equal(120));
      fx.slot.params[c.index] = c.value;  // stored without a version step
      EXPECT_TRUE(next_block_equal(120));
      if (by_tempo) {
        EXPECT_FALSE(next_block_equal(121));
      } else {
        if (!c.tempo_locked) EXPECT_TRUE(next_block_equal(120 + 1));  // the tempo means nothing here
        ++fx.slot.version;
        EXPECT_FALSE(next_block_equal(c.tempo_locked ? 120 : 120 + 1));
      }
    }
  }
}

// ---- Filter ----------------------------------------------------------------------

// Floating-point reference: the bilinear transform (prewarped at the corner)
// of the analog prototypes 1 / (s^2 + k s + 1) (low-pass), s^2 / (..)
// (high-pass), k s / (..) (band-pass) and (s^2 + 1) / (..) (notch), run as
// biquads; the 24 dB types are two in series, the first with k = sqrt(2).
struct Biquad {
  double b0, b1, b2, a1, a2;  // divided by a0
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double step(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

Biquad blt_section(int kind, double hz, double k) {  // kind: 0 LP, 1 HP, 2 BP, 3 notch
  const double c = 1.0 / std::tan(M_PI * hz / 48000.0);
  const double a0 = c * c + k * c + 1;
  double b[3];
  switch (kind) {
    case 0: b[0] = 1, b[1] = 2, b[2] = 1; break;
    case 1: b[0] = c * c, b[1] = -2 * c * c, b[2] = c * c; break;
    case 2: b[0] = k * c, b[1] = 0, b[2] = -k * c; break;
    default: b[0] = c * c + 1, b[1] = 2 * (1 - c * c), b[2] = c * c + 1; break;
  }
  return {b[0] / a0, b[1] / a0, b[2] / a0, 2 * (1 - c * c) / a0, (c * c - k * c + 1) / a0};
}

// The state-variable stages match the bilinear transform of their analog
// prototypes on noise kept at +-6000, so that nothing clamps. The fixed-point
// path carries 4 bits below the sample LSB; its error is the floored output
// shift (under 1 LSB) plus rounding noise that the filter's gain lifts,
// within 3 LSB from 200 Hz up (2.3 measured). Lower down the Q28 a3 = g^2 a1
// holds few steps (about 7000 at 50 Hz, 1100 at 20 Hz) and its rounding moves
// the poles: 5 LSB at 50 Hz (4.7 measured); 20 Hz is left to the coefficient
// test below.
TEST(FxTypesBFilter, MatchesTheBilinearTransformOfItsPrototype) {
  constexpr size_t kN = 6000;
  Stereo in(kN);
  uint32_t x = 99;
  for (size_t i = 0; i < kN; ++i) {
    x = x * 1664525u + 1013904223u;
    in.l[i] = static_cast<int32_t>((x >> 16) % 12001) - 6000;
    in.r[i] = in.l[i];
  }
  const double k1 = 379625062.0 / (1 << 28);
  for (int32_t type = 0; type <= 5; ++type) {
    for (int32_t hz : {50, 200, 1000, 5000, 15000}) {
      for (int32_t res : {0, 55}) {
        SCOPED_TRACE(testing::Message() << "type " << type << " at " << hz << " Hz, resonance " << res);
        const Stereo out = render_type(kFxFilter, {{1, type}, {2, hz}, {3, res}, {4, 0}, {10, 100}}, in, {512});
        const double k2 = (379625062.0 - res * 366203289.0 / 100) / (1 << 28);
        static constexpr int kKind[6] = {0, 0, 1, 1, 2, 3};
        Biquad second = blt_section(kKind[type], hz, k2);
        Biquad first = blt_section(kKind[type], hz, k1);
        const bool two = type == 0 || type == 2;
        double worst = 0;
        for (size_t i = 0; i < kN; ++i) {
          double v = in.l[i];
          if (two) v = first.step(v);
          v = second.step(v);
          worst = std::max(worst, std::fabs(out.l[i] - v));
        }
        EXPECT_LE(worst, hz < 200 ? 5.0 : 3.0);
      }
    }
  }
}

// effect_filter_coeffs against a1 = 1 / (1 + g (g + k)), a2 = g a1,
// a3 = g a2 with g = tan(pi f / 48000) in floating point, for the frequency
// f that effect_exp2 gives for the cutoff: within 2 Q28 steps plus 2e-6 of
// each value (the Q30 angle, sine, cosine and tangent roundings) over the
// whole range, and the frequency clamps at 16 and 21000 Hz.
TEST(FxTypesBFilter, CoefficientsMatchTheTangentDesign) {
  auto ideal = [](double hz, double k) {
    const double g = std::tan(M_PI * hz / 48000);
    const double a1 = 1 / (1 + g * (g + k));
    return std::tuple{a1 * (1 << 28), g * a1 * (1 << 28), g * g * a1 * (1 << 28)};
  };
  for (int32_t k : {13421773, 189812531, 379625062}) {
    for (int32_t lg = effect_log2(16); lg <= effect_log2(21000); lg += 6007) {
      const FilterCoeffs c = effect_filter_coeffs(lg, k);
      const double hz = effect_exp2(lg) / 65536.0;
      auto [a1, a2, a3] = ideal(hz, k / double(1 << 28));
      SCOPED_TRACE(testing::Message() << hz << " Hz, k " << k);
      EXPECT_NEAR(c.a1, a1, 2 + a1 * 2e-6);
      EXPECT_NEAR(c.a2, a2, 2 + a2 * 2e-6);
      EXPECT_NEAR(c.a3, a3, 2 + a3 * 2e-6);
    }
    // 1 Hz, 2 Hz and 2^-20 Hz act as 16 Hz; 32768 Hz acts as 21000 Hz.
    const FilterCoeffs lo = effect_filter_coeffs(4 << 16, k);
    for (int32_t below : {0, 1 << 16, -20 << 16}) {
      const FilterCoeffs c = effect_filter_coeffs(below, k);
      EXPECT_TRUE(c.a1 == lo.a1 && c.a2 == lo.a2 && c.a3 == lo.a3);
    }
    const FilterCoeffs top = effect_filter_coeffs(15 << 16, k);
    auto [t1, t2, t3] = ideal(21000, k / double(1 << 28));
    EXPECT_NEAR(top.a1, t1, 2 + t1 * 2e-6);
    EXPECT_NEAR(top.a2, t2, 2 + t2 * 2e-6);
    EXPECT_NEAR(top.a3, t3, 2 + t3 * 2e-6);
  }
}

// The drive's division by one multiply equals (y << 16) / G truncated, for
// every gain the Drive parameter gives, for every input at the extreme gains
// and every seventh input (and the ends) at the others.
TEST(FxTypesBFilter, DriveDivisionIsExact) {
  for (int32_t drive = 1; drive <= 100; ++drive) {
    const int32_t g = 65536 + drive * 196608 / 100;
    const uint64_t recip = fx_b_drive_recip(g);
    const int32_t step = drive == 1 || drive == 100 ? 1 : 7;
    for (int32_t y = -32768; y <= 32768; y = y + step > 32768 && y < 32768 ? 32768 : y + step) {
      ASSERT_EQ(fx_b_div_by_drive(y, recip), (int64_t{y} << 16) / g) << y << " / " << g;
    }
  }
}

// Per-chunk smoothed cutoff of a filter, processed 16 frames at a time from
// timeline frame `start`.
std::vector<int32_t> cutoff_track(Fx& fx, const Stereo& in, uint32_t start) {
  std::vector<int32_t> track;
  Stereo buf = in;
  for (size_t pos = 0; pos + kEffectChunk <= in.size(); pos += kEffectChunk) {
    mixer_block_start_frame = start + static_cast<uint32_t>(pos);
    effect_process(&fx.slot, buf.l.data() + pos, buf.r.data() + pos, kEffectChunk, kTempo);
    track.push_back(fx.data<FilterData>()->smoothed);
  }
  return track;
}

// "Pump 1/4" at 120 BPM: a saw-down LFO of 4 sixteenths, so the cutoff jumps
// up at every beat of the timeline (every 24000 frames from frame 0) and
// falls in between, whatever frame playback starts from.
TEST(FxTypesBFilter, PumpPresetCyclesOnTheBeats) {
  Fx fx(kFxFilter);
  insert_slot_set_param(&fx.slot, 0, 5);
  constexpr uint32_t kStart = 5008;  // off the beat, on the 16-frame grid
  const std::vector<int32_t> track = cutoff_track(fx, test_input(3 * kFramesPerQuarter + 8000), kStart);
  std::vector<uint32_t> rises;
  for (size_t k = 1; k < track.size(); ++k) {
    const uint32_t frame = kStart + static_cast<uint32_t>(k * kEffectChunk);
    if (frame < kStart + 1000) continue;  // the smoother settling from the Cutoff
    if (track[k] > track[k - 1]) {
      // The smoother closes a third of the gap per chunk: a jump of three
      // octaves (Depth 50) takes about 30 chunks.
      EXPECT_LT(frame % kFramesPerQuarter, 40u * kEffectChunk) << frame;
      if (rises.empty() || frame - rises.back() > 1000) rises.push_back(frame);
    }
  }
  EXPECT_EQ(rises, (std::vector<uint32_t>{24000, 48000, 72000}));

  // The lock is to the timeline: two beats later the render is the same.
  const Stereo in = test_input(30000);
  EXPECT_TRUE(render_type(kFxFilter, {{1, 0}, {2, 600}, {5, 1}, {6, 4}, {7, 3}}, in, {512}, 0) ==
              render_type(kFxFilter, {{1, 0}, {2, 600}, {5, 1}, {6, 4}, {7, 3}}, in, {512}, 2 * kFramesPerQuarter));
  EXPECT_FALSE(render_type(kFxFilter, {{1, 0}, {2, 600}, {5, 1}, {6, 4}, {7, 3}}, in, {512}, 0) ==
               render_type(kFxFilter, {{1, 0}, {2, 600}, {5, 1}, {6, 4}, {7, 3}}, in, {512}, 12000));
}

// The Sine LFO is (1 - cos) / 2 over the whole cycle: a quarter of the way
// it is half up, in the middle fully up, three quarters of the way half up
// again (the angle is folded into 0..pi, where the cosine is defined).
TEST(FxTypesBFilter, SineLfoIsSymmetric) {
  constexpr int32_t kCycle = kFramesPerQuarter;  // "1/4"
  Fx fx(kFxFilter, {{2, 100}, {5, 1}, {6, 4}, {7, 0}, {8, 100}});
  const std::vector<int32_t> track = cutoff_track(fx, test_input(2 * kCycle), 0);
  const int32_t base = effect_log2(100);
  auto octaves_at = [&](int32_t frame) { return double(track[frame / kEffectChunk - 1] - base) / 65536; };
  // The smoother lags by about 2.5 chunks, 0.03 octave at the steepest point.
  EXPECT_NEAR(octaves_at(kCycle + kCycle / 4), 3.0, 0.1);
  EXPECT_NEAR(octaves_at(kCycle + kCycle / 2), 6.0, 0.1);
  EXPECT_NEAR(octaves_at(kCycle + 3 * kCycle / 4), 3.0, 0.1);
  EXPECT_NEAR(octaves_at(2 * kCycle), 0.0, 0.1);
}

// Depth 0 holds the cutoff at the Cutoff parameter in every modulation mode.
TEST(FxTypesBFilter, DepthZeroKeepsTheCutoff) {
  const Stereo in = test_input(9000);
  const Stereo unmodulated = render_type(kFxFilter, {{2, 1234}, {8, 0}}, in, {512});
  for (int32_t mode : {1, 2}) {
    SCOPED_TRACE(mode);
    Fx fx(kFxFilter, {{2, 1234}, {5, mode}, {8, 0}, {7, 4}});
    for (int32_t c : cutoff_track(fx, in, 0)) ASSERT_EQ(c, effect_log2(1234));
    EXPECT_TRUE(render_type(kFxFilter, {{2, 1234}, {5, mode}, {8, 0}}, in, {512}) == unmodulated);
  }
}

// A small signal through a fully open low-pass keeps its level without
// drive, and Drive 100 (gain 4 into the clipper, divided out again) keeps
// unity gain: the clipper's cubic term is below an LSB at this level.
TEST(FxTypesBFilter, DriveKeepsSmallSignalsAtUnityGain) {
  const Stereo in = sine_input(9600, 1000, 200);
  for (int32_t type : {0, 1}) {
    SCOPED_TRACE(type);
    const Stereo clean = render_type(kFxFilter, {{1, type}, {2, 20000}, {3, 0}, {4, 0}}, in, {512});
    const Stereo driven = render_type(kFxFilter, {{1, type}, {2, 20000}, {3, 0}, {4, 100}}, in, {512});
    EXPECT_NEAR(20 * std::log10(rms(clean.l, 480, 9600) / rms(in.l, 480, 9600)), 0.0, 0.05);
    EXPECT_LE(max_abs_diff(clean.l, driven.l), 1);
  }
  // A loud signal is clipped: Drive 100 lowers the peaks of a full-scale sine.
  const Stereo loud = sine_input(4800, 1000, 30000);
  const Stereo driven = render_type(kFxFilter, {{1, 1}, {2, 20000}, {3, 0}, {4, 100}}, loud, {512});
  EXPECT_LT(*std::max_element(driven.l.begin(), driven.l.end()), 12000);
}

// ---- Chorus/Flanger ----------------------------------------------------------------

// With Depth 0 the delay is the Delay parameter exactly (5.0 ms = 240
// frames): an impulse comes back after 240 frames and its recirculation
// after 480, positive for the chorus and inverted for the flanger. Switching
// the mode keeps the line: an impulse written as chorus is heard after the
// switch, and recirculates with the flanger's sign.
TEST(FxTypesBChorus, FlangerInvertsTheFeedbackOnTheSharedLine) {
  const Params p = {{1, 5}, {2, 0}, {3, 50}, {4, 50}, {5, 100}};
  for (int32_t mode : {0, 1}) {
    Params pm = p;
    pm.push_back({0, mode});
    Stereo in(1000);
    in.l[0] = 10000;
    const Stereo out = render_type(kFxChorus, pm, in, {1000});
    EXPECT_EQ(out.l[240], 10000);
    EXPECT_EQ(out.l[480], mode == 0 ? 5000 : -5000);
    EXPECT_EQ(out.l[720], 2500);
    EXPECT_EQ(out.r[240], 0);
  }
  Fx fx(kFxChorus, p);
  Stereo buf(1000);
  buf.l[0] = 10000;
  effect_process(&fx.slot, buf.l.data(), buf.r.data(), 100, kTempo);
  insert_slot_set_param(&fx.slot, 0, 1);  // to Flanger: its preset row
  fx.set_raw(p);                          // back to the test's delay and feedback
  effect_process(&fx.slot, buf.l.data() + 100, buf.r.data() + 100, 900, kTempo);
  EXPECT_EQ(buf.l[240], 10000);
  EXPECT_EQ(buf.l[480], -5000);
}

// ---- Phaser ------------------------------------------------------------------------

// Mix 0 is the input exactly; Mix 100 is the all-pass chain alone, flat in
// level; Mix 50 adds the two and cuts a notch where the four stages turn the
// phase by 180 degrees: each stage by 45, where tan(w / 2) = tan(22.5) x
// tan(pi F / 48000) for the corner F = Centre.
TEST(FxTypesBPhaser, MixZeroPassesAndTheChainIsAnAllPass) {
  const Stereo noise = test_input(4096);
  EXPECT_TRUE(render_type(kFxPhaser, {{5, 0}}, noise, {512}) == noise);

  const Params flat = {{0, 0}, {2, 0}, {3, 700}, {4, 0}};
  for (double hz : {100.0, 290.0, 700.0, 3000.0, 12000.0}) {
    SCOPED_TRACE(hz);
    const Stereo in = sine_input(9600, hz, 10000);
    Params p = flat;
    p.push_back({5, 100});
    const Stereo out = render_type(kFxPhaser, p, in, {512});
    EXPECT_NEAR(20 * std::log10(rms(out.l, 4800, 9600) / rms(in.l, 4800, 9600)), 0.0, 0.05);
  }
  const double notch = 48000 / M_PI * std::atan(std::tan(M_PI / 8) * std::tan(M_PI * 700 / 48000));
  const Stereo in = sine_input(9600, notch, 10000);
  Params p = flat;
  p.push_back({5, 50});
  const Stereo out = render_type(kFxPhaser, p, in, {512});
  EXPECT_LT(20 * std::log10(rms(out.l, 4800, 9600) / rms(in.l, 4800, 9600)), -30.0);
}

// ---- Drive/Crush ---------------------------------------------------------------------

// Downsample 4 holds each pair for four frames; Bits 4 leaves multiples of
// 2^12 (Output 0 dB and Mix 100 show the crushed value itself).
TEST(FxTypesBDrive, DownsampleHoldsAndBitsQuantise) {
  const Stereo in = test_input(4000);
  const Stereo held = render_type(kFxDrive, {{3, 4}, {4, 0}, {5, 100}}, in, {7});
  size_t new_pairs = 0;
  for (size_t i = 1; i < in.size(); ++i) {
    if (i % 4 == 0) {
      new_pairs += held.l[i] != held.l[i - 1];
      continue;
    }
    ASSERT_EQ(held.l[i], held.l[i - 1]) << i;
    ASSERT_EQ(held.r[i], held.r[i - 1]) << i;
  }
  EXPECT_GT(new_pairs, in.size() / 4 * 3 / 4);  // the held value does move on
  const Stereo crushed = render_type(kFxDrive, {{2, 4}, {4, 0}, {5, 100}}, in, {512});
  size_t nonzero = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    ASSERT_EQ(crushed.l[i] % 4096, 0) << i;
    ASSERT_EQ(crushed.r[i] % 4096, 0) << i;
    nonzero += crushed.l[i] != 0;
  }
  EXPECT_GT(nonzero, in.size() / 2);
  // Bits 16 and Downsample 1 only drive and filter: no value is held or
  // quantised, so odd values survive.
  const Stereo plain = render_type(kFxDrive, {{4, 0}, {5, 100}}, in, {512});
  EXPECT_TRUE(std::any_of(plain.l.begin(), plain.l.end(), [](int32_t v) { return v % 2 != 0; }));
}

// ---- Gate ---------------------------------------------------------------------------

// Gain of the gate over a constant input, frame by frame.
std::vector<double> gate_gain(const Params& params, const Stereo& in, uint32_t start = 0) {
  const Stereo out = render_type(kFxGate, params, in, {512}, start);
  std::vector<double> g(in.size());
  for (size_t i = 0; i < in.size(); ++i) g[i] = in.l[i] == 0 ? 0 : double(out.l[i]) / in.l[i];
  return g;
}

// Level mode with Hold 0 closes in the first chunk whose level is at or below
// the threshold: with Threshold 0 dB, a peak of 32768 is exactly at it and
// 40000 is above it. With Hold 1 ms (48 frames) it closes three chunks later.
TEST(FxTypesBGate, LevelModeClosesAtTheThreshold) {
  Stereo in = dc_input(256, 40000);
  for (size_t i = 64; i < 256; ++i) in.l[i] = in.r[i] = 32768;
  const std::vector<double> g0 = gate_gain({{1, 0}, {3, 0}, {4, 5}}, in);
  EXPECT_EQ(g0[63], 1.0);
  EXPECT_LT(g0[64], 1.0);
  const std::vector<double> g1 = gate_gain({{1, 0}, {3, 1}, {4, 5}}, in);
  EXPECT_EQ(g1[64 + 47], 1.0);
  EXPECT_LT(g1[64 + 48], 1.0);
  // Above the threshold the gate stays open at exactly 1.0.
  const std::vector<double> open = gate_gain({{1, 0}, {3, 0}}, dc_input(256, 40000));
  EXPECT_TRUE(std::all_of(open.begin(), open.end(), [](double v) { return v == 1.0; }));
}

// "Rhythm 1/8" with Duty 50 at 120 BPM: open for 6000 frames, closed for
// 6000, from every beat of the timeline.
TEST(FxTypesBGate, RhythmEighthsOpenHalfOfEachEighth) {
  const Stereo in = dc_input(36000, 20000);
  const std::vector<double> g = gate_gain({{0, 2}, {2, 1}, {4, 5}, {6, 50}}, in, 0);
  for (size_t cycle = 0; cycle + 12000 <= in.size(); cycle += 12000) {
    SCOPED_TRACE(cycle);
    EXPECT_GT(g[cycle + 5999], 0.999);
    EXPECT_LT(g[cycle + 6000], g[cycle + 5999]);
    EXPECT_LT(g[cycle + 11999], 0.001);
    for (size_t i = cycle + 6001; i < cycle + 12000; ++i) ASSERT_LE(g[i], g[i - 1]) << i;
    if (cycle + 12000 < in.size()) {
      EXPECT_GT(g[cycle + 12000], g[cycle + 11999]);
    }
  }
}

// A Release of 2000 ms still closes the gate (its 16.16 coefficient rounds
// to 0; the slowest step, 1, is used), and a 50 ms attack opens it back to
// exactly 1.0 (rising steps round up).
// The flooring step settles an opening gain below 1.0, less than 65536 / c
// under it: 3.6 % (0.3 dB) at the slowest attack, never above.
TEST(FxTypesBGate, SlowestTimesStillMoveAndOpenToJustBelowUnity) {
  Stereo in = dc_input(120000, 40000);
  for (size_t i = 16; i < 80000; ++i) in.l[i] = in.r[i] = 100;
  const std::vector<double> g = gate_gain({{1, 0}, {2, 500}, {3, 0}, {4, 2000}, {5, -800}}, in);
  EXPECT_LT(g[79999], 0.01);
  EXPECT_GT(g[119999], 0.96);
  EXPECT_LT(g[119999], 1.0);
}

// ---- Pump -----------------------------------------------------------------------------

// "1/4" with Shape "Hard" and Depth 100 ducks for Release percent of every
// quarter note (24000 frames at 120 BPM, 48000 at 60) and lets go after it.
TEST(FxTypesBPump, HardDucksForTheReleasePartOfEachQuarter) {
  for (int32_t tempo : {120, 60}) {
    SCOPED_TRACE(tempo);
    const size_t quarter = 24000 * 120 / static_cast<size_t>(tempo);
    const Stereo in = dc_input(3 * quarter, 30000);
    const Stereo out = render_type(kFxPump, {{0, 2}, {1, 100}, {2, 25}, {3, 2}}, in, {512}, 0, tempo);
    for (size_t q = 0; q < in.size(); q += quarter) {
      EXPECT_LE(out.l[q + 200], 30000 * 36 / 65536 + 1);  // 65536 - 100 x 655 = 36 left of the gain
      EXPECT_LE(out.l[q + quarter / 4 - 1], 30000 * 36 / 65536 + 1);
      EXPECT_GE(out.l[q + quarter / 4 + 300], 29900);
      EXPECT_GE(out.l[q + quarter - 1], 29900);
    }
  }
  // A tempo below 20 counts as 120.
  const Stereo in = dc_input(30000, 30000);
  EXPECT_TRUE(render_type(kFxPump, {}, in, {512}, 0, 0) == render_type(kFxPump, {}, in, {512}, 0, 120));
}

// ---- Tremolo/Pan -------------------------------------------------------------------------

// Auto-pan at Depth 100 where the LFO is at 1 (the first half of a Square
// cycle) silences the left side to 36 / 65536 (-65 dB) and leaves the right.
TEST(FxTypesBTremolo, AutoPanAtFullDepthSilencesOneSide) {
  const Stereo in = dc_input(24000, 30000);
  const Stereo out = render_type(kFxTremolo, {{0, 1}, {1, 4}, {2, 2}, {3, 100}}, in, {512});
  EXPECT_LE(out.l[11999], 30000 * 36 / 65536);
  EXPECT_EQ(out.r[11999], 30000);
  // Smoothed back: y += (x - y) 1352 >> 16 stops short of 1.0 by less than
  // 65536 / 1352 = 49 steps (0.006 dB).
  EXPECT_GE(out.l[23999], 30000 * (65536 - 49) / 65536);
  EXPECT_LE(out.r[23999], 30000 * 36 / 65536 + 1);
}

// ---- Width/Exciter -------------------------------------------------------------------------

// Width 0 is mono (both sides the mid); Width 100 without mono bass and
// exciter leaves the signal exactly as it is, odd L + R included; the
// exciter still runs at Width 100.
TEST(FxTypesBWidth, ZeroIsMonoAndHundredIsUnchanged) {
  const Stereo in = test_input(4096);
  const Stereo mono = render_type(kFxWidth, {{0, 0}}, in, {512});
  for (size_t i = 0; i < in.size(); ++i) {
    ASSERT_EQ(mono.l[i], (in.l[i] + in.r[i]) >> 1) << i;
    ASSERT_EQ(mono.r[i], mono.l[i]) << i;
  }
  EXPECT_TRUE(render_type(kFxWidth, {{0, 100}}, in, {512}) == in);
  EXPECT_FALSE(render_type(kFxWidth, {{0, 100}, {2, 50}}, in, {512}) == in);
  // Mono bass keeps the low end mono: a 50 Hz side signal is cut, a 5 kHz
  // one kept.
  for (auto [hz, lo, hi] : {std::tuple{50.0, 0.0, 0.2}, std::tuple{5000.0, 0.95, 1.05}}) {
    Stereo side = sine_input(9600, hz, 10000);
    for (int32_t& v : side.r) v = -v;
    const Stereo out = render_type(kFxWidth, {{0, 100}, {1, 400}}, side, {512});
    const double ratio = rms(out.l, 4800, 9600) / rms(side.l, 4800, 9600);
    EXPECT_GE(ratio, lo) << hz;
    EXPECT_LE(ratio, hi) << hz;
  }
}

}  // namespace
