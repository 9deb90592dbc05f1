// Track operations: creating, moving, deleting and duplicating tracks.
//
// Every structural edit follows one order: undo_push, allocations (new
// records, effect states, instrument slots, cloned MIDI data), then the table
// change under the exclusive project semaphore, then the release of whatever
// the change took out of the tables (the mixer can no longer reach it), then
// the modified mark and the redraw. A track edit renumbers every track index
// that outlives it (clips, the insert-effect window, a held audition) through
// one mapping from old index to new.
//
// Sections: helpers; create and the add dialog; move; delete; duplicate.
#include "project/track_ops.h"

#include <cstdio>
#include <cstring>

#include "core/shared_word.h"
#include "core/status.h"
#include "core/ui_calls.h"
#include "effects/effect_catalogue.h"
#include "instruments/instrument.h"
#include "project/growable.h"
#include "project/midi_clip.h"
#include "project/project.h"
#include "project/title.h"
#include "project/undo.h"

char midi_port_names[kMidiPortNames][lim::kPortName];
int32_t midi_port_count = 0;
char default_midi_port[lim::kPortName] = "out.0";
int32_t track_append_next = 0;
AuditionNote audition_note = {-1, 0, 0};

namespace {

constexpr int32_t kRoleDrums = 1;
constexpr int32_t kRolePiano = 3;        // a role outside 1..7 counts as Piano
constexpr int32_t kRoleChoiceFirst = 1;  // the role chooser lists roles 1..7
constexpr int32_t kDrumChannel = 9;      // MIDI channel 10, never chosen for a melodic track
constexpr int32_t kMidiChannels = 16;
constexpr size_t kDuplicateNameMax = 25;  // longest name that takes " (2)"
constexpr const char* kAppTitle = "Quorvane Studio";

// ---- helpers ----

int32_t lanes_in_use(const Track& t) {
  return t.lane_count < 0 ? 0 : t.lane_count > lim::kMaxLanes ? lim::kMaxLanes : t.lane_count;
}

int32_t kind_limit(int32_t kind) {
  return kind == kTrackAudio ? lim::kMaxAudioTracks
         : kind == kTrackMidi ? lim::kMaxMidiTracks
                              : lim::kMaxInstrumentTracks;
}

const char* kind_limit_message(int32_t kind) {
  return kind == kTrackAudio ? "8 audio tracks at most"
         : kind == kTrackMidi ? "64 MIDI tracks at most"
                              : "8 virtual instrument tracks at most";
}

int32_t tracks_of_kind(int32_t kind) {
  int32_t n = 0;
  for (int32_t i = 0; i < g_project.track_count; ++i) n += g_project.tracks[i].kind == kind;
  return n;
}

// The table limits for one more track of `kind`: the total first, then the
// kind's own limit; the message always names the kind's limit.
bool room_for(int32_t kind, bool quiet) {
  if (g_project.track_count >= lim::kMaxTracks || tracks_of_kind(kind) >= kind_limit(kind)) {
    if (!quiet) status_set_message(kind_limit_message(kind));
    return false;
  }
  return true;
}

int32_t role_of(int32_t kind, int32_t role) {
  if (kind == kTrackAudio) return 0;
  return role >= 1 && role < kRoleCount ? role : kRolePiano;
}

// Frees what a record taken out of the table owns. Only after the hold.
void track_release(Track& t) {
  for (int32_t j = 0; j < lanes_in_use(t); ++j) automation_clear(&t.lanes[j]);
  for (InsertSlot& slot : t.inserts) {
    effect_state_free(slot.state);
    slot.state = nullptr;
  }
  instrument_slot_free(t.instrument_slot);
  t.instrument_slot = nullptr;
}

// Where each track index goes in an edit; -1 for a deleted track.
struct Remap {
  enum Kind { kInsert, kRemove, kMove, kSwap } kind;
  int32_t a;  // insert: position; remove: track; move: from; swap: first
  int32_t b;  // move: destination; swap: second

  int32_t operator()(int32_t i) const {
    switch (kind) {
      case kInsert: return i >= a ? i + 1 : i;
      case kRemove: return i == a ? -1 : i > a ? i - 1 : i;
      case kMove:
        if (i == a) return b;
        if (a < b && i > a && i <= b) return i - 1;
        if (a > b && i >= b && i < a) return i + 1;
        return i;
      case kSwap: return i == a ? b : i == b ? a : i;
    }
    return i;
  }
};

// Clip tracks follow (under the hold).
void remap_clips(const Remap& map) {
  for (Clip& c : g_project.clip_table) {
    if (c.in_use) c.track = map(c.track);
  }
}

// The insert-effect window and a held audition follow their tracks.
void remap_followers(const Remap& map) {
  const int32_t shown = g_ui.insert_window_track();
  if (shown >= 0) {
    const int32_t moved = map(shown);
    if (moved >= 0 && moved != shown) g_ui.insert_window_track_set(moved);
  }
  if (audition_note.note >= 0) {
    audition_note.track = map(audition_note.track);
    // A deleted track's instrument is gone with its held note.
    if (audition_note.track < 0) audition_note.note = -1;
  }
}

// Puts `record` at `pos`, moving the records from there up by one, and
// returns the record that the move pushed off the used part of the table
// (free it after the hold). The count must be below the table size.
Track insert_record(int32_t pos, const Track& record) {
  const int32_t count = g_project.track_count;
  Track displaced = g_project.tracks[count];
  std::memmove(static_cast<void*>(&g_project.tracks[pos + 1]), &g_project.tracks[pos],
               sizeof(Track) * static_cast<size_t>(count - pos));
  g_project.tracks[pos] = record;
  g_project.track_count = count + 1;
  remap_clips(Remap{Remap::kInsert, pos, 0});
  return displaced;
}

void finish_edit(bool redraw) {
  project_set_modified();
  if (redraw) g_ui.arrange_redraw_all();
}

bool same_port(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char ca = *a, cb = *b;
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb - 'A' + 'a');
    if (ca != cb) return false;
    if (!ca) return true;
  }
}

// Role from the "MIDI track role" chooser, -1 when cancelled.
int32_t role_choose() {
  const int32_t choice = g_ui.popup_list_run("MIDI track role", kRoleNames + kRoleChoiceFirst,
                                             kRoleCount - kRoleChoiceFirst,
                                             kRolePiano - kRoleChoiceFirst, nullptr, nullptr,
                                             nullptr);
  if (choice < 0 || choice >= kRoleCount - kRoleChoiceFirst) return -1;
  return choice + kRoleChoiceFirst;
}

// The lowest channel no other MIDI track on the same port uses, skipping the
// drum channel; -1 when all are taken.
int32_t free_channel(int32_t track) {
  bool used[kMidiChannels] = {};
  const Track& t = g_project.tracks[track];
  for (int32_t i = 0; i < g_project.track_count; ++i) {
    const Track& o = g_project.tracks[i];
    if (i == track || o.kind != kTrackMidi || !same_port(o.midi_port, t.midi_port)) continue;
    used[o.midi_channel & (kMidiChannels - 1)] = true;
  }
  for (int32_t c = 0; c < kMidiChannels; ++c) {
    if (c != kDrumChannel && !used[c]) return c;
  }
  return -1;
}

}  // namespace

// ---- create and the add dialog ----

int32_t track_create(int32_t kind, int32_t quiet, int32_t role) {
  if (kind != kTrackAudio && kind != kTrackMidi && kind != kTrackInstrument) return -1;
  if (!room_for(kind, quiet != 0)) return -1;
  undo_push();

  role = role_of(kind, role);
  int32_t number = 1;
  for (int32_t i = 0; i < g_project.track_count; ++i) {
    const Track& t = g_project.tracks[i];
    if (t.kind == kind && (kind != kTrackMidi || t.role == role)) ++number;
  }
  Track fresh{};
  track_init(&fresh, kind, number, role);  // allocates the instrument slot before the hold

  g_ui.tool_windows_close(kToolWindowMidiEffects | kToolWindowRhythm);
  int32_t pos = g_project.track_count;
  if (!track_append_next && selected_track >= 0 && selected_track < g_project.track_count) {
    pos = selected_track + 1;
  }
  track_append_next = 0;

  Track displaced;
  {
    exec::ExclusiveLock hold(g_project.semaphore);
    displaced = insert_record(pos, fresh);
  }
  track_release(displaced);

  remap_followers(Remap{Remap::kInsert, pos, 0});
  selected_track = pos;
  g_ui.arrange_track_show(pos);
  finish_edit(!quiet);
  return pos;
}

int32_t track_add_dialog(int32_t kind) {
  if (kind == kTrackAudio) return track_create(kTrackAudio, 0, 0);

  if (kind == kTrackInstrument) {
    const char* names[lim::kInstrumentTypes];
    for (int32_t i = 0; i < lim::kInstrumentTypes; ++i) names[i] = instrument_type_name(i);
    const int32_t initial = instrument_type_valid(next_instrument_type) ? next_instrument_type : 0;
    const int32_t type = g_ui.popup_list_run("Virtual instrument", names, lim::kInstrumentTypes,
                                             initial, nullptr, nullptr, nullptr);
    if (type < 0 || type >= lim::kInstrumentTypes) return -1;
    next_instrument_type = type;
    const InstrumentDesc* desc = instrument_descriptor_get(type);
    const int32_t role = desc && desc->is_drum_kit ? kRoleDrums : role_choose();
    if (role < 0) return -1;
    return track_create(kTrackInstrument, 0, role);
  }

  if (kind != kTrackMidi) return -1;
  const int32_t role = role_choose();
  if (role < 0) return -1;
  const int32_t t = track_create(kTrackMidi, 0, role);
  if (t < 0 || role == kRoleDrums) return t;
  Track& track = g_project.tracks[t];
  const int32_t channel = free_channel(t);
  if (channel >= 0) word_store(track.midi_channel, channel);
  char text[lim::kStatusMessage];
  std::snprintf(text, sizeof text, "New track on channel %ld (first free one on %s)",
                static_cast<long>(track.midi_channel + 1), track.midi_port);
  status_set_message(text);
  g_ui.arrange_redraw_all();
  return t;
}

// ---- move ----

int32_t track_move(int32_t from, int32_t to) {
  const int32_t count = g_project.track_count;
  if (from < 0 || from >= count) return 0;
  const int32_t dest = from < to ? to - 1 : to;
  if (dest == from || dest < 0 || dest >= count) return 0;
  undo_push();
  g_ui.tool_windows_close(kToolWindowMidiEffects | kToolWindowRhythm | kToolWindowInsertEffect);
  const Remap map{Remap::kMove, from, dest};
  {
    exec::ExclusiveLock hold(g_project.semaphore);
    const Track moving = g_project.tracks[from];
    if (from < dest) {
      std::memmove(static_cast<void*>(&g_project.tracks[from]), &g_project.tracks[from + 1],
                   sizeof(Track) * static_cast<size_t>(dest - from));
    } else {
      std::memmove(static_cast<void*>(&g_project.tracks[dest + 1]), &g_project.tracks[dest],
                   sizeof(Track) * static_cast<size_t>(from - dest));
    }
    g_project.tracks[dest] = moving;
    remap_clips(map);
  }
  remap_followers(map);
  selected_track = dest;
  finish_edit(true);
  return 1;
}

int32_t track_move_step(int32_t t, int32_t d) {
  if (d != -1 && d != 1) return 0;
  if (t < 0 || t + d < 0 || t + d >= g_project.track_count) return 0;
  undo_push();
  g_ui.tool_windows_close(kToolWindowMidiEffects | kToolWindowRhythm);
  const Remap map{Remap::kSwap, t, t + d};
  {
    exec::ExclusiveLock hold(g_project.semaphore);
    const Track a = g_project.tracks[t];
    g_project.tracks[t] = g_project.tracks[t + d];
    g_project.tracks[t + d] = a;
    remap_clips(map);
  }
  remap_followers(map);
  selected_track = t + d;
  g_ui.arrange_track_show(t + d);
  finish_edit(true);
  return 1;
}

// ---- delete ----

int32_t track_delete(int32_t t) {
  if (t < 0 || t >= g_project.track_count) return 0;
  long clips = 0;
  for (const Clip& c : g_project.clip_table) clips += c.in_use && c.track == t;
  if (clips > 0) {
    char text[lim::kStatusMessage];
    std::snprintf(text, sizeof text, "Delete track \"%s\" and its %ld clip(s)?",
                  g_project.tracks[t].name, clips);
    if (g_ui.easy_request(kAppTitle, text, "Delete|Cancel") != 1) return 0;
  }
  undo_push();
  g_ui.close_track_windows(t);
  g_ui.tool_windows_close(kToolWindowMidiEffects | kToolWindowInstrument | kToolWindowRhythm);

  const Remap map{Remap::kRemove, t, 0};
  Track removed;
  {
    exec::ExclusiveLock hold(g_project.semaphore);
    for (Clip& c : g_project.clip_table) {
      if (!c.in_use || c.track != t) continue;
      if (c.kind == kClipMidi) midi_clip_data_free(c.midi_data);
      std::memset(static_cast<void*>(&c), 0, sizeof c);
    }
    remap_clips(map);
    removed = g_project.tracks[t];
    const int32_t count = g_project.track_count;
    std::memmove(static_cast<void*>(&g_project.tracks[t]), &g_project.tracks[t + 1],
                 sizeof(Track) * static_cast<size_t>(count - 1 - t));
    g_project.track_count = count - 1;
    std::memset(static_cast<void*>(&g_project.tracks[count - 1]), 0, sizeof(Track));
  }
  track_release(removed);

  remap_followers(map);
  if (selected_track >= g_project.track_count) selected_track = g_project.track_count - 1;
  finish_edit(true);
  return 1;
}

// ---- duplicate ----

int32_t track_duplicate(int32_t source, int32_t destination, int32_t with_content) {
  const int32_t count = g_project.track_count;
  if (source < 0 || source >= count || destination < 0 || destination > count) return -1;
  if (!room_for(g_project.tracks[source].kind, false)) return -1;
  undo_push();

  Track copy = g_project.tracks[source];
  copy.instrument_slot = copy.kind == kTrackInstrument ? instrument_slot_alloc() : nullptr;
  for (InsertSlot& slot : copy.inserts) {
    slot.state = nullptr;
    if (slot.type == kFxNone) continue;
    slot.state = effect_state_create(slot.type);
    if (!slot.state) slot.type = kFxNone;
    ++slot.version;
  }
  copy.level_meter = 0;
  copy.record_arm = 0;
  copy.live_rhythm_pattern = -1;
  if (with_content) {
    const Track& src = g_project.tracks[source];
    for (int32_t j = 0; j < lim::kMaxLanes; ++j) {
      AutomationLane& lane = copy.lanes[j];
      lane.points = nullptr;
      lane.count = lane.capacity = 0;
      if (j >= lanes_in_use(src)) continue;
      bool failed = false;
      lane.points = growable::clone(src.lanes[j].points, src.lanes[j].count, &failed);
      if (lane.points) lane.count = lane.capacity = src.lanes[j].count;
    }
  } else {
    std::memset(static_cast<void*>(copy.lanes), 0, sizeof copy.lanes);
    copy.lane_count = 0;
    copy.lane_shown = 0;
    copy.current_lane = -1;
    if (std::strlen(copy.name) <= kDuplicateNameMax) {
      std::strncat(copy.name, " (2)", sizeof copy.name - std::strlen(copy.name) - 1);
    }
  }

  // The source's clips and their MIDI clones, made before the hold and in
  // slot order; a failed clone ends the list there.
  int32_t clip_index[lim::kMaxClips];
  MidiClipData* clone[lim::kMaxClips];
  int32_t clips = 0;
  if (with_content) {
    for (int32_t i = 0; i < lim::kMaxClips; ++i) {
      const Clip& c = g_project.clip_table[i];
      if (!c.in_use || c.track != source) continue;
      MidiClipData* data = nullptr;
      if (c.kind == kClipMidi) {
        data = midi_clip_data_clone(c.midi_data);
        if (!data) break;
      }
      clip_index[clips] = i;
      clone[clips] = data;
      ++clips;
    }
  }

  g_ui.tool_windows_close(kToolWindowMidiEffects | kToolWindowRhythm);
  int32_t placed = 0;
  Track displaced;
  {
    exec::ExclusiveLock hold(g_project.semaphore);
    displaced = insert_record(destination, copy);
    int32_t slot = 0;
    for (; placed < clips; ++placed) {
      while (slot < lim::kMaxClips && g_project.clip_table[slot].in_use) ++slot;
      if (slot >= lim::kMaxClips) break;
      Clip& c = g_project.clip_table[slot];
      c = g_project.clip_table[clip_index[placed]];
      c.track = destination;
      c.selected = 0;
      c.midi_data = clone[placed];
    }
  }
  track_release(displaced);
  for (int32_t i = placed; i < clips; ++i) midi_clip_data_free(clone[i]);

  remap_followers(Remap{Remap::kInsert, destination, 0});
  selected_track = destination;
  finish_edit(true);
  char text[lim::kStatusMessage];
  std::snprintf(text, sizeof text,
                with_content ? "Track duplicated with its content: %s" : "Track duplicated: %s",
                copy.name);
  status_set_message(text);
  return destination;
}
