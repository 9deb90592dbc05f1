// EQ: a low cut, a low shelf, two peaking mids and a high shelf, each a
// direct-form-I biquad with Q28 coefficients that carries its truncation
// remainder from sample to sample instead of keeping wider state. Only the
// bands that do something run; a band that turns on starts from silence.
//
// Band design in fixed point (our choices): sine and cosine are rounded from
// Q30 to Q24; A is taken from effect_exp2 eight octaves up, so it arrives in
// Q24 with full precision; Q24 products floor; the square root of A is the
// exact floor root of A in Q48; the final division by a0 truncates.
//
// Sections: constants and state; the portable biquad; the same biquads on
// AVX2 (both channels in one register, two bands overlapped), used where the
// processor has it and the coefficients fit 32 bits; band design; processing.
#include "effects/fx_eq.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/cpu_features.h"
#include "core/fixed.h"
#include "effects/effect_dsp.h"
#include "effects/effect_shared.h"

namespace {

constexpr int kBands = 5;
constexpr int64_t kQ24 = int64_t{1} << 24;
constexpr int32_t kMinHz = 10;
constexpr int32_t kMaxHz = 22000;
constexpr int64_t kQ30TwoPi = 6746518852;  // 2 pi in Q30
constexpr int64_t kButterworthQ = 7071;     // 1 / (2 x 0.7071) = 0.7071, in ten-thousandths
// 10^(dB/40) = 2^(tenths x 544.265 / 65536): half the decibel-to-log2 factor.
constexpr int64_t kShelfLog2Numerator = 544265;
constexpr int32_t kQ24FromQ16Exponent = 8 * 65536;  // 2^8 lifts a 16.16 result to Q24
constexpr int32_t kSampleLimit = 1048576;           // output clamp, 32 x full scale
// Input guard: 256 x full scale keeps the five 64-bit products from
// overflowing whatever an earlier stage hands over.
constexpr int32_t kInputLimit = 16777216;
constexpr int64_t kRemainderMask = 0x0FFFFFFF;

enum Param { kLowCut, kBass, kBassFreq, kMid1, kMid1Freq, kMid1Width, kMid2, kMid2Freq, kMid2Width,
             kTreble, kTrebleFreq };

struct EqHistory {
  int32_t x1, x2, y1, y2, rem;
};

struct EqData {
  int32_t enabled[kBands];  // low cut, bass, mid 1, mid 2, treble
  EqBandCoeffs band[kBands];
  EqHistory hist[kBands][2];  // per band: left, right
};

uint64_t isqrt64(uint64_t v) {
  uint64_t root = 0;
  uint64_t bit = uint64_t{1} << 62;
  while (bit > v) bit >>= 2;
  while (bit != 0) {
    if (v >= root + bit) {
      v -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return root;
}

int64_t q24_mul(int64_t a, int64_t b) { return (a * b) >> 24; }

// ---- the portable biquad ------------------------------------------------------
//
// Bounds that make every sum below fit 64 bits: the parameters are clamped to
// their ranges (gains within +-15 dB), and over those ranges every
// coefficient stays below 2^32 in Q28 (at most about 9.1, a high shelf's
// b1); inputs are held to +-2^24, so each product stays below 2^56 and acc
// below 2^59.
//
// Only the first running band needs the input guard: every later band takes
// an earlier band's output, already clamped to +-kSampleLimit, well inside
// +-kInputLimit. The channels are independent, so each runs band by band on
// its own with its history in registers.

template <bool kGuardInput>
inline int64_t band_input(const int32_t* s, int32_t i) {
  return kGuardInput ? effect_clamp(s[i], -kInputLimit, kInputLimit) : s[i];
}

// One step: the output for input x from the history (x1, x2, y1, y2) and the
// carried remainder, which it replaces. The output clamp rarely binds, so it
// is a predicted branch that keeps the recursion (y1 -> a1 y1 -> acc -> y)
// short; the feedforward terms do not depend on the previous output and
// overlap with it.
inline int64_t band_step(const EqBandCoeffs& c, int64_t x, int64_t x1, int64_t x2, int64_t y1, int64_t y2,
                         int64_t& rem) {
  const int64_t acc = (c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a2 * y2 + rem) - c.a1 * y1;
  rem = acc & kRemainderMask;
  int64_t y = acc >> 28;
  if (__builtin_expect(static_cast<uint64_t>(y + kSampleLimit) > uint64_t{2} * kSampleLimit, 0))
    y = y < 0 ? -kSampleLimit : kSampleLimit;
  return y;
}

template <bool kGuardInput>
void run_band(const EqBandCoeffs& coeffs, EqHistory* hist, int32_t* s, int32_t n) {
  const EqBandCoeffs c = coeffs;
  int64_t x1 = hist->x1, x2 = hist->x2, y1 = hist->y1, y2 = hist->y2, rem = hist->rem;
  int32_t i = 0;
  // Two samples per pass, the history's older slots taking the new values,
  // so that no history word moves between registers.
  for (; i + 2 <= n; i += 2) {
    const int64_t xa = band_input<kGuardInput>(s, i);
    const int64_t ya = band_step(c, xa, x1, x2, y1, y2, rem);
    const int64_t xb = band_input<kGuardInput>(s, i + 1);
    const int64_t yb = band_step(c, xb, xa, x1, ya, y1, rem);
    s[i] = static_cast<int32_t>(ya);
    s[i + 1] = static_cast<int32_t>(yb);
    x2 = xa;
    x1 = xb;
    y2 = ya;
    y1 = yb;
  }
  if (i < n) {
    const int64_t x = band_input<kGuardInput>(s, i);
    const int64_t y = band_step(c, x, x1, x2, y1, y2, rem);
    s[i] = static_cast<int32_t>(y);
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
  }
  *hist = EqHistory{static_cast<int32_t>(x1), static_cast<int32_t>(x2), static_cast<int32_t>(y1),
                    static_cast<int32_t>(y2), static_cast<int32_t>(rem)};
}

void run_portable(EqData* d, const int* bands, int count, int32_t* left, int32_t* right, int32_t n) {
  int32_t* const channels[2] = {left, right};
  for (int ch = 0; ch < 2; ++ch) {
    for (int j = 0; j < count; ++j) {
      const int b = bands[j];
      if (j == 0)
        run_band<true>(d->band[b], &d->hist[b][ch], channels[ch], n);
      else
        run_band<false>(d->band[b], &d->hist[b][ch], channels[ch], n);
    }
  }
}

// ---- the same biquads on AVX2 ---------------------------------------------------
//
// Both channels side by side in one register, one per 64-bit lane, each
// value in its lane's low 32 bits; _mm_mul_epi32 takes exactly those and
// gives the exact 64-bit product, so the coefficients must fit 32 bits (they
// do, but for a few extreme settings, which take the portable loop). acc
// stays below 2^58 (products below 2^55), so acc >> 28 fits 32 bits and a
// logical shift leaves its exact low half; the remainder mask leaves the
// high half zero. Clamps act on the low halves; the high halves carry
// nothing that is read. So every lane holds the portable loop's values, bit
// for bit.
//
// Two bands run as one pass, the second a frame behind the first: at step t
// the first band works on frame t and the second on frame t - 1, whose input
// the first band produced at the step before. The two recursions are then
// independent and overlap on the core; each band still sees its frames in
// order with the same inputs. An odd band runs alone.

#if defined(__x86_64__)
#define QV_EQ_WIDE 1

struct WideBand {
  __m128i b0, b1, b2, a1, a2;  // each coefficient in both lanes
  __m128i x1, x2, y1, y2, rem;
};

__attribute__((target("avx2"))) inline void wide_load(WideBand* w, const EqBandCoeffs& c, const EqHistory* h) {
  w->b0 = _mm_set1_epi64x(c.b0);
  w->b1 = _mm_set1_epi64x(c.b1);
  w->b2 = _mm_set1_epi64x(c.b2);
  w->a1 = _mm_set1_epi64x(c.a1);
  w->a2 = _mm_set1_epi64x(c.a2);
  w->x1 = _mm_set_epi64x(h[1].x1, h[0].x1);
  w->x2 = _mm_set_epi64x(h[1].x2, h[0].x2);
  w->y1 = _mm_set_epi64x(h[1].y1, h[0].y1);
  w->y2 = _mm_set_epi64x(h[1].y2, h[0].y2);
  w->rem = _mm_set_epi64x(h[1].rem, h[0].rem);
}

__attribute__((target("avx2"))) inline void wide_store(const WideBand& w, EqHistory* h) {
  for (int ch = 0; ch < 2; ++ch) {
    const int lane = 2 * ch;  // 32-bit position of the channel's low half
    alignas(16) int32_t v[5][4];
    _mm_store_si128(reinterpret_cast<__m128i*>(v[0]), w.x1);
    _mm_store_si128(reinterpret_cast<__m128i*>(v[1]), w.x2);
    _mm_store_si128(reinterpret_cast<__m128i*>(v[2]), w.y1);
    _mm_store_si128(reinterpret_cast<__m128i*>(v[3]), w.y2);
    _mm_store_si128(reinterpret_cast<__m128i*>(v[4]), w.rem);
    h[ch] = EqHistory{v[0][lane], v[1][lane], v[2][lane], v[3][lane], v[4][lane]};
  }
}

// Left in the low half of lane 0, right in the low half of lane 1.
__attribute__((target("avx2"))) inline __m128i wide_input(const int32_t* left, const int32_t* right, int32_t i) {
  return _mm_insert_epi32(_mm_cvtsi32_si128(left[i]), right[i], 2);
}

__attribute__((target("avx2"))) inline void wide_output(__m128i y, int32_t* left, int32_t* right, int32_t i) {
  left[i] = _mm_cvtsi128_si32(y);
  right[i] = _mm_extract_epi32(y, 2);
}

__attribute__((target("avx2"))) inline __m128i wide_step(WideBand* w, __m128i x) {
  const __m128i ff = _mm_add_epi64(_mm_add_epi64(_mm_mul_epi32(x, w->b0), _mm_mul_epi32(w->x1, w->b1)),
                                   _mm_mul_epi32(w->x2, w->b2));
  const __m128i acc = _mm_sub_epi64(_mm_add_epi64(_mm_sub_epi64(ff, _mm_mul_epi32(w->y2, w->a2)), w->rem),
                                    _mm_mul_epi32(w->y1, w->a1));
  w->rem = _mm_and_si128(acc, _mm_set1_epi64x(kRemainderMask));
  const __m128i y = _mm_min_epi32(_mm_max_epi32(_mm_srli_epi64(acc, 28), _mm_set1_epi32(-kSampleLimit)),
                                  _mm_set1_epi32(kSampleLimit));
  w->x2 = w->x1;
  w->x1 = x;
  w->y2 = w->y1;
  w->y1 = y;
  return y;
}

__attribute__((target("avx2"))) inline __m128i wide_guard(__m128i x) {
  return _mm_min_epi32(_mm_max_epi32(x, _mm_set1_epi32(-kInputLimit)), _mm_set1_epi32(kInputLimit));
}

template <bool kGuardInput>
__attribute__((target("avx2"))) void wide_one(WideBand* a, int32_t* left, int32_t* right, int32_t n) {
  WideBand p = *a;
  for (int32_t i = 0; i < n; ++i) {
    __m128i x = wide_input(left, right, i);
    if (kGuardInput) x = wide_guard(x);
    wide_output(wide_step(&p, x), left, right, i);
  }
  *a = p;
}

template <bool kGuardInput>
__attribute__((target("avx2"))) void wide_pair(WideBand* a, WideBand* b, int32_t* left, int32_t* right, int32_t n) {
  if (n <= 0) return;
  WideBand p = *a, q = *b;
  __m128i x = wide_input(left, right, 0);
  if (kGuardInput) x = wide_guard(x);
  __m128i carry = wide_step(&p, x);  // the first band's frame 0, the second band's next input
  for (int32_t i = 1; i < n; ++i) {
    x = wide_input(left, right, i);
    if (kGuardInput) x = wide_guard(x);
    const __m128i next = wide_step(&p, x);
    wide_output(wide_step(&q, carry), left, right, i - 1);
    carry = next;
  }
  wide_output(wide_step(&q, carry), left, right, n - 1);
  *a = p;
  *b = q;
}

bool fits_32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

bool wide_allowed(const EqData* d, const int* bands, int count) {
  for (int j = 0; j < count; ++j) {
    const EqBandCoeffs& c = d->band[bands[j]];
    if (!fits_32(c.b0) || !fits_32(c.b1) || !fits_32(c.b2) || !fits_32(c.a1) || !fits_32(c.a2)) return false;
  }
  return true;
}

__attribute__((target("avx2"))) void run_wide(EqData* d, const int* bands, int count, int32_t* left,
                                              int32_t* right, int32_t n) {
  for (int j = 0; j < count; j += 2) {
    WideBand a;
    wide_load(&a, d->band[bands[j]], d->hist[bands[j]]);
    if (j + 1 < count) {
      WideBand b;
      wide_load(&b, d->band[bands[j + 1]], d->hist[bands[j + 1]]);
      if (j == 0)
        wide_pair<true>(&a, &b, left, right, n);
      else
        wide_pair<false>(&a, &b, left, right, n);
      wide_store(b, d->hist[bands[j + 1]]);
    } else if (j == 0) {
      wide_one<true>(&a, left, right, n);
    } else {
      wide_one<false>(&a, left, right, n);
    }
    wide_store(a, d->hist[bands[j]]);
  }
}

const bool g_cpu_wide = cpu_has_avx2();
bool g_use_wide = g_cpu_wide;
#endif

}  // namespace

void effect_eq_coeffs(EqBandCoeffs* band, int32_t kind, int32_t hz, int32_t gain_tenths_db,
                      int32_t width_tenths) {
  const int64_t f = effect_clamp(hz, kMinHz, kMaxHz);
  const EffectSinCos sc = effect_sincos(f * kQ30TwoPi / lim::kFrameRate);
  const int64_t sn = (sc.sin + 32) >> 6;  // Q30 -> Q24, nearest
  const int64_t cs = (sc.cos + 32) >> 6;
  int64_t b0 = kQ24, b1 = 0, b2 = 0, a0 = kQ24, a1 = 0, a2 = 0;
  if (kind == kEqHighPass) {
    const int64_t alpha = sn * kButterworthQ / 10000;
    b0 = (kQ24 + cs) / 2;
    b1 = -(kQ24 + cs);
    b2 = b0;
    a0 = kQ24 + alpha;
    a1 = -2 * cs;
    a2 = kQ24 - alpha;
  } else if (kind >= kEqLowShelf && kind <= kEqHighShelf) {
    const int32_t e = static_cast<int32_t>(gain_tenths_db * kShelfLog2Numerator / 1000);
    const int64_t A = effect_exp2(e + kQ24FromQ16Exponent);  // Q24
    if (kind == kEqPeaking) {
      const int64_t w = width_tenths <= 0 ? 1 : width_tenths;
      const int64_t alpha = sn * 10 / (2 * w);
      const int64_t alpha_a = q24_mul(alpha, A);
      const int64_t alpha_over_a = (alpha << 24) / A;
      b0 = kQ24 + alpha_a;
      b1 = -2 * cs;
      b2 = kQ24 - alpha_a;
      a0 = kQ24 + alpha_over_a;
      a1 = -2 * cs;
      a2 = kQ24 - alpha_over_a;
    } else {
      const int64_t alpha = sn * kButterworthQ / 10000;
      const int64_t sqrt_a = static_cast<int64_t>(isqrt64(static_cast<uint64_t>(A) << 24));
      const int64_t two_sa = q24_mul(2 * sqrt_a, alpha);
      const int64_t ap1 = A + kQ24;
      const int64_t am1 = A - kQ24;
      const int64_t am1c = q24_mul(am1, cs);
      const int64_t ap1c = q24_mul(ap1, cs);
      if (kind == kEqLowShelf) {
        b0 = q24_mul(A, ap1 - am1c + two_sa);
        b1 = q24_mul(2 * A, am1 - ap1c);
        b2 = q24_mul(A, ap1 - am1c - two_sa);
        a0 = ap1 + am1c + two_sa;
        a1 = -2 * (am1 + ap1c);
        a2 = ap1 + am1c - two_sa;
      } else {
        b0 = q24_mul(A, ap1 + am1c + two_sa);
        b1 = q24_mul(-2 * A, am1 + ap1c);
        b2 = q24_mul(A, ap1 + am1c - two_sa);
        a0 = ap1 - am1c + two_sa;
        a1 = 2 * (am1 - ap1c);
        a2 = ap1 - am1c - two_sa;
      }
    }
  }
  if (a0 <= 0) a0 = kQ24;  // cannot happen for these designs; keeps the division safe
  band->b0 = (b0 << 28) / a0;
  band->b1 = (b1 << 28) / a0;
  band->b2 = (b2 << 28) / a0;
  band->a1 = (a1 << 28) / a0;
  band->a2 = (a2 << 28) / a0;
}

size_t fx_eq_data_bytes() { return sizeof(EqData); }

namespace {

void recompute(const InsertSlot* slot, EqData* d) {
  const int32_t on[kBands] = {
      effect_param(slot, kLowCut) > 20,
      effect_param(slot, kBass) != 0,
      effect_param(slot, kMid1) != 0,
      effect_param(slot, kMid2) != 0,
      effect_param(slot, kTreble) != 0,
  };
  for (int b = 0; b < kBands; ++b) {
    if (on[b] && !d->enabled[b]) d->hist[b][0] = d->hist[b][1] = EqHistory{};
    d->enabled[b] = on[b];
  }
  if (on[0]) effect_eq_coeffs(&d->band[0], kEqHighPass, effect_param(slot, kLowCut), 0, 0);
  if (on[1])
    effect_eq_coeffs(&d->band[1], kEqLowShelf, effect_param(slot, kBassFreq), effect_param(slot, kBass), 0);
  if (on[2])
    effect_eq_coeffs(&d->band[2], kEqPeaking, effect_param(slot, kMid1Freq), effect_param(slot, kMid1),
                     effect_param(slot, kMid1Width));
  if (on[3])
    effect_eq_coeffs(&d->band[3], kEqPeaking, effect_param(slot, kMid2Freq), effect_param(slot, kMid2),
                     effect_param(slot, kMid2Width));
  if (on[4])
    effect_eq_coeffs(&d->band[4], kEqHighShelf, effect_param(slot, kTrebleFreq), effect_param(slot, kTreble),
                     0);
}

}  // namespace

void fx_eq_process(InsertSlot* slot, EffectState* state, int32_t* left, int32_t* right, int32_t n,
                   int32_t tempo) {
  auto* d = effect_data<EqData>(state);
  if (effect_take_version(slot, state)) recompute(slot, d);
  int bands[kBands];
  int count = 0;
  for (int b = 0; b < kBands; ++b)
    if (d->enabled[b]) bands[count++] = b;
#ifdef QV_EQ_WIDE
  if (g_use_wide && wide_allowed(d, bands, count)) {
    run_wide(d, bands, count, left, right, n);
    return;
  }
#endif
  run_portable(d, bands, count, left, right, n);
}

int32_t fx_eq_use_wide(int32_t on) {
#ifdef QV_EQ_WIDE
  const int32_t before = g_use_wide ? 1 : 0;
  g_use_wide = on && g_cpu_wide;
  return before;
#else
  (void)on;
  return 0;
#endif
}
