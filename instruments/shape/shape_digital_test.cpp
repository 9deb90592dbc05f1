// Digital shapes: the period table and conversion, the dispatch's state
// clearing and pitch limit, the comb, and the end points of every table.
#include "instruments/shape/shape_digital.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "instruments/shape/shape_osc.h"
#include "instruments/shape/shape_tables.h"

namespace {

constexpr double kRate = 48000.0;

// Internal pitch (1/128 semitone, note n = 128 n + 1536) to Hz.
double pitch_hz(double p) { return 440.0 * std::pow(2.0, (p - 1536.0 - 69 * 128.0) / 1536.0); }

TEST(PitchToDelay, PeriodOfEveryPitch) {
  uint32_t last = UINT32_MAX;
  for (int p = 0; p <= 16384; ++p) {
    const uint32_t d = pitch_to_delay(p);
    const double want = kRate / pitch_hz(p) * 65536.0;
    EXPECT_NEAR(d / want, 1.0, 2e-5) << "pitch " << p;
    EXPECT_LE(d, last) << "pitch " << p;
    last = d;
  }
  // Note 116 is the shortest period; pitches outside 0..16384 are limited.
  EXPECT_NEAR(pitch_to_delay(16384), kRate / pitch_hz(16384) * 65536.0, 1.0);
  EXPECT_EQ(pitch_to_delay(20000), pitch_to_delay(16384));
  EXPECT_EQ(pitch_to_delay(-700), pitch_to_delay(0));
  EXPECT_EQ(pitch_to_delay(14848), kShapePitchDelay[0] >> kShapeDelayOctaves);
}

TEST(PitchIncrement, EveryPitchWithinACentAndFlatAboveTheTop) {
  for (int p = 0; p <= 16384; ++p) {
    const double want = pitch_hz(p) / kRate * 4294967296.0;
    EXPECT_LT(std::fabs(1200 * std::log2(shape_pitch_increment(p) / want)), 0.05) << "pitch " << p;
  }
  EXPECT_EQ(shape_pitch_increment(20000), shape_pitch_increment(16384));
  EXPECT_EQ(shape_pitch_increment(16384), kShapePitchIncrement[kShapePitchEntries - 1]);
}

TEST(ShapeTables, EndPoints) {
  EXPECT_EQ(kShapePitchIncrement[0], std::lround(pitch_hz(14848) / kRate * 4294967296.0));
  EXPECT_EQ(kShapePitchIncrement[96], std::lround(pitch_hz(16384) / kRate * 4294967296.0));
  EXPECT_EQ(kShapePitchDelay[0], std::lround(kRate / pitch_hz(14848) * 65536.0 * 1024));
  EXPECT_EQ(kShapePitchDelay[96], std::lround(kRate / pitch_hz(16384) * 65536.0 * 1024));
  const int quarter[] = {0, 32767, 0, -32767, 0};
  for (int q = 0; q < 5; ++q) EXPECT_EQ(kShapeSine[64 * q], quarter[q]);
  // Curves by offset sample: the ends are the full-scale inputs.
  EXPECT_EQ(kShapeOverdrive[0], -32767);
  EXPECT_EQ(kShapeOverdrive[128], 0);
  EXPECT_EQ(kShapeOverdrive[256], 32767);
  EXPECT_EQ(kShapeFoldTriangle[128], 0);
  EXPECT_EQ(kShapeFoldTriangle[256], 32767);  // 2.5 half-turns end on a crest
  EXPECT_EQ(kShapeFoldSine[128], 0);
  EXPECT_EQ(kShapeFoldSine[256], -32767);     // 3.5 half-turns end in a trough
  for (int i = 1; i < kShapeCurvePoints; ++i) {
    EXPECT_GE(kShapeMorphCoefficient[i], kShapeMorphCoefficient[i - 1]);
    EXPECT_GE(kShapeTripleInterval[i], kShapeTripleInterval[i - 1]);
    EXPECT_GT(kCombFeedback[i], kCombFeedback[i - 1]);
  }
  EXPECT_EQ(kShapeMorphCoefficient[256], 32767);
  EXPECT_EQ(kShapeTripleInterval[0], 0);     // unison
  EXPECT_EQ(kShapeTripleInterval[256], 3072); // two octaves
  EXPECT_EQ(kCombFeedback[0], -31785);       // -0.97
  EXPECT_EQ(kCombFeedback[128], 0);
  EXPECT_EQ(kCombFeedback[256], 31785);
  // Buzz: every table peaks at full scale at phase 0; the top one is a cosine.
  for (int b = 0; b < kShapeBuzzBands; ++b) {
    EXPECT_EQ(kShapeBuzz[b][0], 32767) << "band " << b;
    EXPECT_EQ(kShapeBuzz[b][kShapeBuzzLength], 32767) << "band " << b;
  }
  EXPECT_EQ(kShapeBuzz[kShapeBuzzBands - 1][kShapeBuzzLength / 2], -32767);
}

struct DigitalFixture : ::testing::Test {
  std::unique_ptr<DigitalShapeState> s = std::make_unique<DigitalShapeState>();
  int16_t buf[24] = {};
  void SetUp() override {
    std::memset(s.get(), 0, sizeof *s);
    s->last_algorithm = -1;
  }
  void set(int algorithm, int pitch, int timbre, int color) {
    s->algorithm = algorithm;
    s->pitch = static_cast<int16_t>(pitch);
    s->timbre = static_cast<int16_t>(timbre);
    s->color = static_cast<int16_t>(color);
  }
  // One block of the comb with x as its input; returns the output.
  std::vector<int16_t> comb_block(const std::vector<int16_t>& x) {
    std::memcpy(buf, x.data(), sizeof buf);
    digital_shape_dispatch(s.get(), nullptr, buf, 24);
    return std::vector<int16_t>(buf, buf + 24);
  }
};

TEST_F(DigitalFixture, ChangeOfAlgorithmClearsTheStateOnlyThen) {
  set(kCombAlgorithm, 9216, 16384, 30000);
  comb_block(std::vector<int16_t>(24, 12000));
  EXPECT_EQ(s->last_algorithm, kCombAlgorithm);
  EXPECT_EQ(s->init, 0);  // taken by the comb's first render
  s->strike = 0;
  // The same algorithm again keeps the line.
  comb_block(std::vector<int16_t>(24, 12000));
  EXPECT_EQ(s->u.comb.write, 48u);
  EXPECT_EQ(s->strike, 0);
  // Another algorithm: cleared, flags set, recorded, and it starts from
  // rest (Vosim's phase from 0; the comb's line beyond its record is zero).
  constexpr int kVosim = 8;
  set(kVosim, 9216, 0, 0);
  s->init = 0;
  s->strike = 0;
  digital_shape_dispatch(s.get(), nullptr, buf, 24);
  EXPECT_EQ(s->last_algorithm, kVosim);
  EXPECT_EQ(s->init, 1);
  EXPECT_EQ(s->strike, 1);
  EXPECT_EQ(s->u.vosim.phase, 24 * s->increment);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&s->u);
  for (size_t i = sizeof(VosimState); i < sizeof s->u; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

TEST_F(DigitalFixture, IncrementPeriodAndPitchLimit) {
  struct Case {
    int pitch;
    int stored;
    int increment_pitch;
  };
  for (const Case c : {Case{9216, 9216, 9216}, Case{16384, 16384, 16383}, Case{17000, 17000, 16383},
                       Case{20000, 17920, 16383}, Case{32767, 17920, 16383}}) {
    set(0, c.pitch, 0, 0);
    digital_shape_dispatch(s.get(), nullptr, buf, 24);
    EXPECT_EQ(s->pitch, c.stored) << c.pitch;
    EXPECT_EQ(s->increment, shape_pitch_increment(c.increment_pitch)) << c.pitch;
    EXPECT_EQ(s->delay_length, pitch_to_delay(c.pitch)) << c.pitch;
  }
}

// Feeds one impulse and returns the comb's response over n samples.
std::vector<int> impulse_response(DigitalFixture& f, int pitch, int timbre, int color, int n) {
  f.set(kCombAlgorithm, pitch, timbre, color);
  std::vector<int> y;
  for (int b = 0; b * 24 < n; ++b) {
    std::vector<int16_t> x(24, 0);
    if (b == 0) x[0] = 20000;
    for (int16_t v : f.comb_block(x)) y.push_back(v);
  }
  return y;
}

// Centre (weighted by |value|) of the response within [from, to).
double echo_at(const std::vector<int>& y, int from, int to) {
  double sum = 0, moment = 0;
  for (int i = from; i < to; ++i) {
    sum += std::abs(y[i]);
    moment += static_cast<double>(i) * std::abs(y[i]);
  }
  return moment / sum;
}

// With timbre at the middle the echo comes one period of the pitch later:
// the comb follows the pitch exactly.
TEST_F(DigitalFixture, CombAtMiddleTimbreDelaysByThePitchsPeriod) {
  for (int note : {24, 45, 60, 81}) {
    SetUp();
    const int pitch = note * 128 + 1536;
    const double period = pitch_to_delay(pitch) / 65536.0;
    const std::vector<int> y = impulse_response(*this, pitch, 16384, 16384, 2400);
    EXPECT_EQ(y[0], 10000);  // (2 x 0 + x) / 2
    const int at = static_cast<int>(period);
    EXPECT_NEAR(echo_at(y, at - 1, at + 3), period, 0.02) << "note " << note;
    EXPECT_NEAR(period, kRate / pitch_hz(pitch), 1e-3);
  }
}

// Longest delay: a pitch whose period exceeds the line is held at 8192
// samples by the 2^29 cap.
TEST_F(DigitalFixture, CombDelayIsCappedAtTheLine) {
  const std::vector<int> y = impulse_response(*this, 0, 0, 16384, 8400);
  for (int i = 1; i < 8192; ++i) ASSERT_EQ(y[i], 0) << i;
  EXPECT_EQ(y[8192], 10000);  // 2 x (x / 2) / 2: the whole impulse, no fraction
}

// Feedback from color: negative below the middle, none at it, positive above.
TEST_F(DigitalFixture, CombFeedbackFollowsColor) {
  const int pitch = 60 * 128 + 1536;
  const int period = static_cast<int>(pitch_to_delay(pitch) >> 16);
  struct Case {
    int color;
    int sign;
  };
  for (const Case c : {Case{0, -1}, Case{16384, 0}, Case{32767, 1}}) {
    SetUp();
    const std::vector<int> y = impulse_response(*this, pitch, 16384, c.color, 480);
    long first = 0, second = 0;
    for (int i = period - 1; i <= period + 2; ++i) first += y[i];
    for (int i = 2 * period - 2; i <= 2 * period + 3; ++i) second += y[i];
    EXPECT_GT(first, 0) << c.color;
    if (c.sign == 0) {
      EXPECT_EQ(second, 0) << c.color;
    } else {
      EXPECT_GT(second * c.sign, first / 2) << c.color;
    }
  }
}

// The delay pitch glides a sixteenth of the way per block and lands exactly
// on its target.
TEST_F(DigitalFixture, CombDelayGlidesOntoItsTarget) {
  const int pitch = 60 * 128 + 1536;
  set(kCombAlgorithm, pitch, 16384, 16384);
  comb_block(std::vector<int16_t>(24, 0));
  EXPECT_EQ(s->u.comb.pitch_q16, pitch << 16);  // a fresh comb starts on its target
  s->timbre = 16384 + 2 * 1536;                  // an octave up
  comb_block(std::vector<int16_t>(24, 0));
  EXPECT_EQ(s->u.comb.pitch_q16, ((pitch + 1536) * int64_t{65536} + 15 * (pitch * int64_t{65536})) / 16);
  for (int b = 0; b < 400; ++b) comb_block(std::vector<int16_t>(24, 0));
  EXPECT_EQ((s->u.comb.pitch_q16 + 32768) >> 16, pitch + 1536);
}

}  // namespace

namespace {

// A random run over shapes, pitches, controls, strikes, shape changes and
// uneven render lengths (and sync input straight into the dispatch): the
// sanitizer builds run it to show no fault; here every sample must simply
// come out, and the state keep its limits.
TEST(DigitalShapes, RandomRunOverShapesAndControls) {
  std::mt19937 rng(20261229);
  auto o = std::make_unique<ShapeOscillator>();
  shape_osc_init(o.get());
  std::vector<int16_t> out(64);
  uint8_t sync[24];
  int16_t block[24];
  for (int step = 0; step < 20000; ++step) {
    const uint32_t r = rng();
    switch (r % 8) {
      case 0:
        shape_osc_set_shape(o.get(), static_cast<int32_t>(rng() % 52) - 2);
        break;
      case 1:
        shape_osc_set_pitch(o.get(), static_cast<int32_t>(rng() % 40000) - 4000);
        break;
      case 2:
        shape_osc_set_parameters(o.get(), static_cast<int32_t>(rng() % 33000), static_cast<int32_t>(rng() % 33000));
        break;
      case 3:
        shape_osc_strike(o.get());
        break;
      case 4: {
        for (uint8_t& v : sync) v = (rng() % 7 == 0) ? static_cast<uint8_t>(1 + rng() % 255) : 0;
        shape_render_dispatch(o.get(), sync, block, 2 * static_cast<int32_t>(1 + rng() % 12));
        break;
      }
      default:
        shape_osc_render(o.get(), out.data(), static_cast<int32_t>(rng() % 64));
        break;
    }
    ASSERT_GE(o->digital.pitch, 0);
    ASSERT_LE(o->digital.pitch, kDigitalPitchMax);
  }
}

}  // namespace
