// The Width/Exciter insert effect: mid/side width (0 = mono, 100 = as is,
// 200 = twice the side), an optional high-pass on the side so that the low
// end stays mono, and an exciter that adds soft-clipped upper harmonics from
// a two-pole high-passed copy of each channel.
//
// At width 100 without mono bass the mid/side step is skipped: (L+R)>>1 and
// (L-R)>>1 lose a bit when L+R is odd, and "as is" should mean as is.
#include <cstdint>

#include "core/fixed.h"
#include "effects/effect_catalogue.h"
#include "effects/effect_dsp.h"
#include "effects/effect_shared.h"
#include "effects/fx_types_b.h"

namespace {

enum : int32_t { kWidth, kMonoBass, kExcite, kExciteFreq };

constexpr int32_t kMonoBassOff = 40;      // the minimum reads "Off"
constexpr int32_t kExcitePerPercent = 229;  // at most about 0.35
constexpr int64_t kExciteBoost = 4;       // the high band is small: lift it into the clipper
constexpr int64_t kClip = 32768;

void recompute(const InsertSlot* slot, WidthData* d) {
  const int32_t width = effect_param(slot, kWidth);
  const int32_t mono_bass = effect_param(slot, kMonoBass);
  d->side_gain = static_cast<int32_t>(int64_t{width} * 65536 / 100);
  d->mono_bass = mono_bass > kMonoBassOff;
  d->bass_coeff = effect_onepole_coeff(mono_bass);
  d->unchanged = d->side_gain == kFxOne && !d->mono_bass;
  d->amount = effect_param(slot, kExcite) * kExcitePerPercent;
  d->excite_coeff = effect_onepole_coeff(effect_param(slot, kExciteFreq));
}

inline int32_t excite(WidthData* d, int ch, int32_t x) {
  effect_onepole(d->lp1[ch], x, d->excite_coeff);
  const int32_t h1 = fx::sat32(int64_t{x} - d->lp1[ch]);
  effect_onepole(d->lp2[ch], h1, d->excite_coeff);
  const int64_t h2 = int64_t{h1} - d->lp2[ch];
  const int32_t h = static_cast<int32_t>(fx::clamp(h2 * kExciteBoost, -kClip, kClip));
  return fx::sat32(x + ((int64_t{effect_soft_clip(h)} * d->amount) >> 16));
}

}  // namespace

size_t fx_width_data_bytes() { return sizeof(WidthData); }

void fx_width_process(InsertSlot* slot, EffectState* state, int32_t* left, int32_t* right,
                      int32_t n, int32_t tempo) {
  WidthData* d = effect_data<WidthData>(state);
  if (effect_take_version(slot, state)) {
    recompute(slot, d);
  }
  for (int32_t i = 0; i < n; ++i) {
    int32_t l = left[i];
    int32_t r = right[i];
    if (!d->unchanged) {
      const int64_t mid = (int64_t{l} + r) >> 1;
      int64_t side = (int64_t{l} - r) >> 1;
      if (d->mono_bass) {
        effect_onepole(d->side_lp, static_cast<int32_t>(side), d->bass_coeff);
        side -= d->side_lp;
      }
      side = (side * d->side_gain) >> 16;
      l = fx::sat32(mid + side);
      r = fx::sat32(mid - side);
    }
    if (d->amount != 0) {
      l = excite(d, 0, l);
      r = excite(d, 1, r);
    }
    left[i] = l;
    right[i] = r;
  }
}
