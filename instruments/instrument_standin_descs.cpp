// The stand-in descriptor for Dore 64 until that instrument exists. It keeps
// its type's name, drum-kit flag and parameter count, so tracks are named,
// saved and routed as they will be, and sounds through the Zurur
// Arezedoraz: every operation forwards to that descriptor at run time, with
// the one preset it offers borrowed from the Zurur Arezedoraz's bank.
//
// The stand-in shares the Zurur Arezedoraz's instance layout, so it asks
// for no instance bytes of its own: the slot is sized by the largest entry
// of the registry, which includes the Zurur Arezedoraz.
#include <cstdio>

#include "instruments/instrument.h"

namespace {

const InstrumentDesc& zurur() { return kZururArezedorazDesc; }

// Roles whose Zurur Arezedoraz preset each stand-in borrows.
constexpr int32_t kRolePiano = 3;

void fwd_init(void* inst) { zurur().init(inst); }
void fwd_reset(void* inst) { zurur().reset(inst); }
int32_t fwd_is_sounding(const void* inst) { return zurur().is_sounding(inst); }
void fwd_render(void* inst, const InstrumentPatch* patch, int32_t* buffer, int32_t n) {
  zurur().render(inst, patch, buffer, n);
}
void fwd_control_change(int32_t* values, int32_t controller, int32_t value) {
  if (zurur().control_change) zurur().control_change(values, controller, value);
}

// Melodic stand-ins: everything but pitch bend, which only the Zurur
// Arezedoraz honours.
void melodic_handle_midi(void* inst, InstrumentPatch* patch, uint32_t m) {
  if (((m >> 16) & 0xF0) == kMidiPitchBend) return;
  zurur().handle_midi(inst, patch, m);
}

void format_plain(const int32_t* values, int32_t param, char* text) {
  std::snprintf(text, kInstrumentValueText, "%ld", static_cast<long>(values[param]));
}

int32_t category_zero(int32_t) { return 0; }
int32_t default_zero(int32_t) { return 0; }

// The one preset: the Zurur Arezedoraz's default for `role`, under the
// stand-in's own index 0.
const char* borrowed_name(int32_t index, int32_t role) {
  if (index != 0) return "Custom";
  return zurur().preset_name(zurur().default_preset(role));
}
void borrowed_load(InstrumentPatch* patch, int32_t index, int32_t role) {
  if (index != 0) return;
  zurur().preset_load(patch, zurur().default_preset(role));
  patch->preset = 0;
}

const char* keys_name(int32_t i) { return borrowed_name(i, kRolePiano); }
void keys_load(InstrumentPatch* p, int32_t i) { borrowed_load(p, i, kRolePiano); }

constexpr InstrumentDesc standin(const char* name, int32_t drum_kit, int32_t param_count,
                                 void (*handle_midi)(void*, InstrumentPatch*, uint32_t),
                                 void (*control_change)(int32_t*, int32_t, int32_t),
                                 const char* (*preset_name)(int32_t),
                                 void (*preset_load)(InstrumentPatch*, int32_t)) {
  return InstrumentDesc{
      .name = name,
      .is_drum_kit = drum_kit,
      .instance_size = 0,
      .init = fwd_init,
      .reset = fwd_reset,
      .is_sounding = fwd_is_sounding,
      .handle_midi = handle_midi,
      .render = fwd_render,
      .control_change = control_change,
      .param_count = param_count,
      .param_names = nullptr,
      .param_min = nullptr,
      .param_max = nullptr,
      .param_kind = nullptr,
      .format_value = format_plain,
      .option_name = nullptr,
      .layout = nullptr,
      .layout_len = 0,
      .grid_cols = 0,
      .grid_row_names = nullptr,
      .grid_col_names = nullptr,
      .preset_count = 1,
      .preset_name = preset_name,
      .preset_category = category_zero,
      .preset_load = preset_load,
      .category_count = 0,
      .category_names = nullptr,
      .default_preset = default_zero,
      .cc_map = nullptr,
      .cc_map_len = 0,
  };
}

// Parameter counts of the instruments these stand in for.
constexpr int32_t kDore64Params = 31;

}  // namespace

const InstrumentDesc kDore64StandinDesc = standin("Dore 64", 0, kDore64Params, melodic_handle_midi,
                                                  fwd_control_change, keys_name, keys_load);
