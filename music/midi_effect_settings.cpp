// Defaults of a track's MIDI-effect words, and the naming of a new favourite.
#include <cstdio>
#include <cstring>

#include "core/text.h"
#include "music/harmony.h"
#include "music/midi_effect_settings.h"

namespace {

// A fresh track: everything off, A natural minor for the scale, style 0's
// first progression in A, smooth voice leading.
constexpr int32_t kDefaults[lim::kMidiEffectWords] = {
    0,  // scale snap off
    1,  // "Natural minor (Aeolian)"
    9,  // tonic A
    0,  // chords off
    0,  // style "House"
    0,  // its first progression
    9,  // chord key A
    1,  // voice leading on
    0,  // no bass
    0,  // close spread
    0,  // gimmicks off
    0,  // first gimmick family
    0,  // first gimmick
    0,  // start on the next 1/16
    0,  // no humanize
};

}  // namespace

void midi_effect_settings_defaults(MidiEffectSettings* s) {
  for (int i = 0; i < lim::kMidiEffectWords; ++i) s->w[i] = kDefaults[i];
}

void favourite_make(const MidiEffectSettings* s, Favourite* out) {
  std::memset(out, 0, sizeof *out);
  out->settings = *s;
  const int32_t style = s->w[kMfxStyle];
  const int32_t key = ((s->w[kMfxChordKey] % 12) + 12) % 12;  // as the chords play it: its pitch class
  const ChordProgression* prog = harmony_progression_get(style, s->w[kMfxProgression]);

  // The whole name first, then cut to its field without splitting a
  // character (names hold "ø" and "°").
  char full[3 * kFavouriteNameChars];
  std::snprintf(full, sizeof full, "%s %s %s", harmony_style_name(style), harmony_note_name(key),
                prog ? prog->name : "");
  text_copy(out->name, sizeof out->name, full);
}
