// Loudness to BS.1770-4 / EBU R128 with the loudness range of EBU Tech 3342,
// and true peak.
//
// Audio process: loudness_meter_process (after the live output stage).
// Main task: loudness_meter_init (chain stopped), the history and its
// readouts, loudness_reset, and the offline measurements of whole buffers.
// The meter publishes finished 100 ms blocks through a 64-entry ring (entry
// written, then the count, release); the main task drains it into a one-hour
// history. Levels are in tenths (0.1 LUFS, 0.1 LU, 0.1 dBTP); kNoLevel = none.
#pragma once

#include <cstdint>

#include "mastering/biquad28.h"

struct KWeighting {
  Biquad28 shelf;
  Biquad28 highpass;  // numerator always 1, -2, 1
};

inline constexpr int kLoudnessRing = 64;
inline constexpr int kLoudnessTpTaps = 24;
inline constexpr uint32_t kLoudnessHistoryBlocks = 36000;  // one hour of 100 ms

struct LoudnessMeter {
  KWeighting kw;
  Biquad28State st[2][2];  // [channel][shelf, high-pass]
  int32_t tp_hist[2][2 * kLoudnessTpTaps];  // each sample twice: a window is contiguous
  int32_t tp_pos;
  int32_t tp_hold;  // frames the interpolator still runs (see the .cpp)
  uint32_t block_frames;
  uint64_t block_energy;
  uint32_t block_len;
  uint64_t ring[kLoudnessRing];
  uint32_t ring_written;  // shared: count of blocks written
  uint32_t tp_max;        // shared: live true-peak maximum, 24-bit scale
};

struct LoudnessHistory {
  uint64_t* energy;
  uint64_t* energy_400ms;
  int16_t* momentary;
  int16_t* short_term;
  uint32_t count;
  uint32_t ring_taken;
  uint32_t tp_max;
  int32_t range;  // cached, 0.1 LU, -1 none
  uint32_t range_count;
};

struct LoudnessReadout {
  int32_t blocks;
  int32_t momentary;
  int32_t short_term;
  int32_t integrated;
  int32_t range;  // -1 = none
  int32_t true_peak;
};

extern LoudnessMeter g_loudness_meter;
extern LoudnessHistory g_loudness_history;

void kweight_design(KWeighting& k, int32_t rate);
void loudness_meter_init(int32_t rate);
void loudness_meter_process(const int32_t* frames, int count);

int loudness_history_alloc();
void loudness_history_free();
void loudness_reset();
uint32_t loudness_history_update();
void loudness_readout(LoudnessReadout& out);
int loudness_history_get(uint32_t index, int32_t* momentary, int32_t* short_term);

// Loudness in 0.1 LUFS of a mean energy per frame (y^2 >> 4 of 24-bit
// K-weighted samples, both channels summed); kNoLevel below 1.
int32_t loudness_of_mean(uint64_t mean);

int32_t loudness_integrated_offline(const int32_t* frames, int64_t count, int32_t rate);
int32_t true_peak_offline(const int32_t* frames, int64_t count);
