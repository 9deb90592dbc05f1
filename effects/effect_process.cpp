// The processing entry of the insert effects: checks that the slot's state
// belongs to its type and hands the block to the type's DSP.
#include "effects/effect_process.h"

#include "core/shared_word.h"
#include "effects/effect_catalogue.h"
#include "effects/effect_dsp.h"
#include "effects/effect_shared.h"
#include "effects/mixer_clock.h"

uint32_t mixer_block_start_frame = 0;

namespace {

using ProcessFn = void (*)(InsertSlot*, EffectState*, int32_t*, int32_t*, int32_t, int32_t);

constexpr ProcessFn kProcess[kEffectTypeCount] = {
    nullptr,          fx_compressor_process, fx_eq_process,    fx_delay_process, fx_reverb_process,
    fx_filter_process, fx_chorus_process,    fx_phaser_process, fx_drive_process, fx_gate_process,
    fx_pump_process,  fx_tremolo_process,    fx_width_process,
};

}  // namespace

void effect_process(InsertSlot* slot, int32_t* left, int32_t* right, int32_t n, int32_t tempo) {
  EffectState* state = slot->state;
  const int32_t type = word_load(slot->type);
  if (!state || type <= kFxNone || type >= kEffectTypeCount || state->type != type) return;
  // The mixer never passes more than 8192 frames; a longer call is split
  // rather than cut short, each piece at its own timeline frame so that the
  // tempo-locked types stay in place.
  const int32_t bpm = effect_tempo(tempo);
  const uint32_t block_start = mixer_block_start_frame;
  for (int32_t done = 0; done < n;) {
    const int32_t m = n - done < kEffectMaxFrames ? n - done : kEffectMaxFrames;
    mixer_block_start_frame = block_start + static_cast<uint32_t>(done);
    kProcess[type](slot, state, left + done, right + done, m, bpm);
    done += m;
  }
  mixer_block_start_frame = block_start;
}
