// The Rhythm 8 and Rhythm 9 descriptors: one engine and one set of tables,
// differing in init (model number and noise seed) and their preset banks.
// Parameters form a grid of 16 drums by Tune, Decay, Tone and Level.
#include <array>
#include <cstdio>

#include "instruments/instrument.h"
#include "instruments/rhythm/rhythm_presets.h"
#include "instruments/rhythm/rhythm_voice.h"

namespace {

// Builds the constant tables for a grid of drums by columns and puts them into two descriptors
// that share one engine. A parameter's index is drum * kRhythmColumns + column, and names, kinds,
// value texts and the controller map all depend on that formula. The order of the names here must
// therefore match the kDrum and kCol constants.
constexpr const char* kDrumNames[kRhythmDrums] = {
    "Bass drum", "Snare",    "Clap",     "Closed hat", "Open hat",   "Crash",     "Ride",   "Rimshot",
    "Low tom",   "Mid tom",  "High tom", "Cowbell",    "High conga", "Low conga", "Claves", "Maracas",
};
constexpr const char* kColumnNames[kRhythmColumns] = {"Tune", "Decay", "Tone", "Level"};
constexpr int kNameChars = 24;  // "High conga Level" and its terminator fit

// "<drum> <column>" for every parameter, built at compile time.
struct ParamText {
  char text[kRhythmParams][kNameChars];
};
// Index 17 gives drum 17 / 4 = 4 and column 17 % 4 = 1, hence "Open hat Decay". The zero-filled
// start supplies each terminator, and a name too long for its row stops the build, because
// constant evaluation rejects a write past the array.
constexpr ParamText make_text() {
  ParamText t{};
  for (int p = 0; p < kRhythmParams; ++p) {
    int n = 0;
    for (const char* s = kDrumNames[p / kRhythmColumns]; *s; ++s) t.text[p][n++] = *s;
    t.text[p][n++] = ' ';
    for (const char* s = kColumnNames[p % kRhythmColumns]; *s; ++s) t.text[p][n++] = *s;
  }
  return t;
}
// Needs static storage, since kNames keeps pointers into it.
constexpr ParamText kText = make_text();

// T is named by the caller and F is deduced; f receives each parameter index once.
template <typename T, typename F>
constexpr std::array<T, kRhythmParams> per_param(F f) {
  std::array<T, kRhythmParams> a{};
  for (int p = 0; p < kRhythmParams; ++p) a[p] = f(p);
  return a;
}
constexpr auto kNames = per_param<const char*>([](int p) { return static_cast<const char*>(kText.text[p]); });
constexpr auto kMin = per_param<int16_t>([](int) { return int16_t{0}; });
constexpr auto kMax = per_param<int16_t>([](int) { return int16_t{127}; });
constexpr auto kKind = per_param<uint8_t>(
    [](int p) { return static_cast<uint8_t>(p % kRhythmColumns == kColTune ? kParamCentred : kParamSlider); });

constexpr int32_t kCentre = 64;
constexpr int32_t kCcMapLen = 6;
constexpr InstrumentCcPair kCcMap[kCcMapLen] = {
    {16, kDrumBass * kRhythmColumns + kColTune},  {17, kDrumBass * kRhythmColumns + kColDecay},
    {18, kDrumBass * kRhythmColumns + kColTone},  {19, kDrumSnare * kRhythmColumns + kColTone},
    {20, kDrumSnare * kRhythmColumns + kColDecay}, {21, kDrumOpenHat * kRhythmColumns + kColDecay},
};

// The value is stored as it comes; instrument_control_change has already clamped it. A controller
// missing from the map changes nothing, and one listed twice would set both parameters.
void control_change(int32_t* values, int32_t controller, int32_t value) {
  for (const InstrumentCcPair& c : kCcMap)
    if (c.controller == controller) values[c.param] = value;
}

// Tune is shown as a signed distance from the centre: 0 reads "-64", 64 reads "+0" and 127 reads
// "+63". param is not checked here, so the caller must keep it inside the table.
void format_value(const int32_t* values, int32_t param, char* text) {
  const long v = values[param];
  if (param % kRhythmColumns == kColTune)
    std::snprintf(text, kInstrumentValueText, "%+ld", v - kCentre);
  else
    std::snprintf(text, kInstrumentValueText, "%ld", v);
}

int32_t default_preset(int32_t) { return 0; }

// A null layout with a nonzero grid_cols marks a grid, and layout_len then carries the number of
// rows.
constexpr InstrumentDesc rhythm(const char* name, void (*init)(void*), int32_t preset_count,
                                const char* (*preset_name)(int32_t), int32_t (*preset_category)(int32_t),
                                void (*preset_load)(InstrumentPatch*, int32_t)) {
  return InstrumentDesc{
      .name = name,
      .is_drum_kit = 1,
      .instance_size = static_cast<int32_t>(sizeof(RhythmInstance)),
      .init = init,
      .reset = rhythm_reset,
      .is_sounding = rhythm_is_sounding,
      .handle_midi = rhythm_handle_midi,
      .render = rhythm_render,
      .control_change = control_change,
      .param_count = kRhythmParams,
      .param_names = kNames.data(),
      .param_min = kMin.data(),
      .param_max = kMax.data(),
      .param_kind = kKind.data(),
      .format_value = format_value,
      .option_name = nullptr,
      .layout = nullptr,
      .layout_len = kRhythmDrums,
      .grid_cols = kRhythmColumns,
      .grid_row_names = kDrumNames,
      .grid_col_names = kColumnNames,
      .preset_count = preset_count,
      .preset_name = preset_name,
      .preset_category = preset_category,
      .preset_load = preset_load,
      .category_count = kRhythmCategories,
      .category_names = kRhythmCategoryNames,
      .default_preset = default_preset,
      .cc_map = kCcMap,
      .cc_map_len = kCcMapLen,
  };
}

}  // namespace

// A const at namespace scope is normally local to its source file. The extern declarations in
// instrument.h make these two visible to the registry, so that include must stay.
const InstrumentDesc kRhythm8Desc = rhythm("Rhythm 8", rhythm_init8, kRhythm8Presets, rhythm8_preset_name,
                                           rhythm8_preset_category, rhythm8_preset_load);
const InstrumentDesc kRhythm9Desc = rhythm("Rhythm 9", rhythm_init9, kRhythm9Presets, rhythm9_preset_name,
                                           rhythm9_preset_category, rhythm9_preset_load);
