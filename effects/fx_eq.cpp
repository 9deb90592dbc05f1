// EQ: a low cut, a low shelf, two peaking mids and a high shelf, each a
// direct-form-I biquad with Q28 coefficients that carries its truncation
// remainder from sample to sample instead of keeping wider state. Only the
// bands that do something run; a band that turns on starts from silence.
//
// Band design in fixed point (our choices): sine and cosine are rounded from
// Q30 to Q24; A is taken from effect_exp2 eight octaves up, so it arrives in
// Q24 with full precision; Q24 products floor; the square root of A is the
// exact floor root of A in Q48; the final division by a0 truncates.
#include "effects/fx_eq.h"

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

// One band over one channel's n samples, its history in registers.
//
// Bounds that make every sum below fit 64 bits: the parameters are clamped to
// their ranges (gains within +-15 dB), so every coefficient stays below
// 2^33 in Q28 (the largest, a high shelf's b1 near 2 A^2 with A = 2.37, is
// about 11.3); inputs are held to +-2^24, so each product stays below 2^57
// and acc below 2^60.
//
// Only the first running band needs the input guard: every later band takes
// an earlier band's output, already clamped to +-kSampleLimit, well inside
// +-kInputLimit. The output clamp rarely binds, so it is a predicted branch
// that keeps the recursion (y1 -> a1 y1 -> acc -> y) short; the feedforward
// terms do not depend on the previous output and overlap with it.
template <bool kGuardInput>
void run_band(const EqBandCoeffs& c, EqHistory* hist, int32_t* s, int32_t n) {
  const int64_t b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.a1, a2 = c.a2;
  int64_t x1 = hist->x1, x2 = hist->x2, y1 = hist->y1, y2 = hist->y2, rem = hist->rem;
  for (int32_t i = 0; i < n; ++i) {
    const int64_t x = kGuardInput ? effect_clamp(s[i], -kInputLimit, kInputLimit) : s[i];
    const int64_t acc = (b0 * x + b1 * x1 + b2 * x2 - a2 * y2 + rem) - a1 * y1;
    rem = acc & kRemainderMask;
    int64_t y = acc >> 28;
    if (__builtin_expect(static_cast<uint64_t>(y + kSampleLimit) > uint64_t{2} * kSampleLimit, 0))
      y = y < 0 ? -kSampleLimit : kSampleLimit;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    s[i] = static_cast<int32_t>(y);
  }
  *hist = EqHistory{static_cast<int32_t>(x1), static_cast<int32_t>(x2), static_cast<int32_t>(y1),
                    static_cast<int32_t>(y2), static_cast<int32_t>(rem)};
}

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
  // The channels are independent: each runs band by band on its own.
  int32_t* const channels[2] = {left, right};
  for (int ch = 0; ch < 2; ++ch) {
    bool first = true;
    for (int b = 0; b < kBands; ++b) {
      if (!d->enabled[b]) continue;
      if (first) {
        run_band<true>(d->band[b], &d->hist[b][ch], channels[ch], n);
        first = false;
      } else {
        run_band<false>(d->band[b], &d->hist[b][ch], channels[ch], n);
      }
    }
  }
}
