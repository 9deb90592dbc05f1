// Without a display the screen does not open, and says why; SDL's invisible
// drivers count only when asked for by name. Each case starts SDL's video in
// a fresh process (a death test run in a re-started test program), since the
// video system, once up, stays up for the process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/screen/screen.h"
#include "tests/support/test_env.h"

namespace {

// In the fresh process: the environment given, one screen opened; exits 0
// when it opened as `should_open` says, printing open_error() for the
// parent to match.
[[noreturn]] void open_in_fresh_process(const char* display, const char* driver, bool should_open) {
  unsetenv("WAYLAND_DISPLAY");
  display ? setenv("DISPLAY", display, 1) : unsetenv("DISPLAY");
  driver ? setenv("SDL_VIDEODRIVER", driver, 1) : unsetenv("SDL_VIDEODRIVER");
  screen::NewScreen ns;
  ns.width = 320;
  ns.height = 200;
  screen::Screen* s = screen::open_screen(ns);
  std::fprintf(stderr, "open_error: [%s]\n", screen::open_error());
  std::error_code ec;
  std::filesystem::remove_all(testenv::root(), ec);  // the fresh process's own volumes
  std::_Exit((s != nullptr) == should_open ? 0 : 1);
}

bool has_kernel_display() {
  struct stat st;
  return ::stat("/dev/dri", &st) == 0;
}

}  // namespace

TEST(ScreenDisplayDeathTest, WithoutADisplayTheScreenDoesNotOpenAndSaysWhy) {
  // A console display could open for real here (KMS/DRM).
  if (has_kernel_display()) GTEST_SKIP() << "this machine has a kernel display";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(open_in_fresh_process(nullptr, nullptr, false), ::testing::ExitedWithCode(0),
              "open_error: \\[cannot open a display \\(DISPLAY is not set\\)");
  EXPECT_EXIT(open_in_fresh_process(":9876", nullptr, false), ::testing::ExitedWithCode(0),
              "open_error: \\[cannot open the display \":9876\"");
  EXPECT_EXIT(open_in_fresh_process(":9876", "x11", false), ::testing::ExitedWithCode(0),
              "open_error: \\[cannot open the display \":9876\": ");
  // Named, the invisible drivers serve (the tests' own screens).
  EXPECT_EXIT(open_in_fresh_process(nullptr, "offscreen", true), ::testing::ExitedWithCode(0), "open_error: \\[\\]");
  EXPECT_EXIT(open_in_fresh_process(nullptr, "dummy", true), ::testing::ExitedWithCode(0), "open_error: \\[\\]");
}
