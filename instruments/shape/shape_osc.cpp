// Shape oscillator: block rendering, the waveform sub-oscillators and the
// analog shapes.
//
// Sections:
//   1. curve reads
//   2. band-limiting residual (quadratic, one sample of latency), ramps
//   3. waveform renderers 0..8
//   4. analog shapes 0..12 and 15, the way into the digital shapes
//   5. the shape table; pitch to increment, waveform_osc_render and the
//      public operations
//
// Waveforms 0..3 have steps (a wrap, a pulse edge, a sync reset). Each step
// is corrected by the two-sample quadratic residual: the sample before the
// step gets h d^2 / 2 and the sample after it -h (1 - d)^2 / 2, d being the
// time from the step to the later sample. The renderers therefore output the
// previous sample and keep the next one (with its share of the residual) in
// next_sample.
#include "instruments/shape/shape_osc.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/fixed.h"
#include "instruments/shape/shape_dsp.h"
#include "instruments/shape/shape_tables.h"

namespace {

// ---------------------------------------------------------------------------
// 1. Curves

using shp::kCurveFracBits;
using shp::kSampleOffset;
constexpr int kColorMiddle = 16384;          // where the sub level of shapes 5 and 6 is 0
constexpr int kMixMax = 65535;               // mix factors are Q16
constexpr int kSawJump = 65536;              // full-scale step of the saw at its wrap
constexpr int kVariableSawMinSlope = 1024;   // slope floor: keeps the ramp from becoming a bare step
constexpr int kSquareWidthMax = 32000;       // narrowest pulse: about 1.2 % of the cycle
constexpr int kSquareLevel = 32767;
constexpr int kCurvedSawLevel = 18000;       // peak of the curved saw; shape 0 scales it by 13/8
constexpr int kCurvedKneeMin = 512;          // knee kept 1/64 cycle from the ends so both slopes stay finite
constexpr int kCurvedKneeMax = 32256;
constexpr int kFoldRange = 30720;            // fold amplitude span over the parameter, plus the floor below
constexpr int kFoldFloor = 2048;
constexpr int kBuzzBandBits = 10;            // 1024 pitch units per buzz band
constexpr int kBuzzTop = kShapeBuzzBands - 1;
constexpr int kBuzzIndexShift = 22;          // phase >> 22 selects one of 1024 points
constexpr int kSyncPositionMax = 254;        // sync byte = 1 + position, position in 1/256 sample

using shp::curve_control;
using shp::curve_read;
using shp::curve_signed;
using shp::sine_at;

inline int32_t triangle_at(uint32_t phase) {
  const int32_t t = static_cast<int32_t>(phase >> 16);
  return t < 32768 ? 2 * t - 32768 : 98303 - 2 * t;  // -32768 at 0, +32767 at the half cycle
}

// ---------------------------------------------------------------------------
// 2. Residual of a step of height h, d (Q16) samples before the later sample.

inline void residual(int32_t& before, int32_t& after, int32_t h, uint32_t d) {
  if (d > 65535) d = 65535;
  const int64_t d2 = (static_cast<int64_t>(d) * d) >> 16;
  const int64_t e = 65536 - static_cast<int64_t>(d);
  const int64_t e2 = (e * e) >> 16;
  before += static_cast<int32_t>((h * d2) >> 17);
  after -= static_cast<int32_t>((h * e2) >> 17);
}

// Time (Q16 samples) from crossing phase q to the end of a move of span
// starting after a, when the move crosses q; the move ends tail (Q16) before
// the sample. Returns false when q is not crossed.
inline bool crossing(uint32_t a, uint32_t span, uint32_t q, uint32_t inc, uint32_t tail, uint32_t& d) {
  const uint32_t to = q - a;
  if (to - 1u >= span) return false;
  d = tail + static_cast<uint32_t>((static_cast<uint64_t>(span - to) << 16) / inc);
  return true;
}

inline uint8_t sync_byte(uint32_t d) { return static_cast<uint8_t>(1 + (d >> 8 > kSyncPositionMax ? kSyncPositionMax : d >> 8)); }

// Increment ramp across a block: inc moves from the current to the target.
// The step divides by the block's count; blocks are nearly always full, and
// a division by the constant compiles to a multiply.
inline int32_t ramp_step(int64_t distance, int32_t count) {
  return static_cast<int32_t>(count == kShapeBlock ? distance / kShapeBlock : distance / count);
}

struct Ramp {
  uint32_t inc;
  int32_t step;
  uint32_t target;
  Ramp(const WaveformOscillator* w, int32_t count)
      : inc(w->increment),
        step(ramp_step(static_cast<int64_t>(w->target_increment) - w->increment, count)),
        target(w->target_increment) {}
  uint32_t next(int32_t k, int32_t count) {
    inc = (k == count - 1) ? target : inc + static_cast<uint32_t>(step);
    return inc;
  }
};

// Per-block smoothing of a control: sample k of count takes the value
// from + (to - from) (k + 1) / count, through a Q16 weight so that the loop
// needs no division; the last sample lands exactly on to.
struct Glide {
  int32_t from;
  int32_t delta;
  int32_t inv;  // Q16 share of one sample
  int32_t last;
  Glide(int32_t from_value, int32_t to_value, int32_t count)
      : from(from_value), delta(to_value - from_value), inv((1 << 16) / count), last(count - 1) {}
  int32_t at(int32_t k) const {
    return k == last ? from + delta : from + static_cast<int32_t>((static_cast<int64_t>(delta) * (k + 1) * inv) >> 16);
  }
};

// ---------------------------------------------------------------------------
// 3. Waveforms

// The stepped waveforms share one loop. Wave describes the shape: value(p)
// the naive sample at phase p, wrap_jump the step at phase 0, and an optional
// edge (square only).
struct SawWave {
  int32_t value(uint32_t p) const { return static_cast<int32_t>(p >> 16) - 32768; }
  int32_t start() const { return -32768; }
  static constexpr bool kEdge = false;
  uint32_t edge = 0;
  int32_t edge_jump = 0;
  int32_t wrap_jump = -kSawJump;
};

// A ramp that climbs over the slope's part of the cycle and then holds the
// top, with its mean taken off and its peak kept at full scale, so that
// every slope is free of DC.
struct VariableSawWave {
  uint32_t recip;  // Q16 gain from the 16-bit phase to the 16-bit ramp
  int32_t mean;    // the ramp's mean, 65535 - slope
  int32_t gain;    // Q16 peak normalisation, 1 / (2 - slope / 32768)
  int32_t value(uint32_t p) const {
    const uint64_t r = (static_cast<uint64_t>(p >> 16) * recip) >> 16;
    const int32_t ramp = static_cast<int32_t>(r > 65535 ? 65535 : r);
    return static_cast<int32_t>((static_cast<int64_t>(ramp - mean) * gain) >> 16);
  }
  int32_t start() const { return value(0); }
  static constexpr bool kEdge = false;
  uint32_t edge = 0;
  int32_t edge_jump = 0;
  int32_t wrap_jump;
};

struct CurvedSawWave {
  int32_t knee;    // 15-bit phase of the knee
  int32_t level;   // level at the knee
  int32_t slope1;  // Q16 per 15-bit phase step before the knee
  int32_t slope2;  // and after it
  int32_t value(uint32_t p) const {
    const int32_t x = static_cast<int32_t>(p >> 17);
    if (x < knee) return -kCurvedSawLevel + static_cast<int32_t>((static_cast<int64_t>(x) * slope1) >> 16);
    return level + static_cast<int32_t>((static_cast<int64_t>(x - knee) * slope2) >> 16);
  }
  int32_t start() const { return -kCurvedSawLevel; }
  static constexpr bool kEdge = false;
  uint32_t edge = 0;
  int32_t edge_jump = 0;
  int32_t wrap_jump = -2 * kCurvedSawLevel;
};

// Pulse: high for the first part of the cycle (half at width 0, 1.2 % at
// 32000). The low level is scaled so that the pulse has no DC at any width;
// the short high part stays at full scale.
struct SquareWave {
  uint32_t edge;  // phase of the falling edge
  int32_t low;    // -level x high part / low part
  int32_t value(uint32_t p) const { return p < edge ? kSquareLevel : low; }
  int32_t start() const { return kSquareLevel; }
  static constexpr bool kEdge = true;
  int32_t edge_jump;
  int32_t wrap_jump;
};

inline int16_t sat16_32(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

// With a sync input: the master's wraps reset the phase.
template <typename Wave, bool kSyncOut>
void render_stepped_synced(WaveformOscillator* w, const Wave& wave, const uint8_t* sync_in, int16_t* out,
                           uint8_t* sync_out, int32_t count) {
  Ramp ramp(w, count);
  uint32_t phase = w->phase;
  int32_t next = w->next_sample;
  for (int32_t k = 0; k < count; ++k) {
    const uint32_t inc = ramp.next(k, count);
    int32_t now = next;
    next = 0;
    uint8_t so = 0;
    uint32_t d;
    const uint8_t sync = sync_in[k];
    if (sync) {
      // Master wrapped ds before this sample: move to that moment, then reset.
      const uint32_t ds = static_cast<uint32_t>(sync - 1) << 8;
      const uint32_t span = static_cast<uint32_t>((static_cast<uint64_t>(inc) * (65536 - ds)) >> 16);
      if (crossing(phase, span, 0, inc, ds, d)) residual(now, next, wave.wrap_jump, d);
      if (Wave::kEdge && crossing(phase, span, wave.edge, inc, ds, d)) residual(now, next, wave.edge_jump, d);
      residual(now, next, wave.start() - wave.value(phase + span), ds);
      phase = static_cast<uint32_t>((static_cast<uint64_t>(inc) * ds) >> 16);
      if (Wave::kEdge && crossing(0, phase, wave.edge, inc, 0, d)) residual(now, next, wave.edge_jump, d);
      so = sync;
    } else {
      if (crossing(phase, inc, 0, inc, 0, d)) {
        residual(now, next, wave.wrap_jump, d);
        so = sync_byte(d);
      }
      if (Wave::kEdge && crossing(phase, inc, wave.edge, inc, 0, d)) residual(now, next, wave.edge_jump, d);
      phase += inc;
    }
    next += wave.value(phase);
    out[k] = fx::sat16(now);
    if (kSyncOut) sync_out[k] = so;
  }
  w->phase = phase;
  w->next_sample = next;
  w->increment = ramp.target;
}

// Without a sync input, the usual case: the same steps as above with
// sync 0, the increment's ramp unrolled (every sample but the last adds the
// step, the last lands on the target) and the once-a-cycle wrap and edge as
// predicted branches.
template <typename Wave, bool kSyncOut>
void render_stepped_free(WaveformOscillator* w, const Wave& wave, int16_t* out, uint8_t* sync_out, int32_t count) {
  const Ramp ramp(w, count);
  const uint32_t step = static_cast<uint32_t>(ramp.step);
  uint32_t inc = ramp.inc;
  uint32_t phase = w->phase;
  int32_t next = w->next_sample;
  auto sample = [&](int32_t k, uint32_t inc_k) {
    int32_t now = next;
    next = 0;
    uint8_t so = 0;
    uint32_t d;
    if (__builtin_expect(crossing(phase, inc_k, 0, inc_k, 0, d), 0)) {
      residual(now, next, wave.wrap_jump, d);
      so = sync_byte(d);
    }
    if (Wave::kEdge && __builtin_expect(crossing(phase, inc_k, wave.edge, inc_k, 0, d), 0))
      residual(now, next, wave.edge_jump, d);
    phase += inc_k;
    next += wave.value(phase);
    out[k] = sat16_32(now);
    if (kSyncOut) sync_out[k] = so;
  };
  for (int32_t k = 0; k < count - 1; ++k) {
    inc += step;
    sample(k, inc);
  }
  sample(count - 1, ramp.target);
  w->phase = phase;
  w->next_sample = next;
  w->increment = ramp.target;
}

#if defined(__SSE2__)
// The curved saw without sync, four samples at a time: the same samples as
// render_stepped_free. Every sample but the last moves the phase by the
// ramped increment, so four lanes step ahead together (four samples further
// on, a lane's phase has grown by 4 inc + 10 step and its increment by
// 4 step, all modulo 2^32 like the scalar adds). A wrap is a lane whose phase
// fell below its predecessor's (the scalar crossing test says exactly that);
// wraps are rare and take their residuals afterwards, in scalar code.
// `now` of sample k is the value at the previous phase (the carried next
// sample for k = 0) plus the residuals of the wraps beside it.
//
// Slope products in 32-bit lanes: |slope| < 2^23 (a segment rises by less
// than 2^16 over at least 512 phase steps), so with slope = hi x 2^16 + lo
// (lo in 0..65535, hi in -128..127) and 0 <= x < 2^15,
// floor(x slope / 2^16) = x hi + floor(x lo / 2^16): pmaddwd gives the first
// term and pmulhuw the second, both exact.
// count: 1..kShapeBlock.
void render_curved_saw_free(WaveformOscillator* w, const CurvedSawWave& wave, int16_t* out, int32_t count) {
  constexpr int kLanes = 4;
  const Ramp ramp(w, count);
  const uint32_t step = static_cast<uint32_t>(ramp.step);
  alignas(16) uint32_t phases[kShapeBlock + kLanes];  // entries past count are scratch
  alignas(16) int32_t now[kShapeBlock + kLanes];      // now[count] is the next sample
  now[0] = w->next_sample;

  const __m128i knee = _mm_set1_epi32(wave.knee);
  const __m128i base1 = _mm_set1_epi32(-kCurvedSawLevel);
  const __m128i base2 = _mm_set1_epi32(wave.level);
  const __m128i hi1 = _mm_set1_epi32(wave.slope1 >> 16), lo1 = _mm_set1_epi32(wave.slope1 & 0xFFFF);
  const __m128i hi2 = _mm_set1_epi32(wave.slope2 >> 16), lo2 = _mm_set1_epi32(wave.slope2 & 0xFFFF);
  const __m128i sign = _mm_set1_epi32(INT32_MIN);  // unsigned order through signed compares
  const __m128i step4 = _mm_set1_epi32(static_cast<int32_t>(4 * step));
  const __m128i step10 = _mm_set1_epi32(static_cast<int32_t>(10 * step));

  // The first four samples' increments and phases, built in registers.
  const uint32_t inc0 = ramp.inc + step, inc1 = inc0 + step, inc2 = inc1 + step, inc3 = inc2 + step;
  const uint32_t ph0 = w->phase + inc0, ph1 = ph0 + inc1, ph2 = ph1 + inc2, ph3 = ph2 + inc3;
  __m128i incs = _mm_set_epi32(static_cast<int32_t>(inc3), static_cast<int32_t>(inc2), static_cast<int32_t>(inc1),
                               static_cast<int32_t>(inc0));
  __m128i ph = _mm_set_epi32(static_cast<int32_t>(ph3), static_cast<int32_t>(ph2), static_cast<int32_t>(ph1),
                             static_cast<int32_t>(ph0));
  uint32_t phase;
  __m128i last = _mm_set1_epi32(static_cast<int32_t>(w->phase));  // its top lane precedes sample 0
  const int32_t ramped = count - 1;
  uint32_t wrapped = 0;  // bit k: sample k wrapped
  for (int32_t k = 0; k < ramped; k += kLanes) {
    _mm_store_si128(reinterpret_cast<__m128i*>(phases + k), ph);
    const __m128i x = _mm_srli_epi32(ph, 17);
    const __m128i u = _mm_sub_epi32(x, knee);
    const __m128i first = _mm_add_epi32(base1, _mm_add_epi32(_mm_madd_epi16(x, hi1), _mm_mulhi_epu16(x, lo1)));
    const __m128i second = _mm_add_epi32(base2, _mm_add_epi32(_mm_madd_epi16(u, hi2), _mm_mulhi_epu16(u, lo2)));
    const __m128i below = _mm_cmpgt_epi32(knee, x);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(now + k + 1),
                     _mm_or_si128(_mm_and_si128(below, first), _mm_andnot_si128(below, second)));
    const __m128i before = _mm_or_si128(_mm_slli_si128(ph, 4), _mm_srli_si128(last, 12));
    const __m128i fell = _mm_cmpgt_epi32(_mm_xor_si128(before, sign), _mm_xor_si128(ph, sign));
    const int fell_bytes = _mm_movemask_epi8(fell);  // four bits per lane
    if (__builtin_expect(fell_bytes != 0, 0))
      for (int j = 0; j < kLanes; ++j)
        if (fell_bytes & (1 << (4 * j))) wrapped |= uint32_t{1} << (k + j);
    last = ph;
    ph = _mm_add_epi32(ph, _mm_add_epi32(_mm_slli_epi32(incs, 2), step10));
    incs = _mm_add_epi32(incs, step4);
  }
  wrapped &= (uint32_t{1} << ramped) - 1;  // lanes past the ramped samples are scratch
  // The last sample lands on the target increment.
  const uint32_t before_last = ramped > 0 ? phases[ramped - 1] : w->phase;
  phase = before_last + ramp.target;
  phases[ramped] = phase;
  now[count] = wave.value(phase);
  if (phase < before_last) wrapped |= uint32_t{1} << ramped;

  while (__builtin_expect(wrapped != 0, 0)) {
    const int32_t at = __builtin_ctz(wrapped);
    wrapped &= wrapped - 1;
    const uint32_t inc_at = at == ramped ? ramp.target : ramp.inc + step * static_cast<uint32_t>(at + 1);
    // crossing(): the time from the wrap to the sample, (phase after the move) / inc.
    const uint32_t d = static_cast<uint32_t>((static_cast<uint64_t>(phases[at]) << 16) / inc_at);
    residual(now[at], now[at + 1], wave.wrap_jump, d);
  }

  int32_t k = 0;
  for (; k + 8 <= count; k += 8) {
    const __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(now + k));
    const __m128i hi = _mm_load_si128(reinterpret_cast<const __m128i*>(now + k + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packs_epi32(lo, hi));
  }
  for (; k < count; ++k) out[k] = sat16_32(now[k]);
  w->phase = phase;
  w->next_sample = now[count];
  w->increment = ramp.target;
}
#endif

template <typename Wave>
void render_stepped(WaveformOscillator* w, const Wave& wave, const uint8_t* sync_in, int16_t* out,
                    uint8_t* sync_out, int32_t count) {
  if (sync_in) {
    if (sync_out)
      render_stepped_synced<Wave, true>(w, wave, sync_in, out, sync_out, count);
    else
      render_stepped_synced<Wave, false>(w, wave, sync_in, out, sync_out, count);
  } else if (sync_out) {
    render_stepped_free<Wave, true>(w, wave, out, sync_out, count);
  } else {
    render_stepped_free<Wave, false>(w, wave, out, sync_out, count);
  }
}

// Sync for the smooth waveforms: restart the phase at the master's wrap.
inline uint32_t advance(uint32_t phase, uint32_t inc, uint8_t sync) {
  if (!sync) return phase + inc;
  return static_cast<uint32_t>((static_cast<uint64_t>(inc) * (static_cast<uint32_t>(sync - 1) << 8)) >> 16);
}

void render_triangle(WaveformOscillator* w, const uint8_t* sync_in, int16_t* out, int32_t count) {
  Ramp ramp(w, count);
  uint32_t phase = w->phase;
  for (int32_t k = 0; k < count; ++k) {
    phase = advance(phase, ramp.next(k, count), sync_in ? sync_in[k] : 0);
    out[k] = static_cast<int16_t>(triangle_at(phase));
  }
  w->phase = phase;
  w->increment = ramp.target;
}

void render_sine(WaveformOscillator* w, const uint8_t* sync_in, int16_t* out, int32_t count) {
  Ramp ramp(w, count);
  uint32_t phase = w->phase;
  for (int32_t k = 0; k < count; ++k) {
    phase = advance(phase, ramp.next(k, count), sync_in ? sync_in[k] : 0);
    out[k] = static_cast<int16_t>(sine_at(phase));
  }
  w->phase = phase;
  w->increment = ramp.target;
}

// Triangle or sine through a folder, at twice the rate: the two half-steps of
// each sample are folded and averaged.
template <bool kSine>
void render_fold(WaveformOscillator* w, const uint8_t* sync_in, int16_t* out, int32_t count) {
  const int16_t* curve = kSine ? kShapeFoldSine : kShapeFoldTriangle;
  Ramp ramp(w, count);
  uint32_t phase = w->phase;
  const int32_t to = w->parameter;
  const Glide fold(w->previous_parameter, to, count);
  for (int32_t k = 0; k < count; ++k) {
    const uint32_t inc = ramp.next(k, count);
    const int32_t amount = fold.at(k);
    const int32_t gain = ((amount * kFoldRange) >> 15) + kFoldFloor;
    const uint8_t sync = sync_in ? sync_in[k] : 0;
    uint32_t half;
    if (sync) {
      phase = advance(phase, inc, sync);
      half = phase >> 1;
    } else {
      half = phase + (inc >> 1);
      phase += inc;
    }
    const int32_t a = kSine ? sine_at(half) : triangle_at(half);
    const int32_t b = kSine ? sine_at(phase) : triangle_at(phase);
    const int32_t fa = curve_signed(curve, (a * gain) >> 15);
    const int32_t fb = curve_signed(curve, (b * gain) >> 15);
    out[k] = static_cast<int16_t>((fa + fb) >> 1);
  }
  w->phase = phase;
  w->increment = ramp.target;
  w->previous_parameter = to;
}

inline int32_t buzz_read(const int16_t* t, uint32_t phase) {
  const int32_t i = static_cast<int32_t>(phase >> kBuzzIndexShift);
  const int32_t f = static_cast<int32_t>((phase >> (kBuzzIndexShift - 16)) & 0xFFFF);
  return t[i] + static_cast<int32_t>((static_cast<int64_t>(t[i + 1] - t[i]) * f) >> 16);
}

void render_buzz(WaveformOscillator* w, int32_t pitch, const uint8_t* sync_in, int16_t* out, int32_t count) {
  const int32_t q = pitch + (32767 - static_cast<int32_t>(fx::clamp(w->parameter, 0, 32767))) / 2;
  const int32_t band = q >> kBuzzBandBits;
  Ramp ramp(w, count);
  uint32_t phase = w->phase;
  if (band >= kBuzzTop) {
    const int16_t* t = kShapeBuzz[kBuzzTop];
    for (int32_t k = 0; k < count; ++k) {
      phase = advance(phase, ramp.next(k, count), sync_in ? sync_in[k] : 0);
      out[k] = static_cast<int16_t>(buzz_read(t, phase));
    }
  } else {
    const int16_t* lo = kShapeBuzz[band];
    const int16_t* hi = kShapeBuzz[band + 1];
    const int32_t mix = q & ((1 << kBuzzBandBits) - 1);
    for (int32_t k = 0; k < count; ++k) {
      phase = advance(phase, ramp.next(k, count), sync_in ? sync_in[k] : 0);
      const int32_t a = buzz_read(lo, phase);
      const int32_t b = buzz_read(hi, phase);
      out[k] = static_cast<int16_t>(a + (((b - a) * mix) >> kBuzzBandBits));
    }
  }
  w->phase = phase;
  w->increment = ramp.target;
}

// ---------------------------------------------------------------------------
// 4. Analog shapes

using ShapeRender = void (*)(ShapeOscillator*, const uint8_t*, int16_t*, int32_t);

void set_sub(WaveformOscillator* w, int32_t waveform, int32_t pitch, int32_t parameter) {
  w->waveform = waveform;
  w->pitch = pitch;
  w->parameter = parameter;
}

// Mix factor per sample: g = 2 x color, the color moving from the last
// block's value to this one's across the block.
void color_ramp(const ShapeOscillator* o, int32_t count, int32_t* g) {
  const Glide c(o->previous_color, o->color, count);
  for (int32_t k = 0; k < count; ++k) g[k] = 2 * c.at(k);
}

// Crossfade y = (a (65535 - g) + b g) >> 16.
inline int32_t xfade(int32_t a, int32_t b, int32_t g) {
  return static_cast<int32_t>((static_cast<int64_t>(a) * (kMixMax - g) + static_cast<int64_t>(b) * g) >> 16);
}

void shape_curved_saw(ShapeOscillator* o, const uint8_t* sync, int16_t* out, int32_t n) {
  set_sub(&o->sub[0], kWaveCurvedSaw, o->pitch, o->timbre);
  o->sub[0].parameter2 = o->color;
  waveform_osc_render(&o->sub[0], sync, out, nullptr, n);
  // The offset cancels the waveform's DC (half its knee's drop); 13/8
  // brings its peak of 18000 plus the offset to full scale.
  const int32_t offset = (32767 - o->color) / 16;
  int32_t k = 0;
#if defined(__SSE2__)
  // Eight samples at a time: widened to 32 bits, times 13 as 8 + 4 + 1, the
  // division by 8 truncating (7 added to negative values before the shift),
  // and packed back with signed saturation, which is sat16.
  const __m128i off = _mm_set1_epi32(offset);
  const __m128i seven = _mm_set1_epi32(7);
  auto scale = [&](__m128i v) {
    v = _mm_add_epi32(v, off);
    v = _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(v, 3), _mm_slli_epi32(v, 2)), v);
    return _mm_srai_epi32(_mm_add_epi32(v, _mm_and_si128(_mm_srai_epi32(v, 31), seven)), 3);
  };
  for (; k + 8 <= n; k += 8) {
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + k));
    const __m128i lo = scale(_mm_srai_epi32(_mm_unpacklo_epi16(y, y), 16));
    const __m128i hi = scale(_mm_srai_epi32(_mm_unpackhi_epi16(y, y), 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packs_epi32(lo, hi));
  }
#endif
  for (; k < n; ++k) out[k] = fx::sat16((offset + out[k]) * 13 / 8);
}

void shape_morph(ShapeOscillator* o, const uint8_t* sync, int16_t* out, int32_t n) {
  constexpr int32_t kThird = 10922;       // timbre 0..32767 in three parts
  constexpr int32_t kTwoThirds = 21845;
  constexpr int32_t kWidthOrigin = 65536; // 2.0 in timbre units: pulse width 0 at two thirds
  const int32_t t = o->timbre;
  int16_t* b = o->scratch;
  // Sub A plays the saw of the first two thirds, sub B the triangle and then
  // the square, so that a waveform only changes where its weight is zero.
  if (t <= kThird) {
    set_sub(&o->sub[0], kWaveSaw, o->pitch, 0);
    set_sub(&o->sub[1], kWaveTriangle, o->pitch, 0);
    waveform_osc_render(&o->sub[0], sync, out, nullptr, n);
    waveform_osc_render(&o->sub[1], sync, b, nullptr, n);
    const int32_t x = t * 6;
    for (int32_t k = 0; k < n; ++k) out[k] = static_cast<int16_t>(xfade(b[k], out[k], x));
  } else if (t <= kTwoThirds) {
    set_sub(&o->sub[0], kWaveSaw, o->pitch, 0);
    set_sub(&o->sub[1], kWaveSquare, o->pitch, 0);
    waveform_osc_render(&o->sub[0], sync, out, nullptr, n);
    waveform_osc_render(&o->sub[1], sync, b, nullptr, n);
    const int32_t x = (t - kThird - 1) * 6;
    for (int32_t k = 0; k < n; ++k) out[k] = static_cast<int16_t>(xfade(out[k], b[k], x));
  } else {
    set_sub(&o->sub[1], kWaveSquare, o->pitch, t * 3 - kWidthOrigin);
    waveform_osc_render(&o->sub[1], sync, out, nullptr, n);
  }
  // Low-passed copy through the overdrive, mixed in by color; less of it at
  // high pitches, where the overdrive would alias.
  constexpr int32_t kMorphCutoffOffset = 16384;
  constexpr int32_t kDriveFullBelow = 10241;
  constexpr int32_t kDrivePitchSlope = 16;
  constexpr int32_t kDriveKnee = 163840;
  const int32_t pos = static_cast<int32_t>(fx::clamp(o->pitch - o->color / 2 + kMorphCutoffOffset, 0, 32767));
  const int32_t coef = curve_control(kShapeMorphCoefficient, pos);
  const int32_t m = o->pitch < kDriveFullBelow
                        ? 2 * o->color
                        : static_cast<int32_t>(fx::clamp(2 * o->color - kDrivePitchSlope * o->pitch + kDriveKnee, 0, kMixMax));
  int32_t lp = o->morph_low;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t x = out[k];
    lp = static_cast<int32_t>(fx::clamp(lp + (((x - lp) * coef) >> 15), -32767, 32767));
    const int32_t od = curve_signed(kShapeOverdrive, lp);
    out[k] = static_cast<int16_t>((static_cast<int64_t>(x) * (kMixMax - m) + static_cast<int64_t>(od) * m) >> 16);
  }
  o->morph_low = lp;
}

void shape_saw_square(ShapeOscillator* o, const uint8_t* sync, int16_t* out, int32_t n) {
  constexpr int32_t kSquareTrim = 148;  // of 256: the square is louder than the saw at equal peak
  set_sub(&o->sub[0], kWaveVariableSaw, o->pitch, o->timbre);
  set_sub(&o->sub[1], kWaveSquare, o->pitch, o->timbre);
  waveform_osc_render(&o->sub[0], sync, out, nullptr, n);
  waveform_osc_render(&o->sub[1], sync, o->scratch, nullptr, n);
  int32_t g[kShapeBlock];
  color_ramp(o, n, g);
  for (int32_t k = 0; k < n; ++k) out[k] = static_cast<int16_t>(xfade(out[k], o->scratch[k] * kSquareTrim / 256, g[k]));
}

// Fold amount falling to zero toward high pitches, where folding would alias.
int32_t fold_amount(int32_t timbre, int32_t pitch, int32_t slope, int32_t zero, int32_t full) {
  const int32_t d = -slope * pitch;
  if (d < zero) return 0;
  if (d < full) return (timbre * (d - zero + 1)) >> 15;
  return (timbre * 32767) >> 15;
}

void shape_sine_triangle(ShapeOscillator* o, const uint8_t* sync, int16_t* out, int32_t n) {
  // The sine's fold fades out between pitches 11775 and 17237, the
  // triangle's (brighter) between 10239 and 14921.
  set_sub(&o->sub[0], kWaveSineFold, o->pitch, fold_amount(o->timbre, o->pitch, 6, -103422, -70650));
  set_sub(&o->sub[1], kWaveTriangleFold, o->pitch, fold_amount(o->timbre, o->pitch, 7, -104447, -71673));
  waveform_osc_render(&o->sub[0], sync, out, nullptr, n);
  waveform_osc_render(&o->sub[1], sync, o->scratch, nullptr, n);
  int32_t g[kShapeBlock];
  color_ramp(o, n, g);
  for (int32_t k = 0; k < n; ++k) out[k] = static_cast<int16_t>(xfade(out[k], o->scratch[k], g[k]));
}

void shape_buzz(ShapeOscillator* o, const uint8_t* sync, int16_t* out, int32_t n) {
  set_sub(&o->sub[0], kWaveBuzz, o->pitch, o->timbre);
  set_sub(&o->sub[1], kWaveBuzz, o->pitch + (o->color >> 8), o->timbre);
  waveform_osc_render(&o->sub[0], sync, out, nullptr, n);
  waveform_osc_render(&o->sub[1], sync, o->scratch, nullptr, n);
  for (int32_t k = 0; k < n; ++k) out[k] = static_cast<int16_t>(out[k] / 2 + o->scratch[k] / 2);
}

template <int32_t kMainWave>
void shape_with_sub(ShapeOscillator* o, const uint8_t* sync, int16_t* out, int32_t n) {
  constexpr int32_t kOneOctave = 1536;
  constexpr int32_t kTwoOctaves = 3072;
  set_sub(&o->sub[0], kMainWave, o->pitch, o->timbre);
  set_sub(&o->sub[1], kWaveSquare, o->pitch - (o->color > kColorMiddle - 1 ? kOneOctave : kTwoOctaves), 0);
  waveform_osc_render(&o->sub[0], sync, out, nullptr, n);
  waveform_osc_render(&o->sub[1], sync, o->scratch, nullptr, n);
  const Glide color(o->previous_color, o->color, n);
  for (int32_t k = 0; k < n; ++k) {
    const int32_t c = color.at(k);
    const int32_t l = c < kColorMiddle ? 2 * (kColorMiddle - 1 - c) : 2 * (c - kColorMiddle);
    out[k] = static_cast<int16_t>(xfade(out[k], o->scratch[k], l));
  }
}

template <int32_t kWave>
void shape_sync(ShapeOscillator* o, const uint8_t* sync, int16_t* out, int32_t n) {
  set_sub(&o->sub[0], kWave, o->pitch, 0);
  set_sub(&o->sub[1], kWave, o->pitch + o->timbre / 4, 0);
  waveform_osc_render(&o->sub[0], sync, out, o->sync, n);
  waveform_osc_render(&o->sub[1], o->sync, o->scratch, nullptr, n);
  int32_t g[kShapeBlock];
  color_ramp(o, n, g);
  for (int32_t k = 0; k < n; ++k) {
    const int64_t mix = static_cast<int64_t>(o->scratch[k]) * g[k] + static_cast<int64_t>(out[k]) * (kMixMax - g[k]);
    out[k] = static_cast<int16_t>((mix >> 18) * 3);
  }
}

template <int32_t kWave>
void shape_triple(ShapeOscillator* o, const uint8_t* sync, int16_t* out, int32_t n) {
  constexpr int32_t kVoiceGain = 21;  // of 64: three full-scale voices stay inside 16 bits
  set_sub(&o->sub[0], kWave, o->pitch, 0);
  set_sub(&o->sub[1], kWave, o->pitch + curve_control(kShapeTripleInterval, o->timbre), 0);
  set_sub(&o->sub[2], kWave, o->pitch + curve_control(kShapeTripleInterval, o->color), 0);
  int32_t acc[kShapeBlock];
  waveform_osc_render(&o->sub[0], sync, out, nullptr, n);
  for (int32_t k = 0; k < n; ++k) acc[k] = out[k];
  for (int s = 1; s < 3; ++s) {
    waveform_osc_render(&o->sub[s], sync, o->scratch, nullptr, n);
    for (int32_t k = 0; k < n; ++k) acc[k] += o->scratch[k];
  }
  for (int32_t k = 0; k < n; ++k) out[k] = static_cast<int16_t>((acc[k] * kVoiceGain) >> 6);
}

// Pitch for the digital shapes: the average of this block's and the last
// block's when both are high, which halves the step of a fast pitch change
// where a period-based algorithm would show it most.
constexpr int32_t kDigitalSmoothAbove = 11520;
constexpr int32_t kFirstDigitalShape = 13;

void load_digital(ShapeOscillator* o, int32_t algorithm) {
  DigitalShapeState* s = &o->digital;
  int32_t p = o->pitch;
  if (o->previous_pitch > kDigitalSmoothAbove && p > kDigitalSmoothAbove) p = (p + o->previous_pitch) / 2;
  s->algorithm = algorithm;
  s->timbre = o->timbre;
  s->color = o->color;
  s->pitch = static_cast<int16_t>(p);
  if (o->strike) {
    s->strike = 1;
    o->strike = 0;
  }
}

void shape_saw_comb(ShapeOscillator* o, const uint8_t* sync, int16_t* out, int32_t n) {
  set_sub(&o->sub[0], kWaveSaw, o->pitch, 0);
  waveform_osc_render(&o->sub[0], sync, out, nullptr, n);
  load_digital(o, kCombAlgorithm);
  digital_shape_dispatch(&o->digital, sync, out, n);
}

void shape_digital(ShapeOscillator* o, const uint8_t* sync, int16_t* out, int32_t n) {
  load_digital(o, o->shape - kFirstDigitalShape);
  digital_shape_dispatch(&o->digital, sync, out, n);
}

// ---------------------------------------------------------------------------
// 5. Shape table and operations

const ShapeRender kShapeTable[kShapeCount] = {
    shape_curved_saw,   shape_morph,  shape_saw_square,   shape_sine_triangle,
    shape_buzz,         shape_with_sub<kWaveSquare>, shape_with_sub<kWaveVariableSaw>,
    shape_sync<kWaveSquare>, shape_sync<kWaveSaw>,
    shape_triple<kWaveSaw>, shape_triple<kWaveSquare>, shape_triple<kWaveTriangle>, shape_triple<kWaveSine>,
    shape_digital, shape_digital, shape_saw_comb,
    shape_digital, shape_digital, shape_digital, shape_digital, shape_digital, shape_digital, shape_digital,
    shape_digital, shape_digital, shape_digital, shape_digital, shape_digital, shape_digital, shape_digital,
    shape_digital, shape_digital, shape_digital, shape_digital, shape_digital, shape_digital, shape_digital,
    shape_digital, shape_digital, shape_digital, shape_digital, shape_digital, shape_digital, shape_digital,
    shape_digital, shape_digital, shape_digital, shape_digital,
};

// A new waveform starts from phase 0 and from rest: the increment ramps up
// from 1 over the first block. Its pitch needs no default, as the owner sets
// it before every render.
void reset_sub(WaveformOscillator* w) {
  w->phase = 0;
  w->next_sample = 0;
  w->increment = 1;
  w->previous_parameter = w->parameter;
  w->last_waveform = w->waveform;
}

// shape_pitch_increment, inline for the sub-oscillators' per-block call.
inline uint32_t pitch_increment(int32_t pitch) {
  pitch = static_cast<int32_t>(fx::clamp(pitch, 0, kWaveformPitchMax));
  int shifts = 0;
  if (pitch < kShapePitchTableBase) {
    shifts = (kShapePitchTableBase - pitch + kShapeOctave - 1) / kShapeOctave;
    pitch += shifts * kShapeOctave;
  }
  const int32_t rel = pitch - kShapePitchTableBase;
  const int32_t i = rel >> kShapePitchStepBits;
  const int32_t frac = rel & ((1 << kShapePitchStepBits) - 1);
  uint32_t inc = kShapePitchIncrement[i];
  if (frac) {
    inc += static_cast<uint32_t>(
        (static_cast<uint64_t>(kShapePitchIncrement[i + 1] - inc) * static_cast<uint32_t>(frac)) >>
        kShapePitchStepBits);
  }
  return inc >> shifts;
}

}  // namespace

uint32_t shape_pitch_increment(int32_t pitch) { return pitch_increment(pitch); }

void waveform_osc_render(WaveformOscillator* w, const uint8_t* sync_in, int16_t* out, uint8_t* sync_out,
                         int32_t count) {
  if (count <= 0) return;
  if (w->waveform != w->last_waveform) reset_sub(w);
  const int32_t pitch = static_cast<int32_t>(fx::clamp(w->pitch, 0, kWaveformPitchMax));
  w->target_increment = pitch_increment(pitch);
  if (sync_out && w->waveform > kWaveSquare) std::memset(sync_out, 0, static_cast<size_t>(count));
  switch (w->waveform) {
    case kWaveSaw:
      render_stepped(w, SawWave{}, sync_in, out, sync_out, count);
      break;
    case kWaveVariableSaw: {
      VariableSawWave v;
      const int32_t slope = static_cast<int32_t>(fx::clamp(w->parameter, kVariableSawMinSlope, 32767));
      v.recip = static_cast<uint32_t>((uint64_t{65535} << 15) / static_cast<uint32_t>(slope));
      v.mean = 65535 - slope;
      v.gain = static_cast<int32_t>((int64_t{1} << 31) / (65536 - slope));
      v.wrap_jump = static_cast<int32_t>((int64_t{-65535} * v.gain) >> 16);
      render_stepped(w, v, sync_in, out, sync_out, count);
      break;
    }
    case kWaveCurvedSaw: {
      CurvedSawWave c;
      c.knee = static_cast<int32_t>(fx::clamp(w->parameter, kCurvedKneeMin, kCurvedKneeMax));
      const int32_t bend = static_cast<int32_t>(fx::clamp(w->parameter2, 0, 32767));
      // The knee drops below the straight line by (32767 - curvature) / 8.
      // A two-segment ramp's mean is minus half that drop whatever the knee's
      // position, so shape 0's offset of (32767 - color) / 16 cancels it.
      const int32_t straight = -kCurvedSawLevel + static_cast<int32_t>((int64_t{2} * kCurvedSawLevel * c.knee) >> 15);
      c.level = straight - (32767 - bend) / 8;
      // Both numerators are below 2^32 in magnitude (a rise of less than
      // 2^16 in Q16), so 32-bit unsigned divisions of the magnitudes give
      // the same truncated quotients as the 64-bit ones, at less cost.
      const int32_t rise1 = c.level + kCurvedSawLevel;  // may be negative
      const uint32_t q1 = (static_cast<uint32_t>(rise1 < 0 ? -rise1 : rise1) << 16) / static_cast<uint32_t>(c.knee);
      c.slope1 = rise1 < 0 ? -static_cast<int32_t>(q1) : static_cast<int32_t>(q1);
      c.slope2 = static_cast<int32_t>((static_cast<uint32_t>(kCurvedSawLevel - c.level) << 16) /
                                      static_cast<uint32_t>(32768 - c.knee));
#if defined(__SSE2__)
      if (!sync_in && !sync_out && count <= kShapeBlock) {
        render_curved_saw_free(w, c, out, count);
        break;
      }
#endif
      render_stepped(w, c, sync_in, out, sync_out, count);
      break;
    }
    case kWaveSquare: {
      SquareWave s;
      const int32_t width = static_cast<int32_t>(fx::clamp(w->parameter, 0, kSquareWidthMax));
      s.edge = 0x80000000u - (static_cast<uint32_t>(width) << 16);
      s.low = -kSquareLevel * (32768 - width) / (32768 + width);
      s.edge_jump = s.low - kSquareLevel;
      s.wrap_jump = kSquareLevel - s.low;
      render_stepped(w, s, sync_in, out, sync_out, count);
      break;
    }
    case kWaveTriangle:
      render_triangle(w, sync_in, out, count);
      break;
    case kWaveSine:
      render_sine(w, sync_in, out, count);
      break;
    case kWaveTriangleFold:
      render_fold<false>(w, sync_in, out, count);
      break;
    case kWaveSineFold:
      render_fold<true>(w, sync_in, out, count);
      break;
    default:
      render_buzz(w, pitch, sync_in, out, count);
      break;
  }
}

void shape_osc_init(ShapeOscillator* o) {
  std::memset(o, 0, sizeof *o);
  for (WaveformOscillator& w : o->sub) {
    w.last_waveform = -1;
    w.increment = 1;
  }
  o->digital.last_algorithm = -1;
}

void shape_osc_set_shape(ShapeOscillator* o, int32_t shape) {
  o->shape = static_cast<int16_t>(fx::clamp(shape, 0, kShapeCount - 1));
}

void shape_osc_set_pitch(ShapeOscillator* o, int32_t pitch) {
  o->pitch = static_cast<int16_t>(fx::clamp(static_cast<int64_t>(pitch) + kShapePitchOffset, 0, kShapeControlMax));
}

void shape_osc_set_parameters(ShapeOscillator* o, int32_t timbre, int32_t color) {
  o->timbre = static_cast<int16_t>(fx::clamp(timbre, 0, kShapeControlMax));
  o->color = static_cast<int16_t>(fx::clamp(color, 0, kShapeControlMax));
}

void shape_osc_strike(ShapeOscillator* o) { o->strike = 1; }

void shape_render_dispatch(ShapeOscillator* o, const uint8_t* sync_in, int16_t* out, int32_t count) {
  if (count <= 0) return;
  if (count > kShapeBlock) count = kShapeBlock;
  kShapeTable[o->shape](o, sync_in, out, count);
  o->previous_color = o->color;
  o->previous_pitch = o->pitch;
}

void shape_osc_render(ShapeOscillator* o, int16_t* out, int32_t n) {
  if (n <= 0) return;
  if (o->has_carry) {
    *out++ = o->carry;
    o->has_carry = 0;
    if (--n == 0) return;
  }
  int16_t block[kShapeBlock];
  while (n > 0) {
    const int32_t count = n < kShapeBlock ? n : kShapeBlock;
    const int32_t even = (count + 1) & ~1;
    if (count == kShapeBlock) {  // a whole block fits the output as it is
      shape_render_dispatch(o, nullptr, out, count);
      out += count;
      n -= count;
      continue;
    }
    shape_render_dispatch(o, nullptr, block, even);
    std::memcpy(out, block, sizeof(int16_t) * static_cast<size_t>(count));
    if (count != even) {
      o->carry = block[count];
      o->has_carry = 1;
    }
    out += count;
    n -= count;
  }
}
