// Direct form I biquad in Q28 with error feedback: the remainder of each
// output's shift is carried into the next accumulator, so low-frequency
// filters add no truncation noise. Used by the excite and width stage and by
// the K-weighting. Whoever owns the state calls it.
#pragma once

#include <cstdint>

#include "core/fixed.h"

struct Biquad28 {
  int32_t b0, b1, b2, a1, a2;  // Q28, a0 = 1
};

struct Biquad28State {
  int32_t x1, x2, y1, y2;
  int64_t remainder;
};

// The output of an accumulator: shifted down, its remainder carried, the
// sample saturated, the state moved on.
inline int32_t biquad28_finish(Biquad28State& s, int32_t x, int64_t acc) {
  const int64_t y = acc >> 28;
  s.remainder = acc - y * (int64_t{1} << 28);
  const int32_t out = fx::sat32(y);
  s.x2 = s.x1, s.x1 = x, s.y2 = s.y1, s.y1 = out;
  return out;
}

// Coefficients whose magnitudes sum below 16 (every high-pass and K-weighting
// stage here) keep the 64-bit accumulator clear of wrapping for any 32-bit
// sample.
inline int32_t biquad28_step(const Biquad28& c, Biquad28State& s, int32_t x) {
  return biquad28_finish(s, x, fx::mul64(c.b0, x) + fx::mul64(c.b1, s.x1) + fx::mul64(c.b2, s.x2) -
                                   fx::mul64(c.a1, s.y1) - fx::mul64(c.a2, s.y2) + s.remainder);
}

// The same for a high-pass whose numerator is 1, -2, 1 (the K-weighting's
// second stage): the numerator is exact as a shift, three multiplies fewer.
inline int32_t biquad28_highpass_step(const Biquad28& c, Biquad28State& s, int32_t x) {
  return biquad28_finish(s, x, (int64_t{x} - 2 * int64_t{s.x1} + s.x2) * (int64_t{1} << 28) -
                                   fx::mul64(c.a1, s.y1) - fx::mul64(c.a2, s.y2) + s.remainder);
}
