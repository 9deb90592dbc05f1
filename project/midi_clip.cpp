// The MIDI clip event store: two sorted growable arrays per clip, the notes
// and the controller events, with the searches playback uses to find its
// place and the edits the editors, recording and file import make.
//
// Sections: record lifecycle; searches; notes; sorting; controllers; end tick;
// bulk loading.
#include "project/midi_clip.h"

#include <algorithm>
#include <cstring>

#include "core/fixed.h"
#include "project/growable.h"

namespace {
constexpr int32_t kMaxData = 127;       // highest MIDI data byte (pitch, velocity)
constexpr int32_t kMaxControllerField = 255;
constexpr int32_t kMaxValueField = 65535;

// Keys as lambdas, not functions: each has its own type, so the searches inline them.
constexpr auto note_key = [](const MidiNote& n) { return n.start; };
constexpr auto event_key = [](const ControllerEvent& e) { return e.tick; };
}  // namespace

// ---- record lifecycle ----

MidiClipData* midi_clip_data_create() {
  return static_cast<MidiClipData*>(exec::alloc_vec(sizeof(MidiClipData)));
}

void midi_clip_data_free(MidiClipData* data) {
  if (!data) return;
  exec::free_vec(data->notes);
  exec::free_vec(data->controllers);
  exec::free_vec(data);
}

MidiClipData* midi_clip_data_clone(const MidiClipData* data) {
  MidiClipData* copy = midi_clip_data_create();
  if (!copy || !data) return copy;
  bool failed = false;
  copy->notes = growable::clone(data->notes, data->note_count, &failed);
  if (failed) {
    midi_clip_data_free(copy);
    return nullptr;
  }
  if (copy->notes) copy->note_count = copy->note_capacity = data->note_count;
  copy->controllers = growable::clone(data->controllers, data->controller_count, &failed);
  if (failed) {
    midi_clip_data_free(copy);
    return nullptr;
  }
  if (copy->controllers) copy->controller_count = copy->controller_capacity = data->controller_count;
  return copy;
}

// ---- searches ----

int32_t midi_clip_data_find_note(const MidiClipData* data, int64_t tick) {
  if (!data) return 0;
  return growable::lower_bound(data->notes, data->note_count, tick, note_key);
}

int32_t midi_clip_data_find_controller(const MidiClipData* data, int64_t tick) {
  if (!data) return 0;
  return growable::lower_bound(data->controllers, data->controller_count, tick, event_key);
}

// ---- notes ----

namespace {
// A new note with its fields clamped, as it is stored.
MidiNote make_note(int32_t start, int32_t length, int32_t pitch, int32_t velocity) {
  MidiNote note{};
  note.start = start;
  note.length = length < 1 ? 1 : length;
  note.pitch = static_cast<uint8_t>(fx::clamp(pitch, 0, kMaxData));
  note.velocity = static_cast<uint8_t>(fx::clamp(velocity, 1, kMaxData));
  note.played_start = start;
  note.played_length = note.length;
  return note;
}
}  // namespace

int32_t midi_clip_data_add_note(MidiClipData* data, int32_t start, int32_t length, int32_t pitch,
                                int32_t velocity) {
  if (!data) return -1;
  const MidiNote note = make_note(start, length, pitch, velocity);
  const int32_t at = growable::upper_bound(data->notes, data->note_count, start, note_key);
  return growable::insert(data->notes, data->note_count, data->note_capacity, at, note);
}

void midi_clip_data_delete_selected(MidiClipData* data) {
  if (!data) return;
  int32_t kept = 0;
  for (int32_t i = 0; i < data->note_count; ++i) {
    if (data->notes[i].selected == 0) {
      if (kept != i) data->notes[kept] = data->notes[i];
      ++kept;
    }
  }
  data->note_count = kept;
}

// ---- sorting ----
//
// Stable insertion: an entry moves left only past strictly later entries.
// Editors move a few entries at a time, so most entries are already in place;
// the place of one that is not is found by binary search and the run it
// passes moves up in one block.

namespace {
template <typename T, typename KeyOf>
void insertion_sort(T* items, int32_t count, KeyOf key_of) {
  if (count < 2) return;
  for (int32_t i = 1; i < count; ++i) {
    if (key_of(items[i - 1]) <= key_of(items[i])) continue;
    const T moving = items[i];
    const int32_t at = growable::upper_bound(items, i, key_of(moving), key_of);
    std::memmove(items + at + 1, items + at, static_cast<size_t>(i - at) * sizeof(T));
    items[at] = moving;
  }
}
}  // namespace

void midi_clip_data_sort(MidiClipData* data) {
  if (!data) return;
  insertion_sort(data->notes, data->note_count, note_key);
  insertion_sort(data->controllers, data->controller_count, event_key);
}

// ---- controllers ----

namespace {
// An event with its controller and value saturated into their fields.
ControllerEvent make_event(int32_t controller, int32_t tick, int32_t value) {
  ControllerEvent event{};
  event.tick = tick;
  event.controller = static_cast<uint8_t>(fx::clamp(controller, 0, kMaxControllerField));
  event.value = static_cast<uint16_t>(fx::clamp(value, 0, kMaxValueField));
  return event;
}
}  // namespace

int32_t midi_clip_data_set_controller(MidiClipData* data, int32_t controller, int32_t tick,
                                      int32_t value) {
  if (!data) return -1;
  const ControllerEvent event = make_event(controller, tick, value);
  const uint8_t number = event.controller;
  const uint16_t word = event.value;
  int32_t i = growable::lower_bound(data->controllers, data->controller_count, tick, event_key);
  for (; i < data->controller_count && data->controllers[i].tick == tick; ++i) {
    if (data->controllers[i].controller == number) {
      data->controllers[i].value = word;
      return i;
    }
  }
  return growable::insert(data->controllers, data->controller_count, data->controller_capacity, i,
                          event);
}

void midi_clip_data_clear_controller(MidiClipData* data, int32_t controller, int64_t from,
                                     int64_t to) {
  if (!data) return;
  int32_t kept = 0;
  for (int32_t i = 0; i < data->controller_count; ++i) {
    const ControllerEvent& e = data->controllers[i];
    const bool drop = e.controller == controller && e.tick >= from && e.tick < to;
    if (!drop) {
      if (kept != i) data->controllers[kept] = e;
      ++kept;
    }
  }
  data->controller_count = kept;
}

// ---- end tick ----

int64_t midi_clip_data_end_tick(const MidiClipData* data) {
  if (!data) return 0;
  int64_t end = 0;
  for (int32_t i = 0; i < data->note_count; ++i) {
    const int64_t e = static_cast<int64_t>(data->notes[i].start) + data->notes[i].length;
    if (e > end) end = e;
  }
  for (int32_t i = 0; i < data->controller_count; ++i) {
    const int64_t t = data->controllers[i].tick;
    if (t >= end) end = t + 1;
  }
  return end;
}

// ---- bulk loading ----
//
// An entry that belongs at the end is added there as usual; any other waits
// in an unsorted tail after the sorted entries, and the tail is sorted
// (stably, so that entries of one time keep the order they came in) and
// merged in at the end of the load. Events of one controller at one tick
// then collapse onto the place of the first with the value of the last, as
// setting them one by one does. The events' tail is also merged whenever it
// grows as long as the sorted part, so that repeated events take no more
// than twice their room; every merge then pays for the entries it took in.

namespace {

constexpr int32_t kMinTail = 4096;  // events: shorter tails are cheaper to keep than to merge

template <typename T, typename KeyOf>
void merge_tail(T* items, int32_t sorted, int32_t count, KeyOf key_of) {
  const auto earlier = [&](const T& a, const T& b) { return key_of(a) < key_of(b); };
  std::stable_sort(items + sorted, items + count, earlier);
  std::inplace_merge(items, items + sorted, items + count, earlier);
}

// Events sorted by tick, each tick's in the order they came: the first of a
// controller at a tick keeps its place and takes the last one's value.
// Returns the count kept.
int32_t collapse_events(ControllerEvent* events, int32_t count) {
  int32_t kept_at[kMaxControllerField + 1];  // the controller's event at this tick, or -1
  std::fill(std::begin(kept_at), std::end(kept_at), -1);
  int32_t kept = 0;
  for (int32_t i = 0; i < count;) {
    const int32_t first = kept;
    for (const int32_t tick = events[i].tick; i < count && events[i].tick == tick; ++i) {
      int32_t& at = kept_at[events[i].controller];
      if (at >= 0) {
        events[at].value = events[i].value;
      } else {
        at = kept;
        events[kept++] = events[i];
      }
    }
    for (int32_t k = first; k < kept; ++k) kept_at[events[k].controller] = -1;
  }
  return kept;
}

void settle_events(MidiClipLoad* load) {
  MidiClipData* d = load->data;
  merge_tail(d->controllers, load->sorted_controllers, d->controller_count, event_key);
  d->controller_count = collapse_events(d->controllers, d->controller_count);
  load->sorted_controllers = d->controller_count;
}

}  // namespace

void midi_clip_load_begin(MidiClipLoad* load, MidiClipData* data) {
  load->data = data;
  load->sorted_notes = data ? data->note_count : 0;
  load->sorted_controllers = data ? data->controller_count : 0;
}

int32_t midi_clip_load_note(MidiClipLoad* load, int32_t start, int32_t length, int32_t pitch,
                            int32_t velocity) {
  MidiClipData* d = load->data;
  if (!d) return -1;
  const bool at_end = load->sorted_notes == d->note_count &&
                      (d->note_count == 0 || d->notes[d->note_count - 1].start <= start);
  const MidiNote note = make_note(start, length, pitch, velocity);
  if (growable::insert(d->notes, d->note_count, d->note_capacity, d->note_count, note) < 0) return -1;
  if (at_end) load->sorted_notes = d->note_count;
  return 0;
}

int32_t midi_clip_load_controller(MidiClipLoad* load, int32_t controller, int32_t tick,
                                  int32_t value) {
  MidiClipData* d = load->data;
  if (!d) return -1;
  const int32_t sorted = load->sorted_controllers;
  if (sorted == d->controller_count && (sorted == 0 || d->controllers[sorted - 1].tick <= tick)) {
    // At the end: the search only looks at the events of the last tick.
    if (midi_clip_data_set_controller(d, controller, tick, value) < 0) return -1;
    load->sorted_controllers = d->controller_count;
    return 0;
  }
  const ControllerEvent event = make_event(controller, tick, value);
  if (growable::insert(d->controllers, d->controller_count, d->controller_capacity, d->controller_count,
                       event) < 0) {
    return -1;
  }
  if (d->controller_count - sorted >= std::max(sorted, kMinTail)) settle_events(load);
  return 0;
}

void midi_clip_load_end(MidiClipLoad* load) {
  MidiClipData* d = load->data;
  if (d) {
    if (load->sorted_notes < d->note_count) merge_tail(d->notes, load->sorted_notes, d->note_count, note_key);
    if (load->sorted_controllers < d->controller_count) settle_events(load);
  }
  *load = MidiClipLoad{};
}
