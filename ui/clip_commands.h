// Main task only: the clip commands of the arrange window: a new MIDI clip,
// the TRIM split, the take actions, deleting and duplicating the selection,
// and placing a generated MIDI clip into the timeline.
//
// Each change of the clip table pushes one undo step first (the take
// listen does not), runs under the exclusive project semaphore, marks the
// project modified and ends with a full redraw (g_ui.arrange_redraw_all).
// Everything that can fail (a free slot, cloned MIDI data) is checked or
// allocated before the undo step, so a refused command leaves no empty step
// and frees nothing of the project.
#pragma once

#include <cstdint>

struct MidiClipData;

// Double-click on an empty part of a MIDI or instrument lane: a one-bar
// empty MIDI clip from the start of the bar holding `frame`. The new clip's
// index, or -1 ("Too many clips", "Not enough memory").
int32_t clip_new_midi(int32_t track, uint32_t frame);

// Release of the TRIM drag: splits the clip at frame d when start < d < end;
// the right part goes into a new slot. The new part's index, or -1.
int32_t clip_trim_split(int32_t clip, uint32_t d);

// A SELECT press on a take inside its sub-row: keep (quick second click), merge
// into the active take (Shift while another take is active), else listen.
void clip_take_press(int32_t clip, int32_t double_click, uint16_t qualifier);

// Places `data` as a new MIDI clip on the track over [start, start + length)
// ticks, cutting, splitting or removing the MIDI clips it overlaps. 1 when
// placed; 0 when refused ("Too many clips" when the table cannot hold the
// new clip and every split part, "Not enough memory"), nothing changed and
// the data freed. The store belongs to the clip table (or is freed) after
// the call.
int32_t midi_clip_insert(int32_t track, int64_t start_ticks, int64_t length_ticks, MidiClipData* data);

// Edit menu, Del and Backspace: deletes the selected clips.
void clip_delete_selected();
// Amiga+D: copies of the selection after itself (whole bars when the span
// is within an eighth of a bar of them); the copies become the selection.
void clip_duplicate_selected();
