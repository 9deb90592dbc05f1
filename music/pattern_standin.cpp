// Stand-in drum-voice notes for track initialisation until the pattern
// library lands; the library replaces this file.
#include "core/limits.h"
#include "music/pattern_library.h"

int32_t drum_voice_default_note(int32_t voice) {
  static constexpr int32_t kNotes[lim::kDrumVoices] = {36, 38, 39, 42, 44, 46, 51, 49, 37, 41,
                                                      45, 48, 70, 54, 56, 62, 64, 60, 75};
  return (voice >= 0 && voice < lim::kDrumVoices) ? kNotes[voice] : 36;
}
