// A track's insert-effect slot and the DSP state block it owns.
// Main task: type changes (under the project semaphore held exclusively) and
// parameter stores; audio process: reads the slot, writes gain_reduction and
// the state while holding the semaphore shared.
#pragma once

#include <cstdint>

#include "core/limits.h"

// Header of an effect's DSP state; the type's own data follows it in the same
// zero-filled block.
struct EffectState {
  int32_t type;          // the effect type the block was made for
  int32_t size;          // bytes of the whole block, header included
  int32_t version_copy;  // slot version the coefficients belong to; -1 = stale
};

struct InsertSlot {
  int32_t type;    // effect type code, 0 = empty
  int32_t active;  // 1 runs, 0 bypassed
  int32_t params[lim::kEffectParams];
  uint32_t version;        // bumped on every parameter change
  int32_t gain_reduction;  // tenths of a dB, for the window's meter
  EffectState* state;      // owned; null while type is 0
};

// Frees a state block; null is allowed.
void effect_state_free(EffectState* state);
