// The Filter insert effect: one or two trapezoidal state-variable stages
// (12 or 24 dB per octave low- and high-pass, band-pass, notch) behind an
// optional soft-clipping drive, with a cutoff that an envelope follower or a
// tempo-locked LFO can sweep up to six octaves.
//
// The cutoff lives in the log2 domain: modulation adds octaves, and a smoothed
// copy moves a third of the way to its target every 16-frame chunk, where the
// stage coefficients are recomputed when it moved. Signals run internally at
// 16 times the sample scale so that the Q28 integrators keep low-level detail.
//
// Choices of ours: the tangent's angle is f x pi / 48000 with f in 16.16 Hz
// and pi in Q30, rounded; the coefficients and the stages' Q28 products round
// to nearest. The Sine LFO folds its angle into 0..pi (second half mirrors
// the first), since the cosine is only defined there.
#include <cstdint>
#include <cstring>

#include "core/fixed.h"
#include "effects/effect_catalogue.h"
#include "effects/effect_dsp.h"
#include "effects/effect_shared.h"
#include "effects/fx_types_b.h"
#include "effects/mixer_clock.h"

namespace {

enum : int32_t {
  kPreset,
  kType,
  kCutoff,
  kResonance,
  kDrive,
  kModulation,
  kLfoRate,
  kLfoShape,
  kDepth,
  kEnvRelease,
  kMix,
};

enum : int32_t { kLowPass24, kLowPass12, kHighPass24, kHighPass12, kBandPass, kNotch };
enum : int32_t { kModOff, kModLfo, kModEnvelope };
enum : int32_t { kSine, kTriangle, kSawUp, kSawDown, kSquare };

constexpr int64_t kSqrt2Q28 = 379625062;         // sqrt(2): Butterworth damping
constexpr int64_t kResonanceSpan = 366203289;    // damping falls to 0.05 at Resonance 100
constexpr int32_t kEnvAttack = 273;              // about 5 ms at 48 kHz
constexpr int64_t kEnvToMod = 4;                 // envelope level 16384 opens fully
constexpr int64_t kOctavesAtFullDepth = 6;
constexpr int64_t kDriveSpan = 196608;           // drive gain 1..4
constexpr int64_t kDriveClip = 32768;            // soft clipper input range
constexpr int64_t kStageInput = 2097152;         // input clamp before the x16 headroom
constexpr int kHeadroomShift = 4;                // x16 inside the stages
constexpr int64_t kOutputClamp = 1048576;
constexpr uint32_t kTopHz = 20000;               // modulation stops at the Cutoff range's top
constexpr int32_t kMinHz = 16;                   // the tangent's usable range
constexpr int32_t kMaxHz = 21000;
constexpr int64_t kMinCos = kQ30One >> 10;       // tangent stays finite near pi/2
constexpr int64_t kQ28Half = int64_t{1} << 27;   // rounds a Q28 product to nearest
constexpr int32_t kNoCutoff = INT32_MIN;         // no stage coefficients computed yet

// "4 bars" .. "1/16" in sixteenth notes.
constexpr int32_t kLfoSixteenths[7] = {64, 32, 16, 8, 4, 2, 1};

void recompute(const InsertSlot* slot, FilterData* d, int32_t bpm) {
  d->type = effect_param(slot, kType);
  d->target = effect_log2(static_cast<uint32_t>(effect_param(slot, kCutoff)));
  d->top = effect_log2(kTopHz);
  d->k2 = static_cast<int32_t>(kSqrt2Q28 - effect_param(slot, kResonance) * kResonanceSpan / 100);
  d->k1 = static_cast<int32_t>(kSqrt2Q28);
  const int32_t drive = effect_param(slot, kDrive);
  d->drive_gain = drive == 0 ? 0 : static_cast<int32_t>(65536 + drive * kDriveSpan / 100);
  d->drive_recip = d->drive_gain == 0 ? 0 : fx_b_drive_recip(d->drive_gain);
  d->modulation = effect_param(slot, kModulation);
  d->lfo_sixteenths = kLfoSixteenths[effect_param(slot, kLfoRate)];
  d->lfo_shape = effect_param(slot, kLfoShape);
  d->depth = effect_param(slot, kDepth);
  d->env_attack = kEnvAttack;
  d->env_release = effect_smooth_coeff_ms(effect_param(slot, kEnvRelease));
  d->mix = effect_mix_gains(effect_param(slot, kMix));
  d->tempo_used = bpm;
  if (d->smoothed == 0) d->smoothed = d->target;
  d->coeff_cutoff = kNoCutoff;
}

// LFO value 0..65536 at cycle fraction p (0..65535).
int32_t lfo_value(int32_t shape, uint32_t p) {
  switch (shape) {
    case kSine: {
      // (1 - cos(2 pi p)) / 2, with the angle folded into 0..pi so that the
      // second half of the cycle mirrors the first (cosine is even).
      const uint32_t folded = p < 32768 ? p : 65536 - p;
      const int64_t angle = fx::div_round(static_cast<int64_t>(folded) * (2 * kQ30Pi), 65536);
      const EffectSinCos sc = effect_sincos(angle);
      return static_cast<int32_t>((kQ30One - sc.cos) >> 15);
    }
    case kTriangle:
      return static_cast<int32_t>(p < 32768 ? 2 * p : 2 * (65536 - p));
    case kSawUp:
      return static_cast<int32_t>(p);
    case kSawDown:
      return static_cast<int32_t>(65536 - p);
    default:  // square
      return p < 32768 ? 65536 : 0;
  }
}

// One trapezoidal SVF step; returns low and band, updates the integrators.
// The Q28 products round to nearest: flooring them biases the integrators,
// and at low corners that bias grows to several LSB at the output.
inline void svf_step(int32_t* s, const FilterCoeffs& c, int64_t x, int64_t& low, int64_t& band) {
  const int64_t d = x - s[1];
  band = (c.a1 * int64_t{s[0]} + c.a2 * d + kQ28Half) >> 28;
  low = s[1] + ((c.a2 * int64_t{s[0]} + c.a3 * d + kQ28Half) >> 28);
  s[0] = static_cast<int32_t>(fx_b_guard(2 * band - s[0], kSvfState));
  s[1] = static_cast<int32_t>(fx_b_guard(2 * low - s[1], kSvfState));
}

inline int64_t k_times(int32_t k, int64_t band) { return (int64_t{k} * band + kQ28Half) >> 28; }

// What one chunk runs on, copied out of the state so that the sample arrays
// cannot alias it (which would force reloads at every sample).
struct Chunk {
  int32_t k1;
  int32_t k2;
  int32_t drive_gain;
  uint64_t drive_recip;
  FilterCoeffs stage1;
  FilterCoeffs stage2;
  EffectMixGains mix;
};

// One sample of one channel; the type and the drive are template arguments
// so that the per-sample path has no branches on them.
template <int Type, bool Drive>
inline int32_t filter_sample(const Chunk& c, int32_t (*s)[2], int32_t in) {
  int64_t x = in;
  if constexpr (Drive) {
    const int64_t g = c.drive_gain;
    const int32_t driven = static_cast<int32_t>(fx::clamp((g * in) >> 16, -kDriveClip, kDriveClip));
    // Dividing the clipped signal by the drive keeps the small-signal gain at 1.
    x = fx_b_div_by_drive(effect_soft_clip(driven), c.drive_recip);
  }
  x = fx::clamp(x, -kStageInput, kStageInput) << kHeadroomShift;

  int64_t low = 0;
  int64_t band = 0;
  if constexpr (Type == kLowPass24 || Type == kHighPass24) {
    svf_step(s[0], c.stage1, x, low, band);
    x = Type == kLowPass24 ? low : x - k_times(c.k1, band) - low;
  }
  svf_step(s[1], c.stage2, x, low, band);
  int64_t y;
  if constexpr (Type == kLowPass24 || Type == kLowPass12) {
    y = low;
  } else if constexpr (Type == kHighPass24 || Type == kHighPass12) {
    y = x - k_times(c.k2, band) - low;
  } else if constexpr (Type == kBandPass) {
    y = k_times(c.k2, band);
  } else {
    y = x - k_times(c.k2, band);
  }
  y = fx::clamp(y >> kHeadroomShift, -kOutputClamp, kOutputClamp);
  return effect_mix(in, static_cast<int32_t>(y), c.mix);
}

template <int Type, bool Drive>
void run_chunk(FilterData* d, int32_t* left, int32_t* right, int32_t m) {
  const Chunk c{d->k1, d->k2, d->drive_gain, d->drive_recip, d->stage1, d->stage2, d->mix};
  int32_t s[2][2][2];
  std::memcpy(s, d->s, sizeof s);
  int32_t env = d->env;
  const bool follow = d->modulation == kModEnvelope;
  for (int32_t i = 0; i < m; ++i) {
    if (follow) {
      const int64_t level =
          fx::clamp((int64_t{fx::uabs32(left[i])} + fx::uabs32(right[i])) / 2, 0, INT32_MAX);
      effect_onepole(env, static_cast<int32_t>(level), level > env ? d->env_attack : d->env_release);
    }
    left[i] = filter_sample<Type, Drive>(c, s[0], left[i]);
    right[i] = filter_sample<Type, Drive>(c, s[1], right[i]);
  }
  std::memcpy(d->s, s, sizeof s);
  d->env = env;
}

using ChunkFn = void (*)(FilterData*, int32_t*, int32_t*, int32_t);

template <bool Drive>
constexpr ChunkFn kChunkFns[6] = {run_chunk<kLowPass24, Drive>,  run_chunk<kLowPass12, Drive>,
                                  run_chunk<kHighPass24, Drive>, run_chunk<kHighPass12, Drive>,
                                  run_chunk<kBandPass, Drive>,   run_chunk<kNotch, Drive>};

// tan(pi f / 48000) in Q28 for a cutoff in log2 16.16 (see effect_filter_coeffs).
int64_t tangent_q28(int32_t cutoff_log2) {
  const int64_t f = fx::clamp(effect_exp2(cutoff_log2), int64_t{kMinHz} << 16, int64_t{kMaxHz} << 16);
  const int64_t angle = fx::div_round(f * kQ30Pi, int64_t{48000} << 16);
  const EffectSinCos sc = effect_sincos(angle);
  const int64_t cosv = sc.cos < kMinCos ? kMinCos : sc.cos;
  return fx::div_round(sc.sin << 28, cosv);
}

FilterCoeffs coeffs_from_tangent(int64_t g, int32_t k_q28) {
  const int64_t den = kQ28One + fx::mul_shr_round(g, g + k_q28, 28);
  const int64_t a1 = fx::div_round(kQ28One << 28, den);
  const int64_t a2 = fx::mul_shr_round(g, a1, 28);
  const int64_t a3 = fx::mul_shr_round(g, a2, 28);
  return {static_cast<int32_t>(a1), static_cast<int32_t>(a2), static_cast<int32_t>(a3)};
}

}  // namespace

// f = 2^cutoff clamped to 16..21000 Hz, kept in 16.16 so that slow sweeps
// move smoothly; the angle pi f / 48000 in Q30 is f x pi(Q30) / (48000 x
// 2^16), rounded. g = tan = sin / cos in Q28 and the three coefficients are
// rounded to the nearest Q28 step.
FilterCoeffs effect_filter_coeffs(int32_t cutoff_log2, int32_t k_q28) {
  return coeffs_from_tangent(tangent_q28(cutoff_log2), k_q28);
}

size_t fx_filter_data_bytes() { return sizeof(FilterData); }

void fx_filter_process(InsertSlot* slot, EffectState* state, int32_t* left, int32_t* right,
                       int32_t n, int32_t tempo) {
  FilterData* d = effect_data<FilterData>(state);
  const int32_t bpm = effect_tempo(tempo);
  if (effect_take_version(slot, state) || d->tempo_used != bpm) {
    recompute(slot, d, bpm);
  }
  const bool two_stages = d->type == kLowPass24 || d->type == kHighPass24;
  const ChunkFn run = d->drive_gain != 0 ? kChunkFns<true>[d->type] : kChunkFns<false>[d->type];
  for (int32_t off = 0; off < n; off += kEffectChunk) {
    const int32_t m = n - off < kEffectChunk ? n - off : kEffectChunk;

    int64_t u = 0;
    if (d->modulation == kModLfo) {
      const uint32_t p = effect_sync_phase(mixer_block_start_frame + static_cast<uint32_t>(off), bpm,
                                           2 * static_cast<uint32_t>(d->lfo_sixteenths));
      u = lfo_value(d->lfo_shape, p);
    } else if (d->modulation == kModEnvelope) {
      u = fx::clamp(int64_t{d->env} * kEnvToMod, 0, 65536);
    }
    int64_t target = d->target + u * d->depth * kOctavesAtFullDepth / 100;
    if (target > d->top) target = d->top;
    d->smoothed = static_cast<int32_t>(d->smoothed + (target - d->smoothed) / 3);
    // The coefficients depend on the cutoff alone (and on k, which only a
    // recompute changes): a settled or unmodulated cutoff reuses them.
    if (d->smoothed != d->coeff_cutoff) {
      const int64_t g = tangent_q28(d->smoothed);
      d->stage2 = coeffs_from_tangent(g, d->k2);
      if (two_stages) d->stage1 = coeffs_from_tangent(g, d->k1);
      d->coeff_cutoff = d->smoothed;
    }
    run(d, left + off, right + off, m);
  }
}
