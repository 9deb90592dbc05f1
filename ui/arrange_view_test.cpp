// The arrange view's rules on a memory canvas: geometry, the frame/pixel
// mapping, rows and hit tests, zoom, follow, scrolling by blits, the
// deferred redraw scheduling and the transport strip's layout.
#include <gtest/gtest.h>

#include <vector>

#include "core/subsystem_hooks.h"
#include "core/transport.h"
#include "platform/screen/gadgets.h"
#include "ui/arrange.h"
#include "ui/arrange_test_fixture.h"
#include "ui/theme.h"

namespace {

using arrtest::ArrangeCanvasTest;

// Adds nothing to the shared fixture. The tests under this name set the zoom, view start and
// tracks themselves, while ArrangeService below starts from a drawn view and a controlled clock.
class ArrangeView : public ArrangeCanvasTest {};

TEST_F(ArrangeView, GeometryFollowsTheFont) {
  const int32_t f = graphics::font_height(graphics::default_font());
  // Two strips of font height plus 4 lie above the rows. With a 9 pixel font that gives (9 + 4) *
  // 2 = 26, and the bottom strip takes its fixed 20 because 9 is not above 9.
  EXPECT_EQ(g_arrange.rows_top, (f + 4) * 2);
  EXPECT_EQ(g_arrange.bottom_strip_height, f > 9 ? f + 10 : 20);
  EXPECT_EQ(g_arrange.lanes_bottom, kH - g_arrange.bottom_strip_height - 76);
  EXPECT_EQ(g_arrange_canvas.lanes_bottom, g_arrange.lanes_bottom);

  graphics::Font* small = graphics::open_font("helvetica.font", 9);
  ASSERT_NE(small, nullptr);
  graphics::rp_set_font(&g_arrange_canvas.rp, small);
  // The geometry is stored, not worked out on each use, so a font change shows in g_arrange once
  // this has run.
  arrange_geometry_update();
  EXPECT_EQ(g_arrange.rows_top, 26);
  EXPECT_EQ(g_arrange.bottom_strip_height, 20);
  // The default font goes back into the rast port before the small one is closed, so the canvas
  // does not keep a closed font.
  graphics::rp_set_font(&g_arrange_canvas.rp, graphics::default_font());
  graphics::close_font(small);
}

TEST_F(ArrangeView, FramePixelMapping) {
  g_arrange.view_zoom = 100;
  g_arrange.view_start = 10000;
  // The timeline starts at pixel 236, so x is 236 + (frame - view_start) / zoom. The division cuts
  // towards zero on both sides, so frames 9901 to 10099 all land on 236. Frames before the view
  // give an x left of the timeline: frame 0 is 236 - 100 = 136.
  EXPECT_EQ(arrange_frame_to_x(10000), 236);
  EXPECT_EQ(arrange_frame_to_x(10099), 236);  // truncated
  EXPECT_EQ(arrange_frame_to_x(10100), 237);
  EXPECT_EQ(arrange_frame_to_x(9950), 236);  // (10000 - 9950) / 100 = 0
  EXPECT_EQ(arrange_frame_to_x(9900), 235);
  EXPECT_EQ(arrange_frame_to_x(0), 136);
  // The way back is view_start + (x - 236) * zoom, so x 246 gives 10000 + 10 * 100 = 11000.
  EXPECT_EQ(arrange_x_to_frame(236), 10000u);
  EXPECT_EQ(arrange_x_to_frame(100), 10000u);  // left of the timeline: the view start
  EXPECT_EQ(arrange_x_to_frame(246), 11000u);
  g_arrange.view_zoom = kZoomMax;
  // This view start leaves 65535 frames up to the end of the 32-bit range. The right edge at the
  // largest zoom lies beyond that, and a plain 32-bit sum would wrap round to a small frame.
  g_arrange.view_start = 0xFFFF0000u;
  EXPECT_EQ(arrange_x_to_frame(kW - 1), 0xFFFFFFFFu);  // held at the last frame
}

TEST_F(ArrangeView, RowsCountTheEmptyRowsOnlyWhenAllTracksFit) {
  const int32_t rt = g_arrange.rows_top, lb = g_arrange.lanes_bottom;
  g_arrange.track_height = 100;
  for (int i = 0; i < 2; ++i) arrtest::add_track(kTrackAudio);
  // Two rows, then (remaining height) / track height empty ones.
  EXPECT_EQ(arrange_visible_rows(), 2 + (lb - rt - 200) / 100);
  // A shown lane makes its row 58 pixels taller, which leaves less height for the empty rows below
  // the tracks.
  g_project.tracks[1].lane_shown = 1;
  EXPECT_EQ(arrange_row_height(1), 158);
  EXPECT_EQ(arrange_visible_rows(), 2 + (lb - rt - 258) / 100);
  // More tracks than fit: only the whole rows count.
  for (int i = 0; i < 8; ++i) arrtest::add_track(kTrackAudio);
  // The 158 pixels of row 1 come off first and count as one row. The rest of the height is shared
  // out in rows of 100.
  const int32_t fitting = 1 + (lb - rt - 158) / 100;  // row 1 has its lane
  EXPECT_EQ(arrange_visible_rows(), fitting);
  EXPECT_TRUE(arrange_row_visible(fitting - 1));
  EXPECT_FALSE(arrange_row_visible(fitting));
  // Rows are placed from the first visible track on, so track 3 moves up to rows_top and track 2,
  // now above the view, no longer counts as visible.
  g_arrange.first_visible_track = 3;
  EXPECT_FALSE(arrange_row_visible(2));
  EXPECT_EQ(arrange_row_top(3), rt);
  // A row that ends exactly at lanes_bottom still fits.
  g_arrange.first_visible_track = 0;
  g_project.tracks[1].lane_shown = 0;
  g_arrange.track_height = 30;
  // With rows of 30, ten tracks take 300 pixels. In a lane area of 400, for example, 13 rows fit:
  // the ten tracks and (400 - 300) / 30 = 3 empty ones.
  const int32_t exact = (lb - rt) / 30;
  EXPECT_EQ(arrange_row_top(exact - 1) + 30 <= lb, true);
  EXPECT_EQ(arrange_visible_rows(), std::min(exact, 10) + (exact > 10 ? (lb - rt - 300) / 30 : 0));
}

TEST_F(ArrangeView, TrackAtYWithAndWithoutFallback) {
  const int32_t rt = g_arrange.rows_top;
  g_arrange.track_height = 100;
  for (int i = 0; i < 3; ++i) arrtest::add_track(kTrackAudio);
  struct Case {
    // With fallback 1 a y outside the rows gives the nearest visible track, with 0 it gives -1.
    int32_t y, fallback, track;
  };
  // A row owns its top pixel but not the one after its height: rt + 99 is still track 0 and rt +
  // 100 is track 1. Above the rows the fallback is the first track, below the last row it is the
  // last one, here 2.
  const Case cases[] = {
      {rt - 1, 1, 0},   {rt - 1, 0, -1},  {rt, 0, 0},     {rt + 99, 0, 0},
      {rt + 100, 0, 1}, {rt + 299, 0, 2}, {rt + 300, 0, -1}, {rt + 300, 1, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(arrange_track_at_y(c.y, c.fallback), c.track) << c.y << " " << c.fallback;
  g_arrange.first_visible_track = 1;
  EXPECT_EQ(arrange_track_at_y(0, 1), 1);
  EXPECT_EQ(arrange_track_at_y(rt, 0), 1);
  // No row fits at all: the fallback is the first visible track.
  g_arrange.track_height = 200;
  // Set by hand after the track height, so 100 pixels remain for a row of 200. A later geometry
  // update would overwrite this value.
  g_arrange.lanes_bottom = rt + 100;
  EXPECT_EQ(arrange_track_at_y(rt + 10, 1), 1);
  EXPECT_EQ(arrange_track_at_y(rt + 10, 0), -1);
  // The count does not drop to 0 even when no whole row fits, so code that subtracts or pages by
  // it has at least one row to work with.
  EXPECT_EQ(arrange_visible_rows(), 1);
}

TEST_F(ArrangeView, ClipHitTestTakesTheHighestSlotAndIgnoresOtherTracks) {
  const int32_t rt = g_arrange.rows_top;
  g_arrange.track_height = 100;
  arrtest::add_track(kTrackMidi);
  arrtest::add_track(kTrackMidi);
  g_arrange.view_zoom = 100;
  // With this view start the first clip begins 50 pixels left of the timeline, at 236 - 5000 / 100
  // = 186, and ends at 236 + 5000 / 100 = 286.
  g_arrange.view_start = 5000;
  const int32_t a = arrtest::add_midi_clip(0, 0, 10000);      // x 186..286 by the mapping
  const int32_t b = arrtest::add_midi_clip(0, 8000, 4000);    // x 266..306
  // This clip covers x 186 to 386, so the miss expected at x 307 in the upper row would turn into
  // a hit if the track were not compared.
  const int32_t other = arrtest::add_midi_clip(1, 0, 20000);  // another row
  const int32_t y = rt + 10;
  EXPECT_EQ(arrange_clip_at(236, y), a);
  EXPECT_EQ(arrange_clip_at(266, y), b);  // overlap: the higher slot wins
  EXPECT_EQ(arrange_clip_at(286, y), b);
  EXPECT_EQ(arrange_clip_at(306, y), b);  // end pixel inclusive
  EXPECT_EQ(arrange_clip_at(307, y), -1);
  EXPECT_EQ(arrange_clip_at(300, rt + 150), other);
  EXPECT_EQ(arrange_clip_at(300, rt - 5), -1);  // the ruler
  // Clearing the flag is enough to take the slot out of the hit test. The overlap at x 266 then
  // falls through to the lower slot.
  g_project.clip_table[b].in_use = 0;
  EXPECT_EQ(arrange_clip_at(266, y), a);
  g_project.clip_table[b].in_use = 1;
}

TEST_F(ArrangeView, ZoomLimitsChangeNothing) {
  g_arrange.view_zoom = 1;
  g_arrange.view_start = 777;
  // An argument of 1 zooms in and halves the frames per pixel, 0 zooms out and doubles them.
  view_zoom_step(1);
  view_zoom_at_mouse(500, 1);
  EXPECT_EQ(g_arrange.view_zoom, 1u);
  EXPECT_EQ(g_arrange.view_start, 777u);
  // A step that cannot change the zoom must not ask for a redraw either, or turning the wheel at
  // the limit would keep repainting the same picture.
  EXPECT_EQ(g_arrange.redraw_request, 0);
  g_arrange.view_zoom = kZoomMax;
  view_zoom_step(0);
  view_zoom_at_mouse(500, 0);
  EXPECT_EQ(g_arrange.view_zoom, kZoomMax);
  EXPECT_EQ(g_arrange.redraw_request, 0);
  // Odd zooms halve down and double up to the cap.
  g_arrange.view_zoom = 3;
  view_zoom_step(1);
  EXPECT_EQ(g_arrange.view_zoom, 1u);
  EXPECT_EQ(g_arrange.redraw_request, 1);
  // Doubling gives 400000, which is above the cap, so the zoom becomes kZoomMax and the step still
  // takes effect.
  g_arrange.view_zoom = 200000;
  view_zoom_step(0);
  EXPECT_EQ(g_arrange.view_zoom, kZoomMax);
}

TEST_F(ArrangeView, ZoomStepKeepsAVisiblePlayheadAndCentresAHiddenOneAtAThird) {
  const int32_t tw = arrange_timeline_width();
  g_arrange.view_zoom = 512;
  g_arrange.view_start = 480000;
  // The 17 extra frames put the playhead inside a pixel, not on its edge: (153600 + 17) / 512 is
  // 300. After zooming in to 256 the view start has to lie between 556562 and 556817 for the
  // playhead to stay on pixel 300.
  g_transport.position = 480000 + 512 * 300 + 17;  // pixel 300 of the timeline
  view_zoom_step(1);
  EXPECT_EQ(g_arrange.view_zoom, 256u);
  EXPECT_EQ(arrange_playhead_x(), 236 + 300);
  // From 256 the first step returns to 512 and the second reaches 1024. The pixel must not drift
  // when steps follow one another.
  view_zoom_step(0);
  view_zoom_step(0);
  EXPECT_EQ(g_arrange.view_zoom, 1024u);
  EXPECT_EQ(arrange_playhead_x(), 236 + 300);
  // Off screen: the playhead lands at a third of the width.
  g_arrange.view_start = 0;
  // At zoom 1024 this is 50 pixels past the right edge, so there is no visible pixel to keep.
  g_transport.position = 1024 * (tw + 50);
  view_zoom_step(1);
  EXPECT_EQ(arrange_playhead_x(), 236 + tw / 3);
  // Near the song start the view start stops at 0.
  g_transport.position = 100;
  // The playhead at frame 100 is far left of this view and therefore hidden. Placing it at a third
  // of the width would need a view start below zero, which an unsigned frame cannot hold.
  g_arrange.view_start = 5000000;
  view_zoom_step(0);
  EXPECT_EQ(g_arrange.view_start, 0u);
  EXPECT_EQ(g_arrange.redraw_request, 1);
  // Request 2 stands for a full redraw and covers what request 1 asks for, so a zoom step may
  // raise the value but not lower it.
  g_arrange.redraw_request = 2;
  view_zoom_step(1);
  EXPECT_EQ(g_arrange.redraw_request, 2);  // a pending full redraw stays
}

TEST_F(ArrangeView, ZoomAtMouseKeepsTheFrameUnderThePointer) {
  g_arrange.view_zoom = 512;
  g_arrange.view_start = 96000;
  // The frame under x 600 is 96000 + 364 * 512 = 282368. At zoom 256 the view has to start at
  // 282368 - 364 * 256 = 189184 to leave it there, and zooming out again leads back to 96000.
  const uint32_t under = arrange_x_to_frame(600);
  view_zoom_at_mouse(600, 1);
  EXPECT_EQ(g_arrange.view_zoom, 256u);
  EXPECT_EQ(arrange_x_to_frame(600), under);
  view_zoom_at_mouse(600, 0);
  EXPECT_EQ(arrange_x_to_frame(600), under);
  // Outside the timeline the playhead is the centre.
  g_transport.position = 96000 + 512 * 100;
  // x 100 lies in the track headers, left of 236. The playhead is visible 100 pixels into the
  // timeline, so it keeps its pixel, 336.
  view_zoom_at_mouse(100, 1);
  EXPECT_EQ(arrange_playhead_x(), 336);
  // Zooming out near frame 0 stops at 0.
  g_arrange.view_start = 0;
  g_arrange.view_zoom = 512;
  // The frame at x 900 is 664 * 512 = 339968. Keeping it there at zoom 1024 would need a view
  // start of -339968.
  view_zoom_at_mouse(900, 0);
  EXPECT_EQ(g_arrange.view_start, 0u);
}

TEST_F(ArrangeView, ZoomToFit) {
  const int32_t tw = arrange_timeline_width();
  // Four beats at 120 BPM last two seconds, so 96000 frames per bar correspond to 48000 frames per
  // second.
  const int64_t bar = 96000;  // 4/4 at 120 BPM
  view_zoom_to_fit();  // empty project, "zoom_bars" 0: 16 bars
  EXPECT_EQ(g_arrange.view_zoom, static_cast<uint32_t>(16 * bar / tw));
  g_prefs.zoom_bars = 4;
  // A view start other than 0 shows that fitting also moves the view back to the song's beginning,
  // not just the zoom.
  g_arrange.view_start = 1234;
  view_zoom_to_fit();
  EXPECT_EQ(g_arrange.view_zoom, static_cast<uint32_t>(4 * bar / tw));
  EXPECT_EQ(g_arrange.view_start, 0u);
  // Back to 0 before the song's own length is tested, so the bar setting plays no part in the
  // results below.
  g_prefs.zoom_bars = 0;
  arrtest::add_track(kTrackMidi);
  arrtest::add_midi_clip(0, 0, 2000000);
  view_zoom_to_fit();  // the song's end plus 5 %
  EXPECT_EQ(g_arrange.view_zoom, static_cast<uint32_t>((2000000 + 100000) / tw));
  arrtest::clips_free();
  // The table was emptied just before, so this clip takes slot 0, the one whose length is changed
  // below. Its 10 frames divided by the width give 0, which is raised to the smallest zoom, 1.
  arrtest::add_midi_clip(0, 0, 10);
  view_zoom_to_fit();
  EXPECT_EQ(g_arrange.view_zoom, 1u);  // shorter than the width
  // With 5 % added this is 4227858432 frames, just below the 32-bit limit. Divided by the width it
  // is still far above the cap.
  g_project.clip_table[0].length = 0xF0000000u;
  view_zoom_to_fit();
  EXPECT_EQ(g_arrange.view_zoom, kZoomMax);
}

TEST_F(ArrangeView, ZoomToFitOnANarrowCanvasIs512) {
  // The timeline begins at 236, so this canvas has no timeline pixel at all. The fixed 512 avoids
  // a division by a width of zero.
  make_canvas(236, 300);
  g_arrange.view_zoom = 7;
  view_zoom_to_fit();
  EXPECT_EQ(g_arrange.view_zoom, 512u);
  make_canvas(237, 300);  // one timeline pixel: 16 bars, capped
  view_zoom_to_fit();
  EXPECT_EQ(g_arrange.view_zoom, kZoomMax);
  // Thirty timeline pixels remain, and 1536000 / 30 = 51200 frames per pixel is within the cap.
  make_canvas(237 + 29, 300);
  view_zoom_to_fit();
  EXPECT_EQ(g_arrange.view_zoom, static_cast<uint32_t>(16 * 96000 / 30));
}

TEST_F(ArrangeView, ScrollersShowTheViewAndTheEmptyRows) {
  screen::PropSpec hs, vs;
  hs.width = vs.width = 100;
  hs.height = vs.height = 14;
  vs.vertical = true;
  screen::Gadget* h = screen::new_prop_gadget(hs);
  screen::Gadget* v = screen::new_prop_gadget(vs);
  ASSERT_TRUE(h && v);
  // The view keeps these gadget pointers and writes to them on each scroller update.
  arrange_attach(nullptr, 0, h, v, nullptr);
  g_arrange.track_height = 100;
  arrtest::add_track(kTrackMidi);
  arrtest::add_track(kTrackMidi);
  arrtest::add_midi_clip(0, 0, 1000000);
  g_arrange.view_zoom = 1000;
  g_arrange.view_start = 50000;
  arrange_scrollers_update();
  const int32_t tw = arrange_timeline_width();
  // The horizontal scroller counts in pixels at the current zoom: the view start is 50000 / 1000 =
  // 50, and the total is the song's 1000 pixels plus one view width, so the song's end can be
  // scrolled to the left edge.
  EXPECT_EQ(screen::prop_visible(h), tw);
  EXPECT_EQ(screen::prop_top(h), 50);
  EXPECT_EQ(screen::prop_total(h), 1000 + tw);
  g_arrange.view_start = 5000000;
  arrange_scrollers_update();
  // The larger of song end and view start sets the total. Otherwise the knob position 5000 would
  // lie outside a range that ends at 1000 plus the width.
  EXPECT_EQ(screen::prop_total(h), 5000 + tw);  // the view beyond the song
  EXPECT_EQ(screen::prop_top(h), 5000);
  // All tracks fit: the visible count includes the empty rows.
  EXPECT_EQ(screen::prop_total(v), 2);
  EXPECT_EQ(arrange_visible_rows(), 2 + (g_arrange.lanes_bottom - g_arrange.rows_top - 200) / 100);
  EXPECT_EQ(screen::prop_visible(v), 2);  // the gadget limits visible to total
  // The gadgets are detached before they are disposed of, so no later update reaches a freed
  // gadget.
  arrange_attach(nullptr, 0, nullptr, nullptr, nullptr);
  screen::dispose_gadget(h);
  screen::dispose_gadget(v);
}

TEST_F(ArrangeView, WheelAndScrollersRequestRedraws) {
  for (int i = 0; i < 5; ++i) arrtest::add_track(kTrackAudio);
  arrange_wheel_tracks(3);
  EXPECT_EQ(g_arrange.first_visible_track, 3);
  EXPECT_EQ(g_arrange.redraw_request, 2);
  // The limit is the last track, 5 - 1 = 4, and not the last full page, so the last track can be
  // scrolled up to the top row.
  arrange_wheel_tracks(10);
  EXPECT_EQ(g_arrange.first_visible_track, 4);
  arrange_wheel_tracks(-10);
  EXPECT_EQ(g_arrange.first_visible_track, 0);
  g_arrange.redraw_request = 0;
  g_arrange.view_zoom = 100;
  arrange_wheel_time(2);
  EXPECT_EQ(g_arrange.view_start, 12000u);  // 2 x 100 x 60
  EXPECT_EQ(g_arrange.redraw_request, 1);
  // Five steps back are 30000 frames, more than the 12000 there are, and the result is held at 0
  // instead of wrapping.
  arrange_wheel_time(-5);
  EXPECT_EQ(g_arrange.view_start, 0u);
  g_arrange.redraw_request = 0;
  arrange_timeline_scroller_moved(0);
  EXPECT_EQ(g_arrange.redraw_request, 0);  // unchanged
  // The scroller position is in pixels, so 40 at zoom 100 is frame 4000.
  arrange_timeline_scroller_moved(40);
  EXPECT_EQ(g_arrange.view_start, 4000u);
  EXPECT_EQ(g_arrange.redraw_request, 1);
  arrange_track_scroller_moved(2);
  EXPECT_EQ(g_arrange.first_visible_track, 2);
  // Moving the tracks raises the request 1 left by the timeline move to 2, because the headers
  // change along with the lanes.
  EXPECT_EQ(g_arrange.redraw_request, 2);
}

TEST_F(ArrangeView, TrackShowScrollsTheRowIntoView) {
  g_arrange.track_height = 100;
  for (int i = 0; i < 20; ++i) arrtest::add_track(kTrackAudio);
  const int32_t rows = arrange_visible_rows();
  arrange_track_show(15);
  // The view moves just far enough for the track to become the last whole row. With four rows, for
  // example, the first visible track is 12 and rows 12 to 15 show.
  EXPECT_EQ(g_arrange.first_visible_track, 15 - rows + 1);
  EXPECT_TRUE(arrange_row_visible(15));
  // A track above the view becomes the top row instead.
  arrange_track_show(2);
  EXPECT_EQ(g_arrange.first_visible_track, 2);
  g_project.tracks[18].lane_shown = 1;  // a taller row
  // The lane adds 58 pixels to this row, so the first visible track cannot be worked out from a
  // plain row count. What counts is that the whole row fits.
  arrange_track_show(18);
  EXPECT_TRUE(arrange_row_visible(18));
  // An index past the last track leaves the view where it is.
  arrange_track_show(99);  // no such track
  EXPECT_TRUE(arrange_row_visible(18));
}

TEST_F(ArrangeView, PageFollow) {
  const int64_t tw = arrange_timeline_width();
  g_arrange.view_zoom = 100;
  // The number of frames one timeline width shows. The limits below are fractions of it.
  const int64_t page = 100 * tw;
  g_arrange.view_start = 1000000;
  struct Case {
    int64_t position;
    int64_t view_start;
  };
  // The view turns when the playhead enters the last 5 % or lies before the view, and then starts
  // a tenth of a page ahead of it. With a page of 100000, position 1094999 changes nothing and
  // 1095000 moves the start to 1085000.
  const Case cases[] = {
      {1000000, 1000000},                          // the first frame of the page
      {1000000 + page - page / 20 - 1, 1000000},   // just before the last 5 %
      {1000000 + page - page / 20, 1000000 + page - page / 20 - page / 10},
      {999999, 999999 - page / 10},                // before the page
      {page / 10, 0},                              // near the start
  };
  for (const Case& c : cases) {
    // Each case starts from the same page, since the call before may have turned it.
    g_arrange.view_start = 1000000;
    g_transport.position = static_cast<uint32_t>(c.position);
    arrange_follow_playhead();
    EXPECT_EQ(g_arrange.view_start, static_cast<uint32_t>(c.view_start)) << c.position;
  }
}

TEST_F(ArrangeView, ContinuousFollowMovesByWholePixels) {
  g_arrange.view_zoom = 100;
  const int64_t half = 100 * (arrange_timeline_width() / 2);
  // The playhead is 1057 frames past the middle of the timeline. The view follows by 1057 / 100 =
  // 10 pixels, because a blit cannot move the picture by part of a pixel.
  g_transport.position = static_cast<uint32_t>(half + 1000 + 57);
  g_arrange.view_start = 0;
  arrange_follow_continuous();
  EXPECT_EQ(g_arrange.view_start, 1000u);  // 10 whole pixels, the 57 frames stay
  const DrawSnapshot snap = g_arrange.draw_snapshot;
  EXPECT_TRUE(snap.valid);  // the lanes were drawn (no snapshot to blit from)
  // The remainder is not lost: 57 + 250 = 307 frames make three more pixels, so the start goes
  // from 1000 to 1300.
  g_transport.position += 250;
  arrange_follow_continuous();
  EXPECT_EQ(g_arrange.view_start, 1300u);
  EXPECT_EQ(g_arrange.quality_redraw_pending, 1);  // blitted: a settle redraw follows
  g_transport.position = 10;  // before half a page: the view start goes to 0
  arrange_follow_continuous();
  EXPECT_EQ(g_arrange.view_start, 0u);
}

// A blit-scroll moves the old picture and draws the exposed stripe as a
// fresh drawing would (without the grain, which stays on the canvas grid).
TEST_F(ArrangeView, BlitScrollMatchesAFreshDrawing) {
  g_arrange.track_height = 80;
  const int32_t a = arrtest::add_track(kTrackAudio);
  const int32_t m = arrtest::add_track(kTrackMidi);
  // The wave changes from column to column, so a stripe drawn one pixel off would show in the
  // comparison.
  AudioSample* s = arrtest::make_sound(200000, 1, [](int32_t f) { return (f * 37) % 20000 - 10000; });
  arrtest::add_audio_clip(a, s, 30000, 150000);
  const int32_t mc = arrtest::add_midi_clip(m, 20000, 300000);
  midi_clip_data_add_note(g_project.clip_table[mc].midi_data, 0, 480, 60, 100);
  midi_clip_data_add_note(g_project.clip_table[mc].midi_data, 960, 240, 67, 100);
  g_transport.loop_start = 40000;
  g_transport.loop_end = 250000;
  g_arrange.view_zoom = 256;
  const int32_t lb = g_arrange.lanes_bottom;
  for (const int32_t dx : {37, -21, 200, -250}) {
    // Each round needs a complete picture and a matching snapshot to scroll from.
    arrange_redraw_lanes();
    const std::vector<uint32_t> before(canvas->bm->pixels, canvas->bm->pixels + kW * kH);
    const uint32_t from = g_arrange.view_start;
    // The view start changes before the scroll, because the exposed stripe is drawn for the new
    // view while the old pixels are only moved.
    g_arrange.view_start = static_cast<uint32_t>(static_cast<int64_t>(from) + int64_t{dx} * 256);
    arrange_scroll_pixels(dx);
    const std::vector<uint32_t> blitted(canvas->bm->pixels, canvas->bm->pixels + kW * kH);
    arrange_redraw_lanes();
    const int32_t n = dx < 0 ? -dx : dx;
    // Moving right in time exposes the right edge: dx 37 gives kW - 37 to kW - 1. Moving back
    // exposes the left edge of the timeline: dx -21 gives 236 to 256.
    const int32_t stripe0 = dx > 0 ? kW - n : 236, stripe1 = dx > 0 ? kW - 1 : 235 + n;
    int32_t moved = 0, stripe = 0, headers = 0;
    for (int32_t y = 0; y < lb; ++y) {
      // The header columns left of 236 do not scroll, so each of their pixels has to stay as it
      // was.
      for (int32_t x = 0; x < 236; ++x) headers += blitted[y * kW + x] != before[y * kW + x];
      for (int32_t x = 236; x < kW; ++x) {
        if (x >= stripe0 && x <= stripe1)
          stripe += blitted[y * kW + x] != canvas->at(x, y);  // drawn as a fresh drawing would
        else
          moved += blitted[y * kW + x] != before[y * kW + x + dx];  // the old picture, moved
      }
    }
    EXPECT_EQ(stripe, 0) << "dx " << dx;
    EXPECT_EQ(moved, 0) << "dx " << dx;
    EXPECT_EQ(headers, 0) << "dx " << dx;
    EXPECT_TRUE(g_arrange.draw_snapshot.valid);
    // Drawing the stripe narrows the clip range. It must be back at the full canvas, or later
    // drawing would be cut to the stripe.
    EXPECT_EQ(g_arrange_canvas.clip_left, 0);
    EXPECT_EQ(g_arrange_canvas.clip_right, kW - 1);
  }
}

// Prepares the redraw service: a clock the test sets, at 10000 ms, one empty track and a lanes
// picture to blit from.
class ArrangeService : public ArrangeCanvasTest {
 protected:
  void SetUp() override {
    ArrangeCanvasTest::SetUp();
    arrtest::clock_start(10000);
    g_arrange_calls.automation_lane_draw = nullptr;
    arrtest::add_track(kTrackAudio);
    // Zoom and view start are set before the lanes are drawn, because the snapshot records the
    // view it was drawn for and the service compares later moves with it.
    g_arrange.view_zoom = 100;
    g_arrange.view_start = 100000;
    arrange_redraw_lanes();  // a valid snapshot
    arrange_calls_reset();
  }
};

TEST_F(ArrangeService, WholePixelMovesBelowThreeQuartersAreBlitted) {
  const int64_t tw = arrange_timeline_width();
  struct Case {
    int64_t pixels;
    // One frame beyond whole pixels, as in 3 * 100 + 1 = 301, already rules out a blit, since the
    // old picture cannot be shifted to match.
    int32_t extra;  // frames beyond whole pixels
    bool blit;
  };
  const Case cases[] = {{1, 0, true},           {-5, 0, true},  {tw * 3 / 4 - 1, 0, true},
                        {tw * 3 / 4, 0, false}, {-(tw * 3 / 4), 0, false}, {3, 1, false}};
  for (const Case& c : cases) {
    // Renews the snapshot, so each move is measured from the current view and not from the
    // previous case.
    arrange_redraw_lanes();
    g_arrange.quality_redraw_pending = 0;
    const uint32_t before = g_arrange.view_start;
    g_arrange.view_start = static_cast<uint32_t>(before + c.pixels * 100 + c.extra);
    g_arrange.redraw_request = 1;
    arrange_redraw_service();
    EXPECT_EQ(g_arrange.redraw_request, 0);
    // The pending flag tells the two ways apart: a blit leaves a full-quality redraw to follow,
    // while a complete drawing leaves nothing to do.
    EXPECT_EQ(g_arrange.quality_redraw_pending, c.blit ? 1 : 0) << c.pixels << "+" << c.extra;
    EXPECT_TRUE(g_arrange.draw_snapshot.valid);
    EXPECT_EQ(g_arrange.draw_snapshot.view_start, g_arrange.view_start);
  }
  // A changed zoom, track height or first track, or a rubber band: redrawn.
  g_arrange.quality_redraw_pending = 0;
  // A move of one pixel would be blitted on its own. The active rubber band is what forces the
  // complete drawing.
  g_arrange.view_start += 100;
  g_rubber_band.active = 1;
  g_arrange.redraw_request = 1;
  arrange_redraw_service();
  EXPECT_EQ(g_arrange.quality_redraw_pending, 0);
  g_rubber_band.active = 0;
  g_arrange.view_start += 100;
  g_arrange.track_height = 90;
  g_arrange.redraw_request = 1;
  arrange_redraw_service();
  EXPECT_EQ(g_arrange.quality_redraw_pending, 0);
}

TEST_F(ArrangeService, SimplifiedDrawingNowAndFullQuality500MsAfterTheLastStep) {
  g_live.move_draw = 3;  // empty tracks
  AudioSample* s = arrtest::make_sound(48000, 1, [](int32_t) { return 20000; });
  arrtest::add_audio_clip(0, s, 100000, 48000);
  const int32_t y = g_arrange.rows_top + 40;
  // A probe pixel inside the clip at each zoom used with simplified drawing: the clip starts at x
  // 236 and is 48000 / 200 = 240 pixels wide at zoom 200 and 160 at zoom 300, so x 336 is covered.
  const int32_t x = 236 + 100;
  uint32_t lane_bg = theme_map_colour(0x26282D);
  g_arrange.view_zoom = 200;  // not a blit: the zoom changed
  g_arrange.redraw_request = 1;
  arrange_redraw_service();
  EXPECT_EQ(g_arrange.fast_draw_mode, 0);
  // The simplified picture lacks the clips, so it must not serve as the source of a later blit.
  EXPECT_FALSE(g_arrange.draw_snapshot.valid);
  EXPECT_EQ(g_arrange.quality_redraw_pending, 1);
  // The deadline is the time of the step plus 500: 10000 + 500.
  EXPECT_EQ(g_arrange.quality_deadline_ms, 10500u);
  EXPECT_EQ(px(x, y), lane_bg);  // empty tracks: no clip
  // Another step 300 ms later pushes the deadline; a full request stays full.
  arrtest::clock_set_ms(10300);
  g_arrange.view_zoom = 300;
  g_arrange.redraw_request = 2;
  arrange_redraw_service();
  EXPECT_EQ(g_arrange.quality_redraw_pending, 2);
  EXPECT_EQ(g_arrange.quality_deadline_ms, 10800u);
  arrtest::clock_set_ms(10799);
  // Called with no new request, one millisecond early, the service leaves both the picture and the
  // pending redraw alone. It has to be called again later for the deadline to take effect.
  arrange_redraw_service();
  EXPECT_EQ(g_arrange.quality_redraw_pending, 2);
  EXPECT_EQ(px(x, y), lane_bg);
  arrtest::clock_set_ms(10800);
  // The deadline itself counts as reached. The redraw also renews the snapshot, so blits are
  // possible again.
  arrange_redraw_service();
  EXPECT_EQ(g_arrange.quality_redraw_pending, 0);
  EXPECT_TRUE(g_arrange.draw_snapshot.valid);
  EXPECT_NE(px(x, y), lane_bg);  // the clip is there now
  // With "move_draw" 0 every request draws in full quality at once.
  g_live.move_draw = 0;
  g_arrange.view_zoom = 100;
  g_arrange.redraw_request = 7;  // any other value counts as 1
  arrange_redraw_service();
  EXPECT_EQ(g_arrange.quality_redraw_pending, 0);
  EXPECT_TRUE(g_arrange.draw_snapshot.valid);
}

TEST_F(ArrangeView, LanesRedrawKeepsTheFirstVisibleTrackInRange) {
  g_arrange.track_height = 100;
  for (int i = 0; i < 12; ++i) arrtest::add_track(kTrackAudio);
  g_arrange.first_visible_track = 11;
  // With the last track on top, the count is that one track plus the empty rows under it.
  const int32_t rows = arrange_visible_rows();  // one track and the empty rows below it
  ASSERT_GT(rows, 1);
  arrange_redraw_lanes();
  // The redraw pulls the view back until tracks fill those empty rows: with 12 tracks and four
  // rows the first visible one becomes 8.
  EXPECT_EQ(g_arrange.first_visible_track, std::max(12 - rows, 0));
  g_project.track_count = 1;
  // This index no longer exists once the project has one track, and drawing must not start from
  // it.
  g_arrange.first_visible_track = 5;
  arrange_redraw_all();
  EXPECT_EQ(g_arrange.first_visible_track, 0);
}

// Every hit range of the transport strip, in order from left to right (the
// meters are no hit area: they share the sync button's last column).
std::vector<std::pair<int32_t, int32_t>> strip_ranges(const TransportLayout& l) {
  // The overlap test compares each range with the one before it, so this order must match the
  // strip from left to right.
  std::vector<std::pair<int32_t, int32_t>> v = {
      {l.metronome_left, l.metronome_right}, {l.snap_left, l.snap_right},         {l.loop_left, l.loop_right},
      {l.message_left, l.message_right},     {l.rewind_left, l.rewind_right},     {l.play_left, l.play_right},
      {l.record_left, l.record_right},       {l.position_left, l.position_right}, {l.sync_left, l.sync_right}};
  return v;
}

TEST_F(ArrangeView, TransportLayoutAtFullWidthIsTheTable) {
  make_canvas(1920, 400);
  const TransportLayout& l = g_transport_layout;
  EXPECT_EQ(l.width, 1920);
  EXPECT_EQ(l.message_left, 186);
  // From the message's right end on, positions are counted from the right edge: 1920 - 1132 = 788,
  // then 1920 - 1120 = 800 for rewind and 1920 - 240 = 1680 for sync.
  EXPECT_EQ(l.message_right, 1920 - 1132);
  EXPECT_EQ(l.rewind_left, 800);
  EXPECT_EQ(l.rewind_right, 845);
  EXPECT_EQ(l.play_left, 852);
  EXPECT_EQ(l.play_right, 897);
  EXPECT_EQ(l.record_left, 904);
  EXPECT_EQ(l.record_right, 949);
  EXPECT_EQ(l.position_left, 963);
  // The tempo starts inside the position range, which runs from 963 to 1222, so it is not a
  // separate range in strip_ranges.
  EXPECT_EQ(l.tempo_left, 1133);
  EXPECT_EQ(l.position_right, 1222);
  EXPECT_EQ(l.sync_left, 1680);
  EXPECT_EQ(l.sync_right, 1740);
  EXPECT_EQ(l.engine_right, 1666);
}

TEST_F(ArrangeView, TransportHitRangesNeverOverlapOnNarrowCanvases) {
  for (int32_t w = 64; w <= 2000; w += 7) {
    // The layout depends on the width field, so the test changes that alone and keeps the canvas
    // bitmap as it is.
    g_arrange_canvas.width = w;
    transport_layout();
    const auto v = strip_ranges(g_transport_layout);
    int32_t last_right = -1;
    for (const auto& [left, right] : v) {
      // Both ends are inclusive: equal ends are one pixel wide, and a right end below the left one
      // marks a range that cannot be hit.
      if (right < left) continue;  // empty
      EXPECT_GT(left, last_right) << "width " << w;
      last_right = right;
    }
    // At 1306 the rewind button reaches 1306 - 1120 = 186, where the message area begins. On
    // narrower canvases it stays at 186 and the message range is empty.
    if (w >= 1306) {  // the full layout fits
      EXPECT_EQ(g_transport_layout.rewind_left, w - 1120);
      EXPECT_EQ(g_transport_layout.sync_left, w - 240);
    } else {
      EXPECT_EQ(g_transport_layout.rewind_left, 186) << w;
      EXPECT_LT(g_transport_layout.message_right, g_transport_layout.message_left);
    }
  }
  // The width is put back to match the bitmap, and the layout is worked out again for it.
  g_arrange_canvas.width = kW;
  transport_layout();
}

TEST_F(ArrangeView, InstallPointsTheInterfaceCallsHere) {
  // Both tables are reset first, so the pointers checked below can only come from arrange_install.
  ui_calls_reset();
  subsystem_hooks_reset();
  arrange_install();
  EXPECT_EQ(g_ui.arrange_redraw_all, &arrange_redraw_all);
  EXPECT_EQ(g_ui.arrange_zoom_to_fit, &view_zoom_to_fit);
  EXPECT_EQ(g_ui.arrange_track_show, &arrange_track_show);
  EXPECT_EQ(g_hooks.arrange_redraw_service, &arrange_redraw_service);
  EXPECT_EQ(g_hooks.arrange_follow_display, &arrange_follow_display);
  g_arrange.first_visible_track = 3;
  g_arrange.view_start = 99;
  // Called through the table, to show that the installed entry resets the track and the time
  // position together.
  g_ui.arrange_view_reset();
  EXPECT_EQ(g_arrange.first_visible_track, 0);
  EXPECT_EQ(g_arrange.view_start, 0u);
  // The tables are global, so the entries are taken out again before another test runs.
  ui_calls_reset();
  subsystem_hooks_reset();
}

}  // namespace
