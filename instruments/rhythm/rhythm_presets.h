// The Rhythm 8 and Rhythm 9 preset banks and the descriptors' tables
// (constant; any thread may read them; preset loads write a patch with plain
// stores, main task).
#pragma once

#include <cstdint>

#include "instruments/instrument.h"
#include "instruments/instrument_patch.h"
#include "instruments/rhythm/rhythm_voice.h"

inline constexpr int32_t kRhythm8Presets = 22;
inline constexpr int32_t kRhythm9Presets = 21;
inline constexpr int32_t kRhythmCategories = 5;

struct RhythmPreset {
  uint8_t category;
  const char* name;
  uint8_t values[kRhythmParams];  // drum x 4 + column
};

extern const RhythmPreset kRhythm8Bank[kRhythm8Presets];
extern const RhythmPreset kRhythm9Bank[kRhythm9Presets];
extern const char* const kRhythmCategoryNames[kRhythmCategories];

const char* rhythm8_preset_name(int32_t index);
const char* rhythm9_preset_name(int32_t index);
int32_t rhythm8_preset_category(int32_t index);
int32_t rhythm9_preset_category(int32_t index);
void rhythm8_preset_load(InstrumentPatch* patch, int32_t index);
void rhythm9_preset_load(InstrumentPatch* patch, int32_t index);
