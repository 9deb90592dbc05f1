// The Phaser insert effect: a chain of 4, 6 or 8 first-order all-passes
// whose common corner a sine LFO sweeps up to two octaves either side of the
// Centre, with feedback around the chain. The notches form where the chain's
// output, mixed with the dry input, cancels it.
//
// The all-pass coefficient needs a tangent, so it is recomputed once per
// 16-frame chunk; the LFO advances by the chunk's length, so its phase after
// a block does not depend on how the block was split.
#include <cstdint>

#include "core/fixed.h"
#include "effects/effect_catalogue.h"
#include "effects/effect_dsp.h"
#include "effects/effect_shared.h"
#include "effects/fx_types_b.h"

namespace {

enum : int32_t { kStages, kRate, kDepth, kCentre, kFeedback, kMix };

constexpr uint64_t kRateDivisor = 4800000;  // hundredths of a Hz at 48 kHz
constexpr int32_t kStageCounts[3] = {4, 6, 8};
constexpr int64_t kMaxHz = 18000;
constexpr int64_t kMinCos = kQ30One >> 10;  // tangent stays finite near pi/2
constexpr int64_t kInputClamp = 1048576;
constexpr int64_t kStateClamp = 2097152;

void recompute(const InsertSlot* slot, PhaserData* d) {
  d->stages = kStageCounts[effect_param(slot, kStages)];
  d->increment = static_cast<uint32_t>((static_cast<uint64_t>(effect_param(slot, kRate)) << 32) /
                                       kRateDivisor);
  d->centre = effect_log2(static_cast<uint32_t>(effect_param(slot, kCentre)));
  d->depth = effect_param(slot, kDepth);
  d->feedback = effect_percent_q16(effect_param(slot, kFeedback));
  d->input_gain = 65536 - ((3 * d->feedback) >> 2);
  d->mix = effect_mix_gains(effect_param(slot, kMix));
}

// Coefficient of the first-order all-pass with its corner at 2^octaves Hz:
// (t - 1) / (t + 1) with t = tan(pi F / 48000) in 16.16. F stays in 16.16
// and the angle is F x pi(Q30) / (48000 x 2^16), rounded, as in the filter.
int32_t allpass_coeff(int32_t log2_hz) {
  int64_t f = effect_exp2(log2_hz);
  if (f > (kMaxHz << 16)) f = kMaxHz << 16;
  const int64_t angle = fx::div_round(f * kQ30Pi, int64_t{48000} << 16);
  const EffectSinCos sc = effect_sincos(angle);
  const int64_t cosv = sc.cos < kMinCos ? kMinCos : sc.cos;
  const int64_t t = (sc.sin << 16) / cosv;
  return static_cast<int32_t>((t - 65536) * 65536 / (t + 65536));
}

// The chain over one chunk, both channels side by side. The states live in
// locals for the chunk: the sample arrays could otherwise alias them and
// force a reload at every stage.
template <int N>
void run_chunk(PhaserData* d, int32_t* left, int32_t* right, int32_t m) {
  const int64_t a = d->coeff;
  const int64_t gain = d->input_gain;
  const int64_t fb = d->feedback;
  const EffectMixGains mix = d->mix;
  int32_t zl[N], zr[N];
  for (int k = 0; k < N; ++k) {
    zl[k] = d->z[0][k];
    zr[k] = d->z[1][k];
  }
  int64_t last_l = d->last[0];
  int64_t last_r = d->last[1];
  for (int32_t i = 0; i < m; ++i) {
    const int32_t in_l = left[i];
    const int32_t in_r = right[i];
    int64_t xl = fx_b_guard(((in_l * gain) >> 16) + ((last_l * fb) >> 16), kInputClamp);
    int64_t xr = fx_b_guard(((in_r * gain) >> 16) + ((last_r * fb) >> 16), kInputClamp);
    for (int k = 0; k < N; ++k) {
      const int64_t yl = zl[k] + ((a * xl) >> 16);
      const int64_t yr = zr[k] + ((a * xr) >> 16);
      zl[k] = static_cast<int32_t>(fx_b_guard(xl - ((a * yl) >> 16), kStateClamp));
      zr[k] = static_cast<int32_t>(fx_b_guard(xr - ((a * yr) >> 16), kStateClamp));
      xl = yl;
      xr = yr;
    }
    last_l = xl;
    last_r = xr;
    left[i] = effect_mix(in_l, static_cast<int32_t>(xl), mix);
    right[i] = effect_mix(in_r, static_cast<int32_t>(xr), mix);
  }
  for (int k = 0; k < N; ++k) {
    d->z[0][k] = zl[k];
    d->z[1][k] = zr[k];
  }
  d->last[0] = static_cast<int32_t>(last_l);
  d->last[1] = static_cast<int32_t>(last_r);
}

}  // namespace

size_t fx_phaser_data_bytes() { return sizeof(PhaserData); }

void fx_phaser_process(InsertSlot* slot, EffectState* state, int32_t* left, int32_t* right,
                       int32_t n, int32_t tempo) {
  PhaserData* d = effect_data<PhaserData>(state);
  if (effect_take_version(slot, state)) {
    recompute(slot, d);
  }
  for (int32_t off = 0; off < n; off += kEffectChunk) {
    const int32_t m = n - off < kEffectChunk ? n - off : kEffectChunk;
    const int64_t s = effect_sine(d->phase);
    d->coeff = allpass_coeff(static_cast<int32_t>(d->centre + s * d->depth / 50));
    d->phase += static_cast<uint32_t>(m) * d->increment;
    if (d->stages == 4) run_chunk<4>(d, left + off, right + off, m);
    else if (d->stages == 6) run_chunk<6>(d, left + off, right + off, m);
    else run_chunk<kPhaserMaxStages>(d, left + off, right + off, m);
  }
}
