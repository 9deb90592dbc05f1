// The instrument host: the registry, the descriptor look-ups with their
// fallbacks, the slot block with its event ring, type changes, preset loads
// and controller changes.
//
// Any type above 4 (negative ones included) is served by the Zurur
// Arezedoraz, so a damaged project never reaches a missing descriptor. The
// ring has two kinds of producer (main task, MIDI process) that append under
// Forbid, and one consumer that takes events without a lock; each index is
// written by one side only, with release stores that publish the ring entry.
//
// Sections: registry and fallbacks; look-ups; slot block; ring; type,
// presets and controllers.
#include "instruments/instrument.h"

#include <cstdio>
#include <cstring>

#include "core/shared_word.h"
#include "platform/exec/exec.h"

// ---- registry and fallbacks ----

const InstrumentDesc* instrument_registry[lim::kInstrumentTypes] = {
    &kZururArezedorazDesc, &kZevoZivuDesc, &kDore64Desc,
    &kRhythm8Desc,         &kRhythm9Desc,
};

namespace {

constexpr int32_t kFallbackType = 0;  // the Zurur Arezedoraz
constexpr int32_t kKindMax = kParamCycle;
constexpr uintptr_t kInstanceAlign = 16;

// The unsigned cast lets one compare reject both ends: -1 becomes 4294967295, which fails the test
// just as a type equal to kInstrumentTypes does.
bool type_in_range(int32_t type) {
  return static_cast<uint32_t>(type) < static_cast<uint32_t>(lim::kInstrumentTypes);
}

// The descriptor that serves a type: the Zurur Arezedoraz above 4.
const InstrumentDesc& serving(int32_t type) {
  // Reads the registry at each call, so a swapped table takes effect at once and the fallback is
  // whatever entry 0 holds then. Entries are dereferenced without a null test, so each one must
  // point to a descriptor.
  return *instrument_registry[type_in_range(type) ? type : kFallbackType];
}

// The second upper bound holds even when a descriptor states a param_count above
// kInstrumentParams.
bool param_in_table(const InstrumentDesc& d, int32_t param) {
  return param >= 0 && param < d.param_count && param < lim::kInstrumentParams;
}

}  // namespace

// ---- look-ups ----

const InstrumentDesc* instrument_descriptor_get(int32_t type) {
  // No fallback here: an out-of-range type gives null, so a caller can tell it from a real type 0.
  // The parameter and preset look-ups below go through serving() instead.
  return type_in_range(type) ? instrument_registry[type] : nullptr;
}

int32_t instrument_type_valid(int32_t type) { return type_in_range(type) ? 1 : 0; }

const char* instrument_type_name(int32_t type) {
  return type_in_range(type) ? instrument_registry[type]->name : "?";
}

// An out-of-range type counts as no drum kit, without asking the fallback descriptor. The type is
// loaded once, so the value that passed the range test is also the index.
int32_t instrument_is_drum_kit(const InstrumentPatch* patch) {
  const int32_t type = word_load(patch->type);
  return type_in_range(type) && instrument_registry[type]->is_drum_kit ? 1 : 0;
}

int32_t instrument_param_count(int32_t type) { return serving(type).param_count; }

// Both the name table and its single entries may be null; either case gives "?", so the result can
// always be printed.
const char* instrument_param_name(int32_t type, int32_t param) {
  const InstrumentDesc& d = serving(type);
  if (!param_in_table(d, param) || !d.param_names || !d.param_names[param]) return "?";
  return d.param_names[param];
}

int32_t instrument_param_min(int32_t type, int32_t param) {
  const InstrumentDesc& d = serving(type);
  return param_in_table(d, param) && d.param_min ? d.param_min[param] : 0;
}

int32_t instrument_param_max(int32_t type, int32_t param) {
  const InstrumentDesc& d = serving(type);
  constexpr int32_t kDefaultMax = 127;  // a MIDI data byte
  return param_in_table(d, param) && d.param_max ? d.param_max[param] : kDefaultMax;
}

// A stored kind above kParamCycle is reported as a slider, as is a parameter without a kind table.
int32_t instrument_param_kind(int32_t type, int32_t param) {
  const InstrumentDesc& d = serving(type);
  if (!param_in_table(d, param) || !d.param_kind) return kParamSlider;
  const int32_t k = d.param_kind[param];
  return k <= kKindMax ? k : kParamSlider;
}

// Null means that the descriptor names no options; callers must test for it, unlike the "?" of the
// other name look-ups.
const char* instrument_param_value_name(int32_t type, int32_t param, int32_t index) {
  const InstrumentDesc& d = serving(type);
  return d.option_name ? d.option_name(param, index) : nullptr;
}

// The text buffer must hold at least kInstrumentValueText characters. A descriptor's own
// format_value takes precedence over the plain decimal number.
void instrument_param_format(const InstrumentPatch* patch, int32_t param, char* text) {
  const InstrumentDesc& d = serving(word_load(patch->type));
  if (!param_in_table(d, param)) {
    std::snprintf(text, kInstrumentValueText, "?");
  } else if (d.format_value) {
    d.format_value(patch->values, param, text);
  } else {
    std::snprintf(text, kInstrumentValueText, "%ld", static_cast<long>(patch->values[param]));
  }
}

// The result borrows the descriptor's tables and copies none of them.
InstrumentLayout instrument_param_layout(int32_t type) {
  const InstrumentDesc& d = serving(type);
  return {d.layout, d.layout_len, d.grid_cols, d.grid_row_names, d.grid_col_names};
}

int32_t instrument_preset_count(int32_t type) { return serving(type).preset_count; }

const char* instrument_preset_name(int32_t type, int32_t preset) {
  const InstrumentDesc& d = serving(type);
  return d.preset_name ? d.preset_name(preset) : "Custom";
}

// Without a preset_category function the preset falls into category 0, whose name is still "" if
// the descriptor has no category names.
const char* instrument_preset_category_name(int32_t type, int32_t preset) {
  const InstrumentDesc& d = serving(type);
  const int32_t c = d.preset_category ? d.preset_category(preset) : 0;
  return instrument_category_name(type, c);
}

void instrument_preset_load(InstrumentPatch* patch, int32_t preset) {
  const InstrumentDesc& d = serving(word_load(patch->type));
  if (d.preset_load) d.preset_load(patch, preset);
}

int32_t instrument_category_count(int32_t type) { return serving(type).category_count; }

const char* instrument_category_name(int32_t type, int32_t category) {
  const InstrumentDesc& d = serving(type);
  if (category < 0 || category >= d.category_count || !d.category_names ||
      !d.category_names[category])
    return "";
  return d.category_names[category];
}

int32_t instrument_role_default_preset(int32_t type, int32_t role) {
  const InstrumentDesc& d = serving(type);
  return d.default_preset ? d.default_preset(role) : 0;
}

// The length is written in both cases, so it must not be null; a missing map gives null with
// length 0.
const InstrumentCcPair* instrument_cc_map(int32_t type, int32_t* length) {
  const InstrumentDesc& d = serving(type);
  *length = d.cc_map ? d.cc_map_len : 0;
  return d.cc_map;
}

// ---- slot block ----

InstrumentSlot* instrument_slot_alloc() {
  // One block big enough for any instrument, so a type change never
  // reallocates.
  int32_t largest = 0;
  for (const InstrumentDesc* d : instrument_registry) {
    if (d->instance_size > largest) largest = d->instance_size;
  }
  // The extra 15 bytes cover the worst padding needed to bring the instance to a 16-byte boundary.
  void* block = exec::alloc_vec(sizeof(InstrumentSlot) + static_cast<size_t>(largest) +
                                (kInstanceAlign - 1));
  if (!block) return nullptr;
  auto* slot = static_cast<InstrumentSlot*>(block);
  slot->instance_size = largest;
  // -1 means that no instrument is built in the instance memory yet. Reset, note release and the
  // activity test check for it before they hand that memory to a descriptor.
  slot->built_type = -1;
  slot->shown_step = -1;
  const uintptr_t end = reinterpret_cast<uintptr_t>(slot + 1);
  // Rounds up to the next multiple of 16: an end of 0x1004 becomes 0x1010, while 0x1010 stays as
  // it is.
  slot->instance = reinterpret_cast<void*>((end + kInstanceAlign - 1) & ~(kInstanceAlign - 1));
  return slot;
}

// The instance lies inside the slot's block, so this one call releases both, and the instance
// pointer must not be freed by itself.
void instrument_slot_free(InstrumentSlot* slot) { exec::free_vec(slot); }

void instrument_slot_reset(InstrumentSlot* slot) {
  if (!slot || slot->built_type < 0) return;
  // Goes by the type built in the slot, not the patch's type: instrument_type_set changes the
  // patch without touching the slot, so the two can differ.
  const InstrumentDesc& d = serving(slot->built_type);
  if (d.reset) d.reset(slot->instance);
}

void instrument_slot_release_notes(InstrumentSlot* slot, InstrumentPatch* patch) {
  if (!slot || slot->built_type < 0) return;
  const InstrumentDesc& d = serving(slot->built_type);
  // Handed straight to the instrument, not through the event ring, so it overtakes events still
  // queued there.
  if (d.handle_midi) d.handle_midi(slot->instance, patch, instrument_midi_word(kMidiControl, kCcAllNotesOff, 0));
}

void instrument_slot_set_pattern_play(InstrumentSlot* slot, int32_t on) {
  if (!slot) return;
  word_store(slot->pattern_play, on ? 1 : 0);
  // A reader that sees pattern_play cleared reports -1 whatever shown_step still holds. Starting
  // leaves shown_step alone.
  if (!on) word_store(slot->shown_step, -1);
}

int32_t instrument_slot_pattern_playing(const InstrumentSlot* slot) {
  return slot ? word_load(slot->pattern_play) : 0;
}

int32_t instrument_slot_pattern_step(const InstrumentSlot* slot) {
  if (!slot || !word_load(slot->pattern_play)) return -1;
  return word_load(slot->shown_step);
}

int32_t instrument_slot_is_active(const InstrumentSlot* slot) {
  if (!slot) return 0;
  // Unequal indexes mean that events are waiting. This counts as active even before an instrument
  // is built, so it comes ahead of the built_type test.
  if (word_load_acquire(slot->read_index) != word_load_acquire(slot->write_index)) return 1;
  if (word_load(slot->pattern_play)) return 1;
  if (slot->built_type < 0) return 0;
  const InstrumentDesc& d = serving(slot->built_type);
  return d.is_sounding && d.is_sounding(slot->instance) ? 1 : 0;
}

// ---- type, presets and controllers ----

void instrument_type_set(InstrumentPatch* patch, int32_t type, int32_t role) {
  if (!type_in_range(type)) type = kFallbackType;
  // Values are cleared only when the type really changes, since the same index means another
  // parameter in another instrument. With type 3 stored and 9 requested, 9 becomes 0, differs from
  // 3, and the values are zeroed.
  if (type != word_load(patch->type)) {
    for (int32_t& v : patch->values) word_store(v, 0);
  }
  // Stored before the preset load, so the descriptor's loader receives a patch that already
  // carries its type.
  word_store(patch->type, type);
  const InstrumentDesc& d = *instrument_registry[type];
  const int32_t preset = d.default_preset ? d.default_preset(role) : 0;
  if (d.preset_load) d.preset_load(patch, preset);
}

void instrument_control_change(InstrumentPatch* patch, int32_t controller, int32_t value) {
  constexpr int32_t kDataMax = 127;  // a MIDI data byte
  // Limits the value to 0..127: 200 becomes 127 and -5 becomes 0. The controller number is passed
  // on unchanged.
  value = value < 0 ? 0 : (value > kDataMax ? kDataMax : value);
  const InstrumentDesc& d = serving(word_load(patch->type));
  if (d.control_change) d.control_change(patch->values, controller, value);
}
