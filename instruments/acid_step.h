// The step word of the Zevo Zivu step sequencer and its decoding into a note.
// Pure functions of a patch's values, callable from any task (the track
// render calls acid_step_decode in the audio process).
#pragma once

#include <cstdint>

// One step, 0..1023: semitone bits 0..3, octave bits 4..5, accent bit 6,
// slide into the next note bit 7, kind bits 8..9 (1 note, 2 tie, else rest).
using AcidStep = uint16_t;

inline constexpr int32_t kAcidFirstStepValue = 16;  // patch values 16..31 hold the steps
inline constexpr int32_t kAcidMaxSteps = 16;
inline constexpr int32_t kAcidLengthValue = 32;     // steps in use, 1..16
inline constexpr int32_t kAcidKeyValue = 33;        // MIDI note of the key
inline constexpr int32_t kAcidStepTicks = 120;      // a 16th note

inline constexpr uint32_t kAcidKindNote = 1;
inline constexpr uint32_t kAcidKindTie = 2;

constexpr uint32_t acid_step_semitone(uint32_t w) { return w & 0xF; }
constexpr uint32_t acid_step_octave(uint32_t w) { return (w >> 4) & 3; }
constexpr bool acid_step_accent(uint32_t w) { return (w >> 6) & 1; }
constexpr bool acid_step_slide(uint32_t w) { return (w >> 7) & 1; }
constexpr uint32_t acid_step_kind(uint32_t w) { return (w >> 8) & 3; }

// For a note step: returns 1 with its note (0..127), velocity and length in
// ticks (a tie adds a whole step; a slide into a following note overlaps it).
// Returns 0 for a rest or tie, a negative step index or a Length outside
// 1..16. The step index counts from the pattern's start and wraps at Length.
int32_t acid_step_decode(const int32_t* values, int64_t step_index, int32_t* note,
                         int32_t* velocity, int32_t* length);
