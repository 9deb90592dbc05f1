// Fixed-point helpers shared by every subsystem. Any thread may call them.
//
// The system does no floating point. These helpers keep the few rules that
// integer DSP gets wrong easily in one place:
//   - products are widened before they can overflow (32x32 -> 64, 64x64 -> 128);
//   - truncating division (C++ '/') and flooring shifts ('>>' on a signed
//     value, arithmetic since C++20) are different operations and are named
//     apart, so a reader sees which rounding a formula uses;
//   - rounding halves away from zero, floor division and floor modulo;
//   - saturation to 16 and 32 bits.
#pragma once

#include <cstdint>

namespace fx {

// 32 x 32 -> 64 bit product.
constexpr int64_t mul64(int32_t a, int32_t b) { return static_cast<int64_t>(a) * b; }
constexpr uint64_t mulu64(uint32_t a, uint32_t b) { return static_cast<uint64_t>(a) * b; }

// 64 x 64 -> 128 bit product.
constexpr __int128 mul128(int64_t a, int64_t b) { return static_cast<__int128>(a) * b; }

// Truncating division (towards zero), as C++ '/' does; named so that a
// formula says which rounding it wants.
constexpr int64_t div_trunc(int64_t n, int64_t d) { return n / d; }

// Floor division and the modulo that goes with it (result has the sign of d).
constexpr int64_t floor_div(int64_t n, int64_t d) {
  int64_t q = n / d;
  if ((n % d != 0) && ((n < 0) != (d < 0))) --q;
  return q;
}
constexpr int64_t floor_mod(int64_t n, int64_t d) { return n - floor_div(n, d) * d; }

// Division rounding to the nearest integer, halves away from zero.
constexpr int64_t div_round(int64_t n, int64_t d) {
  const bool neg = (n < 0) != (d < 0);
  const uint64_t un = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  const uint64_t ud = d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
  const uint64_t q = (un + ud / 2) / ud;
  return neg ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
}

// Arithmetic (flooring) right shift: -1 >> 1 stays -1. Shifts of 63 or more
// give 0 or -1.
constexpr int64_t shr_floor(int64_t v, int s) { return s >= 63 ? (v < 0 ? -1 : 0) : v >> s; }

// Right shift rounding halves away from zero: the symmetric rounding that a
// signal path needs so that negative and positive halves behave alike.
constexpr int64_t shr_round(int64_t v, int s) {
  if (s <= 0) return v;
  const int64_t half = int64_t{1} << (s - 1);
  return v >= 0 ? (v + half) >> s : -((-v + half) >> s);
}

// Product shifted down, flooring (the usual Qn multiply).
constexpr int64_t mul_shr(int64_t a, int64_t b, int s) {
  return static_cast<int64_t>(mul128(a, b) >> s);
}
// Product shifted down, rounding halves away from zero.
constexpr int64_t mul_shr_round(int64_t a, int64_t b, int s) {
  const __int128 p = mul128(a, b);
  if (s <= 0) return static_cast<int64_t>(p);
  const __int128 half = static_cast<__int128>(1) << (s - 1);
  return static_cast<int64_t>(p >= 0 ? (p + half) >> s : -((-p + half) >> s));
}

// Saturation.
constexpr int64_t clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
constexpr int32_t sat32(int64_t v) {
  return static_cast<int32_t>(clamp(v, INT32_MIN, INT32_MAX));
}
constexpr uint32_t satu32(int64_t v) { return static_cast<uint32_t>(clamp(v, 0, UINT32_MAX)); }
constexpr int16_t sat16(int64_t v) { return static_cast<int16_t>(clamp(v, -32768, 32767)); }
constexpr int64_t sat64(__int128 v) {
  return v < INT64_MIN ? INT64_MIN : (v > INT64_MAX ? INT64_MAX : static_cast<int64_t>(v));
}

// Absolute value that cannot overflow (INT32_MIN gives 2^31 as unsigned).
constexpr uint32_t uabs32(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }

}  // namespace fx
