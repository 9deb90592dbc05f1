// Scales, chord qualities, styles with their progressions and chord pools,
// the 12-chord palette, chord spelling, naming and voicing: constant tables
// and pure functions, callable from any task (the MIDI process included: no
// allocation, no state, no lock).
#pragma once

#include <cstdint>

#include "music/midi_effect_settings.h"

// Frozen counts: projects and preferences store indexes into these tables.
inline constexpr int32_t kScaleCount = 31;
inline constexpr int32_t kHarmonyStyleCount = 16;
inline constexpr int32_t kHarmonyProgressionTotal = 198;
inline constexpr int32_t kHarmonyMaxProgressions = 14;  // most progressions of one style
inline constexpr int32_t kChordQualityCount = 12;
inline constexpr int32_t kPaletteSize = 12;        // one chord per key of the octave
inline constexpr int32_t kProgressionMaxChords = 12;  // a progression text feeds at most a palette
inline constexpr int32_t kPoolMaxChords = 24;      // a style's pool, read for the palette
inline constexpr int32_t kChordIntervalsMax = 7;   // output size of harmony_chord_spell
inline constexpr int32_t kChordVoiceMax = 8;       // output size of harmony_chord_voice
inline constexpr int32_t kChordNameMax = 16;       // longest chord name ("Bbmaj9#11") with room
inline constexpr int32_t kChordSizes = 3;          // triad, seventh, extended

struct Scale {
  const char* name;
  uint16_t mask;  // bit k: the note k semitones above the tonic is in the scale
};

struct PaletteChord {
  int8_t root;      // semitones above the key, 0..11
  uint8_t quality;  // code 0..11; above 11 reads as 0
};

struct ChordProgression {
  const char* name;
  int32_t minor;  // 1: minor key
  const char* text;
};

struct HarmonyStyle {
  const char* name;
  const ChordProgression* progressions;
  int32_t progression_count;
  const char* major_pool;  // chord pool, progression-text form, for major-key progressions
  const char* minor_pool;  // for minor-key progressions
};

// Pitch-class name "C".."B" for 0..11; "?" otherwise.
const char* harmony_note_name(int32_t pitch_class);

int32_t scale_count();
// The scale, or null outside 0..30.
const Scale* scale_get(int32_t index);
// Nearest note whose pitch class relative to the tonic is in the mask, up
// before down at each distance; the note unchanged for mask 0 or no match.
int32_t scale_snap_note(uint32_t mask, int32_t tonic, int32_t note);

int32_t harmony_style_count();
// Style name; "?" outside 0..15.
const char* harmony_style_name(int32_t style);
// The style, or null outside 0..15.
const HarmonyStyle* harmony_style_get(int32_t style);
// Progressions of a style; 0 outside 0..15.
int32_t harmony_progression_count(int32_t style);
// The progression, or null when the style or index is out of range.
const ChordProgression* harmony_progression_get(int32_t style, int32_t index);

// Parses a progression text into chords; the count, or -1 for a malformed
// text or more chords than the capacity.
int32_t harmony_progression_parse(const char* text, PaletteChord* out, int32_t capacity);

// Intervals of a chord for a size (0 triad, 1 seventh, 2 extended; clamped)
// in a major (minor 0) or minor key. out holds kChordIntervalsMax.
int32_t harmony_chord_spell(PaletteChord chord, int32_t size, int32_t minor, int32_t* out);

// Writes note name of (key + root) and the quality's suffix for the size into
// text (capacity bytes, terminated); returns the length written.
int32_t harmony_chord_name_format(int32_t key, PaletteChord chord, int32_t size, int32_t minor,
                                  char* text, int32_t capacity);

// 1 when a chord of the same root and effective quality is in the list.
int32_t harmony_chord_in_list(const PaletteChord* list, int32_t count, PaletteChord chord,
                              int32_t minor);

// The 12 chords for a style's progression (entry k is played by the keys of
// pitch class k); 12, or 0 with out untouched for an invalid style or
// progression, an empty or malformed progression or a malformed pool.
int32_t harmony_palette_build(int32_t style, int32_t progression, PaletteChord* out);

// The chord for a played note under a track's settings (read word by word, so
// the main task may store them meanwhile); previous is the chord now sounding
// (null or count 0 for none). out holds kChordVoiceMax notes; returns the
// count, 0 when chords are off or nothing can be built.
int32_t harmony_chord_voice(const MidiEffectSettings* settings, int32_t note,
                            const int32_t* previous, int32_t previous_count, int32_t* out);
