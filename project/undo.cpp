// Undo and redo: whole-table snapshots of the clips and tracks on two stacks
// of 64.
//
// A snapshot owns deep copies of everything a table entry points to that is
// part of the project (MIDI data, lane points) and nothing that belongs to
// the running engines (effect states, instrument slots). Restoring swaps the
// snapshot's blocks with the project's tables under the exclusive project
// semaphore; the new runtime objects are built before the hold and the
// replaced tables are freed after it, so the mixer and the MIDI process never
// wait on an allocation or see a half-restored project.
//
// Sections: snapshots; stacks; restore.
#include "project/undo.h"

#include <algorithm>
#include <cstring>

#include "core/status.h"
#include "core/ui_calls.h"
#include "effects/effect_catalogue.h"
#include "instruments/instrument.h"
#include "project/growable.h"
#include "project/midi_clip.h"
#include "project/project.h"
#include "project/title.h"
#include "project/track_ops.h"

UndoSnapshot* undo_stack[lim::kUndoDepth];
UndoSnapshot* redo_stack[lim::kUndoDepth];
int32_t undo_count = 0;
int32_t redo_count = 0;

namespace {

int32_t lanes_in_use(const Track& t) {
  return std::clamp(t.lane_count, 0, static_cast<int32_t>(lim::kMaxLanes));
}

// Frees what a table block owns: the MIDI data of its MIDI clips, the lane
// points of its tracks and, when `runtime` is set, the effect states and
// instrument slots too (only ever for tables no engine can reach any more).
void release_clips(Clip* clips) {
  for (int i = 0; i < lim::kMaxClips; ++i) {
    Clip& c = clips[i];
    if (c.in_use && c.kind == kClipMidi) midi_clip_data_free(c.midi_data);
    c.midi_data = nullptr;
  }
}

void release_tracks(Track* tracks, bool runtime) {
  for (int i = 0; i < lim::kMaxTracks; ++i) {
    Track& t = tracks[i];
    for (int32_t j = 0; j < lanes_in_use(t); ++j) automation_clear(&t.lanes[j]);
    if (!runtime) continue;
    for (InsertSlot& slot : t.inserts) {
      effect_state_free(slot.state);
      slot.state = nullptr;
    }
    instrument_slot_free(t.instrument_slot);
    t.instrument_slot = nullptr;
  }
}

void free_blocks(UndoSnapshot* s) {
  exec::free_vec(s->clips);
  exec::free_vec(s->tracks);
  exec::free_vec(s);
}

}  // namespace

// ---- snapshots ----

UndoSnapshot* undo_snapshot_take() {
  auto* s = static_cast<UndoSnapshot*>(exec::alloc_vec(sizeof(UndoSnapshot)));
  auto* clips = static_cast<Clip*>(exec::alloc_vec(sizeof(Clip) * lim::kMaxClips));
  auto* tracks = static_cast<Track*>(exec::alloc_vec(sizeof(Track) * lim::kMaxTracks));
  if (!s || !clips || !tracks) {
    exec::free_vec(s);
    exec::free_vec(clips);
    exec::free_vec(tracks);
    return nullptr;
  }
  s->clips = clips;
  s->tracks = tracks;

  // Only the main task changes the tables, so the copy needs no hold.
  std::memcpy(static_cast<void*>(clips), g_project.clip_table, sizeof g_project.clip_table);
  for (int i = 0; i < lim::kMaxClips; ++i) {
    Clip& c = clips[i];
    if (c.in_use && c.kind == kClipMidi) {
      // A failed clone leaves the copy without data; a restore gives it an
      // empty store.
      c.midi_data = c.midi_data ? midi_clip_data_clone(c.midi_data) : nullptr;
    } else {
      c.midi_data = nullptr;
    }
  }

  std::memcpy(static_cast<void*>(tracks), g_project.tracks, sizeof g_project.tracks);
  s->track_count = g_project.track_count;
  for (int i = 0; i < lim::kMaxTracks; ++i) {
    Track& t = tracks[i];
    const Track& src = g_project.tracks[i];
    for (InsertSlot& slot : t.inserts) slot.state = nullptr;
    t.instrument_slot = nullptr;
    for (int j = 0; j < lim::kMaxLanes; ++j) {
      AutomationLane& lane = t.lanes[j];
      lane.count = 0;
      lane.capacity = 0;
      lane.points = nullptr;
      if (j >= lanes_in_use(src)) continue;
      const AutomationLane& from = src.lanes[j];
      bool failed = false;
      lane.points = growable::clone(from.points, from.count, &failed);
      if (lane.points) lane.count = lane.capacity = from.count;
    }
  }
  return s;
}

void undo_snapshot_free(UndoSnapshot* snapshot) {
  if (!snapshot) return;
  release_clips(snapshot->clips);
  release_tracks(snapshot->tracks, false);
  free_blocks(snapshot);
}

// ---- stacks ----

namespace {

void stack_push(UndoSnapshot** stack, int32_t& count, UndoSnapshot* s) {
  if (count >= lim::kUndoDepth) {
    undo_snapshot_free(stack[0]);
    std::memmove(stack, stack + 1, sizeof(UndoSnapshot*) * (lim::kUndoDepth - 1));
    count = lim::kUndoDepth - 1;
  }
  stack[count++] = s;
}

void stack_free(UndoSnapshot** stack, int32_t& count) {
  while (count > 0) {
    --count;
    undo_snapshot_free(stack[count]);
    stack[count] = nullptr;
  }
}

}  // namespace

void undo_push() {
  UndoSnapshot* s = undo_snapshot_take();
  // Without memory the edit goes ahead without an undo step.
  if (s) stack_push(undo_stack, undo_count, s);
  stack_free(redo_stack, redo_count);
  if (!project_modified) project_set_modified();
}

void undo_stacks_free() {
  stack_free(undo_stack, undo_count);
  stack_free(redo_stack, redo_count);
}

// ---- restore ----

namespace {

// Fresh runtime objects for the tables about to be installed: a new
// instrument slot for every instrument track in use and a new state for every
// effect slot with a type (a type whose state cannot be made becomes none).
void rebuild_runtime(UndoSnapshot* s) {
  for (int i = 0; i < lim::kMaxTracks; ++i) {
    Track& t = s->tracks[i];
    if (i < s->track_count && t.kind == kTrackInstrument) t.instrument_slot = instrument_slot_alloc();
    for (InsertSlot& slot : t.inserts) {
      if (slot.type == kFxNone) continue;
      slot.state = effect_state_create(slot.type);
      if (!slot.state) slot.type = kFxNone;
      ++slot.version;  // the engine recomputes its coefficients
    }
  }
  for (int i = 0; i < lim::kMaxClips; ++i) {
    Clip& c = s->clips[i];
    if (c.in_use && c.kind == kClipMidi && !c.midi_data) c.midi_data = midi_clip_data_create();
  }
}

}  // namespace

void undo_apply(int32_t redo) {
  UndoSnapshot** from = redo ? redo_stack : undo_stack;
  int32_t& from_count = redo ? redo_count : undo_count;
  if (from_count <= 0) {
    status_set_message(redo ? "Nothing to redo" : "Nothing to undo");
    return;
  }
  if (UndoSnapshot* now = undo_snapshot_take()) {
    if (redo) stack_push(undo_stack, undo_count, now);
    else stack_push(redo_stack, redo_count, now);
  }
  UndoSnapshot* s = from[--from_count];
  from[from_count] = nullptr;

  g_ui.close_windows_for_undo();
  rebuild_runtime(s);
  {
    exec::ExclusiveLock hold(g_project.semaphore);
    std::swap_ranges(g_project.clip_table, g_project.clip_table + lim::kMaxClips, s->clips);
    std::swap_ranges(g_project.tracks, g_project.tracks + lim::kMaxTracks, s->tracks);
    g_project.track_count = s->track_count;
  }
  // The snapshot's blocks now hold the replaced tables, which no engine can
  // reach any more.
  release_clips(s->clips);
  release_tracks(s->tracks, true);
  free_blocks(s);

  // The restored instruments start silent: a held audition has nothing left to end.
  audition_note.note = -1;
  if (selected_track >= g_project.track_count) selected_track = g_project.track_count - 1;
  project_set_modified();
  status_set_message(redo ? "Redone" : "Undone");
  g_ui.arrange_redraw_all();
}
