// Per-type DSP entries of the insert effects. Audio process (and the
// mix-down in the main task, never both at once): process; any task: sizes.
//
// Each entry is called by effect_process with the slot, its state (whose type
// matches the slot's), the two channels of n frames (n <= 8192) at 16-bit
// scale, rewritten in place, and the project tempo already through
// effect_tempo (below 20 counts as 120). The shared rules are in
// effects/effect_shared.h.
// Each entry first recomputes its derived values when the state's
// version_copy differs from the slot's version, then processes.
// `*_data_bytes` is the size of the type's data part after the EffectState
// header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effects/insert_slot.h"

#define QV_EFFECT_ENTRY(name)                                                              \
  void fx_##name##_process(InsertSlot* slot, EffectState* state, int32_t* left,            \
                           int32_t* right, int32_t n, int32_t tempo);                       \
  size_t fx_##name##_data_bytes();

QV_EFFECT_ENTRY(compressor)  // 1
QV_EFFECT_ENTRY(eq)          // 2
QV_EFFECT_ENTRY(delay)       // 3
QV_EFFECT_ENTRY(reverb)      // 4
QV_EFFECT_ENTRY(filter)      // 5
QV_EFFECT_ENTRY(chorus)      // 6
QV_EFFECT_ENTRY(phaser)      // 7
QV_EFFECT_ENTRY(drive)       // 8
QV_EFFECT_ENTRY(gate)        // 9
QV_EFFECT_ENTRY(pump)        // 10
QV_EFFECT_ENTRY(tremolo)     // 11
QV_EFFECT_ENTRY(width)       // 12

#undef QV_EFFECT_ENTRY
