// The insert-effect catalogue and slot state. Main task: everything here
// except as noted; any task: the names, descriptors, formatting, slider
// mapping and effect_log2 / effect_exp2 (pure, constant data); audio process
// (with the project semaphore held shared): insert_slot_reset.
//
// The catalogue is constant: twelve effect types with their parameters in a
// frozen order (project files and automation targets store parameters by
// position). A slot's parameter words are in the units of their value format;
// every change of them bumps the slot's version so that the DSP recomputes
// its coefficients at the next block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effects/insert_slot.h"


enum EffectType : int32_t {
  kFxNone = 0,
  kFxCompressor = 1,
  kFxEq = 2,
  kFxDelay = 3,
  kFxReverb = 4,
  kFxFilter = 5,
  kFxChorus = 6,
  kFxPhaser = 7,
  kFxDrive = 8,
  kFxGate = 9,
  kFxPump = 10,
  kFxTremolo = 11,
  kFxWidth = 12,
};
inline constexpr int32_t kEffectTypeCount = 13;  // codes 0..12, 0 = empty slot

// Value format kinds of a parameter word.
enum EffectFormat : int32_t {
  kFmtInteger = 0,
  kFmtDecibel = 1,   // tenths of a dB
  kFmtHertz = 2,
  kFmtTenthsMs = 3,
  kFmtMs = 4,
  kFmtPercent = 5,
  kFmtRatio = 6,     // ratio in tenths, ":1"
  kFmtQ = 7,         // filter Q in tenths
  kFmtChoice = 8,
  kFmtTempo = 9,     // BPM
  kFmtCentiHz = 10,  // hundredths of a Hz
};

inline constexpr int32_t kParamLogSlider = 1;  // flags bit 0
inline constexpr int32_t kParamMinIsOff = 2;   // flags bit 1: the minimum reads "Off"

inline constexpr int kEffectParamText = 32;      // buffer size for effect_param_format
inline constexpr int32_t kSliderPositions = 1000;  // slider runs 0..1000

struct EffectParamDesc {
  const char* name;
  int32_t format;  // EffectFormat
  int32_t min;
  int32_t max;
  int32_t default_value;
  int32_t flags;                // kParamLogSlider | kParamMinIsOff
  const char* const* choices;   // format 8 only, indexed by value; else null
};

const char* effect_type_name(int32_t type);        // "?" out of range
const char* effect_type_short_name(int32_t type);  // "?" out of range
int32_t effect_param_count(int32_t type);          // 0 for 0 or out of range
// Null for a type outside 1..12 or an index outside 0..count-1.
const EffectParamDesc* effect_param_desc(int32_t type, int32_t index);
// Writes the value's text into `text` (at least kEffectParamText chars);
// empty for a type or index out of range.
void effect_param_format(int32_t type, int32_t index, int32_t value, char* text);
int32_t effect_param_to_slider(const EffectParamDesc* desc, int32_t value);        // 0..1000
int32_t effect_param_from_slider(const EffectParamDesc* desc, int32_t position);  // min..max

// log2 of x as signed 16.16; 0 gives -32.0.
int32_t effect_log2(uint32_t x);
// 2^e for a signed 16.16 exponent, as unsigned 16.16; INT32_MAX for
// e >= 15.0, 0 for e < -17.0.
uint32_t effect_exp2(int32_t e);

// A new zero-filled state block (type, size, version_copy = -1) from shared
// memory; null for a type outside 1..12 or when memory is short.
EffectState* effect_state_create(int32_t type);
// effect_state_free is declared in effects/insert_slot.h.

void insert_slot_set_defaults(InsertSlot* slot);
// Clamps, stores, applies the preset side effects, bumps the version once.
void insert_slot_set_param(InsertSlot* slot, int32_t index, int32_t value);
// Audio process or main task, with the project semaphore held: clears the
// state's data, forces a recompute, zeroes the meter word.
void insert_slot_reset(InsertSlot* slot);
