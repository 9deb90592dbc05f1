// The Zevo Zivu's descriptor tables and its 42 presets: parameter names,
// ranges, kinds and display texts, the window layout, the controller map and
// the preset bank. Constant (any thread); preset loads write a patch with
// plain stores (main task).
#include <cstdio>
#include <cstring>

#include "core/limits.h"
#include "instruments/zevo/acid_step.h"
#include "instruments/instrument.h"
#include "instruments/zevo/zevo_voice.h"

namespace {

// Describes the instrument to its host as constant tables and a few small functions, gathered at
// the end into one descriptor. The name, range and kind tables share one index, the parameter
// number: sound values first, then unused slots, the sixteen steps and the pattern settings. A
// preset load copies a bank row into the sound values and leaves an existing pattern alone; a
// patch without a valid pattern gets the first one of the library. The sound itself comes from the
// voice functions the descriptor points to.
constexpr const char* kNames[kZevoParams] = {
    "Waveform", "Tuning", "Cutoff", "Resonance", "Env mod", "Decay", "Accent", "Slide time", "Drive", "Level",
    "-", "-", "-", "-", "-", "-",
    "Step 1", "Step 2", "Step 3", "Step 4", "Step 5", "Step 6", "Step 7", "Step 8",
    "Step 9", "Step 10", "Step 11", "Step 12", "Step 13", "Step 14", "Step 15", "Step 16",
    "Length", "Key", "Pattern", "Pattern edited",
};
// 0x3FF: a step word uses ten bits, so each combination of them is in range.
constexpr int16_t kStepMax = 1023;
// Length starts at 1 because preset_load takes a smaller Length as a sign that the patch holds no
// pattern.
constexpr int16_t kMin[kZevoParams] = {0, -12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        1, 24, 0, 0};
// The unused slots have the range 0 to 0. Key ends at 72, the same limit that acid_pattern_load
// accepts.
constexpr int16_t kMax[kZevoParams] = {1, 12, 127, 127, 127, 127, 127, 127, 127, 127, 0, 0, 0, 0, 0, 0,
                                        kStepMax, kStepMax, kStepMax, kStepMax, kStepMax, kStepMax, kStepMax, kStepMax,
                                        kStepMax, kStepMax, kStepMax, kStepMax, kStepMax, kStepMax, kStepMax, kStepMax,
                                        16, 72, 4095, 1};
// Entries not listed are zero, which is the slider kind, so a new parameter is a slider unless it
// is named here.
constexpr uint8_t kKind[kZevoParams] = {kParamCycle, kParamCentred};  // the rest are sliders

constexpr uint8_t kGap = kLayoutGap;
// Ten sound parameters and two gaps; the steps and pattern settings have no place in this layout.
constexpr int32_t kLayoutLen = 12;
constexpr uint8_t kLayout[kLayoutLen] = {kZvWaveform, kZvTuning, kGap,     kZvCutoff, kZvResonance, kZvEnvMod,
                                         kZvDecay,    kZvAccent, kGap,     kZvSlide,  kZvDrive,     kZvLevel};
constexpr int32_t kCcMapLen = 7;
// Pairs of controller number and parameter. Waveform, Tuning and Level have no controller.
constexpr InstrumentCcPair kCcMap[kCcMapLen] = {
    {74, kZvCutoff}, {71, kZvResonance}, {16, kZvEnvMod}, {17, kZvDecay},
    {18, kZvAccent}, {19, kZvDrive},     {5, kZvSlide},
};
constexpr int32_t kCategories = 5;
constexpr const char* kCategoryNames[kCategories] = {"Classic", "Squelch & Scream", "Deep & Rubber", "Distorted",
                                                     "Square"};

// The values index kCategoryNames, so both must keep the same order.
enum : uint8_t { kClassic, kSquelch, kDeep, kDistorted, kSquare };

// The values stand in parameter order from index 0. int8_t holds -12 to 127, and a larger constant
// in a row would not compile.
struct Preset {
  uint8_t category;
  const char* name;
  int8_t values[kZvSoundParams];
};
// Must equal the number of rows: an extra row does not compile, but a missing one leaves an entry
// with a null name, which preset_load would pass to strncpy.
constexpr int32_t kPresets = 42;
// clang-format off
constexpr Preset kBank[kPresets] = {
    {kClassic, "Silver Box", {0, 0, 40, 85, 70, 55, 80, 64, 0, 100}},
    {kClassic, "First Light", {0, 0, 32, 70, 60, 50, 64, 64, 0, 100}},
    {kClassic, "Chicago Basement", {0, 0, 45, 95, 80, 60, 90, 64, 10, 100}},
    {kClassic, "Warm Jack", {0, 0, 52, 60, 45, 70, 55, 60, 0, 100}},
    {kClassic, "Mid Knob", {0, 0, 64, 64, 64, 64, 64, 64, 0, 100}},
    {kClassic, "Short Pluck", {0, 0, 38, 80, 75, 25, 70, 64, 0, 100}},
    {kClassic, "Long Decay", {0, 0, 36, 80, 72, 110, 70, 64, 0, 100}},
    {kClassic, "Classic Saw Lead", {0, 12, 58, 88, 70, 55, 85, 64, 15, 95}},
    {kClassic, "Tight 16ths", {0, 0, 44, 76, 66, 35, 76, 50, 0, 100}},
    {kClassic, "Slow Slide", {0, 0, 42, 84, 70, 60, 80, 100, 0, 100}},
    {kSquelch, "Squelch Machine", {0, 0, 30, 115, 95, 55, 110, 64, 20, 95}},
    {kSquelch, "Screaming Rubber", {0, 0, 26, 122, 110, 70, 120, 64, 35, 92}},
    {kSquelch, "Max Resonance", {0, 0, 35, 127, 90, 50, 100, 64, 10, 95}},
    {kSquelch, "Wah Wah Acid", {0, 0, 22, 112, 120, 80, 100, 70, 15, 95}},
    {kSquelch, "Whistling Box", {0, 0, 48, 124, 70, 45, 95, 64, 0, 95}},
    {kSquelch, "Accent Monster", {0, 0, 28, 110, 85, 50, 127, 64, 25, 92}},
    {kSquelch, "Liquid Squelch", {0, 0, 34, 118, 100, 95, 105, 80, 10, 95}},
    {kSquelch, "Peak Hour Scream", {0, 0, 40, 120, 115, 60, 115, 64, 45, 90}},
    {kDeep, "Deep Rubber", {0, -12, 26, 70, 55, 70, 60, 64, 0, 105}},
    {kDeep, "Sub Acid", {0, -12, 20, 60, 40, 80, 50, 64, 0, 108}},
    {kDeep, "Round Bass", {0, 0, 30, 45, 35, 65, 45, 70, 0, 105}},
    {kDeep, "Dark Room", {0, 0, 18, 90, 60, 90, 75, 64, 10, 105}},
    {kDeep, "Velvet", {1, 0, 28, 55, 40, 75, 50, 70, 0, 100}},
    {kDeep, "Underwater", {0, 0, 15, 100, 50, 100, 70, 90, 0, 105}},
    {kDeep, "Low Pulse", {1, -12, 24, 65, 45, 60, 55, 64, 0, 104}},
    {kDeep, "Muted Funk", {0, 0, 25, 50, 70, 30, 80, 50, 0, 105}},
    {kDistorted, "Distorted Box", {0, 0, 38, 100, 85, 55, 100, 64, 80, 82}},
    {kDistorted, "Fuzz Line", {0, 0, 32, 95, 90, 60, 105, 64, 100, 78}},
    {kDistorted, "Overdriven Rave", {0, 0, 45, 110, 100, 50, 110, 64, 110, 76}},
    {kDistorted, "Industrial Acid", {1, 0, 35, 105, 95, 55, 110, 64, 120, 74}},
    {kDistorted, "Gritty Jack", {0, 0, 40, 90, 75, 45, 95, 64, 65, 86}},
    {kDistorted, "Hard Floor", {0, 0, 30, 118, 110, 65, 120, 64, 90, 78}},
    {kDistorted, "Burning Squelch", {0, 0, 26, 124, 118, 75, 122, 64, 127, 72}},
    {kDistorted, "Crunchy 16ths", {0, 0, 42, 100, 80, 35, 100, 50, 75, 84}},
    {kSquare, "Square Classic", {1, 0, 40, 85, 70, 55, 80, 64, 0, 98}},
    {kSquare, "Hollow Square", {1, 0, 34, 95, 80, 65, 90, 64, 10, 96}},
    {kSquare, "Square Scream", {1, 0, 28, 120, 105, 60, 115, 64, 30, 92}},
    {kSquare, "Reedy Line", {1, 0, 50, 75, 55, 50, 70, 64, 0, 98}},
    {kSquare, "Square Dub", {1, -12, 22, 80, 50, 90, 60, 80, 0, 104}},
    {kSquare, "Square Distortion", {1, 0, 36, 105, 90, 55, 105, 64, 90, 80}},
    {kSquare, "Clarinet Acid", {1, 12, 46, 70, 50, 70, 65, 64, 0, 92}},
    {kSquare, "Square Pluck", {1, 0, 36, 90, 85, 25, 85, 50, 0, 98}},
};
// clang-format on

constexpr int32_t kPatternKey = 48;  // the key of a patch that never held a pattern

// Writes at most kInstrumentValueText bytes including the terminator, so text needs that much
// room. Tuning shows its sign, as in "+0 semitones"; a step word falls through to the last branch
// and shows as a plain number, 0x153 as "339".
void format_value(const int32_t* values, int32_t param, char* text) {
  // long fits %ld whether the platform defines int32_t as int or as long.
  const long v = values[param];
  if (param == kZvWaveform)
    std::snprintf(text, kInstrumentValueText, "%s", v == 0 ? "Sawtooth" : "Square");
  else if (param == kZvTuning)
    std::snprintf(text, kInstrumentValueText, "%+ld semitones", v);
  else if (param == kZvDrive && v == 0)
    std::snprintf(text, kInstrumentValueText, "Off (clean)");
  else
    std::snprintf(text, kInstrumentValueText, "%ld", v);
}

bool in_bank(int32_t index) { return index >= 0 && index < kPresets; }
const char* preset_name(int32_t index) { return in_bank(index) ? kBank[index].name : "Custom"; }
// An index outside the bank gives 0, the same answer as a real "Classic" preset; call in_bank to
// tell them apart.
int32_t preset_category(int32_t index) { return in_bank(index) ? kBank[index].category : 0; }

// Replaces the sound and the preset's name and number. Steps, Length, Key and the pattern's own
// edited flag change only when Length is not valid.
void preset_load(InstrumentPatch* patch, int32_t index) {
  if (!in_bank(index)) return;
  const Preset& p = kBank[index];
  for (int32_t i = 0; i < kZvSoundParams; ++i) patch->values[i] = p.values[i];
  // Clears the unused slots and stops before step 1, so the user's steps survive.
  for (int32_t i = kZvSoundParams; i < kAcidFirstStepValue; ++i) patch->values[i] = 0;
  patch->preset = index;
  patch->edited = 0;
  std::strncpy(patch->preset_name, p.name, lim::kPresetName - 1);
  // strncpy adds no terminator when the name fills the whole space it is given.
  patch->preset_name[lim::kPresetName - 1] = '\0';
  // A zeroed patch has Length 0 and so counts as one without a pattern.
  const int32_t length = patch->values[kAcidLengthValue];
  if (length < 1 || length > kAcidMaxSteps) {
    // Needed before the load: acid_pattern_load keeps a key from 24 to 72, so a leftover 60 would
    // otherwise stay.
    patch->values[kAcidKeyValue] = kPatternKey;
    acid_pattern_load(patch, 0);
  }
}

// The argument has no influence: each caller gets "Silver Box".
int32_t default_preset(int32_t) { return 0; }

void handle_midi(void* instance, InstrumentPatch* patch, uint32_t message) {
  zevo_handle_midi(instance, patch, message);
}

}  // namespace

// Each table goes in as a bare pointer with its length beside it, so a table and its count must
// change together. The initialisers must follow the order of the fields in InstrumentDesc. There
// is no grid, hence zero columns and null names.
const InstrumentDesc kZevoZivuDesc = {
    .name = "Zevo Zivu",
    .is_drum_kit = 0,
    .instance_size = static_cast<int32_t>(sizeof(AcidVoice)),
    .init = zevo_init,
    .reset = zevo_reset,
    .is_sounding = zevo_is_sounding,
    .handle_midi = handle_midi,
    .render = zevo_render,
    .control_change = zevo_control_change,
    .param_count = kZevoParams,
    .param_names = kNames,
    .param_min = kMin,
    .param_max = kMax,
    .param_kind = kKind,
    .format_value = format_value,
    .option_name = nullptr,
    .layout = kLayout,
    .layout_len = kLayoutLen,
    .grid_cols = 0,
    .grid_row_names = nullptr,
    .grid_col_names = nullptr,
    .preset_count = kPresets,
    .preset_name = preset_name,
    .preset_category = preset_category,
    .preset_load = preset_load,
    .category_count = kCategories,
    .category_names = kCategoryNames,
    .default_preset = default_preset,
    .cc_map = kCcMap,
    .cc_map_len = kCcMapLen,
};
