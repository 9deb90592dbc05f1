// The Pump insert effect: a tempo-locked ducker, the "side-chain" pump
// without a side chain. The gain dips by Depth at the start of every cycle
// (1 bar .. 1/16, locked to the timeline from frame 0) and recovers over the
// Release part of the cycle with a smooth, linear or hard shape.
#include <cstdint>

#include "core/fixed.h"
#include "effects/effect_catalogue.h"
#include "effects/effect_dsp.h"
#include "effects/effect_shared.h"
#include "effects/fx_types_b.h"
#include "effects/mixer_clock.h"

namespace {

enum : int32_t { kRate, kDepth, kRelease, kShape };
enum : int32_t { kSmooth, kLinear, kHard };

constexpr int32_t kPercent = 655;     // percent as a 16.16 (and 16-bit cycle) fraction
constexpr int32_t kSmoothing = 2675;  // per frame, about 0.5 ms: softens the chunk steps
// "1 bar" .. "1/16" in 32nd notes.
constexpr int32_t kThirtySeconds[5] = {32, 16, 8, 4, 2};

void recompute(const InsertSlot* slot, PumpData* d, int32_t bpm) {
  d->thirty_seconds = kThirtySeconds[effect_param(slot, kRate)];
  d->depth = effect_param(slot, kDepth) * kPercent;
  d->release = effect_param(slot, kRelease) * kPercent;
  d->shape = effect_param(slot, kShape);
  d->coeff = kSmoothing;
  d->tempo_used = bpm;
  if (d->gain == 0) d->gain = kFxOne;
}

int32_t target_at(const PumpData* d, uint32_t p) {
  if (p >= static_cast<uint32_t>(d->release)) return kFxOne;
  int64_t e = 65536 - (int64_t{p} << 16) / d->release;
  if (d->shape == kSmooth) e = (e * e) >> 16;
  else if (d->shape == kHard) e = 65536;
  return static_cast<int32_t>(65536 - ((d->depth * e) >> 16));
}

}  // namespace

size_t fx_pump_data_bytes() { return sizeof(PumpData); }

void fx_pump_process(InsertSlot* slot, EffectState* state, int32_t* left, int32_t* right,
                     int32_t n, int32_t tempo) {
  PumpData* d = effect_data<PumpData>(state);
  const int32_t bpm = effect_tempo(tempo);
  if (effect_take_version(slot, state) || d->tempo_used != bpm) {
    recompute(slot, d, bpm);
  }
  for (int32_t off = 0; off < n; off += kEffectChunk) {
    const int32_t m = n - off < kEffectChunk ? n - off : kEffectChunk;
    const uint32_t p = effect_sync_phase(mixer_block_start_frame + static_cast<uint32_t>(off), bpm,
                                         static_cast<uint32_t>(d->thirty_seconds));
    const int32_t target = target_at(d, p);
    for (int32_t i = off; i < off + m; ++i) {
      effect_onepole(d->gain, target, d->coeff);
      left[i] = fx::sat32((int64_t{d->gain} * left[i]) >> 16);
      right[i] = fx::sat32((int64_t{d->gain} * right[i]) >> 16);
    }
  }
}
