// The mastering chain's first stage: eight cookbook biquads on the stereo
// signal. Main task: eq_set_defaults, eq_design, eq_clear_banks,
// eq_response_db. The chain's runner (the audio process live, the main task
// in a render): eq_state_reset, eq_process.
//
// Design writes the bank that is not active and then publishes the new active
// index (release); the filter reads the index once per call (acquire) and
// glides its working coefficients toward that bank, so edits do not click.
#pragma once

#include <cstdint>

#include "mastering/master_settings.h"

inline constexpr int kEqCoefs = 5;           // b0, b1, b2, a1, a2; Q27
inline constexpr int32_t kEqOne = 1 << 27;   // 1.0 in Q27
inline constexpr int kEqPiece = 32;          // frames per glide step

struct EqBank {
  int32_t c[kEqBands][kEqCoefs];
};

struct EqChannelState {
  int32_t x1, x2, y1, y2;
  int64_t remainder;
};

struct EqState {
  EqBank banks[2];
  int32_t active;  // shared word: the bank the filter follows
  int32_t rate;    // the rate the active bank was designed at (main task)
  int32_t working[kEqBands][kEqCoefs];
  EqChannelState ch[kEqBands][2];
};

extern EqState g_eq;

void eq_set_defaults(MasterSettings& s);
// rate 0 designs at 48000.
void eq_design(const MasterSettings& s, int32_t rate);
void eq_clear_banks();
void eq_state_reset();
// Interleaved stereo frames, filtered in place.
void eq_process(int32_t* frames, int count);
// Summed response of the active bank (band -1 = all) in 0.1 dB at a
// frequency in Hz x 256.
int32_t eq_response_db(int band, int64_t frequency_x256);
