// Undo and redo of track and clip edits (main task only).
//
// Every edit calls undo_push before it changes anything; a snapshot is a whole
// copy of the clip table and of the track table, so no edit needs undo code
// of its own. Snapshots own their MIDI data and lane points; they never hold
// effect states or instrument slots, which undo_apply builds afresh.
#pragma once

#include <cstdint>

#include "core/limits.h"

struct Clip;
struct Track;

struct UndoSnapshot {
  Clip* clips;    // lim::kMaxClips records; MIDI data cloned, owned here
  Track* tracks;  // lim::kMaxTracks records; lane points owned here, runtime references null
  int32_t track_count;
};

// Newest entry at index count - 1.
extern UndoSnapshot* undo_stack[lim::kUndoDepth];
extern UndoSnapshot* redo_stack[lim::kUndoDepth];
extern int32_t undo_count;
extern int32_t redo_count;

// A copy of the current tables; null when memory runs out.
UndoSnapshot* undo_snapshot_take();
// Frees the cloned MIDI data, the lane points and the record; null allowed.
void undo_snapshot_free(UndoSnapshot* snapshot);
// Before every change of tracks or clips.
void undo_push();
// 0 undo, 1 redo.
void undo_apply(int32_t redo);
// Frees both stacks (project clear, shutdown).
void undo_stacks_free();
