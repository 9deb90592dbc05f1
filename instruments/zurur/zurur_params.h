// Zurur Arezedoraz window layout, controller map and value texts.
// Constant tables (any thread); control_change runs in the audio process
// (live controllers) or the mixer (automation) on the track's patch.
#pragma once

#include <cstdint>

#include "instruments/instrument.h"
#include "instruments/zurur/zurur_presets.h"

inline constexpr int kZururLayoutLen = 32;  // window entries, gaps included
inline constexpr int kZururCcMapLen = 12;   // controllers the instrument answers

extern const uint8_t kZururParamKind[kZururParams];
extern const uint8_t kZururLayout[kZururLayoutLen];
extern const InstrumentCcPair kZururCcMap[kZururCcMapLen];

void zurur_control_change(int32_t* values, int32_t controller, int32_t value);
const char* zurur_option_name(int32_t param, int32_t index);
// Writes the display text of values[param] into text (size bytes, terminated).
void zurur_format_value(const int32_t* values, int32_t param, char* text, int32_t size);
