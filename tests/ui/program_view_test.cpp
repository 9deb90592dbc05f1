// The program in-process on SDL's headless drivers (video offscreen or
// dummy, audio dummy), started and run pass by pass as its main loop does,
// driven by scripted host input. What the tests read is the screen's
// picture: the H knob of the bottom strip after zooming by key and by
// wheel, and the header faders of a fixture whose volume and pan lanes the
// real audio engine plays.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/main_loop.h"
#include "app/startup.h"
#include "core/shared_word.h"
#include "core/startup_picture.h"
#include "core/subsystem_hooks.h"
#include "core/transport.h"
#include "platform/exec/exec.h"
#include "platform/screen/screen.h"
#include "prefs/prefs.h"
#include "project/automation_lane.h"
#include "project/project.h"
#include "project/project_file.h"
#include "project/time_base.h"
#include "tests/support/test_env.h"
#include "ui/arrange.h"
#include "ui/transport_keys.h"

namespace {

constexpr uint32_t kKnob = 0xE6E6E6;
// Generous bounds for a busy machine: passes are served as the signals come
// (the display timer alone gives 50 a second while playing).
constexpr auto kWaitLimit = std::chrono::seconds(60);

class ProgramView : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* v = std::getenv("SDL_VIDEODRIVER");
    if (!v || std::string(v) != "offscreen") setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    subsystem_hooks_reset();
    g_prefs = kPreferenceDefaults;
    char name[] = "quorvane-studio";
    char* argv[] = {name, nullptr};
    started = startup_run(1, argv) == kStartupRunning;
  }
  static void TearDownTestSuite() {
    if (word_load(g_transport.playing)) transport_toggle_play();
    project_modified = 0;
    if (g_main.window || g_main.screen) shutdown_run();
    subsystem_hooks_reset();
  }
  void SetUp() override {
    ASSERT_TRUE(started);
    win = g_main.window;
    scr = win->screen;
    // The start-up picture would go with a full redraw of its own.
    g_startup_picture.shown = 0;
    g_hooks.arrange_redraw_all();
    pass();
  }

  // One main-loop pass over what arrived (waiting for it when `wait`).
  void pass(bool wait = false) {
    const uint32_t mask = main_loop_wait_mask();
    got = wait ? screen::wait(mask) : (screen::pump(), exec::set_signal(0, mask));
    main_loop_pass(got);
  }
  // Passes until `done` holds (tried first); false after kWaitLimit.
  template <typename F>
  bool pass_until(F done) {
    const auto until = std::chrono::steady_clock::now() + kWaitLimit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      pass(true);
    }
    return true;
  }

  // A canvas pixel of the screen's picture.
  uint32_t picture(int32_t x, int32_t y) const {
    return screen::screen_pixel(scr, win->left + win->border_left + x, win->top + win->border_top + y) & 0xFFFFFFu;
  }
  // The first column of [x0, x1] on row y in the knob colour, -1 when none.
  int32_t knob_in_picture(int32_t x0, int32_t x1, int32_t y) const {
    for (int32_t x = x0; x <= x1; ++x)
      if (picture(x, y) == kKnob) return x;
    return -1;
  }

  static bool started;
  uint32_t got = 0;  // the signals of the last pass
  screen::Window* win = nullptr;
  screen::Screen* scr = nullptr;
};
bool ProgramView::started = false;

// ---- the H knob ----

int32_t zoom_knob_left(uint32_t zoom) {
  int32_t log2 = 0;
  for (uint32_t z = zoom; z > 1; z >>= 1) ++log2;
  return 101 - 82 * log2 / 18;
}

TEST_F(ProgramView, TheHKnobFollowsZoomByKeyAndWheel) {
  const int32_t strip_top = g_arrange.lanes_bottom + 76;
  const int32_t y = strip_top + g_arrange.bottom_strip_height / 2;
  auto knob = [&] { return knob_in_picture(19, 110, y); };
  g_arrange.view_zoom = 4096;
  g_hooks.arrange_redraw_all();
  pass();
  ASSERT_EQ(knob(), zoom_knob_left(4096));

  struct Step {
    const char* what;
    uint32_t zoom;  // after the step
  };
  // The pointer over the timeline, for the wheel and for a key zooming there.
  screen::script_mouse_move(scr, win->left + win->border_left + kTimelineLeft + 300, win->top + win->border_top + 200);
  pass();
  auto act = [&](const char* what) {
    const std::string w = what;
    if (w == "h" || w == "g") {
      screen::script_type(scr, what);
    } else {
      // Ctrl held while the wheel turns: towards the user zooms out.
      screen::script_host_key(scr, "Left Ctrl", true, screen::IEQUALIFIER_CONTROL);
      screen::script_wheel(scr, 0, w == "wheel in" ? 1 : -1);
      screen::script_host_key(scr, "Left Ctrl", false, 0);
    }
  };
  const Step steps[] = {{"h", 2048}, {"h", 1024}, {"g", 2048}, {"wheel in", 1024}, {"wheel in", 512},
                        {"wheel out", 1024}};
  for (const Step& s : steps) {
    act(s.what);
    ASSERT_TRUE(pass_until([&] { return g_arrange.view_zoom == s.zoom; })) << s.what;
    pass();  // the redraw service of the pass that took the input has run
    EXPECT_EQ(knob(), zoom_knob_left(s.zoom)) << s.what << " to " << s.zoom;
  }
}

// ---- the header faders while playing ----

TEST_F(ProgramView, HeaderFadersFollowTheAutomationWhilePlaying) {
  namespace fs = std::filesystem;
  const fs::path drawer = fs::path(testenv::root()) / "FaderLanes";
  fs::remove_all(drawer);
  fs::copy(testenv::source_path("tests/ui/FaderLanes"), drawer, fs::copy_options::recursive);
  ASSERT_TRUE(project_load((drawer / "FaderLanes.bvp").c_str()));
  ASSERT_EQ(g_project.track_count, 1);
  Track& tr = g_project.tracks[0];
  ASSERT_EQ(tr.lane_count, 2);
  pass();

  TrackHeaderLayout l;
  track_header_layout(0, &l);
  ASSERT_GE(l.y0, 0);
  // The knobs' top row: no groove, mark or text reaches it.
  const int32_t knob_row = l.fader_y - kFaderKnobHalfHeight;
  auto volume_left = [&] { return knob_in_picture(kVolumeFaderLeft - 3, kVolumeFaderRight + 3, knob_row); };
  auto pan_left = [&] { return knob_in_picture(kPanFaderLeft - 3, kPanFaderRight + 3, knob_row); };
  const uint32_t timer_bit = g_main.timer_signal >= 0 ? 1u << g_main.timer_signal : 0;
  ASSERT_NE(timer_bit, 0u);

  // Each tick where a lane value starts: a loop of a quarter note from there
  // keeps the value in force while the test reads the picture.
  constexpr int64_t kLoopTicks = 480;
  const int64_t ticks[] = {0, 480, 960, 1440, 1920, 2400};
  for (const int64_t t : ticks) {
    int32_t volume = 0, pan = 0;
    ASSERT_EQ(automation_value_at(&tr.lanes[0], t, &volume), 1);
    ASSERT_EQ(automation_value_at(&tr.lanes[1], t, &pan), 1);
    const uint32_t from = static_cast<uint32_t>(ticks_to_frames(t, g_project.tempo_bpm));
    const uint32_t to = static_cast<uint32_t>(ticks_to_frames(t + kLoopTicks, g_project.tempo_bpm));
    word_store(g_transport.loop_start, from);
    word_store(g_transport.loop_end, to);
    word_store(g_transport.loop_on, 1);
    transport_toggle_play();  // starts at the loop's start
    ASSERT_TRUE(word_load(g_transport.playing));
    // The play position has passed the tick and the mixer has written the
    // lane values into the track's words.
    ASSERT_TRUE(pass_until([&] {
      const uint32_t p = word_load(g_transport.position);
      return p > from && word_load(tr.volume) == volume && word_load(tr.pan) == pan;
    })) << "tick " << t << ": position " << word_load(g_transport.position) << ", volume "
        << word_load(tr.volume) << ", pan " << word_load(tr.pan);
    // Then a pass with a display refresh.
    got = 0;
    ASSERT_TRUE(pass_until([&] { return (got & timer_bit) != 0; }));
    EXPECT_EQ(volume_left(), volume_knob_x(0) - 3) << "tick " << t << ", volume " << volume;
    EXPECT_EQ(pan_left(), pan_knob_x(0) - 3) << "tick " << t << ", pan " << pan;
    EXPECT_EQ(volume_knob_x(0), kVolumeFaderLeft + volume * 96 / 1000);
    EXPECT_EQ(pan_knob_x(0), kPanFaderLeft + (pan + 100) * 44 / 200);
    transport_toggle_play();
    ASSERT_FALSE(word_load(g_transport.playing));
  }
  word_store(g_transport.loop_on, 0);
}

}  // namespace
