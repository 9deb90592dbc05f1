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

// The same for loaders that convert a sound piece by piece, so that each
// piece is measured while it is still in the cache: begin with the sound's
// length, then hand over the converted samples from the start each time more
// frames are ready, then end for the estimate (which frees the scan).
struct TempoScan {
  int32_t* env = nullptr;  // one word per 5 ms block; null when no tempo can be found
  int64_t blocks = 0;
  int64_t done = 0;  // blocks measured
  int32_t channels = 0;
};
void tempo_scan_begin(TempoScan* scan, int64_t frames, int32_t channels);
void tempo_scan_upto(TempoScan* scan, const int16_t* samples, int64_t frames_done);
int32_t tempo_scan_end(TempoScan* scan);

// Folds a tempo in tenths of a BPM into 85.0..170.0 by octaves; 0 stays 0.
int32_t tempo_fold(int32_t tenths);

// Tests only: 0 runs the portable loops, 1 (the default) the AVX2 ones where
// the processor has them; both give the same sums. Returns the previous
// choice.
int32_t tempo_detect_allow_wide(int32_t on);
// Tests only: ac[L] for the lags L = 66..688 of n onsets (0..32768 each, n
// above 688), by the loops tempo_detect_allow_wide chose.
void tempo_onset_autocorrelation(const int32_t* onset, int64_t n, int64_t* ac);
