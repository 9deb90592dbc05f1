// Tests only: a screen on SDL's dummy video driver with a borderless main
// window that the arrange owns (so choosers and dialogs open on it), and a
// script of host input by DOS tick: each Delay tick of the main task first
// runs the step queued for that tick, then serves the screen, so a modal
// loop that polls once per tick sees the input arrive between its passes.
//
// Who may call: the tests of ui/, on the test's main thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "platform/dos/dos.h"
#include "platform/graphics/graphics.h"
#include "platform/screen/screen.h"
#include "ui/arrange.h"
#include "ui/draw.h"

namespace uitest {

class ScriptedScreenTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 800;
  static constexpr int kHeight = 600;

  void SetUp() override {
    const char* v = std::getenv("SDL_VIDEODRIVER");
    if (!v || std::string(v) != "offscreen") setenv("SDL_VIDEODRIVER", "dummy", 1);
    screen::NewScreen ns;
    ns.title = "ui test";
    ns.width = kWidth;
    ns.height = kHeight;
    scr = screen::open_screen(ns);
    ASSERT_NE(scr, nullptr);
    screen::NewWindow nw;
    nw.screen = scr;
    nw.width = kWidth;
    nw.height = kHeight;
    nw.flags = screen::WFLG_BORDERLESS | screen::WFLG_ACTIVATE;
    nw.idcmp = screen::IDCMP_MOUSEBUTTONS;
    win = screen::open_window(nw);
    ASSERT_NE(win, nullptr);
    g_arrange.window = win;
    arrange_canvas_set(nullptr, graphics::default_font());
    g_arrange.font_height = graphics::font_height(graphics::default_font());
    current = this;
    dos::set_delay_pump(tick_pump, nullptr);
  }

  void TearDown() override {
    dos::set_delay_pump(plain_pump, nullptr);
    current = nullptr;
    g_arrange.window = nullptr;
    g_arrange.font_height = 0;
    arrange_canvas_set(nullptr, nullptr);
    while (screen::window_count(scr) > 0) screen::close_window(screen::window_at_depth(scr, 0));
    EXPECT_TRUE(screen::close_screen(scr));
  }

  // Runs `step` at DOS tick `tick` (1 is the first tick a modal loop waits).
  void at(int tick, std::function<void()> step) { steps[tick] = std::move(step); }

  screen::Screen* scr = nullptr;
  screen::Window* win = nullptr;
  std::map<int, std::function<void()>> steps;
  int ticks = 0;

 private:
  static inline ScriptedScreenTest* current = nullptr;
  static void plain_pump(void*) { screen::pump(); }
  static void tick_pump(void*) {
    if (ScriptedScreenTest* t = current) {
      ++t->ticks;
      auto it = t->steps.find(t->ticks);
      if (it != t->steps.end()) it->second();
    }
    screen::pump();
  }
};

}  // namespace uitest
