// The user's mastering settings and the words the take publishes for the
// chain. Main task: edits every word; audio process: reads them whole at each
// block without a lock (word_load), so each field is one aligned 32-bit word.
#pragma once

#include <cstdint>

#include "core/shared_word.h"

inline constexpr int kEqBands = 8;

enum EqType : int32_t { kEqLowCut = 0, kEqLowShelf = 1, kEqBell = 2, kEqHighShelf = 3, kEqHighCut = 4 };

struct EqBand {
  int32_t type;
  int32_t enabled;
  int32_t frequency_hz;
  int32_t gain_db10;  // 0.1 dB, shelves and bells only
  int32_t q100;       // Q x 100
};

// Field order is the settings file's.
struct MasterSettings {
  EqBand eq[kEqBands];
  int32_t eq_on;
  int32_t comp_on;
  int32_t comp_preset;   // taken modulo 4
  int32_t comp_amount;   // percent
  int32_t excite;        // percent 0..100
  int32_t width;         // percent 0..200, 100 untouched
  int32_t mono_bass;
  int32_t target_index;  // 0..4, 4 = the free target
  int32_t free_target;   // 0.1 LUFS
  int32_t ceiling;       // 0.1 dBTP
  int32_t preview;       // "Preview at target"
  int32_t spectrum_target;
};
static_assert(sizeof(MasterSettings) == 52 * 4, "the settings file holds 52 words after its header");

// What a level without a value reads (0.1 LUFS or 0.1 dB): "--.-".
inline constexpr int32_t kNoLevel = -1440;

// The settings the live chain reads (main task writes).
extern MasterSettings g_master_settings;
// The loaded take's integrated loudness in 0.1 LUFS (kNoLevel without one)
// and the A/B compare switch; the take sets them, the chain reads them.
extern int32_t g_master_take_loudness;
extern int32_t g_master_compare;

// Every default: the EQ's, the compressor's, the output stages' and the
// spectrum target's.
void master_settings_defaults(MasterSettings& s);
