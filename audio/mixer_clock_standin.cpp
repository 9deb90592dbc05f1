// Stand-in storage until the block mixer lands and owns this word.
#include "audio/mixer_clock.h"

uint32_t mixer_block_start_frame = 0;
