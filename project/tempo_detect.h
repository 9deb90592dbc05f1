// Tempo estimate of a converted sound, in tenths of a BPM.
//
// Main task (the sound loader calls it once per sound); pure apart from its
// own work arrays.
#pragma once

#include <cstdint>

// Interleaved signed 16-bit samples at 48 kHz; only the first channel and the
// first 90 seconds are analysed. Gives 850..1700, or 0 when no tempo is found
// (no samples, fewer than 6 seconds, no regular onsets, no memory).
int32_t tempo_detect(const int16_t* samples, int64_t frames, int32_t channels);

// Folds a tempo in tenths of a BPM into 85.0..170.0 by octaves; 0 stays 0.
int32_t tempo_fold(int32_t tenths);
