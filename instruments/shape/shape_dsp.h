// Curve and sine reads shared by the analog and digital shapes. Constant
// tables only: any thread may call these.
#pragma once

#include <cstdint>

#include "instruments/shape/shape_tables.h"

namespace shp {

inline constexpr int kCurveFracBits = 8;     // curves by offset sample: upper 8 bits select, lower 8 interpolate
inline constexpr int kSampleOffset = 32768;  // signed sample to 0..65535 curve position

// Curve read by an offset 16-bit position (0..65535).
inline int32_t curve_read(const int16_t* t, int32_t pos) {
  const int32_t i = pos >> kCurveFracBits;
  const int32_t f = pos & ((1 << kCurveFracBits) - 1);
  return t[i] + (((t[i + 1] - t[i]) * f) >> kCurveFracBits);
}

inline int32_t curve_signed(const int16_t* t, int32_t sample) { return curve_read(t, sample + kSampleOffset); }

// Curve read by a 15-bit control (0..32767): 7 fraction bits.
inline int32_t curve_control(const int16_t* t, int32_t v) {
  const int32_t i = v >> 7;
  const int32_t f = v & 127;
  return t[i] + (((t[i + 1] - t[i]) * f) >> 7);
}

inline int32_t sine_at(uint32_t phase) {
  const int32_t i = static_cast<int32_t>(phase >> 24);
  const int32_t f = static_cast<int32_t>((phase >> 8) & 0xFFFF);
  // Neighbouring points differ by at most 804, so the product fits 32 bits.
  return kShapeSine[i] + (((kShapeSine[i + 1] - kShapeSine[i]) * f) >> 16);
}

inline int32_t clamp16(int32_t v) { return v < -32767 ? -32767 : (v > 32767 ? 32767 : v); }

}  // namespace shp
