// Windows on a headless screen driven by scripted mouse input: z-order,
// activation, the system gadgets, sizing, refresh messages, what the screen
// shows, and the main task's waits.

#include <png.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/dos/dos.h"
#include "platform/screen/screen_internal.h"
#include "platform/screen/screen_test_util.h"

namespace {

using namespace screen;
using screen_test::drain;
using screen_test::Msg;
using screen_test::of_class;
using screen_test::ScreenTest;

constexpr uint32_t kFrameFlags = WFLG_DRAGBAR | WFLG_DEPTHGADGET | WFLG_CLOSEGADGET;
constexpr uint32_t kAllInput = IDCMP_MOUSEBUTTONS | IDCMP_MOUSEMOVE | IDCMP_ACTIVEWINDOW | IDCMP_INACTIVEWINDOW |
                               IDCMP_CLOSEWINDOW | IDCMP_NEWSIZE | IDCMP_REFRESHWINDOW | IDCMP_VANILLAKEY;

void paint(Window* w, uint32_t argb) {
  graphics::rp_fill_rect_argb(w->rport, w->border_left, w->border_top, w->width - w->border_right - 1,
                              w->height - w->border_bottom - 1, argb);
}

TEST(ScreenSize, UsableSizeRaisedToTheMinimumWhereTheDisplayAllows) {
  struct Case {
    int uw, uh, dw, dh, w, h;
  };
  const Case cases[] = {
      {1920, 1050, 1920, 1080, 1920, 1050},  // a panel leaves enough
      {1600, 870, 1600, 900, 1600, 900},     // a panel would leave too little
      {1366, 740, 1366, 768, 1366, 768},     // a small display: all of it
      {2560, 1400, 2560, 1440, 2560, 1400},
  };
  for (const Case& c : cases) {
    int32_t w, h;
    choose_screen_size(c.uw, c.uh, c.dw, c.dh, &w, &h);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
}

TEST(Damage, TouchingRectanglesMergeAndAFullListJoinsTheNearest) {
  DamageList d;
  d.add(rect_of(0, 0, 10, 10));
  d.add(rect_of(10, 0, 5, 10));  // touches: one rectangle
  ASSERT_EQ(d.n, 1);
  EXPECT_EQ(d.r[0].x1, 14);
  d.add(rect_of(100, 100, 2, 2));  // apart: a second one
  EXPECT_EQ(d.n, 2);
  d.add(Rect{});  // empty: nothing
  EXPECT_EQ(d.n, 2);
  // Fill the list with columns far apart, then one more next to the last.
  for (int i = 2; i < DamageList::kMax; ++i) d.add(rect_of(200 + 50 * i, 300, 2, 2));
  ASSERT_EQ(d.n, DamageList::kMax);
  d.add(rect_of(200 + 50 * (DamageList::kMax - 1) + 10, 300, 2, 2));
  EXPECT_EQ(d.n, DamageList::kMax);
  int64_t covered = 0;
  for (int i = 0; i < d.n; ++i) covered += int64_t{d.r[i].x1 - d.r[i].x0 + 1} * (d.r[i].y1 - d.r[i].y0 + 1);
  EXPECT_LT(covered, 200);  // joined to its neighbour, not to a far one
}

TEST_F(ScreenTest, BordersFollowTheFlags) {
  Window* plain = open(0, 0, 200, 100, 0, 0);
  Window* titled = open(0, 0, 200, 100, kFrameFlags, 0, "T");
  Window* sized = open(0, 0, 200, 100, kFrameFlags | WFLG_SIZEGADGET | WFLG_SIZEBRIGHT | WFLG_SIZEBBOTTOM, 0);
  Window* bare = open(5, 6, 200, 100, WFLG_BORDERLESS, 0);
  ASSERT_TRUE(plain && titled && sized && bare);
  EXPECT_EQ(plain->border_top, kBorderTopPlain);
  EXPECT_EQ(titled->border_top, graphics::font_height(scr->font) + kTitleBarExtra);
  EXPECT_EQ(titled->border_left, kBorderSide);
  EXPECT_EQ(sized->border_right, kSizeGadget);
  EXPECT_EQ(sized->border_bottom, kSizeGadget);
  EXPECT_EQ(bare->border_top + bare->border_left + bare->border_right + bare->border_bottom, 0);
  EXPECT_EQ(titled->user_port, nullptr);  // no classes, no port
  // The inner size gives the outer one.
  NewWindow nw;
  nw.screen = scr;
  nw.inner_width = 640;
  nw.inner_height = 100;
  nw.flags = kFrameFlags;
  Window* inner = open_window(nw);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->width, 640 + 2 * kBorderSide);
  EXPECT_EQ(inner->height, 100 + inner->border_top + kBorderSide);
  // A box off the screen is moved onto it, then cut to it.
  Window* big = open(700, 500, 2000, 300, 0, 0);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->width, kWidth);
  EXPECT_EQ(big->left, 0);
  EXPECT_EQ(big->top, kHeight - 300);
}

TEST_F(ScreenTest, APressActivatesWithoutRaisingAndTheScreenShowsTheZOrder) {
  Window* a = open(50, 50, 300, 200, kFrameFlags | WFLG_ACTIVATE, kAllInput, "A");
  Window* b = open(200, 100, 300, 200, kFrameFlags, kAllInput, "B");
  ASSERT_TRUE(a && b);
  paint(a, 0xFFAA0000u);
  paint(b, 0xFF00AA00u);
  EXPECT_TRUE(window_is_active(a));
  EXPECT_FALSE(window_is_active(b));
  drain(a);
  drain(b);
  // (250, 150) lies in both; b is in front.
  EXPECT_EQ(screen_pixel(scr, 250, 150), 0xFF00AA00u);
  EXPECT_EQ(screen_pixel(scr, 100, 150), 0xFFAA0000u);
  // A press inside a's visible part activates it; it stays behind b.
  script_click(scr, 100, 150);
  std::vector<Msg> ma = drain(a), mb = drain(b);
  EXPECT_TRUE(window_is_active(a));
  EXPECT_EQ(active_window(scr), a);
  ASSERT_EQ(of_class(mb, IDCMP_INACTIVEWINDOW).size(), 0u);  // b was not active
  const auto buttons = of_class(ma, IDCMP_MOUSEBUTTONS);
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0].code, SELECTDOWN);
  EXPECT_EQ(buttons[0].x, 50);  // window coordinates, borders included
  EXPECT_EQ(buttons[0].y, 100);
  EXPECT_EQ(buttons[0].qual & IEQUALIFIER_LEFTBUTTON, IEQUALIFIER_LEFTBUTTON);
  EXPECT_EQ(buttons[1].code, SELECTUP);
  EXPECT_EQ(screen_pixel(scr, 250, 150), 0xFF00AA00u);
  // Now b: a loses the activation, b gains it.
  script_click(scr, 450, 250);
  ma = drain(a);
  mb = drain(b);
  EXPECT_EQ(of_class(ma, IDCMP_INACTIVEWINDOW).size(), 1u);
  EXPECT_EQ(of_class(mb, IDCMP_ACTIVEWINDOW).size(), 1u);
  // To the back and to the front.
  window_to_back(b);
  EXPECT_EQ(screen_pixel(scr, 250, 150), 0xFFAA0000u);
  EXPECT_EQ(window_at_depth(scr, 0), b);
  window_to_front(b);
  EXPECT_EQ(screen_pixel(scr, 250, 150), 0xFF00AA00u);
  // A press on the bare screen leaves no window active.
  script_click(scr, 700, 20);
  drain(b);
  EXPECT_EQ(active_window(scr), nullptr);
}

TEST_F(ScreenTest, MovesGoToTheActiveWindowOnly) {
  Window* a = open(0, 0, 300, 300, WFLG_ACTIVATE, kAllInput);
  Window* b = open(400, 0, 300, 300, 0, kAllInput);
  ASSERT_TRUE(a && b);
  drain(a);
  script_mouse_move(scr, 500, 100);  // over b, a still active
  script_mouse_button(scr, 1, true);
  script_mouse_move(scr, 520, 110);
  script_mouse_button(scr, 1, false);
  const std::vector<Msg> ma = drain(a), mb = drain(b);
  const auto moves_a = of_class(ma, IDCMP_MOUSEMOVE), moves_b = of_class(mb, IDCMP_MOUSEMOVE);
  ASSERT_EQ(moves_a.size(), 1u);
  EXPECT_EQ(moves_a[0].x, 500);  // relative to a, outside it
  EXPECT_EQ(moves_a[0].qual & IEQUALIFIER_LEFTBUTTON, 0);
  ASSERT_EQ(moves_b.size(), 1u);  // b active after the press
  EXPECT_EQ(moves_b[0].x, 120);
  EXPECT_EQ(moves_b[0].y, 110);
  EXPECT_EQ(moves_b[0].qual & IEQUALIFIER_LEFTBUTTON, IEQUALIFIER_LEFTBUTTON);
  EXPECT_EQ(b->mouse_x, 120);
}

TEST_F(ScreenTest, CloseAndDepthGadgetsActOnRelease) {
  Window* a = open(100, 100, 300, 200, kFrameFlags | WFLG_ACTIVATE, kAllInput, "A");
  Window* b = open(150, 150, 300, 200, kFrameFlags, kAllInput, "B");
  ASSERT_TRUE(a && b);
  drain(a);
  const int bar = a->border_top;
  // a's close gadget is covered by nothing: press, release inside.
  script_click(scr, a->left + bar / 2, a->top + bar / 2);
  std::vector<Msg> ma = drain(a);
  EXPECT_EQ(of_class(ma, IDCMP_CLOSEWINDOW).size(), 1u);
  EXPECT_EQ(of_class(ma, IDCMP_MOUSEBUTTONS).size(), 0u);  // the gadget took the press
  // A release outside the gadget does nothing.
  script_mouse_move(scr, a->left + bar / 2, a->top + bar / 2);
  script_mouse_button(scr, 1, true);
  script_mouse_move(scr, a->left + 100, a->top + 100);
  script_mouse_button(scr, 1, false);
  EXPECT_EQ(of_class(drain(a), IDCMP_CLOSEWINDOW).size(), 0u);
  // b's depth gadget: b is in front, so it goes to the back, then forward.
  script_click(scr, b->left + b->width - bar / 2, b->top + bar / 2);
  drain(b);
  EXPECT_EQ(window_at_depth(scr, 0), b);
  script_click(scr, b->left + b->width - bar / 2, b->top + bar / 2);
  drain(b);
  EXPECT_EQ(window_at_depth(scr, 1), b);
}

TEST_F(ScreenTest, DragBarMovesAndSizeGadgetResizesWithinLimits) {
  Window* w = open(100, 100, 300, 200, kFrameFlags | WFLG_SIZEGADGET | WFLG_ACTIVATE, kAllInput, "W");
  ASSERT_NE(w, nullptr);
  window_limits(w, 200, 150, 400, 0);
  paint(w, 0xFF123456u);
  drain(w);
  script_mouse_move(scr, 200, 105);
  script_mouse_button(scr, 1, true);
  script_mouse_move(scr, 260, 145);
  script_mouse_button(scr, 1, false);
  drain(w);
  EXPECT_EQ(w->left, 160);
  EXPECT_EQ(w->top, 140);
  EXPECT_EQ(screen_pixel(scr, 160 + 50, 140 + 50), 0xFF123456u);
  EXPECT_NE(screen_pixel(scr, 100 + 20, 100 + 40), 0xFF123456u);  // the old place is bare again
  // The size gadget at the bottom-right corner: drag it far out.
  script_mouse_move(scr, w->left + w->width - 3, w->top + w->height - 3);
  script_mouse_button(scr, 1, true);
  script_mouse_move(scr, w->left + w->width + 300, w->top + w->height + 100);
  script_mouse_button(scr, 1, false);
  std::vector<Msg> m = drain(w);
  EXPECT_EQ(w->width, 400);   // the maximum
  EXPECT_EQ(w->height, 303);  // no maximum height: the corner follows the pointer
  ASSERT_GE(m.size(), 2u);
  EXPECT_EQ(of_class(m, IDCMP_NEWSIZE).size(), 1u);
  EXPECT_EQ(of_class(m, IDCMP_REFRESHWINDOW).size(), 1u);
  // The kept part keeps its pixels; the new part is the window's background.
  EXPECT_EQ(screen_pixel(scr, w->left + 20, w->top + 40), 0xFF123456u);
  // Sizing below the minimum stops at it.
  change_window_box(w, w->left, w->top, 10, 10);
  EXPECT_EQ(w->width, 200);
  EXPECT_EQ(w->height, 150);
}

TEST_F(ScreenTest, SimpleRefreshWindowsHearOfWhatWasUncovered) {
  Window* simple = open(0, 0, 400, 300, WFLG_SIMPLE_REFRESH, kAllInput);
  Window* smart = open(500, 0, 200, 300, WFLG_SMART_REFRESH, kAllInput);
  Window* cover = open(300, 100, 300, 100, 0, 0);
  ASSERT_TRUE(simple && smart && cover);
  drain(simple);
  drain(smart);
  close_window(cover);
  EXPECT_EQ(of_class(drain(simple), IDCMP_REFRESHWINDOW).size(), 1u);
  EXPECT_EQ(of_class(drain(smart), IDCMP_REFRESHWINDOW).size(), 0u);
  begin_refresh(simple);
  end_refresh(simple, true);
  // A window that never covered it tells it nothing.
  Window* apart = open(420, 400, 50, 50, 0, 0);
  close_window(apart);
  EXPECT_EQ(of_class(drain(simple), IDCMP_REFRESHWINDOW).size(), 0u);
  // One message until the window refreshes.
  Window* c1 = open(10, 10, 50, 50, 0, 0);
  Window* c2 = open(100, 10, 50, 50, 0, 0);
  close_window(c1);
  close_window(c2);
  EXPECT_EQ(of_class(drain(simple), IDCMP_REFRESHWINDOW).size(), 1u);
  begin_refresh(simple);
  end_refresh(simple, true);
  Window* c3 = open(10, 10, 50, 50, 0, 0);
  window_to_back(c3);
  EXPECT_EQ(of_class(drain(simple), IDCMP_REFRESHWINDOW).size(), 1u);
}

TEST_F(ScreenTest, RightButtonIsTrappedOrIgnored) {
  Window* w = open(0, 0, 300, 300, WFLG_ACTIVATE | WFLG_RMBTRAP, kAllInput);
  ASSERT_NE(w, nullptr);
  drain(w);
  script_mouse_move(scr, 50, 50);
  script_mouse_button(scr, 3, true);
  script_mouse_button(scr, 3, false);
  std::vector<Msg> m = of_class(drain(w), IDCMP_MOUSEBUTTONS);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].code, MENUDOWN);
  EXPECT_EQ(m[0].qual & IEQUALIFIER_RBUTTON, IEQUALIFIER_RBUTTON);
  EXPECT_EQ(m[1].code, MENUUP);
  set_rmb_trap(w, false);  // no menu strip either: nothing
  script_mouse_button(scr, 3, true);
  script_mouse_button(scr, 3, false);
  EXPECT_EQ(of_class(drain(w), IDCMP_MOUSEBUTTONS).size(), 0u);
}

TEST_F(ScreenTest, ClosingTheActiveWindowActivatesTheOneBefore) {
  Window* a = open(0, 0, 100, 100, WFLG_ACTIVATE, kAllInput);
  Window* b = open(200, 0, 100, 100, WFLG_ACTIVATE, kAllInput);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(window_is_active(b));
  drain(a);
  close_window(b);
  EXPECT_TRUE(window_is_active(a));
  EXPECT_EQ(of_class(drain(a), IDCMP_ACTIVEWINDOW).size(), 1u);
}

TEST_F(ScreenTest, TitlesAndPointers) {
  Window* w = open(0, 0, 300, 100, kFrameFlags | WFLG_ACTIVATE, 0, "First");
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(window_title(w), "First");
  set_window_titles(w, "Quorvane Studio - (no project) *", kTitleUnchanged);
  EXPECT_STREQ(window_title(w), "Quorvane Studio - (no project) *");
  set_window_titles(w, kTitleUnchanged, "screen");
  EXPECT_STREQ(window_title(w), "Quorvane Studio - (no project) *");
  set_window_pointer(w, POINTERTYPE_BUSY);
  EXPECT_EQ(window_pointer(w), POINTERTYPE_BUSY);
  pump();  // the host may have no pointer at all; nothing breaks
  set_window_pointer(w, POINTERTYPE_NORMAL);
  pump();
}

TEST_F(ScreenTest, SignalsFromAnotherTaskWakeTheMainTasksWait) {
  const int bit = exec::alloc_signal();
  ASSERT_GE(bit, 0);
  exec::Task* main = exec::find_task();
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    exec::signal(main, 1u << bit);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(screen::wait(1u << bit), 1u << bit);
  const auto took = std::chrono::steady_clock::now() - start;
  t.join();
  // Well before the host wait's safety slice: the signal woke it.
  EXPECT_LT(took, std::chrono::milliseconds(200));
  exec::free_signal(bit);
}

TEST_F(ScreenTest, DelayOnTheMainTaskServesTheScreen) {
  Window* w = open(0, 0, 300, 300, WFLG_ACTIVATE, kAllInput);
  ASSERT_NE(w, nullptr);
  pump();
  while (IntuiMessage* m = get_imsg(w->user_port)) reply_imsg(m);
  script_click(scr, 10, 10);
  dos::delay(2);
  // The messages (move, press, release) are there without a pump of our own.
  int n = 0;
  while (IntuiMessage* m = get_imsg(w->user_port)) {
    ++n;
    reply_imsg(m);
  }
  EXPECT_EQ(n, 3);
  // wait_port leaves the message where it is.
  script_click(scr, 20, 20);
  exec::Message* first = screen::wait_port(w->user_port);
  ASSERT_NE(first, nullptr);
  IntuiMessage* again = get_imsg(w->user_port);
  EXPECT_EQ(reinterpret_cast<exec::Message*>(again), first);
  reply_imsg(again);
}

TEST_F(ScreenTest, ThePictureOfTheScreenReadsBack) {
  Window* w = open(100, 50, 200, 120, WFLG_BORDERLESS, 0);
  ASSERT_NE(w, nullptr);
  graphics::rp_fill_rect_argb(w->rport, 0, 0, 199, 119, 0xFF3366CCu);
  graphics::rp_fill_rect_argb(w->rport, 10, 10, 19, 19, 0xFFFFFF00u);
  ASSERT_TRUE(screen_write_png(scr, "T:screen_test.png"));
  const std::string path = dos::host_path("T:screen_test.png");
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&img, path.c_str()), 0);
  ASSERT_EQ(img.width, static_cast<png_uint_32>(kWidth));
  ASSERT_EQ(img.height, static_cast<png_uint_32>(kHeight));
  img.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
  ASSERT_NE(png_image_finish_read(&img, nullptr, px.data(), 0, nullptr), 0);
  auto at = [&](int x, int y) {
    const uint8_t* p = &px[(y * kWidth + x) * 4];
    return 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  };
  EXPECT_EQ(at(150, 100), 0xFF3366CCu);
  EXPECT_EQ(at(115, 65), 0xFFFFFF00u);
  EXPECT_EQ(at(5, 5), screen_pixel(scr, 5, 5));
  EXPECT_EQ(at(5, 5), colours::kScreenBack);
}

TEST(DefaultScreen, OpensOnDemandAndClosesWithItsLastWindow) {
  screen_test::use_headless_driver();
  Screen* wb = lock_pub_screen(nullptr);
  ASSERT_NE(wb, nullptr);
  EXPECT_GT(wb->bar_height, 0);
  EXPECT_EQ(lock_pub_screen("Workbench"), wb);
  unlock_pub_screen(wb);
  NewWindow nw;  // no screen: the default one
  nw.width = 1100;
  nw.height = 640;
  nw.flags = kFrameFlags;
  Window* w = open_window(nw);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->screen, wb);
  EXPECT_EQ(w->width, std::min(1100, wb->width));
  unlock_pub_screen(wb);
  EXPECT_EQ(all_screens().size(), 1u);  // the window holds it
  close_window(w);
  EXPECT_TRUE(all_screens().empty());
  EXPECT_EQ(lock_pub_screen("NO SUCH SCREEN"), nullptr);
}

}  // namespace
