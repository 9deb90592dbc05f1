// Main task only: mouse input of the arrange view and its drags.
//
// The main window's dispatch hands the arrange three kinds of mouse event,
// all in canvas coordinates (inside the window's borders):
//   arrange_mouse_down   a left press (with the platform's quick-second-click test);
//   arrange_mouse_move   every merged move report: steps a running drag, or
//                        ends it when the button is no longer held, or shows
//                        the clip-edge hover line when no drag runs;
//   arrange_drag_end     the left release.
// Before a press the dispatch stores the press message's qualifier in
// drag_qualifier (moves store theirs themselves), so Shift and Alt of the
// press itself count.
//
// A press decides by position what it hits and either acts at once or
// starts one ArrangeDragKind; moves update it; the release completes it.
// Clip positions change under the exclusive project semaphore; fader values
// and transport words are plain word stores. The rubber band, the track drop
// line and the hover line are drawn straight into the window and erased by
// copying canvas pixels back, so they never cost a canvas redraw.
#pragma once

#include <cstdint>

#include "core/limits.h"

enum ArrangeDragKind : uint8_t {
  kDragNone = 0,
  kDragVolume = 1,
  kDragPan = 2,
  kDragPlayhead = 3,   // the ruler
  kDragClips = 4,      // with ClipDragMode
  kDragTrimSplit = 5,  // TRIM tool split point
  kDragZoomSlider = 6,
  kDragHeightSlider = 7,
  kDragLoopDraw = 8,
  kDragLoopMove = 9,    // move or resize the loop
  kDragAutomation = 10, // automation pencil or line
  kDragTrack = 11,      // track move or copy
};

enum ClipDragMode : uint8_t {
  kClipDragNone = 0,
  kClipDragMove = 1,  // with the copy flag
  kClipDragTrimStart = 2,
  kClipDragTrimEnd = 3,
  kClipDragBand = 4,  // rubber band
};

// Bits of drag_qualifier.
inline constexpr uint16_t kDragShiftMask = 0x0003;
inline constexpr uint16_t kDragCtrlMask = 0x0008;
inline constexpr uint16_t kDragAltMask = 0x0030;
inline constexpr uint16_t kDragLeftButton = 0x4000;

// Loop edges of a kDragLoopMove.
inline constexpr int32_t kLoopEdgeStart = 1;
inline constexpr int32_t kLoopEdgeEnd = 2;
inline constexpr int32_t kLoopEdgeWhole = 3;

// Where a clip stood when the press came.
struct ClipDragOrigin {
  uint32_t start;
  uint32_t offset;
  uint32_t length;
  int32_t track;
};

struct ArrangeDrag {
  uint8_t kind;       // ArrangeDragKind
  uint8_t clip_mode;  // ClipDragMode
  int32_t fader_track;
  int32_t anchor_clip;  // the clip pressed (clips and TRIM drags)
  int32_t press_x, press_y;
  int32_t press_track;  // row under the press (with fallback)
  int32_t last_dy;      // last accepted row offset of a move
  int32_t moved;        // the first real movement came: the undo step is taken
  int32_t copy;         // Alt copy (clips) or track copy
  int32_t scrubbing;    // the press started a scrub (transport stopped)
  uint32_t target_frame;  // playhead target or TRIM split frame
  // Rubber band corners (canvas pixels); its drawn outline is g_rubber_band.
  int32_t band_x0, band_y0, band_x1, band_y1;
  uint8_t band_changed[lim::kMaxTracks];  // tracks whose clip selection changed in one step
  // Loop drags.
  uint32_t loop_anchor;
  int32_t loop_edge;  // kLoopEdge...
  uint32_t loop_start_at_press, loop_end_at_press;
  uint32_t press_frame;
  // Track drags.
  int32_t track_source;
  int32_t track_target;  // -1 until the first move
  int32_t drop_line_y;   // -1 while no drop line is drawn
  ClipDragOrigin origin[lim::kMaxClips];
};
extern ArrangeDrag g_drag;

// The qualifier word of the last mouse event.
extern uint16_t drag_qualifier;

// The clip-edge hover line drawn into the window.
struct HoverEdge {
  int32_t x;  // -1 none
  int32_t clip;
  int32_t y0, y1;
  int32_t pointer_shown;  // the east-west pointer is set
};
extern HoverEdge g_hover_edge;

// Set by a press on a track header, cleared at the start of every press:
// Delete and Amiga+D then act on the selected track, not the clips.
extern int32_t track_row_selected;

void arrange_mouse_down(int32_t x, int32_t y, int32_t double_click);
void arrange_mouse_move(int32_t x, int32_t y, uint16_t qualifier);
void arrange_drag_end(int32_t x);
void arrange_drag_update(int32_t x, int32_t y);
// 1 while a drag runs.
int32_t arrange_drag_active();

// The idle state: no drag, no hover line (start-up, tests).
void arrange_input_reset();
// Start-up: the main loop's drag hooks (g_hooks.arrange_drag_active and
// arrange_drag_end, which ends a drag at the last reported x).
void arrange_input_install();
