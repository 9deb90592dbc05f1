// The arrange view's geometry and scheduling: the canvas size and its
// bitmap, the frame/pixel mapping, rows and hit tests, zoom and scrolling,
// the scrollers, the playhead and pending-locate markers drawn straight
// into the window, the follow of the playhead, and the deferred redraws
// (blit-scroll, simplified drawing, full quality 500 ms later).
#include <algorithm>
#include <cstdio>

#include "audio/renderers.h"
#include "core/fixed.h"
#include "core/live_settings.h"
#include "core/log.h"
#include "core/sample_clock.h"
#include "core/shared_word.h"
#include "core/startup_picture.h"
#include "core/subsystem_hooks.h"
#include "core/transport.h"
#include "core/ui_calls.h"
#include "platform/screen/gadgets.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "ui/arrange.h"
#include "ui/text_cache.h"
#include "ui/theme.h"

namespace {

// Holds the view in g_arrange and turns changes of it into canvas pixels, then window pixels. The
// zoom, wheel and scroller handlers move the view and leave a level in redraw_request;
// arrange_redraw_service later answers with a blit-scroll, a simplified drawing or a full one, and
// schedules a quality pass where needed. The main redraws draw into the canvas, record in
// draw_snapshot which view it shows, copy it to the window and then add the markers, which live in
// the window alone. arrange_relayout must have supplied the canvas bitmap before any of this
// draws.
void no_draw() {}
// Its address also serves as a sign: automation_area_draw compares the hook with it to learn
// whether a real lane drawing is installed.
void no_lane(int32_t) {}
int32_t none_open() { return -1; }

}  // namespace

ArrangeState g_arrange;
int32_t arrange_tool = kToolSelect;
int32_t drag_simplification = 0;
RubberBand g_rubber_band;
TransportLayout g_transport_layout;
// The redraws call the bar and strip hooks without a null test, so an unused entry holds a
// do-nothing function rather than null.
ArrangeCalls g_arrange_calls = {no_draw, no_draw, no_draw, no_lane, none_open, none_open, none_open};

namespace {

constexpr uint32_t kFrameMax = UINT32_MAX;
constexpr int32_t kWheelStepPixels = 60;    // one Shift+wheel notch
constexpr int32_t kFollowLeadPercent = 10;  // a new page starts P / 10 before the playhead
constexpr int32_t kFollowEdgeDivisor = 20;  // the last 5 % of a page count as outside
constexpr uint32_t kScrollPerfEvery = 250;  // blit-scroll calls per perf line
constexpr uint32_t kAddSignColour = 0x9AA0A8;
constexpr int32_t kBigFontHeight = 9;   // taller fonts get a strip of fh + 10
constexpr int32_t kStripFontPad = 10;

// Takes 64-bit sums that may fall outside the frame range: -500 becomes 0, and anything past 32
// bits becomes kFrameMax instead of wrapping to a small frame.
uint32_t clamp_frame(int64_t f) { return static_cast<uint32_t>(fx::clamp(f, 0, static_cast<int64_t>(kFrameMax))); }

// A lanes request never lowers a pending full one.
void request(int32_t level) {
  // Level 2 stands for the whole canvas, level 1 for the ruler and lanes. Requests made before the
  // next arrange_redraw_service merge into one redraw, so ten quick wheel notches cost a single
  // drawing.
  if (level >= 2)
    g_arrange.redraw_request = 2;
  else if (g_arrange.redraw_request == 0)
    g_arrange.redraw_request = 1;
}

// The count bounds loops over the fixed track array, so a value out of range is clamped here
// before it can index past the end.
int32_t track_count() { return std::clamp(g_project.track_count, 0, lim::kMaxTracks); }

// Unsigned subtraction stays right when the microsecond counter wraps: from 0xFFFFFFF0 to 0x10
// gives 32.
uint32_t elapsed_us(uint32_t start) { return clock_now_us() - start; }


// A marker is erased by copying its canvas columns back to the window:
// x - reach..x + 2, the widest part of the marker (its cap).
void erase_marker_columns(int32_t x, int32_t reach) {
  // A playhead at x 500 with reach 1 restores columns 499 to 502. This works because markers are
  // never drawn into the canvas, which still holds what lies under them.
  constexpr int32_t kRightReach = 2;
  arrange_blit(x - reach, 0, reach + kRightReach + 1, g_arrange.lanes_bottom);
}

// The automation lane below a row (a stand-in fill until the lanes draw
// themselves, so no stale pixels stay there).
void automation_area_draw(int32_t t) {
  // The same flag adds the lane's height in arrange_row_height; the two must agree, or the lane
  // would be painted over the next row.
  if (!g_project.tracks[t].lane_shown) return;
  if (g_arrange_calls.automation_lane_draw && g_arrange_calls.automation_lane_draw != no_lane) {
    g_arrange_calls.automation_lane_draw(t);
    return;
  }
  // Simplified drawings skip the fill; the quality pass that follows them runs in mode 0 and
  // paints it.
  if (g_arrange.fast_draw_mode != 0) return;
  const int32_t top = arrange_row_top(t);
  if (top < 0) return;
  const int32_t lane_top = top + g_arrange.track_height;
  fill_rect(0, lane_top, g_arrange_canvas.width - 1, lane_top + kAutomationLaneHeight - 1, kColourEmptyArea);
}

// Every visible row's clip lane and automation lane.
void rows_lanes_draw() {
  // Stops at the first row that does not fit whole. Row tops only grow, so no later row could fit
  // either.
  const int32_t n = track_count();
  for (int32_t t = std::max(g_arrange.first_visible_track, 0); t < n && arrange_row_visible(t); ++t) {
    audio_lane_draw(t);
    automation_area_draw(t);
  }
}

void empty_area_draw(int32_t x_left) {
  // Starting where the fitting rows end also covers the gap left by a row that was too tall to be
  // shown.
  const int32_t y = arrange_rows_end();
  const int32_t yb = g_arrange.lanes_bottom - 1;
  if (y > yb) return;
  grained_fill(x_left, y, g_arrange_canvas.width - 1, yb, kColourEmptyArea);
}

void snapshot_record(bool valid) {
  // Notes which view the canvas now shows, for blit_possible. Simplified drawings are recorded as
  // not valid, so that a later scroll does not shift reduced pixels and join full-quality strips
  // to them.
  DrawSnapshot& s = g_arrange.draw_snapshot;
  s.valid = valid ? 1 : 0;
  s.view_start = g_arrange.view_start;
  s.view_zoom = g_arrange.view_zoom;
  s.first_visible_track = g_arrange.first_visible_track;
  s.track_height = g_arrange.track_height;
}

void first_visible_clamp() {
  // Keeps the last page filled: with 10 tracks and room for 4 rows the first track is at most 6.
  // With fewer tracks than rows the difference is negative and the outer max gives 0.
  const int32_t most = track_count() - arrange_visible_rows();
  g_arrange.first_visible_track = std::max(std::min(g_arrange.first_visible_track, most), 0);
}

// Whether the view moved from `old_start` by whole pixels the snapshot can
// be blitted by; *dx receives them.
bool blit_possible(uint32_t old_start, int64_t* dx) {
  const DrawSnapshot& s = g_arrange.draw_snapshot;
  // Shifting pixels is right only if the view start is the sole difference from the snapshot.
  // old_start must be the start the canvas was drawn with, which catches a view that moved without
  // a redraw.
  if (!s.valid || s.view_zoom != g_arrange.view_zoom || s.first_visible_track != g_arrange.first_visible_track ||
      s.track_height != g_arrange.track_height || s.view_start != old_start || g_rubber_band.active)
    return false;
  const int64_t diff = static_cast<int64_t>(g_arrange.view_start) - s.view_start;
  // At zoom 100 a move of 250 frames is two and a half pixels, which no blit can express.
  if (diff % g_arrange.view_zoom != 0) return false;
  const int64_t px = diff / g_arrange.view_zoom;
  const int64_t limit = static_cast<int64_t>(arrange_timeline_width()) * 3 / 4;
  // On a timeline 800 pixels wide the limit is 600: a shift of 599 is blitted, one of 600 redrawn.
  // A zero shift is refused too, since the request behind it may concern something other than
  // scrolling.
  if (px == 0 || (px < 0 ? -px : px) >= limit) return false;
  *dx = px;
  return true;
}

void schedule_quality(int32_t level) {
  // The pending level only rises, so a lanes pass scheduled after a full one does not lose the
  // headers.
  g_arrange.quality_redraw_pending = std::max(g_arrange.quality_redraw_pending, level);
  // Every call moves the deadline on, so during steady scrolling the full-quality pass waits until
  // the movement pauses.
  g_arrange.quality_deadline_ms = clock_now_ms() + kQualityRedrawDelayMs;
  // The deadline does nothing by itself: arrange_redraw_service has to run again to notice it,
  // hence the wake-up.
  clock_wakeup_main_after(kQualityWakeupMs);
}

void redraw_level(int32_t level) {
  if (level == 2)
    arrange_redraw_all();
  else
    arrange_redraw_lanes();
}

uint32_t new_zoom(int32_t in) {
  // The zoom is in frames per pixel, so zooming in halves it: 3 gives 1, and 1 stays 1. Going out
  // doubles it up to kZoomMax. The result is returned, not stored; callers that get the current
  // zoom back do nothing.
  const uint32_t z = g_arrange.view_zoom;
  uint32_t n;
  if (in)
    n = z < 2 ? 1 : z / 2;
  else
    n = z * 2 == 0 ? 1 : z * 2;  // a zoom past 2^31 wraps to 0 (kept for a damaged word)
  return std::min(n, kZoomMax);
}

int32_t relayout_hook() { return arrange_relayout(); }

// The screen-depth box over window x0..x1, y0..y1: the corner of a back
// square (its top and left lines) and a front square filled over it 2
// pixels lower and to the right, the sign centred in the box. Drawn only:
// the box has no click action.
void depth_box_draw(graphics::RastPort* rp, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  graphics::rp_fill_rect_argb(rp, x0, y0, x1, y1, 0xFF000000u | theme_map_colour(kColourControlOff));
  constexpr int32_t kSide = 8, kOffset = 2, kSign = kSide + kOffset;
  // A box smaller than the 10 by 10 sign stays a plain filled area.
  if (x1 - x0 + 1 < kSign || y1 - y0 + 1 < kSign) return;
  const uint32_t line = 0xFF000000u | theme_map_colour(kColourDimText);
  const uint32_t front = 0xFF000000u | theme_map_colour(kColourText);
  // Centres the sign: a box 16 pixels wide starting at x 100 puts it at 103.
  const int32_t bx = x0 + (x1 - x0 + 1 - kSign) / 2, by = y0 + (y1 - y0 + 1 - kSign) / 2;
  graphics::rp_fill_rect_argb(rp, bx, by, bx + kSide - 1, by, line);
  graphics::rp_fill_rect_argb(rp, bx, by, bx, by + kSide - 1, line);
  // Must come after the two lines, since it covers the part of the back square that lies behind
  // the front one.
  graphics::rp_fill_rect_argb(rp, bx + kOffset, by + kOffset, bx + kSign - 1, by + kSign - 1, front);
}

void reset_view_hook() { arrange_view_reset(); }

}  // namespace

// Fills a canvas rectangle straight into the window, clipped to the canvas.
void arrange_window_fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t argb) {
  // Coordinates are those of the canvas; the borders are added at the end. The canvas itself is
  // not touched, so an arrange_blit of the same area removes the fill again.
  screen::Window* w = g_arrange_canvas.window;
  if (!w || !w->rport) return;
  // Clipping here keeps a marker cap near the edge from running into the window border or the
  // scrollers.
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, g_arrange_canvas.width - 1);
  y1 = std::min(y1, g_arrange_canvas.height - 1);
  if (x1 < x0 || y1 < y0) return;
  graphics::rp_fill_rect_argb(w->rport, x0 + w->border_left, y0 + w->border_top, x1 + w->border_left,
                              y1 + w->border_top, argb);
}

// ---------------------------------------------------------------------------
// Start-up and shutdown

void arrange_calls_reset() {
  g_arrange_calls.transport_draw_bar = no_draw;
  g_arrange_calls.bottom_strip_draw = no_draw;
  g_arrange_calls.bottom_strip_sliders_refresh = no_draw;
  g_arrange_calls.automation_lane_draw = no_lane;
  g_arrange_calls.insert_window_slot = none_open;
  g_arrange_calls.instrument_window_track = none_open;
  g_arrange_calls.rhythm_window_track = none_open;
}

void arrange_state_init() {
  // Resets the view, markers, schedule and perf counters. The window, canvas and font are left
  // alone; arrange_attach and arrange_relayout set those.
  ArrangeState& a = g_arrange;
  a.view_start = 0;
  a.view_zoom = kZoomStart;
  a.first_visible_track = 0;
  a.track_height = kTrackHeightStart;
  // -1 means no marker is in the window, so the next arrange_draw_playhead has nothing to erase.
  a.playhead_x = -1;
  a.pending_locate_x = -1;
  a.pending_locate = PendingLocate{0, 0};
  a.redraw_request = 0;
  a.quality_redraw_pending = 0;
  a.quality_deadline_ms = 0;
  a.fast_draw_mode = 0;
  a.draw_snapshot = DrawSnapshot{};
  a.scroll_perf_calls = a.scroll_perf_total_us = a.scroll_perf_max_us = 0;
  g_rubber_band = RubberBand{};
  drag_simplification = 0;
  arrange_tool = kToolSelect;
  std::fill(std::begin(track_fader_memory), std::end(track_fader_memory), FaderMemory{});
}

void arrange_attach(screen::Window* window, int32_t scroller_margin, screen::Gadget* timeline_scroller,
                    screen::Gadget* track_scroller, screen::Gadget* sync_offset_field) {
  // Stores the pointers without laying out or drawing; arrange_relayout must follow to get a
  // canvas of the window's size. A margin of 0 also switches off the frame and the depth box.
  g_arrange.window = window;
  g_arrange.scroller_margin = std::max(scroller_margin, 0);
  g_arrange.timeline_scroller = timeline_scroller;
  g_arrange.track_scroller = track_scroller;
  g_arrange.sync_offset_field = sync_offset_field;
  g_arrange_canvas.window = window;
}

void arrange_install() {
  g_ui.arrange_zoom_to_fit = view_zoom_to_fit;
  g_ui.arrange_redraw_all = arrange_redraw_all;
  g_ui.arrange_track_show = arrange_track_show;
  g_ui.arrange_view_reset = reset_view_hook;
  g_hooks.arrange_relayout = relayout_hook;
  g_hooks.arrange_redraw_all = arrange_redraw_all;
  g_hooks.arrange_redraw_service = arrange_redraw_service;
  g_hooks.arrange_draw_playhead = arrange_draw_playhead;
  g_hooks.arrange_present_all = arrange_present_all;
  g_hooks.arrange_draw_frame = arrange_draw_frame;
  g_hooks.arrange_follow_display = arrange_follow_display;
  g_hooks.arrange_free = arrange_free;
  g_hooks.transport_layout = transport_layout;
  // Fills the hook only while it is empty, so a function installed earlier stays and a repeated
  // install changes nothing.
  if (!transport_gadgets_refresh_hook) transport_gadgets_refresh_hook = transport_gadgets_refresh;
}

void arrange_free() {
  // The bitmap is remembered and detached from the canvas before it is freed, so the drawing code
  // is not left with a pointer to released memory.
  graphics::BitMap* bm = g_arrange_canvas.rp.bitmap;
  arrange_canvas_set(nullptr, nullptr);
  graphics::free_bitmap(bm);
  grained_tiles_free();
  g_arrange_canvas.window = nullptr;
  g_arrange.window = nullptr;
  g_arrange.timeline_scroller = g_arrange.track_scroller = g_arrange.sync_offset_field = nullptr;
  // With the font forgotten, the next arrange_relayout sees a change and clears the text cache.
  g_arrange.font = nullptr;
  g_arrange.draw_snapshot.valid = 0;
  g_arrange.playhead_x = g_arrange.pending_locate_x = -1;
}

// ---------------------------------------------------------------------------
// Layout

int32_t arrange_relayout() {
  ArrangeState& a = g_arrange;
  // Returns 1 when the canvas fits the window and 0 without a window or memory. It draws nothing:
  // after a new bitmap the caller still needs a full redraw.
  screen::Window* w = a.window;
  if (!w || !w->rport) return 0;
  graphics::Font* font = w->rport->font ? w->rport->font : graphics::default_font();
  // A window 1024 wide with borders of 4 and a margin of 16 gives a canvas of 1000. The lower
  // limit keeps the bitmap size positive in a tiny window.
  const int32_t width = std::max(w->width - w->border_left - w->border_right - a.scroller_margin, kMinCanvasSide);
  const int32_t span = w->height - w->border_top - w->border_bottom - kHScrollerHeight;
  const int32_t height = span > kMinCanvasHeightSpan ? span : kMinCanvasSide;

  graphics::BitMap* old = g_arrange_canvas.rp.bitmap;
  // An unchanged size keeps the bitmap and its picture, so a relayout that alters only the font
  // costs no allocation.
  if (!old || old->width != width || old->height != height) {
    // Both kinds are plain memory here; the second try stands for the
    // displayable fallback after a failed private bitmap.
    graphics::BitMap* bm = bitmap_alloc32(width, height);
    if (!bm && g_live.ram_buf) {
      // The setting stays off afterwards, even when the second try fails too.
      g_live.ram_buf = 0;
      bm = bitmap_alloc32(width, height);
    }
    // The old bitmap is released only once the new one exists; on failure the former canvas and
    // geometry stay in use.
    if (!bm) return 0;
    graphics::free_bitmap(old);
    arrange_canvas_set(bm, font);
    // The snapshot and the marker positions describe the old bitmap. Kept, they would let a scroll
    // shift an undrawn canvas.
    a.draw_snapshot.valid = 0;
    a.playhead_x = a.pending_locate_x = -1;
  } else if (g_arrange_canvas.rp.font != font) {
    graphics::rp_set_font(&g_arrange_canvas.rp, font);
  }
  if (font != a.font) text_cache_clear();  // the cached images are of the old font
  a.font = font;
  g_arrange_canvas.window = w;
  a.border_left = w->border_left;
  a.border_top = w->border_top;
  // Comes last because it reads the canvas size and font set above.
  arrange_geometry_update();
  return 1;
}

void arrange_geometry_update() {
  ArrangeState& a = g_arrange;
  graphics::Font* font = g_arrange_canvas.rp.font ? g_arrange_canvas.rp.font : graphics::default_font();
  const int32_t fh = graphics::font_height(font);
  a.font_height = fh;
  a.font_baseline = graphics::font_baseline(font);
  // Two ruler rows of font height plus 4: a font 8 high puts the first track at y 24, one 12 high
  // at y 32. The strip below is then 22 high for the taller font.
  a.rows_top = (fh + 4) * 2;
  a.bottom_strip_height = fh > kBigFontHeight ? fh + kStripFontPad : kSmallFontStripHeight;
  // A canvas too small for the strips keeps the ruler and no rows.
  a.lanes_bottom = std::max(g_arrange_canvas.height - a.bottom_strip_height - kTransportStripHeight, a.rows_top);
  // The canvas keeps its own copy of the limit, so both have to be set together.
  g_arrange_canvas.lanes_bottom = a.lanes_bottom;
  transport_layout();
}

void transport_layout() {
  // Offsets from the canvas's right edge, and the left group's fixed x.
  constexpr int32_t kMessageLeft = 186, kMessageRightFromEnd = 1132;
  constexpr int32_t kRewindFromEnd = 1120, kRewindRightFromEnd = 1075;
  constexpr int32_t kPlayFromEnd = 1068, kPlayRightFromEnd = 1023;
  constexpr int32_t kRecordFromEnd = 1016, kRecordRightFromEnd = 971;
  constexpr int32_t kPositionFromEnd = 957, kPositionRightFromEnd = 698, kTempoFromEnd = 787;
  constexpr int32_t kSyncFromEnd = 240, kSyncRightFromEnd = 180;
  constexpr int32_t kMetersFromEnd = 180, kMetersRightFromEnd = 8;
  constexpr int32_t kEngineRightFromEnd = 254;
  constexpr int32_t kGap = 6;  // the smallest space between two elements

  TransportLayout& l = g_transport_layout;
  const int32_t w = g_arrange_canvas.width;
  l.width = w;
  l.metronome_left = 12, l.metronome_right = 62;
  l.snap_left = 68, l.snap_right = 118;
  l.loop_left = 124, l.loop_right = 174;
  l.message_left = kMessageLeft;
  l.message_right = w - kMessageRightFromEnd;
  // Too narrow for the message area: the middle group moves right so that
  // its rewind button starts where the message area would; the message area
  // is empty (the status line then goes to the bottom strip).
  const int32_t shift = std::max(0, kMessageLeft - (w - kRewindFromEnd));
  // At width 1000 the shift is 186 - (1000 - 1120) = 306, which puts the rewind button at 186.
  // From width 1306 on there is no shift. A right edge left of message_left marks the area as
  // empty.
  if (shift > 0) l.message_right = kMessageLeft - 1;
  l.rewind_left = w - kRewindFromEnd + shift, l.rewind_right = w - kRewindRightFromEnd + shift;
  l.play_left = w - kPlayFromEnd + shift, l.play_right = w - kPlayRightFromEnd + shift;
  l.record_left = w - kRecordFromEnd + shift, l.record_right = w - kRecordRightFromEnd + shift;
  l.position_left = w - kPositionFromEnd + shift, l.position_right = w - kPositionRightFromEnd + shift;
  // The tempo has no right edge of its own: it starts inside the position panel and moves with it.
  l.tempo_left = w - kTempoFromEnd + shift;
  // Right-hand elements that would run into the position panel are left out.
  l.sync_left = w - kSyncFromEnd, l.sync_right = w - kSyncRightFromEnd;
  // Left 0 and right -1 form an empty range. While the middle group is shifted, position_right
  // stays at 608, so the sync field goes at widths up to 854 and the meters only at 794 and below.
  if (l.sync_left <= l.position_right + kGap) l.sync_left = 0, l.sync_right = -1;
  l.meters_left = w - kMetersFromEnd, l.meters_right = w - kMetersRightFromEnd;
  if (l.meters_left <= l.position_right + kGap) l.meters_left = 0, l.meters_right = -1;
  l.engine_right = w - kEngineRightFromEnd;
}

void transport_gadgets_refresh() {
  // The sync field lies over the canvas area, so a copy of the whole canvas paints over it; the
  // full redraws call this after their blit.
  if (g_arrange.window && g_arrange.sync_offset_field) screen::refresh_gadgets(g_arrange.window);
}

// ---------------------------------------------------------------------------
// Mapping, rows and hit tests

int64_t arrange_frame_to_x(uint32_t frame) {
  const uint32_t vs = g_arrange.view_start, z = std::max(g_arrange.view_zoom, kZoomMin);
  // Frames are unsigned, so the smaller is subtracted from the larger and the sign applied
  // afterwards. With start 1000 and zoom 100, frame 1250 lands 2 pixels right of the timeline's
  // edge and 750 lands 2 left. The result is 64 bits wide because a far frame at a small zoom
  // exceeds 32.
  if (frame >= vs) return kTimelineLeft + static_cast<int64_t>((frame - vs) / z);
  return kTimelineLeft - static_cast<int64_t>((vs - frame) / z);
}

uint32_t arrange_x_to_frame(int32_t x) {
  // Gives the first frame of a pixel column: with start 1000 and zoom 100, 2 pixels into the
  // timeline is frame 1200. Points over the headers count as the view start.
  if (x <= kTimelineLeft) return g_arrange.view_start;
  return clamp_frame(static_cast<int64_t>(g_arrange.view_start) +
                     static_cast<int64_t>(x - kTimelineLeft) * g_arrange.view_zoom);
}

int32_t arrange_row_height(int32_t track) {
  if (track < 0 || track >= lim::kMaxTracks) return g_arrange.track_height;
  return g_arrange.track_height + (g_project.tracks[track].lane_shown ? kAutomationLaneHeight : 0);
}

int32_t arrange_row_top(int32_t track) {
  const int32_t n = track_count();
  // -1 covers every way of not being shown: scrolled off above, past the last track, or not
  // fitting below.
  if (track < g_arrange.first_visible_track || track >= n || g_arrange.first_visible_track < 0) return -1;
  int32_t y = g_arrange.rows_top;
  for (int32_t t = g_arrange.first_visible_track; t <= track; ++t) {
    const int32_t h = arrange_row_height(t);
    // A row must fit whole, its automation lane included. With rows_top 24, height 96 and
    // lanes_bottom 250, the tops are 24 and 120; a third row would end at 312 and is not shown.
    if (y + h > g_arrange.lanes_bottom) return -1;
    if (t == track) return y;
    y += h;
  }
  return -1;
}

int32_t arrange_rows_end() {
  int32_t y = g_arrange.rows_top;
  const int32_t n = track_count();
  for (int32_t t = std::max(g_arrange.first_visible_track, 0); t < n; ++t) {
    const int32_t h = arrange_row_height(t);
    // The same test as in arrange_row_top. If the two differed, the empty area would cover a row
    // or leave stale pixels between.
    if (y + h > g_arrange.lanes_bottom) break;
    y += h;
  }
  return y;
}

int32_t arrange_visible_rows() {
  const int32_t n = track_count();
  int32_t y = g_arrange.rows_top, rows = 0, t = std::max(g_arrange.first_visible_track, 0);
  for (; t < n; ++t) {
    const int32_t h = arrange_row_height(t);
    if (y + h > g_arrange.lanes_bottom) break;
    y += h;
    ++rows;
  }
  // After the last track, the free space counts as further rows of plain height. The result is
  // thus a page size for scrolling, which can exceed the number of tracks.
  if (t >= n && g_arrange.track_height > 0) rows += (g_arrange.lanes_bottom - y) / g_arrange.track_height;
  // At least one, even when no row fits, so the paging sums never work with an empty page.
  return std::max(rows, 1);
}

int32_t arrange_row_visible(int32_t track) { return arrange_row_top(track) >= 0 ? 1 : 0; }

int32_t arrange_track_at_y(int32_t y, int32_t fallback) {
  const int32_t first = g_arrange.first_visible_track;
  // fallback selects the answer for a miss: 0 gives -1, otherwise the nearest track, which is the
  // first one above the rows and the last fitting one below them.
  if (y < g_arrange.rows_top) return fallback ? first : -1;
  const int32_t n = track_count();
  int32_t top = g_arrange.rows_top, last = -1;
  for (int32_t t = std::max(first, 0); t < n; ++t) {
    const int32_t h = arrange_row_height(t);
    if (top + h > g_arrange.lanes_bottom) break;
    // The height includes the automation lane, so a point in the lane finds its track.
    if (y >= top && y <= top + h - 1) return t;
    last = t;
    top += h;
  }
  if (!fallback) return -1;
  return last >= 0 ? last : first;
}

int32_t arrange_clip_at(int32_t x, int32_t y) {
  const int32_t t = arrange_track_at_y(y, 0);
  if (t < 0) return -1;
  // Searching downwards lets the higher table slot win where clips overlap.
  for (int32_t i = lim::kMaxClips - 1; i >= 0; --i) {
    const Clip& c = g_project.clip_table[i];
    if (!c.in_use || c.track != t) continue;
    const int64_t x0 = arrange_frame_to_x(c.timeline_start);
    const int64_t x1 = arrange_frame_to_x(clamp_frame(static_cast<int64_t>(c.timeline_start) + c.length));
    // The end pixel counts as part of the clip: length 48000 at zoom 100 answers to 481 columns.
    // Of two clips that touch, both match at the shared pixel.
    if (x >= x0 && x <= x1) return i;
  }
  return -1;
}

uint32_t arrange_play_position() {
  uint32_t f = 0;
  // The clock's position is preferred while playing; when stopped, or when the clock has none to
  // give, the stored transport position is used.
  if (word_load(g_transport.playing) && clock_play_position_now(&f)) return f;
  return word_load(g_transport.position);
}

int32_t arrange_playhead_x() {
  const uint32_t p = arrange_play_position();
  if (p < g_arrange.view_start) return -1;
  const uint32_t q = (p - g_arrange.view_start) / std::max(g_arrange.view_zoom, kZoomMin);
  // Compared as unsigned before the conversion, so a playhead far beyond the view cannot overflow
  // into a valid-looking x.
  if (q >= static_cast<uint32_t>(std::max(arrange_timeline_width(), 0))) return -1;
  return kTimelineLeft + static_cast<int32_t>(q);
}

// ---------------------------------------------------------------------------
// Zoom and scroll

void view_zoom_to_fit() {
  const int32_t bpb = g_project.beats_per_bar > 0 ? g_project.beats_per_bar : 4;
  const int64_t beat = beat_ticks(g_project.beat_unit);
  constexpr int32_t kMaxZoomBars = 64, kDefaultBars = 16;
  int64_t length;
  // A preference of 1 to 64 bars sets the length directly; any other value fits the project
  // instead.
  if (g_prefs.zoom_bars >= 1 && g_prefs.zoom_bars <= kMaxZoomBars) {
    length = ticks_to_frames(g_prefs.zoom_bars * bpb * beat, g_project.tempo_bpm);
  } else {
    const int64_t end = clip_table_end();
    // The project's end plus 5 %, or 16 bars when there are no clips. An end of 960000 gives
    // 1008000 frames, which on a timeline of 800 pixels makes a zoom of 1260.
    length = end > 0 ? end + end / 20 : ticks_to_frames(kDefaultBars * bpb * beat, g_project.tempo_bpm);
  }
  // Guards the division below: a canvas that ends before the timeline has no width to fit into.
  if (g_arrange_canvas.width >= kTimelineLeft + 1) {
    const int64_t z = length / arrange_timeline_width();
    g_arrange.view_zoom = static_cast<uint32_t>(std::clamp<int64_t>(z, kZoomMin, kZoomMax));
  } else {
    g_arrange.view_zoom = kZoomStart;
  }
  // Asks for no redraw; the caller has to do that.
  g_arrange.view_start = 0;
}

void view_zoom_step(int32_t in) {
  const uint32_t old = std::max(g_arrange.view_zoom, kZoomMin);
  const uint32_t nz = new_zoom(in);
  if (nz == g_arrange.view_zoom) return;
  const uint32_t p = arrange_play_position();
  const int64_t tw = std::max(arrange_timeline_width(), 0);
  // The pixel that stays fixed is the playhead's own when it is in view, otherwise a third of the
  // way across, which brings the playhead into view.
  int64_t a = tw / 3;
  if (p >= g_arrange.view_start && (p - g_arrange.view_start) / old < tw) a = (p - g_arrange.view_start) / old;
  // Playhead at 100000, start 60000 and zoom 100 make pixel 400. At zoom 200 the start becomes
  // 20000 and the playhead is again at 400. Near the project's beginning the clamp to 0 wins and
  // the playhead shifts.
  g_arrange.view_start = clamp_frame(static_cast<int64_t>(p) - a * nz);
  g_arrange.view_zoom = nz;
  request(1);
}

void view_zoom_at_mouse(int32_t x, int32_t in) {
  const uint32_t nz = new_zoom(in);
  if (nz == g_arrange.view_zoom) return;
  // Outside the timeline there is no frame under the mouse to hold on to, so the playhead is the
  // anchor.
  if (x < kTimelineLeft || x >= g_arrange_canvas.width) {
    view_zoom_step(in);
    return;
  }
  const int64_t e = x - kTimelineLeft;
  const int64_t f = static_cast<int64_t>(g_arrange.view_start) + static_cast<int64_t>(g_arrange.view_zoom) * e;
  // Keeps the frame under the mouse in place: start 10000, zoom 100 and 50 pixels in is frame
  // 15000; at zoom 50 the start becomes 12500, and 50 pixels in is 15000 again.
  g_arrange.view_start = clamp_frame(f - static_cast<int64_t>(nz) * e);
  g_arrange.view_zoom = nz;
  request(1);
}

void arrange_wheel_tracks(int32_t delta) {
  // Allows the last track as the first row; first_visible_clamp pulls it back during the redraw.
  // Level 2 is needed because the headers move along.
  const int32_t most = std::max(track_count() - 1, 0);
  g_arrange.first_visible_track = std::clamp(g_arrange.first_visible_track + delta, 0, most);
  request(2);
}

void arrange_wheel_time(int32_t delta) {
  // A fixed 60 pixels, hence more time when zoomed out: 57600 frames a notch at zoom 960. Whole
  // pixels keep the blit-scroll possible unless the clamp cuts the move short.
  g_arrange.view_start = clamp_frame(static_cast<int64_t>(g_arrange.view_start) +
                                     static_cast<int64_t>(delta) * g_arrange.view_zoom * kWheelStepPixels);
  request(1);
}

void arrange_track_scroller_moved(int32_t top) {
  const int32_t v = std::clamp(top, 0, std::max(track_count() - 1, 0));
  if (v == g_arrange.first_visible_track) return;
  g_arrange.first_visible_track = v;
  request(2);
}

void arrange_timeline_scroller_moved(int32_t top) {
  // The scroller counts in pixels of the current zoom, as arrange_scrollers_update sets it, so the
  // new start is a multiple of the zoom.
  const uint32_t v = clamp_frame(static_cast<int64_t>(std::max(top, 0)) * g_arrange.view_zoom);
  if (v == g_arrange.view_start) return;
  g_arrange.view_start = v;
  request(1);
}

void arrange_view_reset() {
  // Leaves the zoom as it is and requests no redraw.
  g_arrange.first_visible_track = 0;
  g_arrange.view_start = 0;
}

void arrange_track_show(int32_t track) {
  if (track < 0 || track >= track_count()) return;
  // A track above the view becomes the first row. Here too the view only moves; drawing is up to
  // the caller.
  if (track < g_arrange.first_visible_track) {
    g_arrange.first_visible_track = track;
    return;
  }
  if (arrange_row_visible(track)) return;
  // Rows below: the track becomes the last fitting row (rows differ in
  // height while lanes are shown, so step until it fits).
  g_arrange.first_visible_track = std::max(track - arrange_visible_rows() + 1, 0);
  while (g_arrange.first_visible_track < track && !arrange_row_visible(track)) ++g_arrange.first_visible_track;
}

void arrange_scrollers_update() {
  const int32_t tw = std::max(arrange_timeline_width(), 1);
  const uint32_t z = std::max(g_arrange.view_zoom, kZoomMin);
  if (g_arrange.timeline_scroller) {
    const int64_t top = g_arrange.view_start / z;
    // One page beyond the last clip: an end of 96000 at zoom 100 with 800 pixels gives 960 + 800 =
    // 1760. A view scrolled further than that enlarges the total, so the knob still fits.
    const int64_t total = std::max<int64_t>(clip_table_end() / z + tw, top + tw);
    // The scroller takes 32-bit values; capping top at cap - tw leaves room for the visible page.
    const int64_t cap = INT32_MAX;
    screen::set_prop(g_arrange.timeline_scroller, static_cast<int32_t>(std::min(total, cap)), tw,
                     static_cast<int32_t>(std::min(top, cap - tw)));
  }
  if (g_arrange.track_scroller)
    screen::set_prop(g_arrange.track_scroller, std::max(track_count(), 1), arrange_visible_rows(),
                     g_arrange.first_visible_track);
}

void arrange_follow_playhead() {
  const int64_t page = static_cast<int64_t>(g_arrange.view_zoom) * std::max(arrange_timeline_width(), 0);
  const int64_t p = arrange_play_position();
  const int64_t vs = g_arrange.view_start;
  // With 800 pixels at zoom 100 a page is 80000 frames, and the view stays put until the playhead
  // is 76000 past its start.
  if (vs <= p && p < vs + page - page / kFollowEdgeDivisor) return;
  const int64_t lead = page / kFollowLeadPercent;
  // The new page starts a tenth before the playhead, here 8000 frames. The same line serves a jump
  // backwards, and a playhead near the beginning gives start 0.
  g_arrange.view_start = p <= lead ? 0 : clamp_frame(p - lead);
  arrange_redraw_lanes();
}

void arrange_follow_continuous() {
  const int64_t z = std::max(g_arrange.view_zoom, kZoomMin);
  const int64_t half = z * (std::max(arrange_timeline_width(), 0) / 2);
  const int64_t target = std::max<int64_t>(static_cast<int64_t>(arrange_play_position()) - half, 0);
  const uint32_t old = g_arrange.view_start;
  // Rounds to whole pixels so the canvas can be shifted. Floor division keeps the direction even:
  // -150 frames at zoom 100 is -2 pixels, and a forward move of less than a pixel is 0 and waits.
  const int64_t dx = fx::floor_div(target - old, z);
  if (dx == 0) return;
  const int64_t moved = static_cast<int64_t>(old) + dx * z;
  g_arrange.view_start = clamp_frame(moved);
  int64_t px = 0;
  // A move clamped at frame 0 may not be whole pixels, so moved must not be negative. A waiting
  // request means the canvas is out of date in some other way, which a shift would carry along.
  if (g_arrange.redraw_request == 0 && moved >= 0 && blit_possible(old, &px)) {
    arrange_scroll_pixels(static_cast<int32_t>(px));
    schedule_quality(1);
  } else {
    arrange_redraw_lanes();
  }
}

void arrange_follow_display() {
  // 0 turns pages and 2 keeps the playhead centred; with other values the view does not follow.
  if (g_live.scroll == 0)
    arrange_follow_playhead();
  else if (g_live.scroll == 2)
    arrange_follow_continuous();
}

void arrange_scroll_pixels(int32_t dx) {
  const uint32_t start = perf_flag ? clock_now_us() : 0;
  // view_start must already hold the new value, and dx has to come from blit_possible: the strip
  // is drawn for the new view and has to join the shifted pixels exactly.
  const int32_t w = g_arrange_canvas.width, lb = g_arrange.lanes_bottom;
  const int32_t n = dx < 0 ? -dx : dx;
  const int32_t keep = w - kTimelineLeft - n;
  if (keep > 0 && g_arrange_canvas.rp.bitmap) {
    graphics::BitMap* bm = g_arrange_canvas.rp.bitmap;
    if (dx > 0)
      graphics::blt_bitmap(bm, kTimelineLeft + n, 0, bm, kTimelineLeft, 0, keep, lb);
    else
      graphics::blt_bitmap(bm, kTimelineLeft, 0, bm, kTimelineLeft + n, 0, keep, lb);
  }
  // Limits drawing to the uncovered strip. With width 1000 and the timeline at 236, a dx of 100
  // moves columns 336 to 999 left and leaves 900 to 999 to draw; a dx of -100 leaves 236 to 335.
  if (dx > 0)
    drawing_clip_set(std::max(w - n, kTimelineLeft), w - 1);
  else
    drawing_clip_set(kTimelineLeft, std::min(kTimelineLeft - 1 + n, w - 1));
  ruler_draw();
  rows_lanes_draw();
  empty_area_draw(kTimelineLeft);
  snapshot_record(true);
  drawing_clip_reset();
  // The copy below wipes the old playhead from the timeline, so its place is forgotten rather than
  // restored a second time.
  g_arrange.playhead_x = -1;
  // Starts at the timeline because a move in time leaves the headers unchanged.
  arrange_blit(kTimelineLeft, 0, w - kTimelineLeft, lb);
  arrange_draw_playhead();
  arrange_scrollers_update();
  if (perf_flag) {
    const uint32_t us = elapsed_us(start);
    ArrangeState& a = g_arrange;
    a.scroll_perf_total_us += us;
    a.scroll_perf_max_us = std::max(a.scroll_perf_max_us, us);
    if (++a.scroll_perf_calls >= kScrollPerfEvery) {
      log_printf("perf: scroll %lu calls, avg %lu us, max %lu us", static_cast<unsigned long>(a.scroll_perf_calls),
                 static_cast<unsigned long>(a.scroll_perf_total_us / a.scroll_perf_calls),
                 static_cast<unsigned long>(a.scroll_perf_max_us));
      a.scroll_perf_calls = a.scroll_perf_total_us = a.scroll_perf_max_us = 0;
    }
  }
}

// ---------------------------------------------------------------------------
// Markers

void arrange_draw_playhead() {
  ArrangeState& a = g_arrange;
  const int32_t lb = a.lanes_bottom;
  if (a.pending_locate_x != -1) erase_marker_columns(a.pending_locate_x, 2);  // its cap starts at x - 2
  a.pending_locate_x = -1;
  // The frame test comes first because arrange_frame_to_x rounds frames just before the view onto
  // its first pixel.
  if (a.pending_locate.set && a.pending_locate.frame >= a.view_start) {
    const int64_t x = arrange_frame_to_x(a.pending_locate.frame);
    if (x >= kTimelineLeft && x < g_arrange_canvas.width) {
      const int32_t xi = static_cast<int32_t>(x);
      arrange_window_fill(xi, 0, xi, lb - 1, kPendingLocateArgb);
      arrange_window_fill(xi - 2, 0, xi + 2, kMarkerCapBottom, kPendingLocateArgb);
      a.pending_locate_x = xi;
    }
  }
  if (a.playhead_x != -1) erase_marker_columns(a.playhead_x, 1);
  a.playhead_x = -1;
  const int32_t x = arrange_playhead_x();
  if (x != -1) {
    // The line is 2 pixels wide and the cap spans x - 1 to x + 2, exactly the columns the erase
    // above restores. A wider cap needs a wider erase too.
    arrange_window_fill(x, 0, x + 1, lb - 1, kPlayheadArgb);
    arrange_window_fill(x - 1, 0, x + 2, kMarkerCapBottom, kPlayheadArgb);
    a.playhead_x = x;
  }
}

// ---------------------------------------------------------------------------
// Redraws

void arrange_redraw_lanes() {
  if (!g_arrange_canvas.rp.bitmap) return;
  const uint32_t start = perf_flag ? clock_now_ms() : 0;
  first_visible_clamp();
  drawing_clip_reset();
  ruler_draw();
  rows_lanes_draw();
  empty_area_draw(kTimelineLeft);
  // The snapshot counts as valid only for a full-quality drawing; after a simplified one the next
  // scroll redraws instead of blitting.
  snapshot_record(g_arrange.fast_draw_mode == 0);
  g_arrange.playhead_x = -1;
  // The markers come after this copy, which would otherwise wipe them.
  arrange_blit(0, 0, g_arrange_canvas.width, g_arrange.lanes_bottom);
  arrange_draw_playhead();
  // Zoom by keys and wheel redraws only the lanes; the H knob follows here.
  g_arrange_calls.bottom_strip_sliders_refresh();
  arrange_scrollers_update();
  if (perf_flag) log_printf("perf: view %lu ms", static_cast<unsigned long>(clock_now_ms() - start));
}

void arrange_redraw_all() {
  if (!g_arrange_canvas.rp.bitmap) return;
  const uint32_t start = perf_flag ? clock_now_ms() : 0;
  const int32_t w = g_arrange_canvas.width, h = g_arrange_canvas.height;
  first_visible_clamp();
  drawing_clip_reset();
  g_arrange_calls.transport_draw_bar();
  ruler_draw();
  const int32_t n = track_count();
  for (int32_t t = g_arrange.first_visible_track; t < n && arrange_row_visible(t); ++t) {
    track_header_draw(t);
    audio_lane_draw(t);
    automation_area_draw(t);
  }
  empty_area_draw(0);
  // Shown only when the last track is on screen, or there are none, so that the sign stands below
  // the final track and not in the gap of a scrolled list.
  if (n == 0 || arrange_row_visible(n - 1)) {
    // The add-track sign: a plus under the headers.
    constexpr int32_t kArmLeft = 16, kArmRight = 28, kArmY = 16, kStemX = 22, kStemTop = 10, kStemBottom = 22;
    const int32_t e = arrange_rows_end();
    if (e + kStemBottom < g_arrange.lanes_bottom) {
      fill_rect(kArmLeft, e + kArmY, kArmRight, e + kArmY, kAddSignColour);
      fill_rect(kStemX, e + kStemTop, kStemX, e + kStemBottom, kAddSignColour);
    }
  }
  g_arrange_calls.bottom_strip_draw();
  StartupPictureBox box;
  // The picture goes over the finished canvas, so it has to come after the rows and strips and
  // before the copy to the window.
  if (startup_picture_draw(&g_arrange_canvas.rp, w, h) && startup_picture_box(w, h, &box))
    grain_overlay(box.x - 1, box.y - 1, box.x + kStartupPictureWidth, box.y + kStartupPictureHeight);
  snapshot_record(g_arrange.fast_draw_mode == 0);
  g_arrange.playhead_x = -1;
  arrange_blit(0, 0, w, h);
  transport_gadgets_refresh();
  arrange_draw_playhead();
  arrange_draw_frame();
  arrange_scrollers_update();
  if (perf_flag) log_printf("perf: all %lu ms", static_cast<unsigned long>(clock_now_ms() - start));
}

void arrange_redraw_lanes_drag() {
  if (!g_arrange_canvas.rp.bitmap) return;
  // Leaves out the ruler, headers, empty area and snapshot, so it suits changes to clips within an
  // unmoved view.
  rows_lanes_draw();
  g_arrange.playhead_x = -1;
  arrange_blit(kTimelineLeft, g_arrange.rows_top, g_arrange_canvas.width - kTimelineLeft,
               g_arrange.lanes_bottom - g_arrange.rows_top);
  arrange_draw_playhead();
}

void track_row_refresh(int32_t track) {
  const int32_t top = arrange_row_top(track);
  if (top < 0 || !g_arrange_canvas.rp.bitmap) return;
  track_header_draw(track);
  audio_lane_draw(track);
  automation_area_draw(track);
  int32_t bottom = top + arrange_row_height(track) - 1;
  // Below the last visible row the copy runs on to the end of the lanes, taking in the space under
  // it.
  if (!arrange_row_visible(track + 1)) bottom = g_arrange.lanes_bottom - 1;
  g_arrange.playhead_x = -1;
  arrange_blit(0, top, g_arrange_canvas.width, bottom - top + 1);
  arrange_draw_playhead();
}

void track_header_refresh(int32_t track) {
  const int32_t top = arrange_row_top(track);
  if (top < 0 || !g_arrange_canvas.rp.bitmap) return;
  track_header_draw(track);
  // Covers the header columns without the automation lane; the playhead's line never runs there,
  // so it is not drawn again.
  arrange_blit(0, top, kTimelineLeft, g_arrange.track_height);
}

void track_faders_follow(int32_t track) {
  if (track < 0 || track >= lim::kMaxTracks || !g_arrange_canvas.rp.bitmap) return;
  const FaderMemory& m = track_fader_memory[track];
  if (m.fader_y <= 0) return;
  // Compares knob pixels, not values: a change too small to move a knob draws nothing, which makes
  // frequent calls cheap.
  const bool volume = volume_knob_x(track) != m.volume_x, pan = pan_knob_x(track) != m.pan_x;
  if (!volume && !pan) return;
  TrackHeaderLayout l;
  track_header_layout(track, &l);
  // A different fader position means the header has moved since it was drawn; painting a knob now
  // would put it in the wrong row, so this is left to a redraw.
  if (l.y0 < 0 || l.fader_y != m.fader_y) return;
  for (const int32_t which : {1, 0}) {
    if (!(which ? volume : pan)) continue;
    const FaderBox b = fader_repaint(track, l, which);
    arrange_blit(b.x0, b.y0, b.x1 - b.x0 + 1, b.y1 - b.y0 + 1);
  }
}

int32_t arrange_depth_box_bottom() {
  if (g_arrange.scroller_margin <= 0) return -1;
  constexpr int32_t kAboveRows = 3;  // the box ends this many rows above the first track row
  return g_arrange.border_top + g_arrange.rows_top - kAboveRows;
}

int32_t arrange_track_scroller_top() {
  // Below the depth box the scroller starts level with the rows it scrolls.
  return g_arrange.border_top + (arrange_depth_box_bottom() >= 0 ? g_arrange.rows_top : 0);
}

void arrange_draw_frame() {
  screen::Window* w = g_arrange.window;
  const int32_t m = g_arrange.scroller_margin;
  if (!w || !w->rport || m <= 0) return;
  graphics::RastPort* rp = w->rport;
  const uint32_t panel = 0xFF000000u | theme_entry(g_live.theme, 1);
  const int32_t cx = w->border_left + g_arrange_canvas.width;  // first window x right of the canvas
  const int32_t cy = w->border_top + g_arrange_canvas.height;  // first window y below it
  // The bottom area spans the full window width and includes the corner; the right margin ends one
  // row above it.
  graphics::rp_fill_rect_argb(rp, 0, cy, w->width - 1, w->height - w->border_bottom - 1, panel);
  graphics::rp_fill_rect_argb(rp, cx, w->border_top, w->width - w->border_right - 1, cy - 1, panel);
  // The screen-depth box in the right margin's top corner.
  const int32_t x1 = std::min(cx + m - 1, w->width - w->border_right - 1);
  const int32_t y1 = std::min(arrange_depth_box_bottom(), cy - 1);
  if (x1 >= cx && y1 >= w->border_top) depth_box_draw(rp, cx, w->border_top, x1, y1);
  // Must come last, since the fills above paint over the scrollers.
  screen::refresh_gadgets(w);
}

void arrange_present_all() {
  // The canvas already holds the right picture here; it is only copied, and what lives in the
  // window alone is added again.
  if (!g_arrange_canvas.rp.bitmap) return;
  g_arrange.playhead_x = -1;
  arrange_blit(0, 0, g_arrange_canvas.width, g_arrange_canvas.height);
  transport_gadgets_refresh();
  arrange_draw_playhead();
  arrange_draw_frame();
}

void arrange_redraw_service() {
  ArrangeState& a = g_arrange;
  const int32_t r = a.redraw_request;
  // Cleared before drawing, so a request made during the redraw is kept for the next call.
  a.redraw_request = 0;
  if (r != 0) {
    const int32_t level = r == 2 ? 2 : 1;
    int64_t dx = 0;
    // The snapshot's own start is passed, so several scroll steps since the last drawing are
    // covered by one shift.
    if (level == 1 && blit_possible(a.draw_snapshot.view_start, &dx)) {
      arrange_scroll_pixels(static_cast<int32_t>(dx));
      schedule_quality(1);
      return;
    }
    if (g_live.move_draw == 0) {
      redraw_level(level);
      return;
    }
    // The simplified mode is on during this one redraw only. It must be back at 0 before the
    // quality pass, which would otherwise be simplified too.
    a.fast_draw_mode = std::clamp(g_live.move_draw, 0, 3);
    redraw_level(level);
    a.fast_draw_mode = 0;
    schedule_quality(level);
    return;
  }
  if (!a.quality_redraw_pending) return;
  const uint32_t now = clock_now_ms();
  // The signed difference survives a wrap of the millisecond counter: now 0xFFFFFFF0 against a
  // deadline of 100 gives -116, not yet due.
  if (static_cast<int32_t>(now - a.quality_deadline_ms) >= 0) {
    const int32_t level = a.quality_redraw_pending;
    a.quality_redraw_pending = 0;
    redraw_level(level);
  } else {
    // The deadline was moved on since the wake-up was set, or something else called early; a new
    // wake-up is set for 5 ms after it.
    clock_wakeup_main_after(static_cast<int32_t>(a.quality_deadline_ms - now) + 5);
  }
}
