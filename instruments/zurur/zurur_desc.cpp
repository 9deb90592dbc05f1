// The Zurur Arezedoraz's descriptor: the host reaches the instrument only
// through this record (instrument type 0, and any type above 4).
#include "instruments/instrument.h"
#include "instruments/zurur/zurur_params.h"
#include "instruments/zurur/zurur_presets.h"
#include "instruments/zurur/zurur_voice.h"

namespace {

// Collects the instrument's functions and tables in one constant record, using small adapters
// where a signature differs from what the record expects. The MIDI and render adapters pass on
// only the patch's values, so the voice code does not receive the preset number, name or edited
// flag.
void handle_midi(void* instance, InstrumentPatch* patch, uint32_t message) {
  zurur_handle_midi(instance, patch->values, message);
}

void render(void* instance, const InstrumentPatch* patch, int32_t* buffer, int32_t n) {
  zurur_render(instance, patch->values, buffer, n);
}

// The callback has no size argument, so the caller's buffer must hold kInstrumentValueText
// characters.
void format_value(const int32_t* values, int32_t param, char* text) {
  zurur_format_value(values, param, text, kInstrumentValueText);
}

}  // namespace

// Designated initialisers must keep the order in which InstrumentDesc declares its fields.
// preset_load needs no adapter, since it takes the whole patch in order to set name, number and
// edited flag too.
const InstrumentDesc kZururArezedorazDesc = {
    .name = "Zurur Arezedoraz",
    .is_drum_kit = 0,
    .instance_size = static_cast<int32_t>(sizeof(MacroInstance)),
    .init = zurur_init,
    .reset = zurur_reset,
    .is_sounding = zurur_is_sounding,
    .handle_midi = handle_midi,
    .render = render,
    .control_change = zurur_control_change,
    .param_count = kZururParams,
    .param_names = kZururParamNames,
    .param_min = kZururParamMin,
    .param_max = kZururParamMax,
    .param_kind = kZururParamKind,
    .format_value = format_value,
    .option_name = zurur_option_name,
    .layout = kZururLayout,
    .layout_len = kZururLayoutLen,
    .grid_cols = 0,
    .grid_row_names = nullptr,
    .grid_col_names = nullptr,
    .preset_count = kZururPresets,
    .preset_name = zurur_preset_name,
    .preset_category = zurur_preset_category,
    .preset_load = zurur_preset_load,
    .category_count = kZururCategories,
    .category_names = kZururCategoryNames,
    .default_preset = zurur_default_preset,
    .cc_map = kZururCcMap,
    .cc_map_len = kZururCcMapLen,
};
