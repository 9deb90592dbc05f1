// Shape oscillator: controls, tuning, block-size independence, the sub and
// sync constructions, band-limiting, and golden renders of every shape.
#include "instruments/shape/shape_osc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "instruments/shape/shape_test_helpers.h"
#include "tests/support/fft.h"

namespace {

constexpr int kAnalogShapes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15};
using namespace shape_test;
using namespace test_support;

// Fundamental from upward zero crossings, linearly interpolated, after skip.
double zero_crossing_hz(const std::vector<int16_t>& x, size_t skip) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = skip + 1; i < x.size(); ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      const double t = (i - 1) + static_cast<double>(-x[i - 1]) / (x[i] - x[i - 1]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  return crossings < 2 ? 0.0 : (crossings - 1) / (last - first) * kRate;
}

// Power at frequency f of a Hann-windowed stretch (Goertzel-style DFT).
double power_at(const std::vector<int16_t>& x, size_t from, size_t n, double f) {
  std::complex<double> s = 0;
  for (size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / n);
    s += w * x[from + i] * std::polar(1.0, -2 * M_PI * f * i / kRate);
  }
  return std::norm(s);
}

// Power outside the harmonics of f0 relative to the power on them, in dB,
// over the last n samples (n a power of two; 3 bins either side of a
// harmonic belong to it, which covers the Hann window's main lobe).
double alias_db(const std::vector<int16_t>& x, double f0, size_t n) {
  const size_t from = x.size() - n;
  double mean = 0;
  for (size_t i = 0; i < n; ++i) mean += x[from + i];
  mean /= n;
  std::vector<std::complex<double>> a(n);
  for (size_t i = 0; i < n; ++i) a[i] = (0.5 - 0.5 * std::cos(2 * M_PI * i / n)) * (x[from + i] - mean);
  fft(a);
  double harmonic = 0, other = 0;
  const double bin = kRate / n;
  for (size_t k = 1; k < n / 2; ++k) {
    const double h = k * bin / f0;
    const bool on = std::round(h) >= 1 && std::fabs(h - std::round(h)) * f0 / bin < 3;
    (on ? harmonic : other) += std::norm(a[k]);
  }
  return 10 * std::log10(other / harmonic);
}

TEST(ShapeOsc, ControlsAreClampedAndOffset) {
  auto o = make_osc(0, 60, 0, 0);
  EXPECT_EQ(o->pitch, 60 * kNotePitch + kShapePitchOffset);
  shape_osc_set_pitch(o.get(), 40000);
  EXPECT_EQ(o->pitch, 32767);
  shape_osc_set_pitch(o.get(), -5000);
  EXPECT_EQ(o->pitch, 0);
  shape_osc_set_parameters(o.get(), -5, 99999);
  EXPECT_EQ(o->timbre, 0);
  EXPECT_EQ(o->color, 32767);
  shape_osc_set_shape(o.get(), 99);
  EXPECT_EQ(o->shape, 47);
  shape_osc_set_shape(o.get(), -3);
  EXPECT_EQ(o->shape, 0);
  shape_osc_strike(o.get());
  EXPECT_EQ(o->strike, 1);
}

TEST(ShapeOsc, RenderOfNothingDoesNothing) {
  auto o = make_osc(8, 60, 0, 0);
  const ShapeOscillator before = *o;
  int16_t out[2] = {123, 456};
  shape_osc_render(o.get(), out, 0);
  shape_osc_render(o.get(), out, -4);
  EXPECT_EQ(out[0], 123);
  EXPECT_EQ(0, std::memcmp(&before, o.get(), sizeof before));
}

// Equal temperament from A4 = 440 Hz within 1 cent, for every note the
// oscillator plays; above note 116 the pitch holds. A pure sine (triple sine
// at unison) and a band-limited saw, each from its zero crossings.
TEST(ShapeOsc, TunedToEqualTemperamentUpToNote116) {
  struct Case {
    int shape;
    int first_note;
  };
  for (const Case c : {Case{12, 0}, Case{8, 24}}) {
    double top = 0;
    for (int note = c.first_note; note <= 127; ++note) {
      const double ref = note_hz(std::min(note, 116));
      // At least 20 cycles and half a second, after a 10 ms warm-up.
      const int n = std::max(24000, static_cast<int>(20 * kRate / ref) + 480);
      auto o = make_osc(c.shape, note, 0, 0);
      const double f = zero_crossing_hz(render_blocks(o.get(), n), 480);
      const double cents = 1200 * std::log2(f / ref);
      EXPECT_LT(std::fabs(cents), 1.0) << "shape " << c.shape << " note " << note << ": " << f << " Hz";
      if (note == 116) top = f;
      if (note > 116) {
        EXPECT_DOUBLE_EQ(f, top) << "pitch still rising at note " << note;
      }
    }
  }
}

// After a warm-up at steady controls, any partition of the calls gives the
// same samples as 24-sample blocks (odd counts carry their extra sample).
TEST(ShapeOsc, AnyCallPartitionRendersTheSameSamples) {
  constexpr int kWarmUp = 48;    // two blocks: the first block's increment ramp from rest is done
  constexpr int kLength = 2400;  // 50 ms, a hundred blocks
  std::mt19937 rng(7);
  for (int shape : kAnalogShapes) {
    auto ref = make_osc(shape, 57, 9000, 21000);
    render_blocks(ref.get(), kWarmUp);
    const auto start = std::make_unique<ShapeOscillator>(*ref);
    const std::vector<int16_t> want = render_blocks(ref.get(), kLength);
    for (int part : {1, 2, 5, 7, 23, 25, 4096, 0}) {
      auto o = std::make_unique<ShapeOscillator>(*start);
      std::vector<int16_t> got(kLength);
      for (int i = 0; i < kLength;) {
        int n = part ? part : static_cast<int>(rng() % 61);
        // The edge case of 5 then 3: alternate them for partition 5.
        if (part == 5 && (i / 8) * 8 != i) n = 3;
        n = std::min(n, kLength - i);
        shape_osc_render(o.get(), got.data() + i, n);
        i += n;
      }
      EXPECT_EQ(want, got) << "shape " << shape << " partition " << part;
    }
  }
}

TEST(ShapeOsc, SelectingTheSameShapeKeepsItsState) {
  for (int shape : {1, 8, 15}) {
    auto a = make_osc(shape, 48, 12000, 30000);
    auto b = make_osc(shape, 48, 12000, 30000);
    render_blocks(a.get(), 240);
    render_blocks(b.get(), 240);
    shape_osc_set_shape(b.get(), shape);
    EXPECT_EQ(render_blocks(a.get(), 480), render_blocks(b.get(), 480)) << "shape " << shape;
  }
}

// Shapes 5 and 6: no sub at the middle of color, the full sub level at either
// end, two octaves down below the middle and one octave down above it.
TEST(ShapeOsc, SquarePlusSubLevelAndOctave) {
  constexpr int kNote = 60;
  constexpr int kTimbre = 8000;
  struct Case {
    int color;
    int level;
    int octave_down;
  };
  for (int shape : {5, 6}) {
    const int main_wave = shape == 5 ? kWaveSquare : kWaveVariableSaw;
    for (const Case c : {Case{16383, 0, 2}, Case{16384, 0, 1}, Case{0, 32766, 2}, Case{32767, 32766, 1}}) {
      auto o = make_osc(shape, kNote, kTimbre, c.color);
      o->previous_color = c.color;  // steady color from the first block
      const std::vector<int16_t> got = render_blocks(o.get(), 480);
      WaveformOscillator a{}, b{};
      a.last_waveform = b.last_waveform = -1;
      a.waveform = main_wave;
      a.parameter = kTimbre;
      a.pitch = b.pitch = kNote * kNotePitch + kShapePitchOffset;
      b.waveform = kWaveSquare;
      b.pitch -= 1536 * c.octave_down;
      for (int i = 0; i < 480; i += kShapeBlock) {
        int16_t ya[kShapeBlock], yb[kShapeBlock];
        waveform_osc_render(&a, nullptr, ya, nullptr, kShapeBlock);
        waveform_osc_render(&b, nullptr, yb, nullptr, kShapeBlock);
        for (int k = 0; k < kShapeBlock; ++k) {
          const int want = static_cast<int>((int64_t{65535 - c.level} * ya[k] + int64_t{c.level} * yb[k]) >> 16);
          ASSERT_EQ(want, got[i + k]) << "shape " << shape << " color " << c.color << " sample " << i + k;
        }
      }
    }
  }
}

// Hard sync: the slave restarts at every wrap of the master, so the output's
// spectrum lies on the master's harmonics, not on the slave's own pitch.
TEST(ShapeOsc, SyncShapesFollowTheMaster) {
  constexpr int kNote = 45;
  constexpr int kInterval = 18;  // semitones: the slave's pitch falls between master harmonics 2 and 3
  for (int shape : {7, 8}) {
    auto o = make_osc(shape, kNote, 4 * kInterval * kNotePitch, 32767);  // color max: the slave alone
    const std::vector<int16_t> x = render_blocks(o.get(), 24000);
    const double slave = power_at(x, 4000, 16384, note_hz(kNote + kInterval));
    const double h2 = power_at(x, 4000, 16384, 2 * note_hz(kNote));
    const double h3 = power_at(x, 4000, 16384, 3 * note_hz(kNote));
    EXPECT_LT(slave * 100, std::max(h2, h3)) << "shape " << shape;
  }
}

// The stepped waveforms carry the quadratic residual: aliasing stays well
// below a naive waveform's (a naive saw measures -9 to -15 dB here).
TEST(ShapeOsc, SteppedWaveformsAreBandLimited) {
  constexpr int kLength = 12000;
  constexpr size_t kWindow = 8192;
  for (int note : {88, 100, 110}) {
    for (int wave : {kWaveSaw, kWaveVariableSaw, kWaveCurvedSaw, kWaveSquare}) {
      WaveformOscillator w{};
      w.last_waveform = -1;
      w.waveform = wave;
      w.parameter = wave == kWaveSquare ? 9000 : 16000;
      w.parameter2 = 6000;
      w.pitch = note * kNotePitch + kShapePitchOffset;
      std::vector<int16_t> x(kLength);
      for (int i = 0; i < kLength; i += kShapeBlock) waveform_osc_render(&w, nullptr, x.data() + i, nullptr, kShapeBlock);
      EXPECT_LT(alias_db(x, note_hz(note), kWindow), -24.0) << "waveform " << wave << " note " << note;
    }
  }
}

// A master's sync output marks each of its wraps once, with a position.
TEST(ShapeOsc, SyncOutputMarksEachWrap) {
  WaveformOscillator w{};
  w.last_waveform = -1;
  w.waveform = kWaveSaw;
  w.pitch = 69 * kNotePitch + kShapePitchOffset;
  int marks = 0;
  constexpr int kBlocks = 2000;  // one second
  for (int b = 0; b < kBlocks; ++b) {
    int16_t y[kShapeBlock];
    uint8_t s[kShapeBlock];
    std::memset(s, 0xEE, sizeof s);
    waveform_osc_render(&w, nullptr, y, s, kShapeBlock);
    for (uint8_t v : s) {
      ASSERT_NE(v, 0xEE);
      marks += v != 0;
    }
  }
  EXPECT_NEAR(marks, 440, 1);
}

// Moving through another digital shape and back starts the comb afresh.
TEST(ShapeOsc, DigitalAlgorithmChangeClearsTheComb) {
  auto o = make_osc(15, 40, 16384, 30000);
  render_blocks(o.get(), 480);
  bool any = false;
  for (int16_t v : o->digital.u.comb.line) any |= v != 0;
  ASSERT_TRUE(any);
  shape_osc_set_shape(o.get(), 14);
  render_blocks(o.get(), 24);
  for (size_t i = sizeof(SwarmState) / 2 + 1; i < kCombLength; ++i) ASSERT_EQ(o->digital.u.comb.line[i], 0) << i;
  shape_osc_set_shape(o.get(), 15);
  render_blocks(o.get(), 24);
  EXPECT_EQ(o->digital.last_algorithm, kCombAlgorithm);
  EXPECT_EQ(o->digital.u.comb.write, 24u);
}

// Golden renders. Each shape plays 9600 samples (200 ms) in 24-sample blocks
// while pitch, timbre and color step every 960 samples (20 ms), so the
// smoothing, the increment ramps and the crossfade ranges are all in the
// hash. Set QV_PRINT_GOLDEN=1 to print fresh rows to paste back.
constexpr int kGoldenLength = 9600;
constexpr int kGoldenStep = 960;

struct Golden {
  int shape;
  uint64_t hash;       // FNV-1a of the little-endian samples
  int16_t first[8];    // samples 1000..1007
};

const Golden kGolden[] = {
    {0, 0x1e03b5f1446c8a82ull, {-7907, -7783, -7660, -7538, -7414, -7291, -7169, -7046}},
    {1, 0x83d2d2c1dc7f7538ull, {148, 663, 1179, 1694, 2210, 2726, 3241, 3755}},
    {2, 0x0bddad96599d5a1cull, {17240, 17240, 17240, 17240, 17240, 17240, 17240, 17240}},
    {3, 0x641cfd0f61b11cb2ull, {20371, 20613, 20856, 21098, 21338, 21572, 21800, 22026}},
    {4, 0x0332360cea642d2aull, {-26743, -26966, -27186, -27399, -27609, -27813, -28012, -28205}},
    {5, 0x799f286c9057451eull, {6555, 6555, 6555, 6555, 6555, 6555, 6555, 6555}},
    {6, 0x0dbc0d831efe40feull, {-11950, -11950, -11950, -11950, -11950, -11950, -11950, -11950}},
    {7, 0x6eb05ae7d7d15510ull, {24573, 24573, 24573, 24573, 24573, 24573, 24573, 24573}},
    {8, 0x951ff602a1aa037eull, {-5196, -5046, -4899, -4749, -4602, -4452, -4305, -4155}},
    {9, 0x202aab277093cdafull, {-7278, -7041, -6805, -6569, -6333, -6097, -5861, -5625}},
    {10, 0x8158adbe1399b933ull, {32255, 32255, 32255, 32255, 32255, 32255, 32255, 32255}},
    {11, 0xf6755d69849c490eull, {18174, 18646, 19118, 19590, 20062, 20534, 21006, 21479}},
    {12, 0x82952fb857ea7c5dull, {20222, 19616, 18998, 18370, 17733, 17087, 16434, 15773}},
    {13, 0x81da8d2c3a8520dbull, {-29195, -29305, -29368, -29390, -29370, -29308, -29207, -29062}},
    {14, 0x9880f304dac9581dull, {712, 706, 701, 695, 690, 684, 678, 673}},
    {15, 0xd2e14dadefec01c6ull, {-4348, -4280, -4212, -4144, -4076, -4008, -3940, -3872}},
    {16, 0x518a405e83b91c7aull, {28207, 28207, 28207, 28207, 28207, 28207, 28207, 28207}},
    {17, 0xef2be77fbb20cf53ull, {29544, 29547, 29540, 29523, 29496, 29460, 29414, 29357}},
    {18, 0x74b436248bc7f4a4ull, {21339, 21080, 20811, 20536, 20253, 19963, 19666, 19361}},
    {19, 0x33fd6b04c521a164ull, {13135, 12613, 12083, 11549, 11011, 10467, 9918, 9366}},
    {20, 0x30bd897f52a17caeull, {-28483, -28749, -29006, -29250, -29485, -29713, -29930, -30135}},
    {21, 0x15a491d6bb1618e3ull, {19098, 18175, 16535, 14324, 11727, 8964, 6262, 3842}},
    {22, 0x4d8d413692ef38daull, {20005, 20158, 20372, 20748, 21351, 22181, 23163, 24174}},
    {23, 0x9253de2c9eeb854bull, {677, 521, 319, 117, -82, -281, -410, -539}},
    {24, 0x7b5e30a94ef07d9dull, {1688, 1557, 1441, 1326, 1225, 1124, 1036, 948}},
    {25, 0x4818f29e748abe78ull, {18755, 18772, 18870, 19018, 19186, 19342, 19455, 19497}},
    {26, 0x98a8211065960507ull, {20178, 19946, 19720, 19491, 19250, 18994, 18715, 18408}},
    {27, 0x46acd1bb2267cbb5ull, {21329, 20958, 20559, 20132, 19676, 19198, 18701, 18186}},
    {28, 0x35e9ffd7589ae589ull, {-10126, -10126, -10126, -10126, -10126, -10126, -10126, -10126}},
    {29, 0x964b9ee8a7404a9aull, {11590, 11598, 11601, 11604, 11604, 11604, 11602, 11601}},
    {30, 0x2c09964fda462433ull, {1753, 1755, 1798, 1858, 1895, 1885, 1869, 1883}},
    {31, 0x2f5dd99a9d6a657full, {-5888, -5888, -5888, -5888, -5888, -5888, -5888, -5888}},
    {32, 0xc0d52d7c9b5a4418ull, {-2405, -2449, -2484, -2520, -2548, -2576, -2594, -2613}},
    {33, 0x01642ceff097e778ull, {8161, 7809, 7384, 6776, 6205, 5770, 5465, 5375}},
    {34, 0xd2cee4ef68a35055ull, {-289, -287, -285, -283, -281, -279, -277, -275}},
    {35, 0xb49c09f501f8d788ull, {-5418, -5405, -5392, -5379, -5367, -5354, -5341, -5327}},
    {36, 0x90cdc7043b8ae1d8ull, {376, -33, 629, 52, 1077, 1244, 1033, 1278}},
    {37, 0x4765bf3a353a375eull, {6633, 6445, 6256, 6082, 5953, 5825, 5696, 5597}},
    {38, 0xb5a86beb9c4bc0e8ull, {10409, 10965, 11521, 12037, 12434, 12830, 13227, 13552}},
    {39, 0x08d6becf6cd0935aull, {-23040, -23040, -23040, -23040, -23040, -23040, -23040, -10241}},
    {40, 0xc10751a0f5c513c1ull, {-11807, -11943, -12111, -12279, -12412, -12546, -12695, -12844}},
    {41, 0xd14c892334bea149ull, {-3199, -16590, 4893, -20107, 14430, 9542, 3598, 14610}},
    {42, 0x56180416fd39d67bull, {29129, 29036, 28977, 28918, 28883, 28849, 28831, 28813}},
    {43, 0x08909cff19582296ull, {-13312, -13312, -13312, -13312, -13312, -13312, -13312, -13312}},
    {44, 0x6060d50a4f7fb928ull, {1610, 1653, 1693, 1737, 1777, 1816, 1858, 1896}},
    {45, 0x256c354933bddf43ull, {0, 0, 0, 0, 0, 0, 0, 0}},
    {46, 0xe12ba041caa3939aull, {-3738, -4161, -4583, -5004, -5425, -5845, -6264, -6681}},
    {47, 0xcb8a7eedf40d1ee9ull, {26988, 32075, 21066, 24740, 26984, 27837, 18358, 22240}},
};

std::vector<int16_t> golden_render(int shape) {
  shape_noise_restore(33);  // the shared noise from its seed: the same draws whatever ran before
  auto o = make_osc(shape, 36, 0, 0);
  std::vector<int16_t> out(kGoldenLength);
  for (int i = 0; i < kGoldenLength; i += kShapeBlock) {
    if (i % kGoldenStep == 0) {
      const int step = i / kGoldenStep;
      shape_osc_set_pitch(o.get(), (36 + 7 * step) * kNotePitch + 37 * step);  // rises through 63 semitones
      shape_osc_set_parameters(o.get(), step * 3641, 32767 - step * 3277);     // sweeps both controls
    }
    shape_osc_render(o.get(), out.data() + i, kShapeBlock);
  }
  return out;
}

uint64_t fnv1a(const std::vector<int16_t>& x) {
  uint64_t h = 1469598103934665603ull;
  for (int16_t v : x) {
    for (int b = 0; b < 2; ++b) {
      h ^= (static_cast<uint16_t>(v) >> (8 * b)) & 0xFF;
      h *= 1099511628211ull;
    }
  }
  return h;
}

TEST(ShapeOsc, GoldenRendersOfEveryShape) {
  const bool print = std::getenv("QV_PRINT_GOLDEN") != nullptr;
  for (int shape = 0; shape < kShapeCount; ++shape) {
    const std::vector<int16_t> x = golden_render(shape);
    if (print) {
      std::printf("    {%d, 0x%016llxull, {", shape, static_cast<unsigned long long>(fnv1a(x)));
      for (int k = 0; k < 8; ++k) std::printf("%s%d", k ? ", " : "", x[1000 + k]);
      std::printf("}},\n");
      continue;
    }
    const Golden* g = nullptr;
    for (const Golden& row : kGolden)
      if (row.shape == shape) g = &row;
    ASSERT_NE(g, nullptr) << "no golden row for shape " << shape;
    for (int k = 0; k < 8; ++k) EXPECT_EQ(x[1000 + k], g->first[k]) << "shape " << shape << " sample " << 1000 + k;
    EXPECT_EQ(fnv1a(x), g->hash) << "shape " << shape;
  }
}

}  // namespace
