// Stand-in defaults for track initialisation until the harmony library
// lands; the library replaces this file.
#include "music/midi_effect_settings.h"

void midi_effect_settings_defaults(MidiEffectSettings* s) {
  static constexpr int32_t kDefaults[lim::kMidiEffectWords] = {
      0, 1, 9, 0, 0, 0, 9, 1, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < lim::kMidiEffectWords; ++i) s->w[i] = kDefaults[i];
}
