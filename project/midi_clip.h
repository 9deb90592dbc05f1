// The notes and controller events of one MIDI clip.
//
// Main task: every change (create, free, clone, add, delete, sort, set and
// clear controller), under the project semaphore held exclusively. MIDI
// process and audio process: the two finds and plain reads of the arrays,
// under the semaphore held shared; the finds never allocate and never lock.
//
// Times are ticks at 480 per quarter note from the origin of the clip's
// content (the clip's timeline start minus its content offset); they may be
// negative. Both arrays stay sorted by time, entries of equal time in the
// order they were added.
#pragma once

#include <cstdint>

struct MidiNote {
  int32_t start;   // tick
  int32_t length;  // ticks, at least 1
  uint8_t pitch;     // 0..127
  uint8_t velocity;  // 1..127
  uint8_t selected;  // nonzero while selected in an editor
  uint8_t quantized; // nonzero once quantized; cleared when the quantize is removed
  int32_t played_start;   // start from before the first quantize
  int32_t played_length;  // length from before the first quantize
};
static_assert(sizeof(MidiNote) == 20, "notes are copied and saved as packed records");

inline constexpr uint8_t kControllerPitchBend = 128;  // controller number that stands for pitch bend

struct ControllerEvent {
  int32_t tick;
  uint8_t controller;  // 0..127 control change, 128 pitch bend
  uint16_t value;      // 0..127, or 0..16383 for pitch bend (kept as given)
};
static_assert(sizeof(ControllerEvent) == 8);

struct MidiClipData {
  int32_t note_count;
  int32_t note_capacity;  // 0 when no array
  MidiNote* notes;        // null while the capacity is 0
  int32_t controller_count;
  int32_t controller_capacity;
  ControllerEvent* controllers;
};

// A new empty store; null when memory is exhausted.
MidiClipData* midi_clip_data_create();
// Frees both arrays and the record; null is ignored.
void midi_clip_data_free(MidiClipData* data);
// A deep copy whose capacities equal its counts; a null source gives a new
// empty store. Null when memory is exhausted.
MidiClipData* midi_clip_data_clone(const MidiClipData* data);

// Real-time safe: index of the first note starting at or after `tick` (the
// note count when none), and of the first controller event at or after it.
int32_t midi_clip_data_find_note(const MidiClipData* data, int64_t tick);
int32_t midi_clip_data_find_controller(const MidiClipData* data, int64_t tick);

// Adds a note after every note of the same or an earlier start, clamping
// length to at least 1, pitch to 0..127 and velocity to 1..127. Returns its
// index, or -1 when memory is exhausted (the store is then unchanged).
int32_t midi_clip_data_add_note(MidiClipData* data, int32_t start, int32_t length, int32_t pitch,
                                int32_t velocity);
// Removes every selected note, keeping the order of the rest.
void midi_clip_data_delete_selected(MidiClipData* data);
// Restores both orders (stably) after notes or events were moved in place.
void midi_clip_data_sort(MidiClipData* data);
// Sets the value of `controller` at `tick`: overwrites an event of that
// controller at exactly that tick, or inserts one after the events already at
// the tick. Controller and value saturate into their fields (0..255,
// 0..65535). Returns the event's index, or -1 when memory is exhausted.
int32_t midi_clip_data_set_controller(MidiClipData* data, int32_t controller, int32_t tick,
                                      int32_t value);
// Removes the events of `controller` with from <= tick < to.
void midi_clip_data_clear_controller(MidiClipData* data, int32_t controller, int64_t from,
                                     int64_t to);
// End of the content: the latest note end (not below 0), extended to one tick
// past every controller event at or after it. 0 for an empty store.
int64_t midi_clip_data_end_tick(const MidiClipData* data);

// Bulk loading (the project reader; main task, under the semaphore held
// exclusively from begin to end): entries given in any order end up as if
// added one by one with add note and set controller, in O(n log n) where
// entries given latest first would cost O(n^2) one by one. Between begin and
// end the arrays are not in order and must not be read. Each add returns 0,
// or -1 when memory is exhausted (the store keeps what it had). The events'
// capacity may end larger than one by one, by repeated events.
struct MidiClipLoad {
  MidiClipData* data = nullptr;    // null when no load is open
  int32_t sorted_notes = 0;        // notes [0, sorted_notes) are in order
  int32_t sorted_controllers = 0;  // the same for the controller events
};
void midi_clip_load_begin(MidiClipLoad* load, MidiClipData* data);
int32_t midi_clip_load_note(MidiClipLoad* load, int32_t start, int32_t length, int32_t pitch,
                            int32_t velocity);
int32_t midi_clip_load_controller(MidiClipLoad* load, int32_t controller, int32_t tick,
                                  int32_t value);
// Puts both arrays in order; the load is then closed (a closed one is ignored).
void midi_clip_load_end(MidiClipLoad* load);
