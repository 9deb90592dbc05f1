// Digital shapes 29..31: the bowed string, the blown pipe and the flute,
// waveguides whose delay lines sum to the pitch's period. A strike clears
// the lines; the models then start again from the bow or the breath.
#include <cstring>

#include "core/fixed.h"
#include "instruments/shape/shape_algorithms.h"
#include "instruments/shape/shape_dsp.h"
#include "instruments/shape/shape_tables.h"

using shp::clamp16;
using shp::curve_control;
using shp::curve_signed;
using shp::noise16;
using shp::take_strike;
using shp::write_pair;

namespace {

constexpr uint32_t kOneSample = 1u << 16;  // delays are 16.16

// The sample written `delay` (16.16, at least one sample) steps before the
// write position, interpolated. Lines are powers of two long.
template <int kLength, typename T>
inline int32_t tap(const T* line, uint32_t write, uint32_t delay, int32_t scale) {
  const uint32_t whole = delay >> 16;
  const int32_t frac = static_cast<int32_t>(delay & 0xFFFF);
  const int32_t a = line[(write - whole) & (kLength - 1)] * scale;
  const int32_t b = line[(write - whole - 1) & (kLength - 1)] * scale;
  return a + static_cast<int32_t>((static_cast<int64_t>(b - a) * frac) >> 16);
}

// A delay held within 1 sample and the line's length less two (the tap
// reads one sample further).
inline uint32_t limit_delay(int64_t d, int length) {
  return static_cast<uint32_t>(fx::clamp(d, kOneSample, static_cast<int64_t>(length - 2) << 16));
}

inline int8_t to8(int32_t v) { return static_cast<int8_t>(fx::clamp(v >> 8, -127, 127)); }

}  // namespace

// ---------------------------------------------------------------------------
// Bowed string, two samples per step: the bow between a nut line and a
// bridge line, its friction a table of the relative velocity.

void bowed_render(DigitalShapeState* s, const uint8_t*, int16_t* out, int32_t n) {
  constexpr int32_t kBowVelocity = 8000;  // Q15, a steady bow
  constexpr int32_t kBridgeLoss = 3891;   // of 4096, with the inversion
  BowedState& b = s->u.bowed;
  if (take_strike(s)) {
    std::memset(b.nut, 0, sizeof b.nut);
    std::memset(b.bridge, 0, sizeof b.bridge);
  }
  // The loop in steps: half the period less the bridge one-pole's delay (a
  // step at DC, nearer three quarters at the fundamentals that matter); the
  // bow divides it by color / 512 + 6, the bridge side kept two samples
  // long at least so that short strings still speak.
  const int64_t loop =
      fx::clamp(static_cast<int64_t>(s->delay_length / 2) - 3 * kOneSample / 4, 2 * kOneSample, int64_t{1} << 30);
  const int64_t split = s->color / 512 + 6;
  const int64_t bridge_min = loop / 2 < 2 * kOneSample ? loop / 2 : 2 * kOneSample;
  const uint32_t bridge_d = limit_delay(loop / split > bridge_min ? loop / split : bridge_min, 1024);
  const uint32_t nut_d = limit_delay(loop - bridge_d, 4096);
  const int32_t slope = 172 - s->timbre / 256;
  for (int32_t k = 0; k < n; k += 2) {
    const int32_t nut_reflection = -tap<4096>(b.nut, b.write, nut_d, 256);
    const int32_t bridge_out = tap<1024>(b.bridge, b.write, bridge_d, 256);
    b.reflection += (bridge_out - b.reflection) / 2;
    const int32_t bridge_reflection = -(b.reflection * kBridgeLoss) >> 12;
    const int32_t dv = kBowVelocity - (nut_reflection + bridge_reflection);
    const int32_t friction = curve_signed(kBowFriction, clamp16((dv * slope) >> 9));
    const int32_t push = (dv * friction) >> 15;
    b.nut[b.write & 4095] = to8(bridge_reflection + push);
    b.bridge[b.write & 1023] = to8(nut_reflection + push);
    ++b.write;
    // The body: a broad low resonance (poles 6948 / 4096 and -2959 / 4096),
    // unit gain at DC.
    const int32_t body = (bridge_out * 107 + 6948 * b.body[0] - 2959 * b.body[1]) >> 12;
    b.body[1] = b.body[0];
    b.body[0] = clamp16(body);
    write_pair(out, k, b.previous, clamp16(b.body[0] * 3));
  }
}

// ---------------------------------------------------------------------------
// Blown pipe: a reed at the end of a bore; the bore runs to the bell and
// back with an inversion, so it is half the period long.

void pipe_render(DigitalShapeState* s, const uint8_t*, int16_t* out, int32_t n) {
  constexpr int32_t kBellLoss = -3891;  // of 4096
  PipeState& p = s->u.pipe;
  if (take_strike(s)) std::memset(p.bore, 0, sizeof p.bore);
  // Half the period less the averaging's half sample.
  const uint32_t bore_d = limit_delay(static_cast<int64_t>(s->delay_length / 2) - kOneSample / 2, 2048);
  const int32_t coef = curve_control(kShapeMorphCoefficient,
                                     static_cast<int32_t>(fx::clamp(s->pitch + s->color / 2 - 8192, 0, 32767)));
  const int64_t breath_noise = 28000 - s->timbre / 2;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t pressure = 26214 + static_cast<int32_t>((breath_noise * (noise16() >> 4) * 26214) >> 30);
    const int32_t back = tap<2048>(p.bore, p.write, bore_d, 1);
    const int32_t reflected = (kBellLoss * ((back + p.returning) / 2)) >> 12;
    p.returning = back;
    const int32_t a = reflected - pressure;
    const int32_t reed = static_cast<int32_t>(fx::clamp(22938 - 1229 * a / 4096, -32767, 32767));
    p.bore[p.write & 2047] = static_cast<int16_t>(clamp16(pressure + static_cast<int32_t>((static_cast<int64_t>(reed) * a) >> 15)));
    ++p.write;
    p.low += ((back - p.low) * coef) >> 15;
    out[k] = static_cast<int16_t>(clamp16(p.low));
  }
}

// ---------------------------------------------------------------------------
// Flute: a jet delay feeding a bore through the jet's non-linearity.

void flute_render(DigitalShapeState* s, const uint8_t*, int16_t* out, int32_t n) {
  constexpr int32_t kBreath = 29491;      // 0.9
  constexpr int32_t kBoreLoss = 4055;     // of 4096
  FluteState& f = s->u.flute;
  if (take_strike(s)) {
    std::memset(f.bore, 0, sizeof f.bore);
    std::memset(f.jet, 0, sizeof f.jet);
  }
  // The bore is the period less the filter's half sample; the jet a share
  // of it set by color.
  const int64_t period = static_cast<int64_t>(s->delay_length) - kOneSample / 2;
  const uint32_t bore_d = limit_delay(period, 4096);
  const uint32_t jet_d = limit_delay(period * (s->color / 1024 + 48) / 128, 1024);
  const int32_t noise_level = 2100 - s->color / 16;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t breath = kBreath + ((noise16() * noise_level) >> 15);
    const int32_t bore_out = tap<4096>(f.bore, f.write, bore_d, 256);
    const int32_t filtered = (((bore_out + f.filter) / 2) * kBoreLoss) >> 12;
    f.filter = bore_out;
    const int32_t jet_out = tap<1024>(f.jet, f.write, jet_d, 256);
    f.jet[f.write & 1023] = to8(clamp16(breath - filtered / 2));
    f.bore[f.write & 4095] = to8(clamp16(curve_signed(kFluteJet, clamp16(jet_out)) + filtered / 2));
    ++f.write;
    out[k] = static_cast<int16_t>(clamp16(bore_out));
  }
}
