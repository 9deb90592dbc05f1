// The Tremolo/Pan insert effect: a tempo-locked LFO (4 bars .. 1/32, locked
// to the timeline from frame 0) that either swells both channels together or
// moves the sound between the sides. Each side's gain is smoothed per frame
// so that the 16-frame steps of the LFO and the square shape do not click.
#include <cstdint>

#include "core/fixed.h"
#include "effects/effect_catalogue.h"
#include "effects/effect_dsp.h"
#include "effects/effect_shared.h"
#include "effects/fx_types_b.h"
#include "effects/mixer_clock.h"

namespace {

enum : int32_t { kMode, kRate, kShape, kDepth };
enum : int32_t { kSine, kTriangle, kSquare };

constexpr int32_t kPercent = 655;     // percent as a 16.16 fraction
constexpr int32_t kSmoothing = 1352;  // per frame, about 0.7 ms
// "4 bars" .. "1/32" in 32nd notes.
constexpr int32_t kThirtySeconds[8] = {128, 64, 32, 16, 8, 4, 2, 1};

void recompute(const InsertSlot* slot, TremoloData* d, int32_t bpm) {
  d->autopan = effect_param(slot, kMode) > 0;
  d->thirty_seconds = kThirtySeconds[effect_param(slot, kRate)];
  d->shape = effect_param(slot, kShape);
  d->depth = effect_param(slot, kDepth) * kPercent;
  d->coeff = kSmoothing;
  d->tempo_used = bpm;
  if (d->gain[0] == 0) d->gain[0] = kFxOne;
  if (d->gain[1] == 0) d->gain[1] = kFxOne;
}

// LFO value 0..65536 at cycle fraction p.
int64_t lfo_value(int32_t shape, uint32_t p) {
  if (shape == kSine) return (int64_t{effect_sine(p << 16)} + 65536) / 2;
  if (shape == kTriangle) return p < 32768 ? 2 * int64_t{p} : 2 * (65536 - int64_t{p});
  return p < 32768 ? 65536 : 0;
}

}  // namespace

size_t fx_tremolo_data_bytes() { return sizeof(TremoloData); }

void fx_tremolo_process(InsertSlot* slot, EffectState* state, int32_t* left, int32_t* right,
                        int32_t n, int32_t tempo) {
  TremoloData* d = effect_data<TremoloData>(state);
  const int32_t bpm = effect_tempo(tempo);
  if (effect_take_version(slot, state) || d->tempo_used != bpm) {
    recompute(slot, d, bpm);
  }
  for (int32_t off = 0; off < n; off += kEffectChunk) {
    const int32_t m = n - off < kEffectChunk ? n - off : kEffectChunk;
    const uint32_t p = effect_sync_phase(mixer_block_start_frame + static_cast<uint32_t>(off), bpm,
                                         static_cast<uint32_t>(d->thirty_seconds));
    const int64_t v = lfo_value(d->shape, p);
    int32_t target_l = kFxOne;
    int32_t target_r = kFxOne;
    if (!d->autopan) {
      target_l = target_r = static_cast<int32_t>(65536 - ((v * d->depth) >> 16));
    } else {
      const int64_t q = (((v - 32768) * 2) * d->depth) >> 16;
      if (q > 0) target_l = static_cast<int32_t>(65536 - q);
      else target_r = static_cast<int32_t>(65536 + q);
    }
    for (int32_t i = off; i < off + m; ++i) {
      effect_onepole(d->gain[0], target_l, d->coeff);
      effect_onepole(d->gain[1], target_r, d->coeff);
      left[i] = fx::sat32((int64_t{d->gain[0]} * left[i]) >> 16);
      right[i] = fx::sat32((int64_t{d->gain[1]} * right[i]) >> 16);
    }
  }
}
