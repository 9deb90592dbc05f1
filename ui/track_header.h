// Main task only: what a press on a track header does (called by
// arrange_mouse_down for presses in the header column above a row's
// automation lane).
//
// Buttons, boxes and the transpose group act at once; a press on a fader
// asks the caller to start the fader drag (a quick second click resets it
// instead); a press that hits no control asks the caller to start a track
// move. The caller refreshes the pressed header afterwards (its whole row
// when the role changed) and the rows of the old and new selected track
// when the selection moved.
#pragma once

#include <cstdint>

enum HeaderPressAction : int32_t {
  kHeaderPressNoControl = 0,  // start a track move (copy with Alt)
  kHeaderPressDone = 1,
  kHeaderPressVolumeDrag = 2,  // start the volume fader drag
  kHeaderPressPanDrag = 3,     // start the pan fader drag
};

struct HeaderPress {
  int32_t action;        // HeaderPressAction
  int32_t role_changed;  // 1: the track's role (and colour) changed
};

// x and y relative to the canvas; `qualifier` of the press (Shift steps the
// channel back and the transpose by an octave).
HeaderPress track_header_press(int32_t track, int32_t x, int32_t y, int32_t double_click, uint16_t qualifier);

// The roles a MIDI or instrument track may take ("Drums".."FX", roles 1..7).
inline constexpr int32_t kRoleChoices = 7;
inline constexpr int32_t kTransposeLimit = 48;
inline constexpr int32_t kVolumeUnity = 800;
