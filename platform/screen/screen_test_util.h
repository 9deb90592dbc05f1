// Test fixture of the screen layer's tests: a screen on SDL's dummy video
// driver (no display needed) and the messages of a window as plain records.
//
// Who may call: the tests of platform/screen, on the test's main thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/screen/screen.h"

namespace screen_test {

struct Msg {
  uint32_t cls = 0;
  uint16_t code = 0;
  uint16_t qual = 0;
  int x = 0, y = 0;
  int gadget_id = 0;
  int top = -1;
  int wheel_x = 0, wheel_y = 0;
  void* iaddress = nullptr;
};

// Serves the queued host events, then takes every message of the window.
inline std::vector<Msg> drain(screen::Window* w) {
  screen::pump();
  std::vector<Msg> out;
  if (!w->user_port) return out;
  while (screen::IntuiMessage* m = screen::get_imsg(w->user_port)) {
    out.push_back(Msg{m->cls, m->code, m->qualifier, m->mouse_x, m->mouse_y, m->gadget_id, m->update_top,
                      m->wheel_x, m->wheel_y, m->iaddress});
    screen::reply_imsg(m);
  }
  return out;
}

// Messages of one class.
inline std::vector<Msg> of_class(const std::vector<Msg>& v, uint32_t cls) {
  std::vector<Msg> out;
  for (const Msg& m : v)
    if (m.cls == cls) out.push_back(m);
  return out;
}

// Headless: SDL's dummy driver (or its offscreen one, when the environment
// asks for it) keeps every pixel in memory; no display is needed.
inline void use_headless_driver() {
  const char* v = std::getenv("SDL_VIDEODRIVER");
  if (!v || std::string(v) != "offscreen") setenv("SDL_VIDEODRIVER", "dummy", 1);
}

class ScreenTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 800;
  static constexpr int kHeight = 600;

  void SetUp() override {
    use_headless_driver();
    screen::NewScreen ns;
    ns.title = "test screen";
    ns.pub_name = "TESTSCREEN";
    ns.width = kWidth;
    ns.height = kHeight;
    scr = screen::open_screen(ns);
    ASSERT_NE(scr, nullptr);
  }

  void TearDown() override {
    if (!scr) return;
    while (screen::window_count(scr) > 0) screen::close_window(screen::window_at_depth(scr, 0));
    EXPECT_TRUE(screen::close_screen(scr));
    screen::script_set_clock(nullptr, nullptr);
  }

  screen::Window* open(int left, int top, int width, int height, uint32_t flags, uint32_t idcmp,
                       const char* title = nullptr) {
    screen::NewWindow nw;
    nw.screen = scr;
    nw.left = left;
    nw.top = top;
    nw.width = width;
    nw.height = height;
    nw.flags = flags;
    nw.idcmp = idcmp;
    nw.title = title;
    return screen::open_window(nw);
  }

  screen::Screen* scr = nullptr;
};

// A clock the tests move by hand (message times, double clicks).
struct ManualClock {
  uint32_t seconds = 100;
  uint32_t micros = 0;
  static void now(void* u, uint32_t* s, uint32_t* m) {
    auto* c = static_cast<ManualClock*>(u);
    *s = c->seconds;
    *m = c->micros;
  }
  void advance_us(uint32_t us) {
    constexpr uint32_t kMicrosPerSecond = 1000000;
    micros += us;
    seconds += micros / kMicrosPerSecond;
    micros %= kMicrosPerSecond;
  }
};

}  // namespace screen_test
