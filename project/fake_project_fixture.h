// Shared set-up of the undo, track-operation and MIDI-file tests: a scripted
// interface in place of the screen, a fresh project, a rich project with every
// track kind, effects, lanes and clips, and deep images of the tables that
// compare field by field, leaving out what undo and duplication rebuild
// (effect states, instrument slots, version counters, capacities).
//
// Who may call: the tests of this folder, on the main test thread.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "core/status.h"
#include "core/ui_calls.h"
#include "effects/effect_catalogue.h"
#include "instruments/instrument.h"
#include "platform/exec/exec.h"
#include "project/automation_lane.h"
#include "project/midi_clip.h"
#include "project/project.h"
#include "project/track_ops.h"
#include "project/track_slots.h"
#include "project/undo.h"

namespace projtest {

// ---- the scripted interface ----

struct ScriptedUi {
  std::deque<int32_t> easy_answers;  // empty: the rightmost gadget (0)
  // One entry per question, recorded before the answer is taken, so cancelled questions appear
  // here too.
  std::vector<std::string> easy_bodies;
  std::vector<std::string> easy_gadgets;
  std::deque<int32_t> popup_answers;  // empty: cancelled
  std::vector<std::string> popup_titles;
  std::vector<std::vector<std::string>> popup_items;
  std::vector<int32_t> popup_initials;
  std::deque<std::string> file_answers;  // empty: cancelled
  // Shallow copies: the text pointers inside still belong to the caller and may be stale when a
  // test reads them.
  std::vector<FileRequest> file_requests;
  // Owned copies of the request texts, with "" where the request held null. The entry at index i
  // belongs to file_requests[i].
  std::vector<std::string> file_titles, file_patterns, file_names, file_drawers;
  // The bits of all calls combined: it shows which windows were asked to close, not how often or
  // in what order.
  uint32_t closed = 0;  // kToolWindow bits
  std::vector<int32_t> track_closes;
  int undo_closes = 0;
  // The track shown by the pretended insert effect window, or -1 when it is closed. The calls
  // installed below keep it up to date.
  int32_t insert_track = -1;
  std::vector<int32_t> shown;
  int redraws = 0;
  int tempo_refreshes = 0;
};

// The installed lambdas capture nothing and find the running test's script through this pointer.
// It must be valid whenever one of them runs.
inline ScriptedUi* g_script = nullptr;

// Replaces only the interface calls listed here. The others stay as they were, which is why
// ProjectTest::SetUp resets the whole table first.
inline void install(ScriptedUi* s) {
  g_script = s;
  g_ui.easy_request = [](const char*, const char* body, const char* gadgets) -> int32_t {
    g_script->easy_bodies.push_back(body);
    g_script->easy_gadgets.push_back(gadgets);
    // 0 is the rightmost gadget, normally Cancel, so a question the test did not expect is
    // declined.
    if (g_script->easy_answers.empty()) return 0;
    const int32_t a = g_script->easy_answers.front();
    g_script->easy_answers.pop_front();
    return a;
  };
  g_ui.popup_list_run = [](const char* title, const char* const* items, int32_t count,
                           int32_t initial, PopupSubListProvider, void*, int32_t* sub) -> int32_t {
    // The script has no answers for sub-lists, so a caller that asks for a sub-list choice gets
    // -1.
    if (sub) *sub = -1;
    g_script->popup_titles.push_back(title);
    // Copies the texts, because the caller's array need not outlive the call.
    g_script->popup_items.emplace_back(items, items + count);
    g_script->popup_initials.push_back(initial);
    if (g_script->popup_answers.empty()) return -1;
    const int32_t a = g_script->popup_answers.front();
    g_script->popup_answers.pop_front();
    return a;
  };
  g_ui.file_request = [](const FileRequest* req, FileRequestSink sink, void* user) -> bool {
    g_script->file_titles.push_back(req->title ? req->title : "");
    g_script->file_patterns.push_back(req->pattern ? req->pattern : "");
    g_script->file_names.push_back(req->file ? req->file : "");
    g_script->file_drawers.push_back(req->drawer ? req->drawer : "");
    g_script->file_requests.push_back(*req);
    if (g_script->file_answers.empty()) return false;
    // Taken as a copy before pop_front destroys the queued string, since the sink still needs the
    // characters.
    const std::string path = g_script->file_answers.front();
    g_script->file_answers.pop_front();
    sink(path.c_str(), user);
    return true;
  };
  g_ui.tool_windows_close = [](uint32_t w) {
    g_script->closed |= w;
    // Closing the insert effect window also forgets its track, so code that asks
    // insert_window_track afterwards sees it closed.
    if (w & kToolWindowInsertEffect) g_script->insert_track = -1;
  };
  g_ui.close_track_windows = [](int32_t t) {
    g_script->track_closes.push_back(t);
    // A negative track means every track, so it closes the insert window whatever that shows.
    // Otherwise the window closes only if it shows track t.
    if (t < 0 || g_script->insert_track == t) g_script->insert_track = -1;
  };
  g_ui.close_windows_for_undo = [] {
    ++g_script->undo_closes;
    g_script->insert_track = -1;
  };
  g_ui.insert_window_track = [] { return g_script->insert_track; };
  g_ui.insert_window_track_set = [](int32_t t) { g_script->insert_track = t; };
  g_ui.arrange_track_show = [](int32_t t) { g_script->shown.push_back(t); };
  g_ui.arrange_redraw_all = [] { ++g_script->redraws; };
  g_ui.tempo_display_refresh = [] { ++g_script->tempo_refreshes; };
}

// ---- the project ----

// Frees everything the project and the stacks own and zeroes the state.
inline void release_project() {
  undo_stacks_free();
  // The MIDI data is freed while the table still holds its pointers; project_state_zero at the end
  // wipes them.
  for (Clip& c : g_project.clip_table) {
    if (c.in_use && c.kind == kClipMidi) midi_clip_data_free(c.midi_data);
  }
  // Covers all kMaxTracks records and not just those in use, because build_rich_project gives a
  // record beyond the count an effect state.
  for (int i = 0; i < lim::kMaxTracks; ++i) track_init(&g_project.tracks[i], kTrackAudio, i + 1, 0);
  project_state_zero();
}

inline void fresh_project() {
  // Lifts an allocation failure that a test may have armed, before the calls below need memory.
  exec::alloc_fail_after(-1);
  release_project();
  // Reset before the defaults are built, so a type left over from an earlier test cannot influence
  // them.
  next_instrument_type = 0;
  project_init_defaults();
  selected_track = 0;
  project_modified = 0;
  track_append_next = 0;
  audition_note = AuditionNote{-1, 0, 0};
  status_set_message("");
}

inline AudioSample g_dummy_sound{};  // audio clips point at it; nothing reads its data

// Takes the first free record and returns its index, or -1 when the table is full. In an empty
// table the indexes follow the order of the calls, and build_rich_project relies on that.
inline int32_t add_midi_clip(int32_t track, uint32_t start, uint32_t offset, uint32_t length) {
  for (int32_t i = 0; i < lim::kMaxClips; ++i) {
    Clip& c = g_project.clip_table[i];
    if (c.in_use) continue;
    // Clears whatever an earlier clip left in the record, so fields not set below are zero and two
    // captures compare alike.
    std::memset(static_cast<void*>(&c), 0, sizeof c);
    c.in_use = 1;
    c.track = track;
    c.kind = kClipMidi;
    c.timeline_start = start;
    c.content_offset = offset;
    c.length = length;
    c.midi_data = midi_clip_data_create();
    return i;
  }
  return -1;
}

// Works like add_midi_clip, but the clip only borrows the shared dummy sound, so release_project
// has nothing to free for it.
inline int32_t add_audio_clip(int32_t track, uint32_t start, uint32_t length) {
  for (int32_t i = 0; i < lim::kMaxClips; ++i) {
    Clip& c = g_project.clip_table[i];
    if (c.in_use) continue;
    std::memset(static_cast<void*>(&c), 0, sizeof c);
    c.in_use = 1;
    c.track = track;
    c.kind = kClipAudio;
    c.sound = &g_dummy_sound;
    c.timeline_start = start;
    c.length = length;
    return i;
  }
  return -1;
}

// Six tracks: two audio, two MIDI, two instruments (a synth and a drum kit),
// effects in all slots of some tracks (and on a record beyond the count),
// lanes with points, MIDI clips with notes and controllers, audio clips,
// takes and a selection.
inline void build_rich_project() {
  fresh_project();
  Track* t = g_project.tracks;
  next_instrument_type = 0;
  track_init(&t[4], kTrackInstrument, 1, 5);
  // Set before track_init so that track 5 becomes another instrument than track 4, type 3 in place
  // of 0. It goes back to 0 straight afterwards.
  next_instrument_type = 3;
  track_init(&t[5], kTrackInstrument, 1, 1);
  next_instrument_type = 0;
  // Raised from the default four only after tracks 4 and 5 have been set up.
  g_project.track_count = 6;
  std::snprintf(t[1].name, sizeof t[1].name, "%s", "A name of exactly 26 chars");
  t[2].midi_channel = 5;
  t[2].transpose = -12;
  t[2].program = 10;
  t[3].volume = 640;
  t[3].pan = -30;
  t[3].mute = 1;
  t[4].patch.values[2] = 99;
  t[4].patch.edited = 1;
  t[5].record_arm = 1;
  // 0x15 is binary 10101, so bits 0, 2 and 4 are set. A mixed pattern shows a lost or shifted bit
  // that 0 or all ones could hide.
  t[5].rhythm_mute_mask = 0x15;

  // Six types for three slots on two tracks: track 0 gets compressor, EQ and delay, and track 4
  // gets reverb, filter and chorus. More than three slots would read past the end of the array.
  const int32_t types[] = {kFxCompressor, kFxEq, kFxDelay, kFxReverb, kFxFilter, kFxChorus};
  for (int s = 0; s < lim::kInsertSlots; ++s) {
    insert_fx_set_type(&t[0], s, types[s]);
    insert_fx_set_type(&t[4], s, types[3 + s]);
  }
  insert_fx_set_type(&t[2], 1, kFxDrive);
  insert_fx_set_type(&t[20], 0, kFxGate);  // a record beyond the count owns a state too
  insert_slot_set_param(&t[0].inserts[0], 0, 5);
  // The slot keeps its type and state but is switched off, so active has to be carried over
  // separately from type.
  t[4].inserts[2].active = 0;

  t[2].lane_count = 2;
  t[2].lane_shown = 1;
  t[2].current_lane = 1;
  t[2].lanes[0].target = 7;
  t[2].lanes[1].target = 1000;
  // Five points from 0 to 1920 in steps of 480, with values from 0 to 80. The second lane gets a
  // single point, so the two lanes differ in length.
  for (int i = 0; i < 5; ++i) automation_set_point(&t[2].lanes[0], i * 480, i * 20);
  automation_set_point(&t[2].lanes[1], 960, 700);
  t[4].lane_count = 1;
  t[4].lanes[0].target = 2000;
  automation_set_point(&t[4].lanes[0], 0, 3);

  const int32_t a = add_midi_clip(2, 0, 0, 96000);
  for (int i = 0; i < 8; ++i) midi_clip_data_add_note(g_project.clip_table[a].midi_data, i * 240, 200, 60 + i, 90);
  midi_clip_data_set_controller(g_project.clip_table[a].midi_data, 7, 0, 100);
  // Controller 128 and value 9000 both exceed 127, the limit of a 7-bit MIDI data byte, so a copy
  // that narrowed either one would differ.
  midi_clip_data_set_controller(g_project.clip_table[a].midi_data, 128, 480, 9000);
  g_project.clip_table[a].selected = 1;
  // A content offset other than zero, so that a copy which loses it or confuses it with the start
  // is noticed.
  const int32_t b = add_midi_clip(3, 48000, 24000, 48000);
  midi_clip_data_add_note(g_project.clip_table[b].midi_data, 500, 100, 40, 50);
  g_project.clip_table[b].take_group = 1;
  g_project.clip_table[b].take_number = 1;
  g_project.clip_table[b].active_take = 1;
  const int32_t c = add_midi_clip(4, 0, 0, 48000);
  midi_clip_data_add_note(g_project.clip_table[c].midi_data, 0, 480, 72, 127);
  add_midi_clip(5, 0, 0, 24000);  // empty store
  add_audio_clip(0, 0, 48000);
  add_audio_clip(1, 96000, 1000);
  add_audio_clip(0, 200000, 500);
  // Index 4 is the first audio clip: the four MIDI clips above took 0 to 3. Adding or moving a
  // clip before it would select another one.
  g_project.clip_table[4].selected = 1;
}

// ---- deep images ----

struct ClipImage {
  // A shallow copy whose midi_data still points at the live data. Comparisons use the vectors
  // below instead, which keep the contents as they were at capture.
  Clip rec;
  bool has_data = false;
  std::vector<MidiNote> notes;
  std::vector<ControllerEvent> controllers;
};

struct TrackImage {
  // Shallow as well: its pointers to lane points and effect states may be stale later and must not
  // be followed.
  Track rec;
  std::vector<std::vector<AutomationPoint>> lanes;
};

struct Image {
  int32_t count = 0;
  std::vector<TrackImage> tracks;
  std::vector<ClipImage> clips;
};

// Stores every record of both tables, used or not, so a position in the vectors equals the table
// index that the messages report.
inline Image capture() {
  Image im;
  im.count = g_project.track_count;
  for (const Track& t : g_project.tracks) {
    TrackImage ti;
    ti.rec = t;
    // Limits the count to 0..kMaxLanes so that a damaged value cannot read past the lanes array.
    // The raw count stays in rec, where track_diff still compares it.
    const int32_t lanes = t.lane_count < 0 ? 0 : t.lane_count > lim::kMaxLanes ? lim::kMaxLanes : t.lane_count;
    for (int32_t j = 0; j < lanes; ++j) {
      const AutomationLane& l = t.lanes[j];
      ti.lanes.emplace_back(l.points, l.points + l.count);
    }
    im.tracks.push_back(std::move(ti));
  }
  for (const Clip& c : g_project.clip_table) {
    ClipImage ci;
    ci.rec = c;
    // A MIDI clip without data is recorded with has_data false instead of being read through a
    // null pointer, so clip_diff can report it.
    if (c.in_use && c.kind == kClipMidi && c.midi_data) {
      ci.has_data = true;
      ci.notes.assign(c.midi_data->notes, c.midi_data->notes + c.midi_data->note_count);
      ci.controllers.assign(c.midi_data->controllers,
                            c.midi_data->controllers + c.midi_data->controller_count);
    }
    im.clips.push_back(std::move(ci));
  }
  return im;
}

// Returns from the enclosing function at the first difference, so it fits only functions that
// return a string. The unary plus promotes narrow integers to int, so a char field of 65 prints as
// 65 and not as "A".
#define QV_FIELD(rec_a, rec_b, f, where)                                           \
  if (!((rec_a).f == (rec_b).f)) {                                                 \
    std::ostringstream o;                                                          \
    o << where << " ." #f ": " << +(rec_a).f << " vs " << +(rec_b).f;              \
    return o.str();                                                                \
  }
// For arrays, compared over their full size: bytes behind a string's terminator count too, so two
// names that read the same can still differ.
#define QV_BYTES(rec_a, rec_b, f, where)                                           \
  if (std::memcmp(&(rec_a).f, &(rec_b).f, sizeof((rec_a).f)) != 0) {               \
    return std::string(where) + " ." #f " differs";                                \
  }

// Returns the first difference found, prefixed with at, or an empty string. Fields that are
// rebuilt, such as the effect states and the instrument slot, are left out on purpose and must not
// be added here.
inline std::string track_diff(const TrackImage& x, const TrackImage& y, const std::string& at) {
  const Track& a = x.rec;
  const Track& b = y.rec;
  QV_BYTES(a, b, name, at);
  QV_FIELD(a, b, colour, at);
  QV_FIELD(a, b, volume, at);
  QV_FIELD(a, b, pan, at);
  QV_FIELD(a, b, mute, at);
  QV_FIELD(a, b, solo, at);
  QV_FIELD(a, b, level_meter, at);
  for (int s = 0; s < lim::kInsertSlots; ++s) {
    const std::string w = at + " slot " + std::to_string(s);
    QV_FIELD(a, b, inserts[s].type, w);
    QV_FIELD(a, b, inserts[s].active, w);
    QV_BYTES(a, b, inserts[s].params, w);
    QV_FIELD(a, b, inserts[s].gain_reduction, w);
  }
  QV_FIELD(a, b, kind, at);
  QV_BYTES(a, b, midi_port, at);
  QV_FIELD(a, b, midi_channel, at);
  QV_FIELD(a, b, program, at);
  QV_FIELD(a, b, bank_msb, at);
  QV_FIELD(a, b, bank_lsb, at);
  QV_FIELD(a, b, record_arm, at);
  QV_FIELD(a, b, role, at);
  QV_FIELD(a, b, transpose, at);
  QV_BYTES(a, b, midi_effects, at);
  QV_BYTES(a, b, drum_map, at);
  QV_FIELD(a, b, live_rhythm_pattern, at);
  QV_FIELD(a, b, rhythm_mute_mask, at);
  QV_FIELD(a, b, lane_shown, at);
  QV_FIELD(a, b, current_lane, at);
  QV_FIELD(a, b, lane_count, at);
  // Compares target and count for all lanes, even those beyond lane_count. Points are compared
  // further down, and only for the lanes that capture copied.
  for (int j = 0; j < lim::kMaxLanes; ++j) {
    const std::string w = at + " lane " + std::to_string(j);
    QV_FIELD(a, b, lanes[j].target, w);
    QV_FIELD(a, b, lanes[j].count, w);
  }
  if (x.lanes.size() != y.lanes.size()) return at + " lane arrays differ in number";
  for (size_t j = 0; j < x.lanes.size(); ++j) {
    // The sizes are compared first because memcmp uses the length of x for both sides. Empty lanes
    // are skipped, since data() of an empty vector may be null.
    if (x.lanes[j].size() != y.lanes[j].size() ||
        (!x.lanes[j].empty() &&
         std::memcmp(x.lanes[j].data(), y.lanes[j].data(), x.lanes[j].size() * sizeof(AutomationPoint)) != 0)) {
      return at + " lane " + std::to_string(j) + " points differ";
    }
  }
  QV_BYTES(a, b, patch.values, at);
  QV_FIELD(a, b, patch.type, at);
  QV_FIELD(a, b, patch.preset, at);
  QV_FIELD(a, b, patch.edited, at);
  QV_BYTES(a, b, patch.preset_name, at);
  return "";
}

inline std::string clip_diff(const ClipImage& x, const ClipImage& y, const std::string& at) {
  const Clip& a = x.rec;
  const Clip& b = y.rec;
  QV_FIELD(a, b, in_use, at);
  // Two free records count as equal whatever their other fields hold, so leftovers of a deleted
  // clip do not matter.
  if (!a.in_use) return "";
  QV_FIELD(a, b, track, at);
  // Compares the pointers, not the audio: the clip must refer to the same sound object.
  if (a.sound != b.sound) return at + " .sound differs";
  QV_FIELD(a, b, content_offset, at);
  QV_FIELD(a, b, length, at);
  QV_FIELD(a, b, timeline_start, at);
  QV_FIELD(a, b, selected, at);
  QV_FIELD(a, b, copy_mark, at);
  QV_FIELD(a, b, kind, at);
  QV_FIELD(a, b, take_group, at);
  QV_FIELD(a, b, take_number, at);
  QV_FIELD(a, b, active_take, at);
  if (x.has_data != y.has_data) return at + " MIDI data present on one side only";
  if (x.notes.size() != y.notes.size()) return at + " note count differs";
  if (!x.notes.empty() &&
      std::memcmp(x.notes.data(), y.notes.data(), x.notes.size() * sizeof(MidiNote)) != 0) {
    return at + " notes differ";
  }
  if (x.controllers.size() != y.controllers.size()) return at + " controller count differs";
  for (size_t i = 0; i < x.controllers.size(); ++i) {
    const ControllerEvent& p = x.controllers[i];
    const ControllerEvent& q = y.controllers[i];
    // Compares the three fields one by one where the notes use memcmp, so padding bytes in the
    // event, if there are any, have no effect.
    if (p.tick != q.tick || p.controller != q.controller || p.value != q.value) {
      return at + " controller " + std::to_string(i) + " differs";
    }
  }
  return "";
}

// Empty when the two images hold the same tables.
inline std::string image_diff(const Image& a, const Image& b) {
  if (a.count != b.count) {
    return "track count " + std::to_string(a.count) + " vs " + std::to_string(b.count);
  }
  // Both images come from capture and hold every record, so the size of a serves as the limit for
  // b too.
  for (size_t i = 0; i < a.tracks.size(); ++i) {
    const std::string d = track_diff(a.tracks[i], b.tracks[i], "track " + std::to_string(i));
    if (!d.empty()) return d;
  }
  for (size_t i = 0; i < a.clips.size(); ++i) {
    const std::string d = clip_diff(a.clips[i], b.clips[i], "clip " + std::to_string(i));
    if (!d.empty()) return d;
  }
  return "";
}

// Empty when the runtime references are as the tables need them: a slot for
// every instrument track in use, a state of the right type for every typed
// effect slot and none for an empty one, MIDI data for every MIDI clip.
inline std::string runtime_diff() {
  for (int i = 0; i < lim::kMaxTracks; ++i) {
    const Track& t = g_project.tracks[i];
    // A slot is required only within track_count, whereas the effect check below also covers the
    // records beyond it.
    if (i < g_project.track_count && t.kind == kTrackInstrument && !t.instrument_slot) {
      return "track " + std::to_string(i) + " has no instrument slot";
    }
    for (int s = 0; s < lim::kInsertSlots; ++s) {
      const InsertSlot& slot = t.inserts[s];
      // The first part fails when just one of type and state is present: a typed slot without a
      // state, or a state left in an empty slot. The second catches a state built for another
      // type.
      if ((slot.type != kFxNone) != (slot.state != nullptr) ||
          (slot.state && slot.state->type != slot.type)) {
        return "track " + std::to_string(i) + " slot " + std::to_string(s) + " state mismatch";
      }
    }
  }
  for (int i = 0; i < lim::kMaxClips; ++i) {
    const Clip& c = g_project.clip_table[i];
    if (c.in_use && c.kind == kClipMidi && !c.midi_data) return "clip " + std::to_string(i) + " without data";
  }
  return "";
}

#undef QV_FIELD
#undef QV_BYTES

// A fresh project and the scripted interface around every test.
class ProjectTest : public ::testing::Test {
 protected:
  // Belongs to the test object, so each test starts with empty queues and records. g_script points
  // at it from SetUp until TearDown.
  ScriptedUi ui;
  void SetUp() override {
    // The order matters: the reset clears calls left by an earlier test, install puts the script
    // in place, and fresh_project then runs against the script.
    ui_calls_reset();
    install(&ui);
    fresh_project();
  }
  void TearDown() override {
    // Lifted first, so that the cleanup does not run under an allocation failure the test has
    // armed.
    exec::alloc_fail_after(-1);
    release_project();
    // The scripted calls are removed before g_script becomes null, because the lambdas read
    // through it without a check.
    ui_calls_reset();
    g_script = nullptr;
  }
};

}  // namespace projtest
