// The memory the loaded sounds may take together: every sound is held
// decoded at 48 kHz 16-bit, so a small project file naming a small sound many
// times could otherwise claim more than the machine has. Main task only.
#pragma once

#include <cstdint>

struct AudioSample;

// The loader's text for a sound that does not fit.
inline constexpr const char* kSoundNoMemory = "not enough memory";

// Bytes one decoded sound holds (samples and overview).
int64_t sound_bytes(const AudioSample* sound);
// The limit: the physical memory, or the test switch QV_TEST_SOUND_MEMORY
// (bytes) when it is set lower.
int64_t sound_memory_limit();
// True when `sound` fits beside the sounds of the project's table.
bool sound_fits_budget(const AudioSample* sound);
