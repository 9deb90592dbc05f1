// Stand-in for the effect catalogue until it lands: track initialisation only
// needs to free state blocks, and no block is ever made here.
#include "effects/insert_slot.h"
#include "platform/exec/exec.h"

void effect_state_free(EffectState* state) { exec::free_vec(state); }
