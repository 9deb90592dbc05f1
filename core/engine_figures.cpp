// The audio engine's published figures, zero until the engine first starts.
#include "core/engine_figures.h"

int32_t low_latency_active = 0;
int32_t engine_buffer_frames = 0;
int32_t engine_buffer_count = 0;
int32_t engine_latency_frames = 0;
int32_t engine_block_frames = 0;
int32_t engine_mix_rate = 0;
int32_t engine_preview_active = 0;
