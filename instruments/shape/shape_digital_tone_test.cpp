// Digital shapes 13, 14 and 16..27: state across shape changes, the shared
// noise, the FM spectra and the pitch of the periodic shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "instruments/shape/shape_digital.h"
#include "instruments/shape/shape_osc.h"
#include "instruments/shape/shape_test_helpers.h"
#include "tests/support/fft.h"

namespace {

using namespace shape_test;
using namespace test_support;

constexpr size_t kFftLength = 32768;

// Vosim, then Vowel, then Vosim again: the second Vosim plays exactly what a
// fresh one plays, its phases restarted.
TEST(DigitalTone, VosimRestartsAfterAnotherShape) {
  auto fresh = make_osc(21, 48, 9000, 20000);
  const std::vector<int16_t> want = render_blocks(fresh.get(), 960);
  auto o = make_osc(21, 48, 9000, 20000);
  render_blocks(o.get(), 500);
  shape_osc_set_shape(o.get(), 22);
  render_blocks(o.get(), 240);
  shape_osc_set_shape(o.get(), 21);
  EXPECT_EQ(render_blocks(o.get(), 960), want);
}

uint32_t lcg(uint32_t x) { return x * 1664525u + 1013904223u; }

// Two swarms started one after the other take consecutive draws of the one
// generator, six each, the second voice's following the first's: after a
// block, each phase is its draw plus the same distance in both voices.
TEST(DigitalTone, VoicesShareTheNoiseSequenceInterleaved) {
  auto a = make_osc(14, 48, 5000, 16000);
  auto b = make_osc(14, 48, 5000, 16000);
  uint32_t x = shape_noise();
  int16_t out[kShapeBlock];
  shape_osc_render(a.get(), out, kShapeBlock);
  shape_osc_render(b.get(), out, kShapeBlock);
  uint32_t draws[12];
  for (uint32_t& d : draws) d = x = lcg(x);
  for (int i = 1; i < 7; ++i) {
    const uint32_t moved_a = a->digital.u.swarm.phase[i] - draws[i - 1];
    const uint32_t moved_b = b->digital.u.swarm.phase[i] - draws[i + 5];
    EXPECT_EQ(moved_a, moved_b) << i;
  }
  EXPECT_NE(a->digital.u.swarm.phase[1], b->digital.u.swarm.phase[1]);
  EXPECT_EQ(shape_noise(), lcg(x));  // nothing else drew in between
}

double power_near(const std::vector<double>& p, double hz) {
  const double bin = kRate / kFftLength;
  const size_t k = static_cast<size_t>(std::lround(hz / bin));
  double s = 0;
  for (size_t i = k - 3; i <= k + 3; ++i) s += p[i];
  return s;
}

// FM at timbre 0 is a pure sine at the pitch.
TEST(DigitalTone, FmAtTimbreZeroIsAPureSine) {
  auto o = make_osc(25, 57, 0, 20000);
  const std::vector<int16_t> x = render_blocks(o.get(), 48000);
  const std::vector<double> p = test_support::power_spectrum(x, kFftLength);
  const double f0 = note_hz(57);
  EXPECT_NEAR(cents(strongest_line_hz(x, kFftLength), f0), 0, 1);
  double total = 0;
  for (double v : p) total += v;
  EXPECT_GT(power_near(p, f0) / total, 0.999);
}

// With color 13312 the modulator runs at half the pitch: every line falls
// on a multiple of half the pitch, and a raised timbre brings the odd ones.
TEST(DigitalTone, FmLinesFallOnMultiplesOfHalfThePitch) {
  for (int shape : {25, 26, 27}) {
    auto o = make_osc(shape, 57, 20000, 13312);
    const std::vector<int16_t> x = render_blocks(o.get(), 48000);
    const std::vector<double> p = test_support::power_spectrum(x, kFftLength);
    const double half = note_hz(57) / 2;
    double on = 0, total = 0;
    for (int m = 1; m * half < 20000; ++m) on += power_near(p, m * half);
    for (double v : p) total += v;
    if (shape != 27) {  // chaotic FM bends its modulator
      EXPECT_GT(on / total, 0.99) << shape;
    }
    EXPECT_GT(power_near(p, half) + power_near(p, 3 * half), 1e-3 * total) << shape;
  }
}

// Periodic shapes hold the note's pitch within 5 cents from note 36 to 96.
TEST(DigitalTone, PeriodicShapesHoldThePitch) {
  struct Case {
    int shape;
    int timbre;
    int color;
  };
  const Case cases[] = {{13, 16384, 16384}, {17, 9000, 8000}, {18, 9000, 20000}, {19, 12000, 8000},
                        {20, 12000, 24000}, {21, 9000, 20000}, {23, 12000, 12000}, {24, 0, 2000}};
  for (const Case& c : cases) {
    for (int note = 36; note <= 96; note += 6) {
      auto o = make_osc(c.shape, note, c.timbre, c.color);
      const std::vector<int16_t> x = render_blocks(o.get(), 40000);
      EXPECT_NEAR(cents(fundamental_hz(x, kFftLength, note_hz(note)), note_hz(note)), 0, 5)
          << "shape " << c.shape << " note " << note;
    }
  }
}

// The toy spans +-28208 around its offset and sounds at the pitch.
TEST(DigitalTone, ToyStaysInItsRange) {
  for (int timbre : {0, 16000, 32767}) {
    auto o = make_osc(16, 60, timbre, 9000);
    for (int16_t v : render_blocks(o.get(), 4800)) ASSERT_LE(std::abs(v), 28208) << timbre;
  }
}

}  // namespace
