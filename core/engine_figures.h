// Figures the audio engine publishes when it starts: written by the audio
// process's back-end set-up before it reports running, read by any task as
// whole words (word_load). Defined below the engine so that the sample clock
// and the interface read them without the engine.
#pragma once

#include <cstdint>

extern int32_t low_latency_active;     // 1 with the low-latency back end
extern int32_t engine_buffer_frames;   // frames per engine buffer
extern int32_t engine_buffer_count;    // buffers in flight (2 for the classic back end)
extern int32_t engine_latency_frames;
extern int32_t engine_block_frames;    // driver block, 0 for the classic back end
extern int32_t engine_mix_rate;
extern int32_t engine_preview_active;
