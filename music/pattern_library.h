// Drum voices, rhythm patterns, build-ups and comping patterns: constant
// tables and pure functions, callable from any task (main task, MIDI process,
// audio process). Nothing here allocates, locks or keeps state.
//
// Styles tag every pattern: bit k of a style mask is harmony style k (0 House,
// 1 Deep house, 2 Classic house, 3 Piano house 90s, 4 Gospel house, 5 Trance,
// 6 Dance 90s, 7 Pop dance, 8 Techno, 9 Melodic techno, 10 Dub techno,
// 11 UK garage, 12 Afro house, 13 Afro / Amapiano, 14 French house,
// 15 Jazz house); 0xFFFF is every style.
#pragma once

#include <cstdint>

#include "core/limits.h"

// ---- drum voices ----

// Pattern letters of the drum voices, in voice order.
inline constexpr char drum_voice_letters[] = "KSCHPORYMTUVZABGLQW";
static_assert(sizeof(drum_voice_letters) - 1 == lim::kDrumVoices);

inline constexpr int32_t kDrumVoiceKick = 0;
inline constexpr int32_t kDrumVoiceClosedHat = 3;
inline constexpr int32_t kDrumVoiceOpenHat = 5;

// Voice name; "?" outside 0..18.
const char* drum_voice_name(int32_t voice);
// General MIDI note of the voice (the track's drum map starts there); 36
// (the kick) outside 0..18.
int32_t drum_voice_default_note(int32_t voice);
// Voice index of a pattern letter; -1 for any other character and for 0.
int32_t drum_voice_from_letter(char c);

// ---- rhythm patterns ----

// Pattern text: rows "L:steps" separated by "|"; L a drum letter, one step
// character per 16th note (120 ticks). 16 steps are one 4/4 bar, 32 two bars;
// each row repeats with its own length.
struct RhythmPattern {
  uint32_t style_mask;
  const char* genre;
  const char* group;
  const char* variant;
  const char* text;
};

inline constexpr int32_t kRhythmPatternCount = 75;
inline constexpr int32_t kRhythmStepTicks = 120;  // one 16th note
inline constexpr int32_t kRhythmRollTicks = 60;   // the second hit of an "r"

// Velocity of a step character ("." rest 0, ":" 45, "o" 70, "r" 90 with a
// roll, "x" 100, "X" 127); 0 for any other character.
int32_t rhythm_char_velocity(char c);
int32_t rhythm_pattern_count();
// The pattern, or nullptr outside 0..74.
const RhythmPattern* rhythm_pattern_get(int32_t index);

// ---- build-ups ----

inline constexpr uint8_t kBuildUpNoVoice = 19;  // second voice: none
inline constexpr int32_t kBuildUpCount = 14;
inline constexpr int32_t kBuildUpBarTicks = 1920;  // build-ups are counted in 4/4 bars
// Far past any build-up the rhythm window offers (16); ticks stay in 32 bits.
inline constexpr int32_t kBuildUpMaxBars = 65536;

struct BuildUp {
  const char* name;
  uint32_t style_mask;
  uint8_t voice;
  uint8_t second_voice;  // kBuildUpNoVoice for none
  uint8_t kick_mode;     // 0 quarters, 1 quarters up to the last bar, 2 tightening, 3 none
  uint8_t length_kind;   // gap after the roll: 0 none, 1 a beat, 2 two beats, 3 one bar (two beats over one bar)
  uint8_t extra_kind;    // 0 none, 1 closed hats speeding up, 2 open hats on the off-beats
  uint8_t step_set;      // roll step lengths: 0 480/240/120/60, 1 240/120/60, 2 320/160/80
};

struct BuildUpEvent {
  int32_t tick;  // from the start of the build-up
  uint8_t voice;
  uint8_t velocity;
};

int32_t buildup_count();
// The build-up, or nullptr outside 0..13.
const BuildUp* buildup_get(int32_t index);
// Writes the events of the build-up over `bars` bars of 1920 ticks into out
// (at most capacity; the rest are dropped) and returns how many it wrote.
// Events come grouped by section (roll, kick, hats), not sorted by tick.
// A missing build-up or bars outside 1..kBuildUpMaxBars give 0.
int32_t buildup_generate(const BuildUp* b, int32_t bars, BuildUpEvent* out, int32_t capacity);

// ---- comping patterns (the gimmicks of the MIDI effects) ----

inline constexpr int32_t kCompingPatternCount = 70;
inline constexpr int32_t kCompingCategoryCount = 4;
inline constexpr int32_t kCompingAccentTables = 4;
// Chord notes a comping step reads (the held chord holds at most 8).
inline constexpr int32_t kCompingMaxChordNotes = 8;

// Step text: one character per step, 16 or 32 steps of a 16th note, or 12 or
// 24 steps of an eighth-note triplet when steps_per_beat is 3.
//   "-" hold, "." rest, "x" "o" ":" "X" the whole chord (velocity 100, 70, 45,
//   127), "B" the lowest note an octave down, "T" the highest note,
//   "1".."4" chord note 1..4 from the bottom, "5".."8" the same an octave up.
struct CompingPattern {
  const char* name;
  uint32_t style_mask;
  uint8_t category;        // 0..3, see comping_category_name
  uint8_t accent_table;    // 0..3, see comping_accent_velocity
  uint8_t steps_per_beat;  // 4, or 3 for triplets
  const char* steps;
};

int32_t comping_pattern_count();
// The pattern, or nullptr outside 0..69.
const CompingPattern* comping_pattern_get(int32_t index);
// "Piano / stabs", "Animated pad", "Riffs", "Arpeggios"; "?" outside 0..3.
const char* comping_category_name(int32_t category);
// Writes the indexes (ascending) of the patterns carrying style bit `style`
// in `category`, up to capacity, and returns how many it wrote.
int32_t comping_patterns_find(int32_t style, int32_t category, int32_t* out, int32_t capacity);
// Ticks of one step: 160 for a triplet pattern, else 120 (also for nullptr).
int32_t comping_step_ticks(const CompingPattern* p);
// Length of the step text; 0 for nullptr.
int32_t comping_pattern_length(const CompingPattern* p);
// What a step plays on the held chord (notes ascending; at most
// kCompingMaxChordNotes are read, so out_notes needs that many entries):
// returns the number of notes written to out_notes (0 for a rest or no chord)
// or -1 to hold the sounding notes; *out_velocity gets the step velocity
// (100 unless the character says otherwise).
int32_t comping_step_notes(char c, const int32_t* chord, int32_t count, int32_t* out_notes,
                           int32_t* out_velocity);
// Accent velocity (percent of the step's) for the step position within the
// beat; table 0 and unknown tables give 100.
int32_t comping_accent_velocity(int32_t table, int32_t position, int32_t steps_per_beat);
// Grid on which a gimmick starts: setting 1 240 ticks, 2 480, 3 the bar, any
// other 120. A bar length not above 0 counts as a 4/4 bar.
int32_t comping_start_grid(int32_t setting, int32_t bar_ticks);
