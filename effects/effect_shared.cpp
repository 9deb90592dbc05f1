// The shared effect rules: fixed-point log2 / exp2, decibel and time-constant
// conversions, the dry/wet law, sine and cosine by Taylor polynomials, the
// sine table built from them at compile time, and the tempo-locked phase.
//
// Rounding choices (ours to make): the Taylor steps and the log2 squarings
// truncate; the sine table rounds each Q30 sine to the nearest 16.16 value,
// halves up, so entry 256 is exactly 1.0.
#include "effects/effect_shared.h"

#include "core/fixed.h"

namespace {

// e^(f ln 2) as a degree-6 Taylor polynomial in Q30: the nearest integers
// to ln2^k / k! x 2^30 for k = 6 down to 0.
constexpr int64_t kExp2Poly[7] = {165394, 1431680, 10327387, 59597083, 257941248, 744261118,
                                  int64_t{1} << 30};
constexpr int32_t kExp2MaxInt = 14;  // integer part at which the Q30 result is the 16.16 answer
constexpr int32_t kExp2Top = 15 * 65536;
constexpr int32_t kExp2Bottom = -17 * 65536;
constexpr int32_t kLog2OfZero = -32 * 65536;

// Sine to the x^9 term and cosine to the x^10 term, Horner form, for
// 0 <= x <= pi/4 in Q30. Each x^2/k step is (x^2 x t >> 30) / k.
constexpr int64_t sin_poly(int64_t x) {
  const int64_t x2 = (x * x) >> 30;
  int64_t t = kQ30One - x2 / 72;
  t = kQ30One - ((x2 * t) >> 30) / 42;
  t = kQ30One - ((x2 * t) >> 30) / 20;
  t = kQ30One - ((x2 * t) >> 30) / 6;
  return (x * t) >> 30;
}
constexpr int64_t cos_poly(int64_t x) {
  const int64_t x2 = (x * x) >> 30;
  int64_t t = kQ30One - x2 / 90;
  t = kQ30One - ((x2 * t) >> 30) / 56;
  t = kQ30One - ((x2 * t) >> 30) / 30;
  t = kQ30One - ((x2 * t) >> 30) / 12;
  return kQ30One - ((x2 * t) >> 30) / 2;
}

constexpr EffectSinCos sincos_q30(int64_t a) {
  if (a < 0) a = 0;
  if (a > kQ30Pi) return {0, -kQ30One};
  bool negate_cos = false;
  if (a > kQ30HalfPi) {
    a = kQ30Pi - a;
    negate_cos = true;
  }
  EffectSinCos r{};
  if (a <= kQ30QuarterPi) {
    r = {sin_poly(a), cos_poly(a)};
  } else {
    const int64_t b = kQ30HalfPi - a;
    r = {cos_poly(b), sin_poly(b)};
  }
  if (negate_cos) r.cos = -r.cos;
  return r;
}

constexpr int64_t kQ30TwoPi = 6746518852;  // 2 pi in Q30, as the EQ's w0 uses

constexpr std::array<int32_t, kEffectSineSteps + 1> build_sine_table() {
  std::array<int32_t, kEffectSineSteps + 1> t{};
  constexpr int half = kEffectSineSteps / 2;
  for (int i = 0; i < half; ++i) {
    const int64_t angle = kQ30TwoPi * i / kEffectSineSteps;
    const int64_t s = sincos_q30(angle).sin;
    t[i] = static_cast<int32_t>((s + (1 << 13)) >> 14);  // Q30 -> 16.16, nearest
    t[i + half] = -t[i];
  }
  t[kEffectSineSteps] = t[0];
  return t;
}

}  // namespace

constexpr std::array<int32_t, kEffectSineSteps + 1> kEffectSineTable = build_sine_table();
static_assert(kEffectSineTable[256] == 65536 && kEffectSineTable[768] == -65536);

// ---- log2 / exp2 ------------------------------------------------------------

int32_t effect_log2(uint32_t x) {
  if (x == 0) return kLog2OfZero;
  const int ip = 31 - __builtin_clz(x);
  // Mantissa 1.xxx in Q31 (exact for every x); its square stays below 2^64.
  uint64_t m = static_cast<uint64_t>(x) << (31 - ip);
  int32_t frac = 0;
  for (int bit = 15; bit >= 0; --bit) {
    m = (m * m) >> 31;
    if (m >= (uint64_t{1} << 32)) {
      frac |= 1 << bit;
      m >>= 1;
    }
  }
  return ip * 65536 + frac;
}

uint32_t effect_exp2(int32_t e) {
  if (e >= kExp2Top) return INT32_MAX;
  if (e < kExp2Bottom) return 0;
  const int32_t ip = e >> 16;  // floor
  const int64_t f = e & 0xFFFF;
  int64_t acc = kExp2Poly[0];
  for (int k = 1; k < 7; ++k) acc = ((f * acc) >> 16) + kExp2Poly[k];
  const int shift = kExp2MaxInt - ip;
  if (shift >= 32) return 0;
  return static_cast<uint32_t>(acc >> shift);
}

// ---- parameters, decibels, levels ---------------------------------------------

int32_t effect_param(const InsertSlot* slot, int32_t index) {
  const EffectParamDesc* d = effect_param_desc(slot->type, index);
  if (!d) return 0;
  return effect_clamp(word_load(slot->params[index]), d->min, d->max);
}

uint32_t effect_db_to_gain(int32_t tenths_db) { return effect_exp2(effect_db_to_log2(tenths_db)); }

int32_t effect_block_level(const int32_t* left, const int32_t* right, int32_t n) {
  uint32_t peak = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t a = fx::uabs32(left[i]);
    const uint32_t b = fx::uabs32(right[i]);
    if (a > peak) peak = a;
    if (b > peak) peak = b;
  }
  if (peak == 0) return kLevelSilent;
  return effect_log2(peak) - 15 * 65536;  // 2^15 = full scale reads 0
}

// ---- one-pole and time constants ----------------------------------------------

int32_t effect_onepole_coeff(int32_t hz) {
  // 2 pi f / 48000 in log2 16.16 units: f x 12.3764.
  const int64_t e = static_cast<int64_t>(hz) * 123764 / 10000;
  return kFxOne - static_cast<int32_t>(effect_exp2(static_cast<int32_t>(-fx::clamp(e, 0, INT32_MAX))));
}

namespace {
// 65536 x log2(e) / 4.8, times 48000000 so that the division keeps precision.
constexpr int64_t kSmoothNumerator = 945484595200;
constexpr int64_t kSmoothDivisor = 48000000;

int32_t smooth_coeff(int64_t tenths_ms) {
  if (tenths_ms < 1) tenths_ms = 1;
  const int64_t e = kSmoothNumerator / (tenths_ms * kSmoothDivisor);
  // Time constants from about 1970 ms on round the exponent to 0, which
  // would freeze the follower for ever: keep the slowest step that moves.
  const int32_t c = kFxOne - static_cast<int32_t>(effect_exp2(static_cast<int32_t>(-e)));
  return c < 1 ? 1 : c;
}
}  // namespace

int32_t effect_smooth_coeff_tenths_ms(int32_t tenths_ms) { return smooth_coeff(tenths_ms); }
int32_t effect_smooth_coeff_ms(int32_t ms) { return smooth_coeff(static_cast<int64_t>(ms) * 10); }

// ---- dry/wet ------------------------------------------------------------------

EffectMixGains effect_mix_gains(int32_t mix_percent) {
  const uint32_t m = static_cast<uint32_t>(effect_clamp(mix_percent, 0, 100));
  constexpr uint32_t kTwo = 131072;  // 2.0 in 16.16
  EffectMixGains g{kFxOne, kFxOne};
  if (m > 50) g.dry = static_cast<int32_t>(((100 - m) * kTwo) / 100);
  if (m < 50) g.wet = static_cast<int32_t>((m * kTwo) / 100);
  return g;
}

// ---- trigonometry -------------------------------------------------------------

EffectSinCos effect_sincos(int64_t angle_q30) { return sincos_q30(angle_q30); }

int32_t effect_sine(uint32_t phase) {
  const uint32_t i = phase >> 22;  // 1024 steps per turn
  const int64_t f = (phase >> 6) & 0xFFFF;
  const int32_t a = kEffectSineTable[i];
  const int32_t b = kEffectSineTable[i + 1];
  return a + static_cast<int32_t>(((static_cast<int64_t>(b) - a) * f) >> 16);
}

// ---- tempo-locked phase ---------------------------------------------------------

uint32_t effect_sync_phase(uint32_t frame, int32_t bpm, uint32_t thirty_seconds) {
  constexpr uint64_t kThirtySecondUnits = 360000;  // frames x BPM in one 32nd note: 48000 x 60 / 8
  const uint64_t period = static_cast<uint64_t>(thirty_seconds == 0 ? 1 : thirty_seconds) * kThirtySecondUnits;
  const uint64_t pos = (static_cast<uint64_t>(frame) * static_cast<uint64_t>(bpm < 0 ? 0 : bpm)) % period;
  return static_cast<uint32_t>((pos * 65536) / period);
}
