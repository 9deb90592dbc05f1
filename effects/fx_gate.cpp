// The Gate insert effect. "Level" opens while the 16-frame chunk level is
// above the threshold and holds open for Hold ms after it falls; the rhythm
// modes open for Duty percent of each 1/4, 1/8, 1/16 or 1/32 note, locked to
// the timeline. Closed means the Range gain; the gain moves toward its target
// with the attack time when opening and the release time when closing.
#include <cstdint>

#include "core/fixed.h"
#include "effects/effect_catalogue.h"
#include "effects/effect_dsp.h"
#include "effects/effect_shared.h"
#include "effects/fx_types_b.h"
#include "effects/mixer_clock.h"

namespace {

enum : int32_t { kMode, kThreshold, kAttack, kHold, kRelease, kRange, kDuty };
enum : int32_t { kLevel };

constexpr int32_t kFramesPerMs = 48;
constexpr int32_t kDutyPerPercent = 655;  // percent as a 16-bit cycle fraction
// Cycle of the rhythm modes 1..4 in 32nd notes (1/4 .. 1/32); 0 is "Level".
constexpr uint32_t kRhythmThirtySeconds[5] = {0, 8, 4, 2, 1};

void recompute(const InsertSlot* slot, GateData* d, int32_t bpm) {
  d->mode = effect_param(slot, kMode);
  d->threshold = effect_db_to_log2(effect_param(slot, kThreshold));
  // The coefficients never fall below the slowest step that still moves.
  d->attack = effect_smooth_coeff_tenths_ms(effect_param(slot, kAttack));
  d->release = effect_smooth_coeff_ms(effect_param(slot, kRelease));
  d->hold = effect_param(slot, kHold) * kFramesPerMs;
  d->floor_gain = static_cast<int32_t>(effect_db_to_gain(effect_param(slot, kRange)));
  d->duty = effect_param(slot, kDuty) * kDutyPerPercent;
  d->tempo_used = bpm;
  if (d->gain == 0) d->gain = kFxOne;
}

// Whether the gate is open for the chunk of m frames at `left`/`right`.
bool chunk_open(GateData* d, const int32_t* left, const int32_t* right, int32_t m,
                uint32_t frame, int32_t bpm) {
  if (d->mode != kLevel) {
    return effect_sync_phase(frame, bpm, kRhythmThirtySeconds[d->mode]) <
           static_cast<uint32_t>(d->duty);
  }
  if (effect_block_level(left, right, m) > d->threshold) {
    d->counter = d->hold;
    return true;
  }
  if (d->counter - m >= 0) {
    d->counter -= m;
    return true;
  }
  if (d->counter >= 1) {
    d->counter = 0;
    return true;
  }
  return false;
}

}  // namespace

size_t fx_gate_data_bytes() { return sizeof(GateData); }

void fx_gate_process(InsertSlot* slot, EffectState* state, int32_t* left, int32_t* right,
                     int32_t n, int32_t tempo) {
  GateData* d = effect_data<GateData>(state);
  const int32_t bpm = effect_tempo(tempo);
  if (effect_take_version(slot, state) || d->tempo_used != bpm) {
    recompute(slot, d, bpm);
  }
  for (int32_t off = 0; off < n; off += kEffectChunk) {
    const int32_t m = n - off < kEffectChunk ? n - off : kEffectChunk;
    const bool open = chunk_open(d, left + off, right + off, m,
                                 mixer_block_start_frame + static_cast<uint32_t>(off), bpm);
    const int32_t target = open ? kFxOne : d->floor_gain;
    for (int32_t i = off; i < off + m; ++i) {
      fx_b_approach(d->gain, target, target > d->gain ? d->attack : d->release);
      left[i] = fx::sat32((int64_t{d->gain} * left[i]) >> 16);
      right[i] = fx::sat32((int64_t{d->gain} * right[i]) >> 16);
    }
  }
}
