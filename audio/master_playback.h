// The Mastering Assistant's playback feed, the source of the audio
// process's preview render.
//
// Who may call: the audio process only (it runs the live mastering chain).
#pragma once

#include <cstdint>

// Fills `frames` interleaved stereo 16-bit frames from the take's play
// position and sets the transport's master peaks.
void master_playback_fill(int16_t* out, int32_t frames);
