// The instrument interface, the registry of the five instruments and the host
// operations the rest of the system calls on instrument tracks.
//
// Who may call:
//   - descriptor look-ups and instrument_type_set, instrument_preset_load,
//     instrument_control_change: any task (they read constant tables and write
//     the patch with whole-word stores);
//   - instrument_slot_alloc / instrument_slot_free: main task;
//   - the ring's producers (instrument_event_queue, project/track_slots.h):
//     main task and MIDI process; they exclude each other under Forbid;
//   - instrument_slot_set_pattern_play: main task; the pattern-play reads and
//     instrument_slot_pattern_step: any task;
//   - instrument_slot_reset, instrument_slot_is_active,
//     instrument_slot_release_notes: the ring's consumer only (the audio
//     process, or the mix-down in the main task, never both), because they
//     touch the instance.
#pragma once

#include <cstdint>

#include "core/limits.h"
#include "instruments/instrument_patch.h"


// ---- the descriptor ----

enum InstrumentParamKind : uint8_t {
  kParamSlider = 0,
  kParamCentred = 1,  // default 64, a quick second click sets the middle
  kParamChoice = 2,   // a choice list (option_name)
  kParamCycle = 3,    // click to cycle
};

// The text buffer every format_value writes into, terminator included: room
// for the longest value text of any instrument (the Dore 64's "Ring
// modulation (voice 1 silent)" has 32 characters) with some to spare.
inline constexpr int kInstrumentValueText = 48;
// A layout entry that stands for a gap.
inline constexpr uint8_t kLayoutGap = 0xFF;
// Roles of a new track (Audio, Drums, Bass, Piano, Pad, Pluck, Lead, FX).
inline constexpr int32_t kInstrumentRoles = 8;

struct InstrumentCcPair {
  uint16_t controller;
  uint16_t param;
};

// One constant record per instrument. A missing optional operation or table
// is null. Packed MIDI words are status << 16 | data1 << 8 | data2.
struct InstrumentDesc {
  const char* name = nullptr;
  int32_t is_drum_kit = 0;    // plays the track's rhythm pattern; new tracks take the Drums role
  int32_t instance_size = 0;  // bytes of instance state
  void (*init)(void* instance) = nullptr;   // the instance arrives zero-filled
  void (*reset)(void* instance) = nullptr;  // every voice silent at once, no release
  int32_t (*is_sounding)(const void* instance) = nullptr;
  void (*handle_midi)(void* instance, InstrumentPatch* patch, uint32_t message) = nullptr;
  // Adds n (1..24) mono samples at 16-bit scale to buffer.
  void (*render)(void* instance, const InstrumentPatch* patch, int32_t* buffer, int32_t n) = nullptr;
  // Writes value (0..127) unchanged into the mapped parameter; may be null.
  void (*control_change)(int32_t* values, int32_t controller, int32_t value) = nullptr;
  int32_t param_count = 0;  // at most lim::kInstrumentParams
  const char* const* param_names = nullptr;
  const int16_t* param_min = nullptr;
  const int16_t* param_max = nullptr;
  const uint8_t* param_kind = nullptr;  // InstrumentParamKind per parameter
  // Writes the display text of the current value into text
  // (kInstrumentValueText bytes).
  void (*format_value)(const int32_t* values, int32_t param, char* text) = nullptr;
  // Name of choice `index` of a choice-list parameter, null after the last.
  const char* (*option_name)(int32_t param, int32_t index) = nullptr;
  const uint8_t* layout = nullptr;  // parameter indexes in window order; null for a grid
  int32_t layout_len = 0;     // entries of layout, or the grid's rows
  int32_t grid_cols = 0;      // 0 without a grid
  const char* const* grid_row_names = nullptr;
  const char* const* grid_col_names = nullptr;
  int32_t preset_count = 0;
  const char* (*preset_name)(int32_t index) = nullptr;  // "Custom" outside the bank
  int32_t (*preset_category)(int32_t index) = nullptr;  // 0 outside the bank
  void (*preset_load)(InstrumentPatch* patch, int32_t index) = nullptr;
  int32_t category_count = 0;
  const char* const* category_names = nullptr;
  int32_t (*default_preset)(int32_t role) = nullptr;
  const InstrumentCcPair* cc_map = nullptr;  // the controllers the instrument answers
  int32_t cc_map_len = 0;
};

// ---- the registry ----

// Defined by each instrument, in its own folder.
extern const InstrumentDesc kZururArezedorazDesc;
extern const InstrumentDesc kZevoZivuDesc;
extern const InstrumentDesc kDore64Desc;
extern const InstrumentDesc kRhythm8Desc;
extern const InstrumentDesc kRhythm9Desc;

// Indexed by instrument type. Constant while the program runs; tests swap in
// probe descriptors while nothing renders.
extern const InstrumentDesc* instrument_registry[lim::kInstrumentTypes];

// Packs a MIDI word as the ring stores it.
constexpr uint32_t instrument_midi_word(uint32_t status, uint32_t data1, uint32_t data2) {
  return (status & 0xFF) << 16 | (data1 & 0x7F) << 8 | (data2 & 0x7F);
}
inline constexpr uint32_t kMidiNoteOff = 0x80;
inline constexpr uint32_t kMidiNoteOn = 0x90;
inline constexpr uint32_t kMidiControl = 0xB0;
inline constexpr uint32_t kMidiPitchBend = 0xE0;
inline constexpr uint32_t kCcAllSoundOff = 120;  // silences at once
inline constexpr uint32_t kCcAllNotesOff = 123;  // releases every held note

// ---- descriptor look-ups ----
// A type above 4 (as an unsigned value, so negative types too) reads as the
// Zurur Arezedoraz unless a line says otherwise.

const InstrumentDesc* instrument_descriptor_get(int32_t type);  // null above 4
int32_t instrument_type_valid(int32_t type);
const char* instrument_type_name(int32_t type);  // "?" above 4
int32_t instrument_param_count(int32_t type);
const char* instrument_param_name(int32_t type, int32_t param);  // "?" outside
int32_t instrument_param_min(int32_t type, int32_t param);       // 0 outside
int32_t instrument_param_max(int32_t type, int32_t param);       // 127 outside
int32_t instrument_param_kind(int32_t type, int32_t param);      // 0 outside
// Null when the instrument has no choice lists.
const char* instrument_param_value_name(int32_t type, int32_t param, int32_t index);
// text holds kInstrumentValueText bytes; "?" for a parameter outside the table.
void instrument_param_format(const InstrumentPatch* patch, int32_t param, char* text);

struct InstrumentLayout {
  const uint8_t* list;  // null for a grid
  int32_t length;       // entries of list, or the grid's rows
  int32_t grid_cols;
  const char* const* row_names;
  const char* const* col_names;
};
InstrumentLayout instrument_param_layout(int32_t type);

int32_t instrument_preset_count(int32_t type);
const char* instrument_preset_name(int32_t type, int32_t preset);
// "" when the preset's category lies outside the category table.
const char* instrument_preset_category_name(int32_t type, int32_t preset);
void instrument_preset_load(InstrumentPatch* patch, int32_t preset);
int32_t instrument_category_count(int32_t type);
const char* instrument_category_name(int32_t type, int32_t category);  // "" outside
int32_t instrument_role_default_preset(int32_t type, int32_t role);
// The controller map and its length (0 when the instrument has none).
const InstrumentCcPair* instrument_cc_map(int32_t type, int32_t* length);

// ---- slot and patch operations ----
// instrument_slot_alloc, instrument_slot_free, instrument_type_set and
// instrument_is_drum_kit are declared in instrument_patch.h.

// Silences every voice of the built instance at once (the mixer's reset at
// every play command).
void instrument_slot_reset(InstrumentSlot* slot);
// Releases every held note of the built instance (controller 123), so that
// clip notes sounding at Stop end and live monitoring can go idle.
void instrument_slot_release_notes(InstrumentSlot* slot, InstrumentPatch* patch);

void instrument_slot_set_pattern_play(InstrumentSlot* slot, int32_t on);
int32_t instrument_slot_pattern_playing(const InstrumentSlot* slot);
int32_t instrument_slot_pattern_step(const InstrumentSlot* slot);  // -1 when off

// 1 while events wait, the step sequencer runs or a voice sounds.
int32_t instrument_slot_is_active(const InstrumentSlot* slot);

// Clamps value to 0..127 and hands it to the instrument's control_change.
void instrument_control_change(InstrumentPatch* patch, int32_t controller, int32_t value);

