// The harmony library's constant tables, shared between its table file and
// its operations. Read-only, any task. Not for use outside music/harmony*.
#pragma once

#include <cstdint>

#include "music/harmony.h"

// Intervals of one chord size: at most six notes in any quality.
inline constexpr int kQualityMaxNotes = 6;

struct ChordQuality {
  const char* token;                       // in progression texts
  const char* suffix[kChordSizes];         // chord-name suffix per size
  uint8_t count[kChordSizes];              // intervals per size
  int8_t intervals[kChordSizes][kQualityMaxNotes];
};

// Quality codes the algorithms name.
inline constexpr uint8_t kQualityMajor = 0;
inline constexpr uint8_t kQualityMinor = 1;
inline constexpr uint8_t kQualityDominant = 2;
inline constexpr uint8_t kQualityLydian = 10;

// The key scales quality 0 is resolved against (major, natural minor).
inline constexpr uint16_t kMajorKeyMask = 0xAB5;
inline constexpr uint16_t kMinorKeyMask = 0x5AD;

extern const char* const kNoteNames[12];
extern const Scale kScales[kScaleCount];
extern const ChordQuality kChordQualities[kChordQualityCount];
extern const HarmonyStyle kHarmonyStyles[kHarmonyStyleCount];
