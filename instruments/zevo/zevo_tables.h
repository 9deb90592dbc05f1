// Zevo Zivu lookup tables (constant; any thread may read them).
// Generated into zevo_table.cpp by tools/gen_zevo.
#pragma once

#include <cstdint>

inline constexpr int kZevoSlideSteps = 51;    // Slide time x 50 / 127
inline constexpr int kZevoDecaySteps = 49;    // Decay x 48 / 127
inline constexpr int kZevoNotes = 128;
inline constexpr int kZevoFineSteps = 256;    // 1/256 semitone
inline constexpr int kZevoCutoffSteps = 1024; // cutoff positions 0..1023

extern const int32_t kZevoSlide[kZevoSlideSteps];   // Q30 per-sample slide factor
extern const int32_t kZevoDecay[kZevoDecaySteps];   // Q30 per-sample filter envelope factor
extern const uint32_t kZevoCoarse[kZevoNotes];      // phase increment per sub-step
extern const uint32_t kZevoFine[kZevoFineSteps];    // Q16 pitch ratio within a semitone
extern const int32_t kZevoCutoff[kZevoCutoffSteps]; // Q16 one-pole coefficient
