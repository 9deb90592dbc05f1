// Track operations: add, move, delete and duplicate tracks, and the words of
// the default MIDI output port and the held audition that they keep in step
// (midi/track_engine_ops.h fills them). Main task only.
//
// Every structural operation pushes an undo step, rearranges the track table
// under the exclusive project semaphore, renumbers the clips' track indexes
// and the windows that follow a track, and marks the project modified.
#pragma once

#include <cstdint>

#include "core/limits.h"

inline constexpr int kMidiPortNames = 64;  // output clusters listed for the port choosers

// CAMD cluster names, refreshed by midi_default_out_port_pick (count 0
// without CAMD).
extern char midi_port_names[kMidiPortNames][lim::kPortName];
extern int32_t midi_port_count;
// CAMD output cluster a new MIDI track plays to.
extern char default_midi_port[lim::kPortName];

// Set by the arrange's add-track area: the next track_create appends at the
// end whatever track is selected.
extern int32_t track_append_next;

// The note an instrument-track audition holds; the main loop queues its
// note-off when off_ms is due and then sets note to -1.
struct AuditionNote {
  int32_t note;  // -1 none
  int32_t track;
  uint32_t off_ms;  // clock_now_ms time of the note-off
};
extern AuditionNote audition_note;

// Kinds: kTrackAudio, kTrackMidi, kTrackInstrument. Returns the new index or
// a negative value (limits, cancelled).
int32_t track_add_dialog(int32_t kind);
// The new index or -1. `quiet` suppresses the messages and the redraw.
int32_t track_create(int32_t kind, int32_t quiet, int32_t role);
// Drag of track `from` onto the gap before row `to`. 1 when it moved.
int32_t track_move(int32_t from, int32_t to);
// Moves track t by d (-1 or +1). 1 when it moved.
int32_t track_move_step(int32_t t, int32_t d);
// 1 when deleted (0: out of range or the user cancelled).
int32_t track_delete(int32_t t);
// The copy's index or -1.
int32_t track_duplicate(int32_t source, int32_t destination, int32_t with_content);
