// Dore 64 lookup tables (constant; any thread may read them). Generated into
// dore_table.cpp by tools/gen_dore. The per-revision tables are indexed by
// the Chip model value: 0 the 6581, 1 the 8580.
#pragma once

#include <cstdint>

inline constexpr int kDoreNotes = 128;
inline constexpr int kDoreFineSteps = 256;      // 1/256 semitone
inline constexpr int kDoreCutoffSteps = 1024;   // cutoff positions 0..1023
inline constexpr int kDoreResonanceSteps = 16;  // Resonance 0..15

extern const uint32_t kDoreCoarse[kDoreNotes];       // phase increment per sample, 2^32 cycle
extern const uint32_t kDoreFine[kDoreFineSteps];     // Q16 ratio within a semitone
extern const uint16_t kDoreCutoff[2][kDoreCutoffSteps];      // Q15 filter coefficient
extern const uint16_t kDoreDamping[2][kDoreResonanceSteps];  // Q15 damping
