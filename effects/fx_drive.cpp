// The Drive/Crush insert effect: gain into a cubic soft clipper, a one-pole
// tone low-pass, then a bit crusher (low bits of the magnitude cleared) and a
// sample-and-hold downsampler, with an output trim and the dry/wet mix.
#include <cstdint>

#include "core/fixed.h"
#include "effects/effect_catalogue.h"
#include "effects/effect_dsp.h"
#include "effects/effect_shared.h"
#include "effects/fx_types_b.h"

namespace {

enum : int32_t { kDrive, kTone, kBits, kDownsample, kOutput, kMix };

constexpr int32_t kDrivePerPercent = 9825;  // gain 1..about 16 over 0..100 %
constexpr int64_t kClip = 32768;            // soft clipper input range
constexpr int32_t kFullBits = 16;

void recompute(const InsertSlot* slot, DriveData* d) {
  d->drive_gain = 65536 + effect_param(slot, kDrive) * kDrivePerPercent;
  d->tone = effect_onepole_coeff(effect_param(slot, kTone));
  d->shift = kFullBits - effect_param(slot, kBits);
  d->hold = effect_param(slot, kDownsample);
  d->out_gain = static_cast<int32_t>(effect_db_to_gain(effect_param(slot, kOutput)));
  d->mix = effect_mix_gains(effect_param(slot, kMix));
}

// Drive, clip, tone and crush of one sample.
inline int32_t shape(DriveData* d, int ch, int32_t in) {
  const int32_t x = static_cast<int32_t>(fx::clamp((int64_t{d->drive_gain} * in) >> 16, -kClip, kClip));
  int32_t v = effect_onepole(d->lp[ch], effect_soft_clip(x), d->tone);
  if (d->shift > 0) {
    // Truncate toward zero: clear the magnitude's low bits.
    const int32_t mask = ~((int32_t{1} << d->shift) - 1);
    v = v >= 0 ? (v & mask) : -((-v) & mask);
  }
  return v;
}

}  // namespace

size_t fx_drive_data_bytes() { return sizeof(DriveData); }

void fx_drive_process(InsertSlot* slot, EffectState* state, int32_t* left, int32_t* right,
                      int32_t n, int32_t tempo) {
  DriveData* d = effect_data<DriveData>(state);
  if (effect_take_version(slot, state)) {
    recompute(slot, d);
  }
  for (int32_t i = 0; i < n; ++i) {
    int32_t vl = shape(d, 0, left[i]);
    int32_t vr = shape(d, 1, right[i]);
    if (d->hold > 1) {
      if (d->counter <= 0) {
        d->held[0] = vl;
        d->held[1] = vr;
        d->counter = 1;
      } else {
        vl = d->held[0];
        vr = d->held[1];
        // ">=" rather than "==": a hold shortened mid-count still wraps.
        if (++d->counter >= d->hold) d->counter = 0;
      }
    }
    left[i] = effect_mix(left[i], static_cast<int32_t>((int64_t{vl} * d->out_gain) >> 16), d->mix);
    right[i] = effect_mix(right[i], static_cast<int32_t>((int64_t{vr} * d->out_gain) >> 16), d->mix);
  }
}
