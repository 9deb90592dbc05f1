/*
 * Holds the settings and the two take words shared with the live chain, and fills in the defaults,
 * leaving the EQ's own to eq_set_defaults.
 */
#include "mastering/master_settings.h"

#include "mastering/eq.h"

MasterSettings g_master_settings{};
int32_t g_master_take_loudness = kNoLevel;
int32_t g_master_compare = 0;

void master_settings_defaults(MasterSettings& s) {
  eq_set_defaults(s);
  s.comp_on = 1;
  s.comp_preset = 1;  // "Transparent"
  s.comp_amount = 40;
  s.excite = 0;
  s.width = 100;
  s.mono_bass = 1;
  s.target_index = 0;  // "-14 Stream"
  s.free_target = -140;
  s.ceiling = -10;
  s.preview = 1;
  s.spectrum_target = 2;
}
