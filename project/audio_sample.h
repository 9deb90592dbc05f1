// An imported sound in memory, converted to 48 kHz signed 16-bit.
// Written once by the loader (main task); read by the mixer and the drawing.
#pragma once

#include <cstdint>

#include "core/limits.h"

struct AudioSample {
  char file_name[lim::kSoundFileName];  // file inside the project drawer
  int16_t* data;                        // interleaved; channels x frames + 2 samples
  int32_t frames;
  int32_t channels;  // 1 or 2
  int16_t* overview; // (minimum, maximum) per block of 256 frames
  int32_t overview_count;
  int32_t tempo;       // tenths of a BPM, 0 when none was found
  int32_t not_copied;  // still to be copied into the drawer at the next save
};
