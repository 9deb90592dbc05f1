// Digital shapes of the shape oscillator: the shared state record, its
// dispatch and the pitch-to-period conversion.
// Audio process only (through the owning ShapeOscillator); no other thread
// touches a DigitalShapeState.
//
// The digital shapes (oscillator shapes 13..47, algorithm = shape - 13) run
// on one state record per oscillator. The dispatch copies the oscillator's
// controls in, clears the per-algorithm state when the algorithm changes and
// computes the phase increment and the period for the pitch. Only the comb
// (algorithm 2, used by shape 15 "Saw comb") is built so far; the oscillator
// plays the other digital shapes through analog stand-ins (see
// shape_osc.cpp, kDigitalStandIn).
#pragma once

#include <cstdint>

inline constexpr int kDigitalAlgorithms = 35;       // shapes 13..47
inline constexpr int kDigitalBlock = 24;            // most samples per algorithm call
inline constexpr int kDigitalPitchMax = 17920;      // stored pitch limit after the increment is taken
inline constexpr int kCombAlgorithm = 2;            // shape 15 - 13
inline constexpr int kCombLength = 8192;            // delay line samples (2^13, a power of two for the wrap)
inline constexpr uint32_t kCombMaxDelay = 1u << 29; // 8192 samples in 16.16: the longest delay the line holds

struct CombState {
  int16_t line[kCombLength];
  uint32_t write;       // next position written, 0..8191
  int32_t pitch_q16;    // delay pitch p in 1/128 semitone, 16 fraction bits so the glide lands on its target
};

struct DigitalShapeState {
  uint32_t phase;
  uint32_t increment;     // phase increment per sample for the current pitch
  uint32_t delay_length;  // the pitch's period in samples, 16.16
  int16_t timbre;         // copied from the oscillator before every block
  int16_t color;
  int16_t pitch;          // smoothed oscillator pitch, limited to 0..17920 once the increment is taken
  uint8_t init;           // set when the algorithm changes; the algorithm clears it at its first render
  uint8_t strike;         // the oscillator's strike; set too when the algorithm changes
  int32_t algorithm;      // 0..34, requested
  int32_t last_algorithm; // the algorithm last prepared, -1 before the first
  union {                 // per-algorithm state, cleared when the algorithm changes
    CombState comb;
  } u;
};

// Period length in 16.16 samples for an oscillator pitch (1/128 semitone,
// limited to 0..16384).
uint32_t pitch_to_delay(int32_t pitch);

// The caller stores algorithm, timbre, color, pitch and strike first. The
// dispatch prepares the state (a changed algorithm starts from a cleared
// state; increment and period for the pitch; the pitch limit) and runs the
// algorithm over count samples (even, at most 24). sync_in may be null. For
// the comb, out holds its input saw. Returns 0, with out untouched, when the
// algorithm is not built yet (the state is prepared all the same).
int digital_shape_dispatch(DigitalShapeState* s, const uint8_t* sync_in, int16_t* out, int32_t count);
