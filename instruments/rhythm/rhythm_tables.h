// Rhythm 8 / Rhythm 9 lookup tables (constant; any thread may read them).
// Generated into rhythm_table.cpp by tools/gen_rhythm.
#pragma once

#include <cstdint>

inline constexpr int kRhythmValueSteps = 128;  // one entry per parameter value 0..127
inline constexpr int kRhythmDecaySteps = 64;   // decay indexes 0..63
inline constexpr int kRhythmSineSteps = 1024;  // one cycle; the table has a wrap entry

extern const uint32_t kRhythmTune[kRhythmValueSteps];      // Q16 pitch ratio
extern const int32_t kRhythmDecay[kRhythmDecaySteps];      // Q30 per-sample envelope factor
extern const int32_t kRhythmTone[kRhythmValueSteps];       // Q15 filter coefficient
extern const int16_t kRhythmSine[kRhythmSineSteps + 1];    // Q15 sine
