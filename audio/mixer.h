// The block mixer's constants and its click oscillator. The entry points
// (mixer_render_block, mixer_reset) are declared with the renderers in
// audio/renderers.h.
//
// Who may call: whichever task renders (the audio process, or the main task
// during a mix-down, never both at once); the table is constant.
#pragma once

#include <cstdint>

#include "audio/renderers.h"

// The longest block the mixer takes; the renderers split longer ones.
inline constexpr uint32_t kMixerMaxBlock = 8192;

// mixer_render_block flags.
inline constexpr uint32_t kMixFull = 1;   // automation and insert effects
inline constexpr uint32_t kMixClick = 2;  // the audio metronome click

// The click: 30 ms at 48 kHz, from a sine of one period in 48 steps.
inline constexpr int32_t kClickFrames = 1440;
inline constexpr int32_t kClickSineSteps = 48;
extern const int16_t kClickSine[kClickSineSteps];  // click_sine_table.cpp, generated

// Tests only: 0 runs the portable bus loops, 1 the AVX2 ones where the
// processor has them. Returns the previous choice.
int32_t mixer_use_wide(int32_t on);
