// The mastering chain's integer math: base-2 logarithm, sine, cosine and
// base-2 exponential from small constant tables. Pure functions; any task
// may call them (the audio process for filter redesigns, the main task for
// drawing and analysis).
//
// Formats: Q16 = 16 fraction bits; Q30 = 1.0 is 2^30; a phase is an unsigned
// 32-bit turn (2^32 = one full turn).
#pragma once

#include <cstdint>

inline constexpr int kLog2TableSize = 257;
inline constexpr int kQuarterSineTableSize = 1025;
inline constexpr int kExp2TableSize = 257;

extern const uint32_t log2_table[kLog2TableSize];
extern const uint32_t quarter_sine_table[kQuarterSineTableSize];
extern const uint32_t exp2_table[kExp2TableSize];

inline constexpr int32_t kQ16One = 65536;
inline constexpr int32_t kQ30One = 1 << 30;
// What master_log2_or_floor gives for 0: -64.0 in Q16.
inline constexpr int32_t kLog2Floor = -64 * 65536;

// log2(value) in Q16; value must not be 0.
int32_t master_log2(uint64_t value);
// As master_log2, but 0 gives -64.0 (levels of silence).
int32_t master_log2_or_floor(uint64_t value);
// Sine and cosine of a phase, Q30.
int32_t master_sin(uint32_t phase);
int32_t master_cos(uint32_t phase);
// 2^(exponent / 65536) in Q30; saturates at 2^61, 0 below -61.0.
uint64_t master_exp2(int32_t exponent);
