// Polyphase true-peak interpolators (Q30, each phase summing to 2^30; tap n
// of a phase weighs the input n frames back) and the limiters' factor K:
// no interpolated value can pass ceiling unless a sample in the filter span
// reaches ceiling x 256 / K. Constant; any task.
#pragma once

#include <cstdint>

extern const int32_t true_peak_4x24[4][24];  // live meter and live limiter
extern const int32_t true_peak_4x48[4][48];  // render limiter
extern const int32_t true_peak_8x64[8][64];  // offline true peak
extern const int32_t true_peak_k_4x24;
extern const int32_t true_peak_k_4x48;
