// The first timeline frame of the block being mixed; written by the mixer,
// read by the tempo-locked effects in the same thread.
#pragma once

#include <cstdint>

extern uint32_t mixer_block_start_frame;
