// Private to the filter-to-width insert effects and their tests. Audio process
// (or the mix-down, never both at once): everything here.
//
// Each type keeps its data right after the EffectState header (effect_data),
// zero-filled at creation and by every reset. Derived values are recomputed
// when the slot's version moves (effect_take_version) and, for the
// tempo-locked types, when the tempo differs from `tempo_used`.
#pragma once

#include <cstdint>

#include "effects/effect_shared.h"

// Three Q28 coefficients of one trapezoidal state-variable stage.
struct FilterCoeffs {
  int32_t a1;
  int32_t a2;
  int32_t a3;
};
// The stage's coefficients for a cutoff given as log2 Hz in 16.16 and a
// damping k in Q28 (k = 1/Q).
FilterCoeffs effect_filter_coeffs(int32_t cutoff_log2, int32_t k_q28);

inline constexpr int32_t kSvfState = 134217728;  // integrator clamp, 0.5 in Q28

struct FilterData {
  int32_t type;            // 0..5: LP24, LP12, HP24, HP12, band-pass, notch
  int32_t k2;              // resonant damping of the second stage (Q28)
  int32_t k1;              // fixed damping of the first stage (Q28)
  int32_t drive_gain;      // 16.16, 0 = no drive
  uint64_t drive_recip;    // fx_b_drive_recip(drive_gain)
  int32_t modulation;      // 0 off, 1 LFO, 2 envelope
  int32_t lfo_sixteenths;  // LFO cycle
  int32_t lfo_shape;       // 0..4
  int32_t depth;           // percent
  EffectMixGains mix;
  int32_t tempo_used;      // 0 = not yet computed
  int32_t target;          // Cutoff as log2 16.16
  int32_t top;             // log2 of the highest cutoff the modulation may reach
  int32_t smoothed;        // log2 16.16; 0 = not yet set
  int32_t env;             // envelope level, sample scale
  int32_t env_attack;      // 16.16 one-pole coefficients
  int32_t env_release;
  int32_t coeff_cutoff;    // the smoothed cutoff stage1/stage2 belong to
  FilterCoeffs stage1;     // first stage of the 24 dB types
  FilterCoeffs stage2;     // resonant stage
  int32_t s[2][2][2];      // [channel][stage][integrator]
};

inline constexpr int32_t kChorusRing = 4096;  // frames per channel, > the 4094-frame cap

struct ChorusData {
  uint32_t phase;  // LFO, 2^32 = one turn
  uint32_t increment;
  int32_t centre;    // 16.16 frames
  int32_t depth;     // 16.16 fraction
  int32_t feedback;  // 16.16, negative for the flanger
  EffectMixGains mix;
  int32_t write;
  int16_t ring[2][kChorusRing];
};

inline constexpr int32_t kPhaserMaxStages = 8;

struct PhaserData {
  uint32_t phase;
  uint32_t increment;
  int32_t stages;
  int32_t centre;  // log2 Hz 16.16
  int32_t depth;   // percent
  int32_t feedback;
  int32_t input_gain;
  EffectMixGains mix;
  int32_t coeff;  // current all-pass coefficient, 16.16
  int32_t z[2][kPhaserMaxStages];
  int32_t last[2];  // chain outputs, fed back
};

struct DriveData {
  int32_t drive_gain;  // 16.16
  int32_t tone;        // one-pole coefficient
  int32_t shift;       // bits cleared by the crusher
  int32_t hold;        // frames per held pair
  int32_t out_gain;    // 16.16
  EffectMixGains mix;
  int32_t counter;
  int32_t held[2];
  int32_t lp[2];
};

struct GateData {
  int32_t mode;       // 0 level, 1..4 rhythm 1/4 .. 1/32
  int32_t threshold;  // log2 16.16
  int32_t attack;     // 16.16 per-frame coefficients
  int32_t release;
  int32_t hold;       // frames
  int32_t counter;    // hold frames left
  int32_t floor_gain; // 16.16, the closed gain
  int32_t duty;       // 16-bit cycle fraction
  int32_t tempo_used;
  int32_t gain;       // 16.16; 0 = not yet set
};

struct PumpData {
  int32_t thirty_seconds;  // cycle
  int32_t depth;           // 16.16 fraction
  int32_t release;         // 16-bit cycle fraction of the duck
  int32_t shape;           // 0 smooth, 1 linear, 2 hard
  int32_t tempo_used;
  int32_t gain;            // 16.16; 0 = not yet set
  int32_t coeff;
};

struct TremoloData {
  int32_t autopan;
  int32_t thirty_seconds;
  int32_t shape;  // 0 sine, 1 triangle, 2 square
  int32_t depth;  // 16.16 fraction
  int32_t tempo_used;
  int32_t gain[2];  // 16.16; 0 = not yet set
  int32_t coeff;
};

struct WidthData {
  int32_t side_gain;  // 16.16
  int32_t unchanged;  // width 1.0 without mono bass: the mid/side step is skipped
  int32_t mono_bass;
  int32_t bass_coeff;
  int32_t amount;  // exciter, 16.16
  int32_t excite_coeff;
  int32_t side_lp;
  int32_t lp1[2];
  int32_t lp2[2];
};

// One step of a gain smoothed toward its target: y += ((x - y) c) >> 16,
// the shift flooring in both directions, as the one-pole rule has it (an
// opening gain settles less than 65536 / c below 1.0).
inline int32_t fx_b_approach(int32_t& y, int32_t target, int32_t c) {
  const int64_t step = (static_cast<int64_t>(target) - y) * c;
  y = static_cast<int32_t>(y + (step >> 16));
  return y;
}

// Exact (y << 16) / G, truncating, for |y| <= 32768 and 65536 <= G < 2^19,
// by one multiply: with m = ceil(2^50 / G), (|y| m) >> 34 = floor(|y| 2^16 / G)
// because the excess |y| (m - 2^50 / G) / 2^34 < 2^-18 is below the smallest
// fractional gap 1 / G of the quotient. The filter's drive divides every
// sample by its gain, and a 64-bit division there costs more than the rest.
constexpr uint64_t fx_b_drive_recip(int32_t gain) {
  return ((uint64_t{1} << 50) + static_cast<uint64_t>(gain) - 1) / static_cast<uint64_t>(gain);
}
constexpr int32_t fx_b_div_by_drive(int32_t y, uint64_t recip) {
  const uint64_t q = (static_cast<uint64_t>(y < 0 ? -int64_t{y} : int64_t{y}) * recip) >> 34;
  return y < 0 ? -static_cast<int32_t>(q) : static_cast<int32_t>(q);
}

// v clamped to -limit..limit, for paths where the clamp is a guard that
// almost never acts: one compare and a well-predicted branch instead of the
// two compares and moves of a full clamp on every sample.
constexpr int64_t fx_b_guard(int64_t v, int64_t limit) {
  if (__builtin_expect(static_cast<uint64_t>(v + limit) > static_cast<uint64_t>(2 * limit), 0))
    return v < 0 ? -limit : limit;
  return v;
}
