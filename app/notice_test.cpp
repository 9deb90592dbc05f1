// The notice box: its place, its pixels, replacement and expiry, with and
// without CAMD; and the start-up picture on the canvas.
#include "ui/notice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "app/test_screen.h"
#include "core/sample_clock.h"
#include "core/startup_picture.h"
#include "midi/midi_process.h"
#include "platform/graphics/graphics.h"

namespace {

// Checks the notice box and the start-up picture mainly by reading pixels back. The two placement
// tests use only numbers and need no window; the others derive from MainWindowTest and first fill
// the canvas with one known colour, so whatever is drawn or taken away shows. NoticeTest hands the
// notice code a host made of the small functions below, and g_playheads counts the calls that
// reach the host's playhead function.
constexpr uint32_t kCanvas = 0xFF336699u;
constexpr uint32_t kBox = 0xFF15171Au;
constexpr uint32_t kBar = 0xFFE5A93Au;
// Shared by geometry() and expect_box, so that the notice code and the expected box reckon with
// the same strip.
constexpr int32_t kStrip = 25;

int g_playheads = 0;

void geometry(int32_t* w, int32_t* h, int32_t* strip) {
  *w = g_arrange_canvas.width;
  *h = g_arrange_canvas.height;
  *strip = kStrip;
}
void playhead() { ++g_playheads; }

TEST(NoticeBox, CentredOnTheTimelineAboveTheTransportStrip) {
  // 236 + (1000 - 236) / 2 - 260 / 2 and (76 + 600 - 25 - 76) / 2 - 90 / 2.
  NoticeBox b = notice_box(200, 60, 1000, 600, 25);
  // The box is 60 wider and 30 higher than its text: 200 by 60 gives 260 by 90, placed at 236 +
  // 382 - 130 = 488 and 287 - 45 = 242.
  EXPECT_EQ(b.width, 260);
  EXPECT_EQ(b.height, 90);
  EXPECT_EQ(b.x, 488);
  EXPECT_EQ(b.y, 242);
  // Odd sizes: every half truncates.
  b = notice_box(201, 61, 1001, 601, 26);
  // 765 / 2 is 382 and 261 / 2 is 130, so x is 488 again; 287 - 45 leaves y at 242.
  EXPECT_EQ(b.x, 236 + 765 / 2 - 261 / 2);
  EXPECT_EQ(b.y, 575 / 2 - 91 / 2);
}

class NoticeTest : public coretest::MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // A fatal failure in the base SetUp leaves only that function, so without this check the lines
    // below would go on without a usable window.
    if (HasFatalFailure()) return;
    canvas_fill(kCanvas);
    const NoticeHost host{win, geometry, arrange_blit, playhead};
    notice_set_host(&host);
    g_playheads = 0;
  }
  void TearDown() override {
    // The notice ends while its host is still set, and both go before the base class takes down
    // its own part.
    notice_shutdown();
    notice_set_host(nullptr);
    MainWindowTest::TearDown();
  }
  // The box is drawn where notice_box puts it for the notice font's text.
  void expect_box(const char* text) {
    const NoticeState& s = notice_state();
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(s.shown, 1);
    graphics::Font* f = graphics::open_font(graphics::font_name(win->rport->font), 56, graphics::FSF_BOLD);
    ASSERT_NE(f, nullptr);
    graphics::RastPort rp;
    // No bitmap is needed, as this RastPort only measures the text.
    graphics::init_rastport(&rp, nullptr);
    rp.font = f;
    const NoticeBox b = notice_box(graphics::text_length(&rp, text, static_cast<int32_t>(std::strlen(text))),
                                   graphics::font_height(f), g_arrange_canvas.width, g_arrange_canvas.height, kStrip);
    graphics::close_font(f);
    EXPECT_EQ(s.x, b.x);
    EXPECT_EQ(s.y, b.y);
    EXPECT_EQ(s.width, b.width);
    EXPECT_EQ(s.height, b.height);
    // The bar along the top, the box below it, the canvas around it.
    EXPECT_EQ(pixel(s.x + 1, s.y), kBar);
    EXPECT_EQ(pixel(s.x + s.width - 1, s.y + 3), kBar);
    // The bar is four rows high: s.y + 3 is still bar, s.y + 4 already box.
    EXPECT_EQ(pixel(s.x + 1, s.y + 4), kBox);
    EXPECT_EQ(pixel(s.x + s.width - 1, s.y + s.height - 1), kBox);
    EXPECT_EQ(pixel(s.x - 1, s.y + 10), kCanvas);
    EXPECT_EQ(pixel(s.x + s.width, s.y + 10), kCanvas);
    // The text is drawn in its colour somewhere inside.
    bool text_seen = false;
    // Half of the added 60 columns and 30 rows is skipped on each side, which leaves the text's
    // own area; one pixel of the exact colour is enough.
    for (int y = s.y + 15; y < s.y + s.height - 15 && !text_seen; ++y)
      for (int x = s.x + 30; x < s.x + s.width - 30 && !text_seen; ++x) text_seen = pixel(x, y) == 0xFFFFE9A0u;
    EXPECT_TRUE(text_seen);
  }
};

TEST_F(NoticeTest, ShownUntilItsTimeThenRepaintedFromTheCanvas) {
  // With the engine running, notice_show returns while the box is still up, so its pixels can be
  // read.
  ASSERT_TRUE(midi_engine_start());
  const uint32_t before = clock_now_ms();
  notice_show("TRIM", 1250);
  // The MIDI process was asked to wake the loop: the deadline waits, unless
  // a busy machine let it pass already.
  const bool asked = clock_wakeup_pending() == 1;
  EXPECT_TRUE(asked || clock_now_ms() - before >= 1250u);
  expect_box("TRIM");
  // A copy, because the place and the expiry are still needed after the notice has gone.
  const NoticeState s = notice_state();
  // The clock was read before the call, so the difference is at least the full 1250; the upper
  // bound leaves a second for a slow machine.
  EXPECT_GE(s.expiry_ms - before, 1250u);
  EXPECT_LE(s.expiry_ms - before, 1250u + 1000u);
  // The time is passed in, so nothing has to wait: one millisecond early the box stays, at the
  // expiry itself it goes.
  notice_expire(s.expiry_ms - 1);
  EXPECT_EQ(notice_state().shown, 1);
  notice_expire(s.expiry_ms);
  EXPECT_EQ(notice_state().shown, 0);
  EXPECT_EQ(pixel(s.x + 1, s.y), kCanvas);
  EXPECT_EQ(pixel(s.x + s.width / 2, s.y + s.height / 2), kCanvas);
  EXPECT_EQ(g_playheads, 1);
  midi_engine_quit();
}

TEST_F(NoticeTest, ASecondNoticeReplacesTheFirst) {
  ASSERT_TRUE(midi_engine_start());
  notice_show("Connect a MIDI cable", 4000);
  // Copied before the next notice_show changes the state.
  const NoticeState wide = notice_state();
  notice_show("TRIM", 1250);
  expect_box("TRIM");
  const NoticeState narrow = notice_state();
  // The samples below lie near the first box's edges and prove something only if the second box is
  // narrower.
  ASSERT_LT(narrow.width, wide.width);
  // Where only the first box was, the canvas is back.
  EXPECT_EQ(pixel(wide.x + 1, wide.y + wide.height / 2), kCanvas);
  EXPECT_EQ(pixel(wide.x + wide.width - 2, wide.y + 1), kCanvas);
  EXPECT_EQ(g_playheads, 1);
  midi_engine_quit();
}

TEST_F(NoticeTest, WithoutCamdTheCallShowsItForItsTimeAndRemovesIt) {
  ASSERT_FALSE(camd_available());
  const auto before = std::chrono::steady_clock::now();
  notice_show("SELECT", 60);
  // Here notice_show itself waits out the 60 ms, so the test can only look at what is left
  // afterwards.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(60));
  const NoticeState& s = notice_state();
  EXPECT_EQ(s.shown, 0);
  // This row belonged to the bar. The place is still read from the state although shown is 0.
  EXPECT_EQ(pixel(s.x + s.width / 2, s.y + 1), kCanvas);
  EXPECT_EQ(g_playheads, 1);
}

TEST_F(NoticeTest, NoWindowNoNotice) {
  notice_set_host(nullptr);
  notice_show("TRIM", 1250);
  EXPECT_EQ(notice_state().shown, 0);
}

TEST(StartupPictureBox, CentredAcrossAndNearTheMiddleOfTallCanvases) {
  StartupPictureBox b{};
  // The picture is 560 by 330 and needs two pixels on every side, so 564 by 334 is the smallest
  // canvas that takes it.
  EXPECT_FALSE(startup_picture_box(563, 800, &b));
  EXPECT_FALSE(startup_picture_box(1000, 333, &b));
  ASSERT_TRUE(startup_picture_box(564, 334, &b));
  EXPECT_EQ(b.x, 2);
  EXPECT_EQ(b.y, 2);
  // 413 / 2 - 205 would be 1, but y does not go below 2; 414 is the first height where the formula
  // itself gives 2.
  ASSERT_TRUE(startup_picture_box(1000, 413, &b));
  EXPECT_EQ(b.y, 2);
  ASSERT_TRUE(startup_picture_box(1001, 414, &b));
  EXPECT_EQ(b.x, 500 - 280);
  EXPECT_EQ(b.y, 207 - 205);
  ASSERT_TRUE(startup_picture_box(1600, 900, &b));
  EXPECT_EQ(b.y, 450 - 205);
}

class StartupPictureDraw : public coretest::MainWindowTest {
 protected:
  void TearDown() override {
    startup_picture_free();
    MainWindowTest::TearDown();
  }
};

TEST_F(StartupPictureDraw, ThePictureInItsFrameOnlyWhileShown) {
  ArrangeCanvas& c = g_arrange_canvas;
  graphics::rp_fill_rect_argb(&c.rp, 0, 0, c.width - 1, c.height - 1, kCanvas);
  EXPECT_FALSE(startup_picture_draw(&c.rp, c.width, c.height));  // nothing decoded
  startup_picture_show(0);
  ASSERT_NE(g_startup_picture.pixels, nullptr);
  ASSERT_TRUE(startup_picture_draw(&c.rp, c.width, c.height));
  StartupPictureBox b;
  ASSERT_TRUE(startup_picture_box(c.width, c.height, &b));
  const uint32_t* px = g_startup_picture.pixels;
  EXPECT_EQ(graphics::rp_read_pixel(&c.rp, b.x, b.y), px[0]);
  EXPECT_EQ(graphics::rp_read_pixel(&c.rp, b.x + 559, b.y + 329), px[kStartupPicturePixels - 1]);
  // Pixels are stored row by row: 200 * 560 + 100 is index 112100.
  EXPECT_EQ(graphics::rp_read_pixel(&c.rp, b.x + 100, b.y + 200), px[200 * kStartupPictureWidth + 100]);
  EXPECT_EQ(graphics::rp_read_pixel(&c.rp, b.x - 1, b.y - 1), 0xFF454A53u);
  EXPECT_EQ(graphics::rp_read_pixel(&c.rp, b.x + 560, b.y + 330), 0xFF454A53u);
  // The frame is one pixel wide, so two columns left of the picture the canvas is untouched.
  EXPECT_EQ(graphics::rp_read_pixel(&c.rp, b.x - 2, b.y), kCanvas);
  // The pixels stay decoded; clearing the flag alone must stop the drawing.
  g_startup_picture.shown = 0;
  EXPECT_FALSE(startup_picture_draw(&c.rp, c.width, c.height));
}

}  // namespace
