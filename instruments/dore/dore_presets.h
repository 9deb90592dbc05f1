// Dore 64 preset bank (constant; any thread may read). Projects store preset
// indexes, so the order of the bank is frozen: the categories' listing order,
// each category's presets in their listed order.
#pragma once

#include <array>
#include <cstdint>

#include "core/limits.h"
#include "instruments/dore/dore_params.h"
#include "instruments/instrument_patch.h"

inline constexpr int kDorePresets = 124;
inline constexpr int kDoreCategories = 8;

struct DorePreset {
  uint8_t category;
  char name[lim::kPresetName];
  uint8_t values[kDoreParams];
};

extern const std::array<DorePreset, kDorePresets> kDoreBank;
extern const char* const kDoreCategoryNames[kDoreCategories];

// Bank operations (main task: the window, type changes, project load).
const char* dore_preset_name(int32_t index);  // "Custom" outside the bank
int32_t dore_preset_category(int32_t index);  // 0 outside the bank
// Outside the bank nothing; else all 72 values cleared, the preset's 31
// written, preset set, edited cleared and the name copied.
void dore_preset_load(InstrumentPatch* patch, int32_t index);
// Preset for a new track of a role (0..7, any other as 0): the first preset
// of the role's name, 0 when none has it.
int32_t dore_default_preset(int32_t role);
