// Defaults of a track's MIDI-effect words, and the naming of a new favourite.
#include <cstring>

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

// Appends s to the name, stopping at the field's end.
void append(char* name, int* len, const char* s) {
  for (; *s && *len < kFavouriteNameChars; ++s) name[(*len)++] = *s;
}

// Length of the first len bytes of a UTF-8 text without a character that the
// cut split at its end (names hold "ø" and "°").
int whole_characters(const char* text, int len) {
  constexpr unsigned kTailMask = 0xC0, kTail = 0x80;  // 10xxxxxx: a continuation byte
  constexpr unsigned kLead3 = 0xE0, kLead4 = 0xF0;    // lead bytes of 3- and 4-byte characters
  const auto byte = [text](int i) { return static_cast<unsigned char>(text[i]); };
  int lead = len;
  while (lead > 0 && (byte(lead - 1) & kTailMask) == kTail) --lead;
  if (lead == 0 || byte(lead - 1) < kTailMask) return len;
  --lead;
  const unsigned b = byte(lead);
  const int need = b >= kLead4 ? 4 : (b >= kLead3 ? 3 : 2);
  return len - lead < need ? lead : len;
}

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

  int len = 0;
  append(out->name, &len, harmony_style_name(style));
  append(out->name, &len, " ");
  append(out->name, &len, harmony_note_name(key));
  append(out->name, &len, " ");
  append(out->name, &len, prog ? prog->name : "");
  len = whole_characters(out->name, len);
  out->name[len] = '\0';
}
