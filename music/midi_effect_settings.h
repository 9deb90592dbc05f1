// A track's MIDI-effect settings and the favourites that copy them.
// Main task writes the words as whole 32-bit stores; the MIDI process reads
// them without a lock.
#pragma once

#include <cstdint>

#include "core/limits.h"

// Word indexes of MidiEffectSettings, in their stored order (project files and
// favourites keep the 15 words in this order).
enum MidiEffectWord : int {
  kMfxScaleOn = 0,
  kMfxScale = 1,
  kMfxTonic = 2,
  kMfxChordsOn = 3,
  kMfxStyle = 4,
  kMfxProgression = 5,
  kMfxChordKey = 6,
  kMfxVoiceLeading = 7,
  kMfxBass = 8,
  kMfxSpread = 9,
  kMfxGimmicksOn = 10,
  kMfxGimmickFamily = 11,
  kMfxGimmick = 12,
  kMfxGimmickStart = 13,
  kMfxHumanize = 14,
};

struct MidiEffectSettings {
  int32_t w[lim::kMidiEffectWords];
};
static_assert(sizeof(MidiEffectSettings) == 60);

inline constexpr int kFavouriteNameChars = 31;  // the name field holds 31 characters and its end

struct Favourite {
  char name[kFavouriteNameChars + 1];
  MidiEffectSettings settings;
};
static_assert(sizeof(Favourite) == 92);

// Fills the defaults of a fresh track. Any task (pure).
void midi_effect_settings_defaults(MidiEffectSettings* s);

// A new favourite of the settings: a copy of the 15 words, named from the
// style, the chord key and the progression ("House A Sun (I V vi IV)"), cut
// to the field without splitting a character. Main task.
void favourite_make(const MidiEffectSettings* s, Favourite* out);
