// Zurur Arezedoraz parameters and preset bank (constant; any thread may read).
#pragma once

#include <array>
#include <cstdint>

#include "core/limits.h"
#include "instruments/instrument_patch.h"

inline constexpr int kZururParams = 27;
inline constexpr int kZururPresets = 815;
inline constexpr int kZururCategories = 8;
inline constexpr int kZururVoices = 8;       // voices per instance
inline constexpr int kZururStack = 16;       // notes the mono stack remembers
inline constexpr int kZururRun = 24;         // largest render run
inline constexpr int kZururModels = 48;      // oscillator shapes a patch may select
inline constexpr int kZururNamedModels = 40; // shapes offered in the choice list

// Parameter indexes, in the order of the patch values.
enum ZururParam : int32_t {
  kZModel = 0,
  kZTimbre,
  kZColor,
  kZEnvTimbre,
  kZCutoff,
  kZResonance,
  kZFilterType,
  kZFilterEnv,
  kZFilterAttack,
  kZFilterDecay,
  kZFilterSustain,
  kZFilterRelease,
  kZAmpAttack,
  kZAmpDecay,
  kZAmpSustain,
  kZAmpRelease,
  kZVoices,
  kZGlide,
  kZLfoRate,
  kZVibrato,
  kZLfoTimbre,
  kZLfoCutoff,
  kZVelocity,
  kZLevel,
  kZKeyTracking,
  kZDrive,
  kZEnvPitch,
};

// Categories, in bank order.
enum ZururCategory : uint8_t {
  kZCatAnalog = 0,
  kZCatSyncSwarm,
  kZCatFilterVocal,
  kZCatFm,
  kZCatPhysical,
  kZCatDrums,
  kZCatWavetable,
  kZCatClub,
};

struct ZururPreset {
  uint8_t category;
  char name[lim::kPresetName];
  uint8_t values[kZururParams];
};

extern const std::array<ZururPreset, kZururPresets> kZururBank;

// Bank operations (main task: the window, type changes, project load).
const char* zurur_preset_name(int32_t index);  // "Custom" outside the bank
int32_t zurur_preset_category(int32_t index);  // 0 outside the bank
// Outside the bank nothing; else all 72 values cleared, the preset's 27
// written, preset set, edited cleared and the name copied.
void zurur_preset_load(InstrumentPatch* patch, int32_t index);
// Preset for a new track of a role (0..7, any other as 0); 0 when its name
// is missing from the bank.
int32_t zurur_default_preset(int32_t role);

extern const char* const kZururParamNames[kZururParams];
extern const int16_t kZururParamMin[kZururParams];
extern const int16_t kZururParamMax[kZururParams];
extern const char* const kZururShapeNames[kZururModels];
extern const char* const kZururCategoryNames[kZururCategories];
