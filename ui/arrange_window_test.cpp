// The arrange on a real window of a headless screen: the canvas size from
// the window, the full redraw and its presentation, the markers drawn
// straight into the window and erased from the canvas, row refreshes, the
// rubber band's erasing and the margins of the own screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/transport.h"
#include "platform/screen/gadgets.h"
#include "platform/screen/screen.h"
#include "ui/arrange.h"
#include "ui/arrange_test_fixture.h"
#include "ui/theme.h"

namespace {

constexpr int32_t kScreenW = 1100;
constexpr int32_t kScreenH = 700;
constexpr int32_t kMargin = 14;

class ArrangeWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* v = std::getenv("SDL_VIDEODRIVER");
    if (!v || std::string(v) != "offscreen") setenv("SDL_VIDEODRIVER", "dummy", 1);
    screen::NewScreen ns;
    ns.title = "arrange test";
    ns.width = kScreenW;
    ns.height = kScreenH;
    scr = screen::open_screen(ns);
    ASSERT_NE(scr, nullptr);
    arrtest::project_fresh();
    g_live.grain = 0;
    g_live.theme = 0;
    text_cache_shutdown();
    waveform_cache_free_all();
  }
  void TearDown() override {
    arrtest::clips_free();
    arrange_free();
    text_cache_shutdown();
    waveform_cache_free_all();
    if (scr) {
      while (screen::window_count(scr) > 0) screen::close_window(screen::window_at_depth(scr, 0));
      EXPECT_TRUE(screen::close_screen(scr));
    }
    project_state_zero();
    ui_calls_reset();
  }
  screen::Window* open(uint32_t flags, const char* title = nullptr) {
    screen::NewWindow nw;
    nw.screen = scr;
    nw.width = kScreenW;
    nw.height = kScreenH;
    nw.flags = flags;
    nw.title = title;
    nw.idcmp = screen::IDCMP_MOUSEBUTTONS;
    win = screen::open_window(nw);
    return win;
  }
  // Borderless, as on the own screen, with the scroller margin.
  void open_main() {
    ASSERT_NE(open(screen::WFLG_BORDERLESS), nullptr);
    arrange_attach(win, kMargin, nullptr, nullptr, nullptr);
    ASSERT_EQ(arrange_relayout(), 1);
  }
  // A window pixel at canvas coordinates.
  uint32_t wpx(int32_t x, int32_t y) const {
    const graphics::BitMap* bm = win->rport->bitmap;
    return bm->pixels[(y + win->border_top) * bm->stride + x + win->border_left] & 0xFFFFFFu;
  }
  uint32_t cpx(int32_t x, int32_t y) const { return graphics::rp_read_pixel(&g_arrange_canvas.rp, x, y) & 0xFFFFFFu; }

  screen::Screen* scr = nullptr;
  screen::Window* win = nullptr;
};

TEST_F(ArrangeWindow, CanvasSizeFromTheWindowAndItsBorders) {
  ASSERT_NE(open(screen::WFLG_DRAGBAR | screen::WFLG_DEPTHGADGET | screen::WFLG_SIZEGADGET, "Main"), nullptr);
  arrange_attach(win, 0, nullptr, nullptr, nullptr);
  ASSERT_EQ(arrange_relayout(), 1);
  EXPECT_EQ(g_arrange_canvas.width, win->width - win->border_left - win->border_right);
  EXPECT_EQ(g_arrange_canvas.height, win->height - win->border_top - win->border_bottom - 14);
  graphics::BitMap* first = g_arrange_canvas.rp.bitmap;
  ASSERT_EQ(arrange_relayout(), 1);
  EXPECT_EQ(g_arrange_canvas.rp.bitmap, first);  // unchanged size: same bitmap
  // No memory for a new bitmap: 0, and the old canvas stays.
  screen::size_window(win, -100, -50);
  exec::alloc_fail_after(0);
  EXPECT_EQ(arrange_relayout(), 0);
  exec::alloc_fail_after(-1);
  EXPECT_EQ(g_arrange_canvas.rp.bitmap, first);
  ASSERT_EQ(arrange_relayout(), 1);
  EXPECT_EQ(g_arrange_canvas.width, win->width - win->border_left - win->border_right);
  // A window too low for the strips gets the smallest canvas.
  screen::change_window_box(win, 0, 0, 200, 90);
  ASSERT_EQ(arrange_relayout(), 1);
  EXPECT_EQ(g_arrange_canvas.width, std::max(200 - win->border_left - win->border_right, 64));
  EXPECT_EQ(g_arrange_canvas.height, 64);
  EXPECT_GE(g_arrange.lanes_bottom, g_arrange.rows_top);
}

TEST_F(ArrangeWindow, FullRedrawPresentsTheCanvasAndTheAddTrackSign) {
  open_main();
  EXPECT_EQ(g_arrange_canvas.width, kScreenW - kMargin);
  g_arrange.track_height = 100;
  arrtest::add_track(kTrackAudio);
  arrtest::add_track(kTrackMidi);
  int strip_draws = 0;
  static int* counter = nullptr;
  counter = &strip_draws;
  g_arrange_calls.transport_draw_bar = [] { ++*counter; };
  arrange_redraw_all();
  EXPECT_EQ(strip_draws, 1);
  const int32_t e = arrange_rows_end();
  EXPECT_EQ(e, g_arrange.rows_top + 200);
  // The plus under the headers, in the window too.
  EXPECT_EQ(cpx(16, e + 16), 0x9AA0A8u);
  EXPECT_EQ(cpx(22, e + 10), 0x9AA0A8u);
  EXPECT_EQ(cpx(22, e + 23), 0x202226u);
  EXPECT_EQ(wpx(28, e + 16), 0x9AA0A8u);
  EXPECT_EQ(wpx(600, e + 40), 0x202226u);  // the empty area
  for (int32_t y = 0; y < g_arrange_canvas.height; y += 37)
    for (int32_t x = 0; x < 236; x += 11) ASSERT_EQ(wpx(x, y), cpx(x, y)) << x << "," << y;
  // The margins of the own screen in the panel colour.
  const uint32_t panel = theme_entry(0, 1) & 0xFFFFFFu;
  const graphics::BitMap* bm = win->rport->bitmap;
  EXPECT_EQ(bm->pixels[(kScreenH - 3) * bm->stride + 500] & 0xFFFFFFu, panel);
  EXPECT_EQ(bm->pixels[300 * bm->stride + kScreenW - 5] & 0xFFFFFFu, panel);
  // Every track has its row only while the sign shows.
  for (int i = 0; i < 8; ++i) arrtest::add_track(kTrackAudio);
  arrange_redraw_all();
  EXPECT_FALSE(arrange_row_visible(g_project.track_count - 1));
  EXPECT_NE(cpx(16, arrange_rows_end() + 16), 0x9AA0A8u);
}

TEST_F(ArrangeWindow, TheDepthBoxTopsTheRightMarginAndTheTrackScrollerStartsBelowIt) {
  open_main();
  arrtest::add_track(kTrackAudio);
  // The track scroller where start-up puts it on the own screen.
  const int32_t top = arrange_track_scroller_top();
  EXPECT_EQ(top, win->border_top + g_arrange.rows_top);
  screen::PropSpec vs;
  vs.id = 3;
  vs.vertical = true;
  vs.left = -kMargin;
  vs.width = kMargin;
  vs.top = top;
  vs.height = -(top + 14);
  vs.rel = screen::GREL_RIGHT | screen::GREL_HEIGHT;
  screen::Gadget* v = screen::new_prop_gadget(vs);
  ASSERT_NE(v, nullptr);
  screen::add_gadget(win, v);
  arrange_attach(win, kMargin, nullptr, v, nullptr);
  arrange_redraw_all();

  const graphics::BitMap* bm = win->rport->bitmap;
  auto at = [&](int32_t x, int32_t y) { return bm->pixels[y * bm->stride + x] & 0xFFFFFFu; };
  const int32_t x0 = kScreenW - kMargin, x1 = kScreenW - 1;  // the margin's columns
  const int32_t bottom = arrange_depth_box_bottom();
  ASSERT_EQ(bottom, g_arrange.rows_top - 3);  // borderless: the window's rows are the canvas's
  const uint32_t box = 0x454A53, line = 0x9AA0A8, front = 0xE6E6E6;
  // The box fills the corner down to its last row.
  for (const auto& [x, y] : {std::pair{x0, 0}, {x1, 0}, {x0, bottom}, {x1, bottom}})
    EXPECT_EQ(at(x, y), box) << x << "," << y;
  // The sign, 10 pixels square, centred: back lines along its top and left,
  // the front square 8 pixels from 2 pixels in.
  const int32_t sx = x0 + (kMargin - 10) / 2, sy = (bottom + 1 - 10) / 2;
  EXPECT_EQ(at(sx - 1, sy), box);
  EXPECT_EQ(at(sx, sy), line);
  EXPECT_EQ(at(sx + 7, sy), line);
  EXPECT_EQ(at(sx + 8, sy), box);
  EXPECT_EQ(at(sx, sy + 7), line);
  EXPECT_EQ(at(sx, sy + 8), box);
  EXPECT_EQ(at(sx + 1, sy + 1), box);  // inside the back square, outside the front one
  EXPECT_EQ(at(sx + 2, sy + 2), front);
  EXPECT_EQ(at(sx + 9, sy + 9), front);
  EXPECT_EQ(at(sx + 9, sy + 1), box);
  EXPECT_EQ(at(sx + 10, sy + 9), box);
  EXPECT_EQ(at(sx + 9, sy + 10), box);
  // Below the box the panel, then the scroller from the first track row:
  // its frame, then its knob (first visible track 0: at the top).
  const uint32_t panel = theme_entry(0, 1) & 0xFFFFFFu;
  EXPECT_EQ(at(x0 + 6, bottom + 1), panel);
  EXPECT_EQ(at(x0 + 6, top - 1), panel);
  EXPECT_NE(at(x0 + 6, top), panel);
  EXPECT_NE(at(x0 + 6, top), box);
  EXPECT_EQ(at(x0 + 6, top + 2), 0x6A707Au);
  arrange_attach(win, kMargin, nullptr, nullptr, nullptr);
  screen::remove_gadget(win, v);
  screen::dispose_gadget(v);

  // No scroller margin (the Workbench window): no box, the scroller at the top border.
  arrange_attach(win, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(arrange_depth_box_bottom(), -1);
  EXPECT_EQ(arrange_track_scroller_top(), win->border_top);
}

TEST_F(ArrangeWindow, MarkersAreDrawnIntoTheWindowAndErasedFromTheCanvas) {
  open_main();
  arrtest::add_track(kTrackAudio);
  g_arrange.view_zoom = 100;
  g_transport.position = 100 * 200;  // x 436
  arrange_redraw_all();
  const int32_t lb = g_arrange.lanes_bottom;
  EXPECT_EQ(g_arrange.playhead_x, 436);
  EXPECT_EQ(wpx(436, 100), 0xFF3B30u);
  EXPECT_EQ(wpx(437, lb - 1), 0xFF3B30u);
  EXPECT_NE(wpx(438, 100), 0xFF3B30u);
  EXPECT_EQ(wpx(435, 5), 0xFF3B30u);  // the cap x - 1..x + 2, y 0..5
  EXPECT_EQ(wpx(438, 5), 0xFF3B30u);
  EXPECT_NE(wpx(438, 6), 0xFF3B30u);
  EXPECT_NE(wpx(436, lb), 0xFF3B30u);
  EXPECT_NE(cpx(436, 100), 0xFF3B30u);  // never in the canvas
  // Moving the playhead restores the old columns from the canvas.
  g_transport.position = 100 * 300;
  arrange_draw_playhead();
  for (int32_t x = 435; x <= 438; ++x) EXPECT_EQ(wpx(x, 100), cpx(x, 100)) << x;
  EXPECT_EQ(wpx(536, 100), 0xFF3B30u);
  // The pending locate: a one-pixel orange line with a cap x - 2..x + 2.
  g_arrange.pending_locate = PendingLocate{100 * 250, 1};
  arrange_draw_playhead();
  EXPECT_EQ(g_arrange.pending_locate_x, 486);
  EXPECT_EQ(wpx(486, 200), 0xE5A93Au);
  EXPECT_NE(wpx(487, 200), 0xE5A93Au);
  EXPECT_EQ(wpx(484, 3), 0xE5A93Au);
  EXPECT_EQ(wpx(488, 3), 0xE5A93Au);
  g_arrange.pending_locate.set = 0;
  arrange_draw_playhead();
  EXPECT_EQ(g_arrange.pending_locate_x, -1);
  for (int32_t x = 484; x <= 488; ++x) EXPECT_EQ(wpx(x, 3), cpx(x, 3)) << x;  // the whole cap
  EXPECT_EQ(wpx(486, 200), cpx(486, 200));
  // Out of view: no playhead.
  g_transport.position = 100;
  g_arrange.view_start = 1000;
  arrange_draw_playhead();
  EXPECT_EQ(g_arrange.playhead_x, -1);
  EXPECT_EQ(wpx(536, 100), cpx(536, 100));
  g_arrange.view_start = 0;
  g_transport.position = 100 * (g_arrange_canvas.width - 236);  // one past the last column
  EXPECT_EQ(arrange_playhead_x(), -1);
  g_transport.position -= 100;
  EXPECT_EQ(arrange_playhead_x(), g_arrange_canvas.width - 1);
}

TEST_F(ArrangeWindow, RowAndHeaderRefreshesPresentOnlyTheirRows) {
  open_main();
  g_arrange.track_height = 100;
  arrtest::add_track(kTrackAudio);
  arrtest::add_track(kTrackAudio);
  arrange_redraw_all();
  const int32_t top1 = arrange_row_top(1);
  // Paint the window so that presented areas show.
  const uint32_t mark = 0xFF00FF00u;
  graphics::rp_fill_rect_argb(win->rport, 0, 0, win->width - 1, win->height - 1, mark);
  g_project.tracks[0].mute = 1;
  track_header_refresh(0);
  EXPECT_EQ(wpx(164, arrange_row_top(0) + 4), 0xE0A030u);
  EXPECT_EQ(wpx(300, arrange_row_top(0) + 10), 0x00FF00u);  // the lane was not presented
  EXPECT_EQ(wpx(10, top1 + 10), 0x00FF00u);
  track_row_refresh(1);  // the last row: presented down to lanes_bottom
  EXPECT_EQ(wpx(300, top1 + 10), cpx(300, top1 + 10));
  EXPECT_EQ(wpx(300, g_arrange.lanes_bottom - 1), cpx(300, g_arrange.lanes_bottom - 1));
  EXPECT_EQ(wpx(300, g_arrange.lanes_bottom), 0x00FF00u);
  EXPECT_EQ(wpx(300, top1 - 1), 0x00FF00u);
  track_row_refresh(5);  // no such row: nothing
  arrange_redraw_lanes_drag();  // the rows' lanes, not the headers
  EXPECT_EQ(wpx(300, g_arrange.rows_top), cpx(300, g_arrange.rows_top));
  EXPECT_EQ(wpx(300, g_arrange.rows_top - 1), 0x00FF00u);
}

TEST_F(ArrangeWindow, RubberBandEraseCopiesItsEdgesBack) {
  open_main();
  arrtest::add_track(kTrackAudio);
  arrange_redraw_all();
  g_rubber_band = RubberBand{1, 1, 400, 120, 300, 80};
  const uint32_t white = 0xFFFFFFFFu;
  for (int32_t x = 300; x <= 400; ++x) {
    graphics::rp_write_pixel(win->rport, x + win->border_left, 80 + win->border_top, white);
    graphics::rp_write_pixel(win->rport, x + win->border_left, 120 + win->border_top, white);
  }
  for (int32_t y = 80; y <= 120; ++y) {
    graphics::rp_write_pixel(win->rport, 300 + win->border_left, y + win->border_top, white);
    graphics::rp_write_pixel(win->rport, 400 + win->border_left, y + win->border_top, white);
  }
  rubber_band_erase();
  EXPECT_EQ(g_rubber_band.drawn, 0);
  for (const auto& [x, y] : {std::pair{300, 80}, {400, 120}, {350, 80}, {300, 100}, {400, 90}, {350, 120}})
    EXPECT_EQ(wpx(x, y), cpx(x, y)) << x << "," << y;
}

TEST_F(ArrangeWindow, ScrollersFollowTheView) {
  ASSERT_NE(open(screen::WFLG_BORDERLESS), nullptr);
  screen::PropSpec hs;
  hs.id = 2;
  hs.top = -14;
  hs.height = 14;
  hs.width = -kMargin;
  hs.rel = screen::GREL_BOTTOM | screen::GREL_WIDTH;
  screen::PropSpec vs;
  vs.id = 3;
  vs.left = -kMargin;
  vs.width = kMargin;
  vs.height = -14;
  vs.rel = screen::GREL_RIGHT | screen::GREL_HEIGHT;
  vs.vertical = true;
  screen::Gadget* h = screen::new_prop_gadget(hs);
  screen::Gadget* v = screen::new_prop_gadget(vs);
  ASSERT_TRUE(h && v);
  screen::add_gadget(win, h);
  screen::add_gadget(win, v);
  arrange_attach(win, kMargin, h, v, nullptr);
  ASSERT_EQ(arrange_relayout(), 1);
  g_arrange.track_height = 100;
  for (int i = 0; i < 12; ++i) arrtest::add_track(kTrackAudio);
  g_arrange.first_visible_track = 2;
  g_arrange.view_zoom = 1000;
  g_arrange.view_start = 123000;
  arrange_redraw_all();
  EXPECT_EQ(screen::prop_top(h), 123);
  EXPECT_EQ(screen::prop_visible(h), g_arrange_canvas.width - 236);
  EXPECT_EQ(screen::prop_total(v), 12);
  EXPECT_EQ(screen::prop_top(v), 2);
  EXPECT_EQ(screen::prop_visible(v), arrange_visible_rows());
  arrange_attach(win, kMargin, nullptr, nullptr, nullptr);
  screen::remove_gadget(win, h);
  screen::remove_gadget(win, v);
  screen::dispose_gadget(h);
  screen::dispose_gadget(v);
}

}  // namespace
