// Look-ahead true-peak limiter: a 4-times oversampled detector, the smallest
// gain needed within the look-ahead, exponential release, a moving average as
// long as the look-ahead, applied to the signal delayed by look-ahead plus
// half the filter. Two instances exist (the live stage's and the render's).
//
// Whoever owns an instance: limiter_init, limiter_free (main task, with the
// chain stopped); limiter_process and limiter_set_ceiling (the chain's runner:
// the audio process live, the main task in a render). Nothing allocates while
// processing.
#pragma once

#include <cstdint>

inline constexpr int kLimiterMaxTaps = 48;

struct TruePeakLimiter {
  const int32_t* table;  // 4 phases x taps, Q30
  int32_t taps;          // T
  int32_t half;          // H = T / 2
  int32_t k;             // over-threshold factor
  int32_t hold;
  int32_t lookahead;     // L, frames
  int32_t queue_cap;     // L + 4
  int32_t delay_len;     // L + H
  void* mem;             // the one allocation
  int32_t* delay;        // delay_len stereo frames
  uint32_t* queue_gain;  // Q30
  int64_t* queue_frame;
  uint32_t* average;     // L gains, Q30
  int32_t queue_head, queue_tail, queue_count;
  int32_t average_pos, delay_pos;
  int64_t frame;
  uint64_t average_sum;
  uint64_t released;     // Q30
  uint64_t release_k;    // Q30
  int32_t ceiling;       // sample magnitude, 24-bit scale
  int32_t hist_pos;
  int32_t hist[2][2 * kLimiterMaxTaps];  // each sample twice, so a window is contiguous
};

// About -1.0 dBFS in the 24-bit scale: the ceiling until one is set.
inline constexpr int32_t kLimiterDefaultCeiling = 7476000;

// large: the 48-tap filter (render), else 24 taps (live). Returns 1, or 0
// when the memory cannot be had (the limiter must then not run).
int limiter_init(TruePeakLimiter& lim, int32_t rate, int32_t lookahead_us, int32_t release_ms, bool large);
void limiter_free(TruePeakLimiter& lim);
void limiter_set_ceiling(TruePeakLimiter& lim, int32_t magnitude);
// Interleaved stereo frames in place; the output is the input delayed by
// L + H frames. Does nothing without a buffer.
void limiter_process(TruePeakLimiter& lim, int32_t* frames, int count);
