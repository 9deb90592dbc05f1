// The Dore 64's descriptor: the host reaches the instrument only through this
// record (instrument type 2).
#include "instruments/dore/dore_params.h"
#include "instruments/dore/dore_presets.h"
#include "instruments/dore/dore_voice.h"
#include "instruments/instrument.h"

namespace {

// Builds the record that connects the host to the Dore 64. The three wrappers here bridge
// differing signatures: the host passes a whole patch where the dore_ functions want only its
// values, and format_value adds the buffer size. Its text argument must therefore have room for
// kInstrumentValueText bytes.
void handle_midi(void* instance, InstrumentPatch* patch, uint32_t message) {
  dore_handle_midi(instance, patch->values, message);
}

void render(void* instance, const InstrumentPatch* patch, int32_t* buffer, int32_t n) {
  dore_render(instance, patch->values, buffer, n);
}

void format_value(const int32_t* values, int32_t param, char* text) {
  dore_format_value(values, param, text, kInstrumentValueText);
}

}  // namespace

// Counts and sizes come from the constants that size the tables and from sizeof(ChipInstance), so
// they follow a change there. The initialisers must keep the order in which InstrumentDesc
// declares its members.
const InstrumentDesc kDore64Desc = {
    .name = "Dore 64",
    .is_drum_kit = 0,
    .instance_size = static_cast<int32_t>(sizeof(ChipInstance)),
    .init = dore_init,
    .reset = dore_reset,
    .is_sounding = dore_is_sounding,
    .handle_midi = handle_midi,
    .render = render,
    .control_change = dore_control_change,
    .param_count = kDoreParams,
    .param_names = kDoreParamNames,
    .param_min = kDoreParamMin,
    .param_max = kDoreParamMax,
    .param_kind = kDoreParamKind,
    .format_value = format_value,
    .option_name = dore_option_name,
    .layout = kDoreLayout,
    .layout_len = kDoreLayoutLen,
    .grid_cols = 0,
    .grid_row_names = nullptr,
    .grid_col_names = nullptr,
    .preset_count = kDorePresets,
    .preset_name = dore_preset_name,
    .preset_category = dore_preset_category,
    .preset_load = dore_preset_load,
    .category_count = kDoreCategories,
    .category_names = kDoreCategoryNames,
    .default_preset = dore_default_preset,
    .cc_map = kDoreCcMap,
    .cc_map_len = kDoreCcMapLen,
};
