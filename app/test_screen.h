// Tests of the main task: a program screen and main window on SDL's dummy
// video driver (no display needed), with the plain canvas laid out.
//
// Who may call: the tests of core/, on the test's main thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/plain_main_window.h"
#include "app/startup.h"
#include "platform/screen/screen.h"
#include "ui/draw.h"

namespace coretest {

inline void use_headless_drivers() {
  const char* v = std::getenv("SDL_VIDEODRIVER");
  if (!v || std::string(v) != "offscreen") setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// A screen with one borderless main window and its canvas; window pixels
// are screen pixels.
class MainWindowTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 1200;
  static constexpr int kHeight = 800;

  void SetUp() override {
    use_headless_drivers();
    screen::NewScreen ns;
    ns.title = "core test";
    ns.width = kWidth;
    ns.height = kHeight;
    scr = screen::open_screen(ns);
    ASSERT_NE(scr, nullptr);
    screen::NewWindow nw;
    nw.screen = scr;
    nw.width = kWidth;
    nw.height = kHeight;
    nw.flags = screen::WFLG_BORDERLESS | screen::WFLG_ACTIVATE;
    nw.idcmp = screen::IDCMP_MOUSEBUTTONS | screen::IDCMP_VANILLAKEY;
    win = screen::open_window(nw);
    ASSERT_NE(win, nullptr);
    g_main = MainTaskState{};
    g_main.window = win;
    g_main.screen = scr;
    g_main.timer_signal = -1;
    g_main.timer_request = -1;
    ASSERT_EQ(plain_relayout(), 1);
  }

  void TearDown() override {
    plain_free();
    g_main = MainTaskState{};
    if (win) screen::close_window(win);
    if (scr) {
      EXPECT_TRUE(screen::close_screen(scr));
    }
  }

  // Fills the whole canvas with one colour and shows it.
  void canvas_fill(uint32_t argb) {
    ArrangeCanvas& c = g_arrange_canvas;
    graphics::rp_fill_rect_argb(&c.rp, 0, 0, c.width - 1, c.height - 1, argb);
    arrange_blit(0, 0, c.width, c.height);
  }

  uint32_t pixel(int x, int y) { return screen::screen_pixel(scr, x, y); }

  screen::Screen* scr = nullptr;
  screen::Window* win = nullptr;
};

}  // namespace coretest
