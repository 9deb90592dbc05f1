// Digital shapes 28 and 32..36: the string rotation, decay at full timbre,
// the kick's resonance, the state-variable filter and the string's pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "instruments/shape/shape_digital.h"
#include "instruments/shape/shape_osc.h"
#include "instruments/shape/shape_tables.h"
#include "instruments/shape/shape_test_helpers.h"
#include "tests/support/fft.h"

namespace {

using namespace shape_test;
using namespace test_support;

int64_t energy(const PluckString& s) {
  int64_t e = 0;
  for (int i = 0; i < (1 << s.length_bits); ++i) e += int64_t{s.line[i]} * s.line[i];
  return e;
}

// Four quick plucks: the fourth takes the first string again, while the
// second and third (plucked at other notes) still ring.
TEST(DigitalModel, FourthPluckReusesTheFirstString) {
  auto o = make_osc(28, 48, 24000, 20000);
  const int notes[] = {48, 55, 60, 67};
  for (int i = 0; i < 4; ++i) {
    shape_osc_set_pitch(o.get(), notes[i] * kNotePitch);
    shape_osc_strike(o.get());
    render_blocks(o.get(), 2400);  // 50 ms: each excitation is written whole
  }
  const PluckState& p = o->digital.u.pluck;
  EXPECT_EQ(p.next, 1);
  // String 0 now plays the fourth note; 1 and 2 keep theirs and ring on.
  EXPECT_EQ(p.string[0].increment, 2 * shape_pitch_increment(67 * kNotePitch + kShapePitchOffset));
  EXPECT_EQ(p.string[1].increment, 2 * shape_pitch_increment(55 * kNotePitch + kShapePitchOffset));
  EXPECT_EQ(p.string[2].increment, 2 * shape_pitch_increment(60 * kNotePitch + kShapePitchOffset));
  for (const PluckString& s : p.string) EXPECT_GT(energy(s), 0);
}

// The plucked string holds its note's pitch within 5 cents.
TEST(DigitalModel, PluckedStringHoldsThePitch) {
  for (int note = 36; note <= 96; note += 6) {
    auto o = make_osc(28, note, 30000, 16000);
    shape_osc_strike(o.get());
    const std::vector<int16_t> x = render_blocks(o.get(), 40000);
    EXPECT_NEAR(cents(fundamental_hz(x, 32768, note_hz(note)), note_hz(note)), 0, 5) << "note " << note;
  }
}

// The bell and the drum hold their amplitudes at full timbre and lose them
// below it.
TEST(DigitalModel, BellAndDrumDoNotDecayAtFullTimbre) {
  for (int shape : {32, 33}) {
    for (int timbre : {32767, 20000}) {
      auto o = make_osc(shape, 48, timbre, 16384);
      render_blocks(o.get(), 24);
      const int32_t* amp = shape == 32 ? o->digital.u.bell.amplitude : o->digital.u.drum.amplitude;
      const int32_t start = amp[1];
      render_blocks(o.get(), 48000);
      if (timbre == 32767) {
        EXPECT_EQ(amp[1], 1 << 30) << shape;
        EXPECT_EQ(start, 1 << 30) << shape;
      } else {
        EXPECT_LT(amp[1], start / 2) << shape;
      }
    }
  }
}

// The kick's resonance rises with timbre over the whole range and stays on
// the resonance curve: 16257 at 0, 32640 at full timbre.
TEST(DigitalModel, KickResonanceRisesWithTimbre) {
  int32_t last = -1;
  for (int timbre = 0; timbre <= 32767; timbre += (timbre == 32512 ? 255 : 256)) {
    auto o = make_osc(34, 36, timbre, 16384);
    render_blocks(o.get(), 24);
    const int32_t r = o->digital.u.kick.svf.resonance;
    EXPECT_GE(r, last) << timbre;
    EXPECT_LE(r, 32767) << timbre;
    if (timbre == 0) {
      EXPECT_EQ(r, 16257);
    }
    if (timbre == 32767) {
      EXPECT_EQ(r, 32640);
    }
    last = r;
  }
}

// The filter: unit gain at DC through the low-pass, and the band-pass
// rings at its cutoff.
TEST(DigitalModel, StateVariableFilterModes) {
  Svf f{};
  f.mode = kSvfLowPass;
  svf_tune(&f, 60 * 128 + 1536, 8000);
  int32_t y = 0;
  for (int i = 0; i < 20000; ++i) y = svf_process(&f, 10000);
  EXPECT_NEAR(y, 10000, 100);
  EXPECT_EQ(f.dirty, 0);
  svf_tune(&f, 60 * 128 + 1536, 8000);
  EXPECT_EQ(f.dirty, 0);  // unchanged: nothing to recompute
  Svf fresh{};
  svf_tune(&fresh, 0, 0);  // a cleared filter computes its coefficients even for settings of 0
  EXPECT_EQ(fresh.dirty, 1);

  Svf b{};
  b.mode = kSvfBandPass;
  svf_tune(&b, 69 * 128 + 1536, 30000);
  std::vector<int16_t> x(32768);
  x[0] = 0;
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<int16_t>(svf_process(&b, i == 0 ? 30000 : 0) * 8);
  std::vector<int16_t> ring(x.begin(), x.begin() + 8192);
  EXPECT_NEAR(cents(strongest_line_hz(ring, 8192), 440.0), 0, 30);
}

// Every model consumes its strike at the next render.
TEST(DigitalModel, StrikeIsConsumed) {
  for (int shape : {28, 32, 33, 34, 36}) {
    auto o = make_osc(shape, 48, 16000, 16000);
    render_blocks(o.get(), 24);
    shape_osc_strike(o.get());
    render_blocks(o.get(), 24);
    EXPECT_EQ(o->strike, 0) << shape;
    EXPECT_EQ(o->digital.strike, 0) << shape;
  }
}

}  // namespace

namespace {

// The bowed string, the blown pipe and the flute hold the pitch within 20
// cents from note 36 to 84.
TEST(DigitalModel, WaveguidesHoldThePitch) {
  for (int shape : {29, 30, 31}) {
    for (int note = 36; note <= 84; note += 6) {
      auto o = make_osc(shape, note, 16000, 16384);
      const std::vector<int16_t> x = render_blocks(o.get(), 48000);
      EXPECT_NEAR(cents(fundamental_hz(x, 32768, note_hz(note)), note_hz(note)), 0, 20)
          << "shape " << shape << " note " << note;
    }
  }
}

}  // namespace
