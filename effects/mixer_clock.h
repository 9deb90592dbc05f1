// The first timeline frame of the block being mixed. Defined here, beside the
// tempo-locked effects that read it; the mixer writes it before it processes
// a block's inserts, in the same thread.
#pragma once

#include <cstdint>

extern uint32_t mixer_block_start_frame;
