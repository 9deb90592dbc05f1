// The EQ's band design, shared with its tests. Any task (pure); fx_eq_use_wide: tests only.
#pragma once

#include <cstdint>

// Five biquad coefficients in Q28, each divided by a0.
struct EqBandCoeffs {
  int64_t b0, b1, b2, a1, a2;
};

enum EqKind : int32_t { kEqHighPass = 0, kEqLowShelf = 1, kEqPeaking = 2, kEqHighShelf = 3 };

// Fills one band from the Audio EQ Cookbook formulas in fixed point: the
// frequency in Hz (clamped 10..22000), the gain in tenths of a dB (shelves
// and peaking), the width as Q in tenths (peaking; <= 0 counts as 1).
void effect_eq_coeffs(EqBandCoeffs* band, int32_t kind, int32_t hz, int32_t gain_tenths_db,
                      int32_t width_tenths);

// Tests only, before any processing: 0 forces the portable biquad loop,
// nonzero allows the AVX2 one where the processor has it. Returns the
// previous choice.
int32_t fx_eq_use_wide(int32_t on);
