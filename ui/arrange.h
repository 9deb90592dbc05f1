// Main task only: the arrange view of the main window, its geometry, the
// frame/pixel mapping, hit tests, markers, scrollers and redraw scheduling
// (arrange_view.cpp), and the drawing of its ruler, track headers, clip
// lanes and master meters (arrange_render.cpp).
//
// The arrange draws into the offscreen canvas of ui/draw.h
// (g_arrange_canvas: rastport, width, height, drawing clip, lanes_bottom)
// and presents rectangles of it with arrange_blit. The playhead and the
// pending-locate marker are drawn straight into the window and erased by
// copying canvas columns back, so the canvas never holds them.
//
// Zoom, scroll and wheel handling only set g_arrange.redraw_request;
// arrange_redraw_service (last in every main-loop pass) turns requests into
// a blit-scroll, a simplified drawing, or a full drawing 500 ms after the
// last simplified one. Editing operations redraw directly.
#pragma once

#include <cstdint>

#include "core/limits.h"
#include "ui/draw.h"

namespace screen {
struct Gadget;
struct Window;
}  // namespace screen

// ---------------------------------------------------------------------------
// Geometry (canvas pixels)

inline constexpr int32_t kTimelineLeft = 236;     // headers x 0..235, timeline from here
inline constexpr int32_t kHeaderRight = kTimelineLeft - 1;
inline constexpr int32_t kHScrollerHeight = 14;   // always kept below the canvas
inline constexpr int32_t kMinCanvasSide = 64;
// A window whose inner height minus the scroller is this or less gets the
// smallest canvas.
inline constexpr int32_t kMinCanvasHeightSpan = 77;
inline constexpr int32_t kAutomationLaneHeight = 58;  // added to a row while its lane is shown
inline constexpr int32_t kSmallFontStripHeight = 20;  // bottom strip for fonts of 9 pixels or less

inline constexpr uint32_t kZoomMin = 1;
inline constexpr uint32_t kZoomMax = 0x40000;  // 262144 frames per pixel
inline constexpr uint32_t kZoomStart = 512;
inline constexpr int32_t kTrackHeightMin = 30;
inline constexpr int32_t kTrackHeightMax = 200;
inline constexpr int32_t kTrackHeightStart = 96;

// Scheduling of the full-quality drawing after simplified ones.
inline constexpr uint32_t kQualityRedrawDelayMs = 500;
inline constexpr int32_t kQualityWakeupMs = 520;

// Markers, ARGB, drawn into the window.
inline constexpr uint32_t kPlayheadArgb = 0xFFFF3B30u;
inline constexpr uint32_t kPendingLocateArgb = 0xFFE5A93Au;
inline constexpr int32_t kMarkerCapBottom = 5;  // caps cover y 0..5

// Colours named by their Dark theme value (theme-mapped when drawn).
inline constexpr uint32_t kColourEmptyArea = 0x202226;
inline constexpr uint32_t kColourHeaderBg = 0x2C2F35;
inline constexpr uint32_t kColourHeaderSelectedBg = 0x363A42;
inline constexpr uint32_t kColourDimText = 0x9AA0A8;
inline constexpr uint32_t kColourText = 0xE6E6E6;
inline constexpr uint32_t kColourControlOff = 0x454A53;
inline constexpr uint32_t kColourControlOn = 0x2E6B4A;
inline constexpr uint32_t kColourGroove = 0x15171A;

// Track header hit geometry (x inclusive; rows from TrackHeaderLayout).
inline constexpr int32_t kHeaderStripeRight = 5;   // the colour stripe x 0..5
inline constexpr int32_t kHeaderButtonWidth = 22;  // x..x + 21, fh + 3 high
inline constexpr int32_t kButtonAAudioX = 138;
inline constexpr int32_t kButtonAMidiX = 112;      // MIDI and instrument tracks
inline constexpr int32_t kButtonRX = 138;          // MIDI and instrument tracks only
inline constexpr int32_t kButtonMX = 164;
inline constexpr int32_t kButtonSX = 190;
inline constexpr int32_t kVolumeFaderLeft = 44;
inline constexpr int32_t kVolumeFaderRight = 140;
inline constexpr int32_t kVolumeUnityX = 120;
inline constexpr int32_t kPanFaderLeft = 166;
inline constexpr int32_t kPanFaderRight = 210;
inline constexpr int32_t kPanCentreX = 188;
inline constexpr int32_t kFaderKnobHalfHeight = 6;  // knob y - 6..y + 6
inline constexpr int32_t kMeterLeft = 220;
inline constexpr int32_t kMeterRight = 227;
// Row 2: insert-slot boxes (audio and instrument tracks).
inline constexpr int32_t kSlotBoxLeft[lim::kInsertSlots] = {12, 78, 144};
inline constexpr int32_t kSlotBoxWidth = 62;  // x..x + 61
// Row 2: MIDI tracks.
inline constexpr int32_t kPortBoxLeft = 12;
inline constexpr int32_t kPortBoxRightWithProgram = 97;
inline constexpr int32_t kPortBoxRight = 147;
inline constexpr int32_t kProgramBoxLeft = 101;
inline constexpr int32_t kProgramBoxRight = 147;
inline constexpr int32_t kChannelBoxLeft = 153;
inline constexpr int32_t kChannelBoxRight = 205;
// Row 3: MIDI and instrument tracks.
inline constexpr int32_t kInstrumentBoxLeft = 12;
inline constexpr int32_t kInstrumentBoxRight = 140;
inline constexpr int32_t kRhythmBoxLeft = 12;
inline constexpr int32_t kRhythmBoxRight = 96;
inline constexpr int32_t kToggleLeft[3] = {12, 56, 100};  // "Scl", "Chd", "Gmk"
inline constexpr int32_t kToggleWidth = 41;               // x..x + 40
inline constexpr int32_t kTransposeMinusLeft = 146;
inline constexpr int32_t kTransposeMinusRight = 162;
inline constexpr int32_t kTransposeValueLeft = 164;
inline constexpr int32_t kTransposeValueWidth = 30;
inline constexpr int32_t kTransposePlusLeft = 196;
inline constexpr int32_t kTransposePlusRight = 212;
// The add-track sign below the last row (y from its top e).
inline constexpr int32_t kAddTrackHitLeft = 8;
inline constexpr int32_t kAddTrackHitRight = 36;

// ---------------------------------------------------------------------------
// State

// The last lanes drawing made in full quality.
struct DrawSnapshot {
  int32_t valid;
  uint32_t view_start;
  uint32_t view_zoom;
  int32_t first_visible_track;
  int32_t track_height;
};

struct PendingLocate {
  uint32_t frame;
  int32_t set;  // 1: the orange marker shows `frame`
};

struct ArrangeState {
  // Window and canvas. The canvas size is g_arrange_canvas.width / height.
  screen::Window* window;
  screen::Gadget* timeline_scroller;  // horizontal, pixels
  screen::Gadget* track_scroller;     // vertical, tracks
  screen::Gadget* sync_offset_field;  // the transport strip's one gadget
  int32_t scroller_margin;  // right margin kept for the track scroller (own screen), else 0
  graphics::Font* font;     // the window font the canvas was laid out with
  int32_t border_left;      // the canvas goes to the window at this offset
  int32_t border_top;
  int32_t font_height;
  int32_t font_baseline;
  int32_t rows_top;             // (font height + 4) x 2: the ruler is y 0..rows_top - 1
  int32_t bottom_strip_height;  // font height + 10, or 20 for small fonts
  int32_t lanes_bottom;         // first row of the transport strip (also in g_arrange_canvas)

  // View.
  uint32_t view_start;  // first frame at kTimelineLeft
  uint32_t view_zoom;   // frames per pixel, kZoomMin..kZoomMax
  int32_t first_visible_track;
  int32_t track_height;  // row height without lane, kTrackHeightMin..kTrackHeightMax

  // Markers (window x, -1 when not drawn).
  int32_t playhead_x;
  int32_t pending_locate_x;
  PendingLocate pending_locate;

  // Redraw scheduling.
  int32_t redraw_request;          // 0 none, 1 lanes, 2 all
  int32_t quality_redraw_pending;  // 0, 1 lanes, 2 all
  uint32_t quality_deadline_ms;    // clock_now_ms time
  int32_t fast_draw_mode;          // 0 full, 1 solid blocks, 2 outlines, 3 empty tracks
  DrawSnapshot draw_snapshot;

  // "QV_PERF" sums of the blit-scroll.
  uint32_t scroll_perf_calls;
  uint32_t scroll_perf_total_us;
  uint32_t scroll_perf_max_us;
};
extern ArrangeState g_arrange;

// Arrange tool (T and W keys), shown in the ruler.
inline constexpr int32_t kToolSelect = 0;
inline constexpr int32_t kToolTrim = 1;
extern int32_t arrange_tool;

// Set during clip drags (and for the solid-blocks mode): clips draw as
// blocks without waveforms or notes.
extern int32_t drag_simplification;

// The rubber band the drags draw into the window (window x/y of its
// outline, inclusive, canvas coordinates); rubber_band_erase removes it.
struct RubberBand {
  int32_t active;  // a band drag runs
  int32_t drawn;   // its outline is in the window
  int32_t x0, y0, x1, y1;
};
extern RubberBand g_rubber_band;

// The transport strip's element x ranges (inclusive) for canvas width w.
// Where the canvas is too narrow (w < 1306) the message area is empty and
// the group from the rewind button to the position panel starts at x 186;
// elements on the right that would then run into the position panel are
// empty. No two hit ranges ever overlap.
struct TransportLayout {
  int32_t width;  // the w it was computed for
  int32_t metronome_left, metronome_right;
  int32_t snap_left, snap_right;
  int32_t loop_left, loop_right;
  int32_t message_left, message_right;
  int32_t rewind_left, rewind_right;
  int32_t play_left, play_right;
  int32_t record_left, record_right;
  int32_t position_left, position_right;
  int32_t tempo_left;  // the tempo and signature field, to position_right
  int32_t sync_left, sync_right;  // upper part of the strip; empty (left > right) when it does not fit
  int32_t meters_left, meters_right;  // master meters; empty when they do not fit
  int32_t engine_right;               // R: the engine status panel ends here
};
extern TransportLayout g_transport_layout;

// Calls into parts drawn by others (the transport bar, automation lanes,
// tool windows). Each starts as "nothing there"; the owner installs its own.
struct ArrangeCalls {
  void (*transport_draw_bar)();           // whole transport strip into the canvas
  void (*bottom_strip_draw)();            // the bottom strip into the canvas
  void (*bottom_strip_sliders_refresh)(); // its zoom and height knobs, when they moved
  void (*automation_lane_draw)(int32_t track);  // the lane below a row, when shown
  int32_t (*insert_window_slot)();        // slot the insert-effect window shows, -1 closed
  int32_t (*instrument_window_track)();   // -1 closed
  int32_t (*rhythm_window_track)();       // -1 closed
};
extern ArrangeCalls g_arrange_calls;
void arrange_calls_reset();

// ---------------------------------------------------------------------------
// Start-up and shutdown

// Resets the view to its start values (zoom 512, track height 96, nothing
// pending); keeps the window and canvas.
void arrange_state_init();
// Takes the main window (made by start-up), its scrollers and the
// sync-offset field, and the right margin kept for the track scroller.
void arrange_attach(screen::Window* window, int32_t scroller_margin, screen::Gadget* timeline_scroller,
                    screen::Gadget* track_scroller, screen::Gadget* sync_offset_field);
// Points the g_ui and g_hooks arrange members at this view (start-up).
void arrange_install();
// Shutdown: the canvas bitmap; the window is start-up's to close.
void arrange_free();

// ---------------------------------------------------------------------------
// Layout, mapping and hit tests

int32_t arrange_relayout();  // 1 done or unchanged, 0 no bitmap
// Font height and baseline, rows_top, the bottom strip and lanes_bottom
// from the canvas as it stands and its rastport's font (part of
// arrange_relayout; tests call it on a canvas of their own).
void arrange_geometry_update();
void transport_layout();
void transport_gadgets_refresh();

inline int32_t arrange_timeline_width() { return g_arrange_canvas.width - kTimelineLeft; }
// Canvas x of a frame (may lie left of the timeline or beyond the canvas).
int64_t arrange_frame_to_x(uint32_t frame);
// Frame at canvas x (x of the timeline; x left of it gives the view start).
uint32_t arrange_x_to_frame(int32_t x);
// Height of track t's row (lane included while shown).
int32_t arrange_row_height(int32_t track);
// Top y of a visible row; -1 when the row does not fit.
int32_t arrange_row_top(int32_t track);
// y just below the last fitting row.
int32_t arrange_rows_end();

int32_t arrange_visible_rows();
int32_t arrange_row_visible(int32_t track);
int32_t arrange_track_at_y(int32_t y, int32_t fallback);
int32_t arrange_clip_at(int32_t x, int32_t y);
int32_t arrange_playhead_x();
// Play position now (clock while playing, else the transport position).
uint32_t arrange_play_position();

// ---------------------------------------------------------------------------
// Zoom and scroll (requests, drawn by arrange_redraw_service)

void view_zoom_to_fit();
void view_zoom_step(int32_t in);
void view_zoom_at_mouse(int32_t x, int32_t in);
// Wheel: tracks by delta (request 2); with Shift the view start by delta x
// zoom x 60 (request 1).
void arrange_wheel_tracks(int32_t delta);
void arrange_wheel_time(int32_t delta);
// A scroller the user moved: its new top.
void arrange_track_scroller_moved(int32_t top);
void arrange_timeline_scroller_moved(int32_t top);
// Empty project: first visible track and view start 0 (g_ui.arrange_view_reset).
void arrange_view_reset();
// Scrolls so that the track's row is visible, and redraws (g_ui.arrange_track_show).
void arrange_track_show(int32_t track);

void arrange_scrollers_update();
void arrange_follow_playhead();  // page follow ("scroll" 0, and jumps)
// Continuous follow ("scroll" 2), at each display refresh.
void arrange_follow_continuous();
void arrange_scroll_pixels(int32_t dx);
// The display-refresh follow by the "scroll" setting (0 pages, 2 centred).
void arrange_follow_display();

// ---------------------------------------------------------------------------
// Drawing and presenting

void arrange_draw_playhead();
// Fills a canvas rectangle straight into the window (overlays that the
// canvas copy erases), clipped to the canvas.
void arrange_window_fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t argb);
void arrange_redraw_lanes();
void arrange_redraw_all();
void arrange_redraw_lanes_drag();
void track_row_refresh(int32_t track);
void track_header_refresh(int32_t track);
// The faders of a visible header drawn again where its volume or pan word
// no longer matches the knob drawn (automation while playing), each
// presented alone; nothing when the header was not drawn at this row.
void track_faders_follow(int32_t track);
// The window margins on the own screen (nothing without a scroller margin),
// with the screen-depth box in the right margin's top corner.
void arrange_draw_frame();
// The last window row of the screen-depth box, -1 when there is none (no
// scroller margin).
int32_t arrange_depth_box_bottom();
// The window row the track scroller starts at: below the depth box, level
// with the first track row, when the box is there; else the top border.
int32_t arrange_track_scroller_top();
void arrange_redraw_service();
// The whole canvas back into the window (after a refresh message), markers.
void arrange_present_all();

// ---------------------------------------------------------------------------
// Rendering (arrange_render.cpp)

struct TrackHeaderLayout {
  int32_t y0;      // row top
  int32_t bottom;  // y0 + track_height - 1
  int32_t row1_y;  // name and buttons
  int32_t button_a_x;
  int32_t button_r_x;  // -1 on audio tracks
  int32_t button_m_x;
  int32_t button_s_x;
  int32_t button_height;  // fh + 3
  int32_t fader_y;
  int32_t row2_y;
  int32_t row3_y;
};

// fill_rect followed by grain_overlay over the same rectangle, to the same
// pixels, but copied from a grained tile of that colour kept for the run
// (the large uniform areas of every redraw cost one copy instead of a fill
// and a blend per pixel).
void grained_fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
// Frees the grained tiles (shutdown, or after the grain setting changed).
void grained_tiles_free();

void ruler_draw();
void track_header_layout(int32_t track, TrackHeaderLayout* out);  // y0 -1 when not visible
void track_header_draw(int32_t track);
void track_meter_draw(int32_t track);
void volume_fader_draw(int32_t track, const TrackHeaderLayout& layout);
void pan_fader_draw(int32_t track, const TrackHeaderLayout& layout);
// Knob x of the faders for the track's volume and pan words now.
int32_t volume_knob_x(int32_t track);
int32_t pan_knob_x(int32_t track);
// One fader drawn again over the header's background, in the canvas (a
// drag, or automation moving it); the rectangle it covered, inclusive.
struct FaderBox {
  int32_t x0, y0, x1, y1;
};
FaderBox fader_repaint(int32_t track, const TrackHeaderLayout& layout, int32_t volume);
void bar_grid_draw(int32_t y_top, int32_t y_bottom);
void audio_lane_draw(int32_t track);
void midi_lane_draw(int32_t track, int32_t top, int32_t bottom);
void rubber_band_erase();
int32_t master_meters_draw();  // 1 when any pixel changed

// The header meter's drawn state per track: (bar height << 1 | over) + 1,
// 0 = not drawn.
extern int32_t track_meter_memory[lim::kMaxTracks];
// What each header's faders were last drawn as: the fader line's y (-1 when
// the header was drawn without faders; 0 when never drawn) and the knobs' x.
struct FaderMemory {
  int32_t fader_y;
  int32_t volume_x;
  int32_t pan_x;
};
extern FaderMemory track_fader_memory[lim::kMaxTracks];
// The state a meter of level word v would draw at row height h (MIDI levels
// are velocities, scaled by 258).
int32_t track_meter_state(int32_t track, int32_t h);
// Set while any master segment or peak is lit.
extern int32_t master_meters_active;

inline constexpr int32_t kMasterSegments = 45;
struct MasterMeterChannel {
  int32_t displayed;       // lit segments
  uint32_t last_step_ms;   // time of the last fall step
  int32_t peak;            // peak-hold segment, 0 none
  uint32_t hold_until_ms;
  uint32_t drawn[kMasterSegments];  // colour memory
  int32_t drawn_valid;
  uint32_t lamp_drawn;  // 0 = not drawn
};
extern MasterMeterChannel g_master_meters[2];
// Forces a full repaint of both master meters at the next draw.
void master_meters_invalidate();

inline constexpr int32_t kMeterDbSteps = 51;
extern const uint16_t meter_db_table[kMeterDbSteps];
