// Reverb: a Freeverb-style network per channel, eight parallel combs with a
// one-pole low-pass in their feedback, then four series all-passes, fed by
// the mono sum through an optional pre-delay. The right channel's combs are
// 23 samples longer and its all-passes 25, which decorrelates the sides.
// Size scales the comb lengths and, when it changes, clears every line (a
// new room has no tail); Decay, Damping and Mix change without a clear.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/fixed.h"
#include "effects/effect_dsp.h"
#include "effects/effect_shared.h"

namespace {

enum Param { kType, kSize, kDecay, kDamping, kPreDelay, kMix };

constexpr int kCombs = 8;      // per channel
constexpr int kAllPasses = 4;  // per channel
constexpr int32_t kCombBuffer = 2700;     // longest comb: 1640 x 150 x 48000 / 4410000 = 2677
constexpr int32_t kAllPassBuffer = 960;   // longest all-pass: 630
constexpr int32_t kPreRing = 9601;        // 200 ms at 48 kHz plus the slot being written
constexpr int32_t kScaleOffset = 50;      // Size 0..100 scales the lines by 0.5..1.5
constexpr int64_t kTuningRate = 4410000;  // tunings are in samples at 44.1 kHz, times 100 for the scale
constexpr int32_t kStereoSpread = 23;     // right comb tuning offset
constexpr int32_t kCombTuning[kCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int32_t kAllPassLength[2][kAllPasses] = {{605, 480, 371, 244}, {630, 505, 396, 269}};
constexpr int32_t kInputGain = 15729;       // 0.24 in 16.16
constexpr int32_t kFeedbackBase = 45875;    // 0.70 in 16.16
constexpr int32_t kFeedbackSpan = 18350;    // up to 0.98
constexpr int32_t kDampingSpan = 26214;     // up to 0.40
constexpr int32_t kWetScale = 3;            // wet x 3 / 16: at most 0.1875
constexpr int32_t kFramesPerMs = lim::kFrameRate / 1000;

struct Comb {
  int32_t length;
  int32_t index;
  int32_t store;  // damping filter
  int32_t buf[kCombBuffer];
};

struct AllPass {
  int32_t length;
  int32_t index;
  int32_t buf[kAllPassBuffer];
};

struct ReverbData {
  int32_t scale;  // 0 = lines not sized yet
  int32_t feedback;
  int32_t damp1;
  int32_t damp2;
  int32_t predelay;
  EffectMixGains mix;
  Comb comb[2][kCombs];
  AllPass allpass[2][kAllPasses];
  int32_t pre_index;
  int32_t pre[kPreRing];
};
static_assert(int64_t{kCombTuning[kCombs - 1] + kStereoSpread} * (100 + kScaleOffset) * lim::kFrameRate / kTuningRate <
              kCombBuffer);

void size_lines(ReverbData* d, int32_t s) {
  d->scale = s;
  for (int ch = 0; ch < 2; ++ch) {
    for (int i = 0; i < kCombs; ++i) {
      Comb& c = d->comb[ch][i];
      const int64_t tuning = kCombTuning[i] + (ch ? kStereoSpread : 0);
      c.length = static_cast<int32_t>(tuning * s * lim::kFrameRate / kTuningRate);
      c.index = 0;
      c.store = 0;
      for (int32_t& v : c.buf) v = 0;
    }
    for (int i = 0; i < kAllPasses; ++i) {
      AllPass& a = d->allpass[ch][i];
      a.length = kAllPassLength[ch][i];
      a.index = 0;
      for (int32_t& v : a.buf) v = 0;
    }
  }
}

void recompute(const InsertSlot* slot, ReverbData* d) {
  const int32_t s = effect_clamp(effect_param(slot, kSize), 0, 100) + kScaleOffset;
  if (s != d->scale) size_lines(d, s);
  d->feedback = effect_clamp(effect_param(slot, kDecay), 0, 100) * kFeedbackSpan / 100 + kFeedbackBase;
  d->damp1 = effect_clamp(effect_param(slot, kDamping), 0, 100) * kDampingSpan / 100;
  d->damp2 = kFxOne - d->damp1;
  d->predelay = effect_clamp(effect_param(slot, kPreDelay), 0, 200) * kFramesPerMs;
  d->mix = effect_mix_gains(effect_param(slot, kMix));
  d->mix.wet = d->mix.wet * kWetScale / 16;
}

// Frames per inner pass: each group of lines runs over this many frames at a
// time with its indexes and stores in registers; the lines are independent
// given their input, so the result equals frame-by-frame order.
constexpr int32_t kPass = 256;
// The mono input is held to about 1000 x that of two full-scale channels,
// so a comb line (gain at most 1 / (1 - 0.98) = 50) stays inside 32 bits:
// below 50 x (2^24 + 1) < 2^30, which the four-comb loop below relies on.
constexpr int64_t kInputLimit = 16777216;

// Frames a group of lines can run before the first of them wraps: at least
// one, so that a line of length 0 (never sized) behaves as a line of one.
inline int32_t run_span(int32_t left, int32_t length, int32_t index) {
  const int32_t to_wrap = length - index;
  return to_wrap < left ? (to_wrap < 1 ? 1 : to_wrap) : left;
}

#if defined(__SSE2__)
// Four combs side by side in one register, four frames at a time: the lines'
// next four samples are loaded and transposed so that each register holds
// one frame of all four combs, the four frames' damping and feedback run
// in turn, and the written samples are transposed back. Returns the frames
// done (a multiple of four); the caller finishes the span.
//
// Everything fits 32 bits: samples and stores stay below 2^30 (see
// kInputLimit), so store - out stays below 2^31. A product v x c >> 16 with a
// 16-bit constant c and v = hi x 2^16 + lo (lo in 0..65535) is
// hi x c + (lo x c >> 16): pmaddwd of v with c in the high word gives hi x c
// (c taken as signed; a c of 2^15 or more comes in as c - 2^16 and hi x 2^16,
// the high word of v, is added back), pmulhuw of v with c in the low word
// gives lo x c >> 16. Both are exact, so the lanes hold the scalar loop's
// values bit for bit.
struct CombConstants {
  __m128i damp_hi, damp_lo, gain_hi, gain_lo, gain_fix;
};

inline CombConstants comb_constants(int32_t d1, int32_t g) {
  CombConstants c;
  c.damp_hi = _mm_set1_epi32(d1 << 16);  // d1 < 2^15: a signed word as it is
  c.damp_lo = _mm_set1_epi32(d1);
  const bool wide_gain = g >= 32768;
  c.gain_hi = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(wide_gain ? g - 65536 : g) << 16));
  c.gain_lo = _mm_set1_epi32(g);
  c.gain_fix = _mm_set1_epi32(wide_gain ? static_cast<int32_t>(0xFFFF0000u) : 0);
  return c;
}

// floor(v x c / 2^16) for the constant split as above.
inline __m128i mul_q16(__m128i v, __m128i hi, __m128i lo, __m128i fix) {
  return _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(v, hi), _mm_and_si128(v, fix)), _mm_mulhi_epu16(v, lo));
}

inline void transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpacklo_epi32(c, d);
  const __m128i t2 = _mm_unpackhi_epi32(a, b), t3 = _mm_unpackhi_epi32(c, d);
  a = _mm_unpacklo_epi64(t0, t1);
  b = _mm_unpackhi_epi64(t0, t1);
  c = _mm_unpacklo_epi64(t2, t3);
  d = _mm_unpackhi_epi64(t2, t3);
}

inline void widen_add(__m128i v, __m128i& lo, __m128i& hi) {
  const __m128i sign = _mm_srai_epi32(v, 31);
  lo = _mm_add_epi64(lo, _mm_unpacklo_epi32(v, sign));
  hi = _mm_add_epi64(hi, _mm_unpackhi_epi32(v, sign));
}

template <bool kFirst>
int32_t run_four_combs(int32_t* const* line, const int32_t* in, int64_t* out_sum, int32_t span, int64_t* store,
                       const CombConstants& c) {
  if (span < 4) return 0;
  __m128i st = _mm_set_epi32(static_cast<int32_t>(store[3]), static_cast<int32_t>(store[2]),
                             static_cast<int32_t>(store[1]), static_cast<int32_t>(store[0]));
  const __m128i zero = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 4 <= span; i += 4) {
    __m128i f0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line[0] + i));
    __m128i f1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line[1] + i));
    __m128i f2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line[2] + i));
    __m128i f3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line[3] + i));
    // The frames' sums of the four outputs in 64 bits; two outputs (below
    // 2^30 each) still add in 32 bits.
    __m128i sum_lo = kFirst ? zero : _mm_loadu_si128(reinterpret_cast<const __m128i*>(out_sum + i));
    __m128i sum_hi = kFirst ? zero : _mm_loadu_si128(reinterpret_cast<const __m128i*>(out_sum + i + 2));
    widen_add(_mm_add_epi32(f0, f1), sum_lo, sum_hi);
    widen_add(_mm_add_epi32(f2, f3), sum_lo, sum_hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out_sum + i), sum_lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out_sum + i + 2), sum_hi);

    transpose4(f0, f1, f2, f3);  // now fk = frame i + k of the four combs
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    // One frame: out is the lines' output, xk the input in every lane; out
    // is replaced by the sample written back.
    auto frame = [&](__m128i& out, __m128i xk) {
      st = _mm_add_epi32(out, mul_q16(_mm_sub_epi32(st, out), c.damp_hi, c.damp_lo, zero));
      out = _mm_add_epi32(xk, mul_q16(st, c.gain_hi, c.gain_lo, c.gain_fix));
    };
    frame(f0, _mm_shuffle_epi32(x, 0x00));
    frame(f1, _mm_shuffle_epi32(x, 0x55));
    frame(f2, _mm_shuffle_epi32(x, 0xAA));
    frame(f3, _mm_shuffle_epi32(x, 0xFF));
    transpose4(f0, f1, f2, f3);  // back to each comb's four frames
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line[0] + i), f0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line[1] + i), f1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line[2] + i), f2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line[3] + i), f3);
  }
  alignas(16) int32_t s[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(s), st);
  for (int k = 0; k < 4; ++k) store[k] = s[k];
  return i;
}
#endif

// N combs of one channel side by side over m frames: their damping stores are
// independent chains, so running them together keeps the core busy, and
// their outputs are summed in a register. First: the group starts the sum.
//
// The damping filter (d1 x store + d2 x out) >> 16 is computed as
// out + ((d1 x (store - out)) >> 16): with d2 = 65536 - d1 (as recompute
// sets it) the two numerators differ by exactly 65536 x out, so the floors
// agree; one product fewer. Bounds: the input is held to +-2^24 and a comb's
// loop gain is at most 0.98, so its samples and store stay below 2^30 and
// d1 x (store - out) below 2^46.
template <int N, bool kFirst>
void run_combs(Comb* combs, const int32_t* input, int64_t* sum, int32_t m, int32_t d1, int32_t g) {
  int32_t index[N];
  int64_t store[N];
  for (int k = 0; k < N; ++k) {
    index[k] = combs[k].index;
    store[k] = combs[k].store;
  }
#if defined(__SSE2__)
  const CombConstants constants = comb_constants(d1, g);
#endif
  for (int32_t start = 0; start < m;) {
    int32_t span = m - start;
    for (int k = 0; k < N; ++k) span = run_span(span, combs[k].length, index[k]);
    int32_t* line[N];
    for (int k = 0; k < N; ++k) line[k] = combs[k].buf + index[k];
    const int32_t* in = input + start;
    int64_t* out_sum = sum + start;
    int32_t i = 0;
#if defined(__SSE2__)
    if constexpr (N == 4) i = run_four_combs<kFirst>(line, in, out_sum, span, store, constants);
#endif
    for (; i < span; ++i) {
      const int32_t x = in[i];
      int64_t total = kFirst ? 0 : out_sum[i];
#pragma GCC unroll 8
      for (int k = 0; k < N; ++k) {
        const int64_t out = line[k][i];
        store[k] = out + ((d1 * (store[k] - out)) >> 16);
        line[k][i] = static_cast<int32_t>(x + ((store[k] * g) >> 16));
        total += out;
      }
      out_sum[i] = total;
    }
    for (int k = 0; k < N; ++k) {
      index[k] += span;
      if (index[k] >= combs[k].length) index[k] = 0;
    }
    start += span;
  }
  for (int k = 0; k < N; ++k) {
    combs[k].index = index[k];
    combs[k].store = static_cast<int32_t>(store[k]);
  }
}

// One all-pass step: b from the line, the line takes sat32(v + (b >> 1)),
// the signal becomes b - v. The overflow is rare: a predicted branch.
inline int64_t allpass_step(int32_t* at, int64_t v) {
  const int32_t b = *at;
  const int64_t w = v + (b >> 1);
  int32_t stored = static_cast<int32_t>(w);
  if (__builtin_expect(stored != w, 0)) stored = w < 0 ? INT32_MIN : INT32_MAX;
  *at = stored;
  return b - v;
}

// The channel's all-passes in series over m frames, span by span between
// wraps.
void run_allpasses(AllPass* a, int64_t* signal, int32_t m) {
  int32_t index[kAllPasses];
  for (int k = 0; k < kAllPasses; ++k) index[k] = a[k].index;
  for (int32_t start = 0; start < m;) {
    int32_t span = m - start;
    for (int k = 0; k < kAllPasses; ++k) span = run_span(span, a[k].length, index[k]);
    int32_t* line[kAllPasses];
    for (int k = 0; k < kAllPasses; ++k) line[k] = a[k].buf + index[k];
    int64_t* sig = signal + start;
    // Sample by sample: each stage's read does not depend on the signal, so
    // a sample passes all four on a short chain.
    for (int32_t i = 0; i < span; ++i) {
      int64_t v = sig[i];
#pragma GCC unroll 4
      for (int k = 0; k < kAllPasses; ++k) v = allpass_step(line[k] + i, v);
      sig[i] = v;
    }
    for (int k = 0; k < kAllPasses; ++k) {
      index[k] += span;
      if (index[k] >= a[k].length) index[k] = 0;
    }
    start += span;
  }
  for (int k = 0; k < kAllPasses; ++k) a[k].index = index[k];
}

}  // namespace

size_t fx_reverb_data_bytes() { return sizeof(ReverbData); }

void fx_reverb_process(InsertSlot* slot, EffectState* state, int32_t* left, int32_t* right, int32_t n,
                       int32_t tempo) {
  auto* d = effect_data<ReverbData>(state);
  if (effect_take_version(slot, state)) recompute(slot, d);

  const int32_t g = d->feedback;
  const int32_t d1 = d->damp1;  // damp2 is 65536 - damp1 (see run_combs)
  const int32_t p = d->predelay;
  int32_t input[kPass];
  int64_t wet[2][kPass];
  for (int32_t start = 0; start < n; start += kPass) {
    const int32_t m = n - start < kPass ? n - start : kPass;
    int32_t* l = left + start;
    int32_t* r = right + start;
    for (int32_t i = 0; i < m; ++i)
      input[i] = static_cast<int32_t>(
          fx::clamp(((static_cast<int64_t>(l[i]) + r[i]) * kInputGain) >> 16, -kInputLimit, kInputLimit));
    if (p > 0) {
      int32_t w = d->pre_index;
      for (int32_t i = 0; i < m; ++i) {
        d->pre[w] = input[i];
        int32_t k = w - p;
        if (k < 0) k += kPreRing;
        input[i] = d->pre[k];
        if (++w == kPreRing) w = 0;
      }
      d->pre_index = w;
    }
    for (int ch = 0; ch < 2; ++ch) {
      run_combs<kCombs / 2, true>(d->comb[ch], input, wet[ch], m, d1, g);
      run_combs<kCombs / 2, false>(d->comb[ch] + kCombs / 2, input, wet[ch], m, d1, g);
      run_allpasses(d->allpass[ch], wet[ch], m);
    }
    for (int32_t i = 0; i < m; ++i) {
      l[i] = effect_mix(l[i], fx::sat32(wet[0][i]), d->mix);
      r[i] = effect_mix(r[i], fx::sat32(wet[1][i]), d->mix);
    }
  }
}
