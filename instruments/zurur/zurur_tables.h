// Zurur Arezedoraz lookup tables (constant; any thread may read them).
// Generated into zurur_table.cpp by tools/gen_zurur.
#pragma once

#include <cstdint>

inline constexpr int kZururValueSteps = 128;   // one entry per parameter value 0..127
inline constexpr int kZururCutoffSteps = 1024; // computed cutoff positions 0..1023

extern const uint16_t kZururDamping[kZururValueSteps];   // Q15 resonance damping
extern const uint32_t kZururLfoRate[kZururValueSteps];   // phase increment per frame, 2^32 cycle
extern const uint32_t kZururGlide[kZururValueSteps];     // Q16 fraction moved per render run
extern const uint16_t kZururCutoff[kZururCutoffSteps];   // Q15 filter frequency coefficient
extern const int32_t kZururEnvRate[kZururValueSteps];    // level step per sample on 0..2^30
// Largest stable filter coefficient per resonance value (Q15): the softest
// resonances cannot take the top of the cutoff table.
extern const uint16_t kZururCutoffLimit[kZururValueSteps];
