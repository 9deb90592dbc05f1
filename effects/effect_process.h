// The insert effects' processing entry. Whichever task runs the mixer (the
// audio process, or the main task during the mix-down, never both), with the
// project semaphore held shared.
#pragma once

#include <cstdint>

#include "effects/insert_slot.h"

// Runs the slot's effect in place over n frames (n <= 8192) of the two
// channels at 16-bit scale. Does nothing for an empty slot, a slot without
// a state, or a state made for another type. `tempo` is the project tempo in
// BPM (below 20 counts as 120).
void effect_process(InsertSlot* slot, int32_t* left, int32_t* right, int32_t n, int32_t tempo);
