// Start-up and shutdown of the whole program on SDL's dummy drivers: the
// order of the steps (seen in the log, where the stand-ins of the subsystems
// not built yet write a line when called), the second instance, the result
// without a screen.
#include "app/startup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/plain_main_window.h"
#include "app/test_screen.h"
#include "core/log.h"
#include "core/status.h"
#include "core/subsystem_hooks.h"
#include "platform/dos/dos.h"
#include "platform/exec/exec.h"
#include "platform/rexx/rexx.h"
#include "platform/screen/screen.h"
#include "prefs/prefs.h"

namespace {

std::string read_log() {
  std::vector<uint8_t> bytes;
  if (!dos::read_file("T:RiridizaVoreva.log", bytes, 1 << 20)) return "";
  return std::string(bytes.begin(), bytes.end());
}

// The log's messages without their time stamps.
std::vector<std::string> log_lines() {
  constexpr size_t kStamp = 13;  // "hh:mm:ss.cc  "
  std::vector<std::string> out;
  const std::string text = read_log();
  size_t at = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    const std::string line = text.substr(at, nl - at);
    if (line.size() >= kStamp) out.push_back(line.substr(kStamp));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return out;
}

// The index of the first line starting with `prefix` at or after `from`, -1
// when none.
int find_line(const std::vector<std::string>& lines, const std::string& prefix, int from = 0) {
  for (int i = from; i < static_cast<int>(lines.size()); ++i)
    if (lines[i].compare(0, prefix.size(), prefix) == 0) return i;
  return -1;
}

// Stand-ins that write their name into the log, so the log shows where each
// subsystem was called.
int32_t midex_start_logged(char* error, size_t size) {
  std::snprintf(error, size, "no device");
  log_printf("hook midex_start");
  return 0;
}
void midex_quit_logged() { log_printf("hook midex_quit"); }
int32_t sync_connect_logged() {
  log_printf("hook sync_connect");
  return 0;
}
int32_t relayout_logged() {
  log_printf("hook arrange_relayout");
  return plain_relayout();
}
int32_t relayout_fails() { return 0; }
void redraw_logged() {
  log_printf("hook arrange_redraw_all");
  plain_redraw_all();
}
void transport_layout_logged() { log_printf("hook transport_layout"); }
void free_logged() {
  log_printf("hook arrange_free");
  plain_free();
}
template <int kTool>
void close_logged() {
  static const char* const kNames[] = {"insert", "settings", "mastering", "piano", "midifx", "rhythm", "instrument"};
  log_printf("hook close %s", kNames[kTool]);
}

void install_logged_hooks() {
  subsystem_hooks_reset();
  g_hooks.midex_start = midex_start_logged;
  g_hooks.midex_quit = midex_quit_logged;
  g_hooks.sync_connect = sync_connect_logged;
  g_hooks.arrange_relayout = relayout_logged;
  g_hooks.arrange_redraw_all = redraw_logged;
  g_hooks.transport_layout = transport_layout_logged;
  g_hooks.arrange_free = free_logged;
  g_hooks.tools[kToolInsertEffect].close = close_logged<kToolInsertEffect>;
  g_hooks.tools[kToolSettings].close = close_logged<kToolSettings>;
  g_hooks.tools[kToolMastering].close = close_logged<kToolMastering>;
  g_hooks.tools[kToolPianoRoll].close = close_logged<kToolPianoRoll>;
  g_hooks.tools[kToolMidiEffects].close = close_logged<kToolMidiEffects>;
  g_hooks.tools[kToolRhythm].close = close_logged<kToolRhythm>;
  g_hooks.tools[kToolInstrument].close = close_logged<kToolInstrument>;
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    coretest::use_headless_drivers();
    install_logged_hooks();
    dos::delete_file("T:RiridizaVoreva.log");
    status_set_message("");  // a message is logged only when it changes
    // The preference defaults, unless a test writes a file.
    for (const char* p : {kPrefsEnvPath, kPrefsEnvarcPath, kPrefsOldEnvPath, kPrefsOldEnvarcPath}) dos::delete_file(p);
    g_prefs = kPreferenceDefaults;
  }
  void TearDown() override { subsystem_hooks_reset(); }
  int run() {
    char name[] = "quorvane-studio";
    char* argv[] = {name, nullptr};
    return quorvane_main(1, argv);
  }
};

TEST_F(Startup, StartsInOrderAndEndsInOrder) {
  // A break signal waiting from the start ends the first pass of the loop.
  exec::signal(exec::main_task(), exec::SIGBREAKF_CTRL_C);
  EXPECT_EQ(run(), kResultOk);
  const std::vector<std::string> l = log_lines();
  ASSERT_FALSE(l.empty());
  EXPECT_EQ(l[0], "=== Quorvane Studio 2.4 (13.12.2026) ===");
  // Start-up.
  const char* const start_order[] = {
      "hook midex_start",
      "ZTK: Midex driver not started (no device)",
      "MIDI: camd OK, ",
      "hook arrange_relayout",
      "hook transport_layout",
      "hook sync_connect",  // "sync_auto" is on by default
      "Screen own, window ",
      "Audio engine: ",
      "Amiga+I: import a WAV/AIFF - double-click in a MIDI track: new clip",
      "hook arrange_redraw_all",
  };
  int at = 0;
  for (const char* step : start_order) {
    const int i = find_line(l, step, at);
    EXPECT_GE(i, at) << step << "\n" << read_log();
    if (i >= 0) at = i + 1;
  }
  // Shutdown.
  const char* const end_order[] = {
      "hook close mastering", "Closing",           "Audio stopped",      "hook close insert",
      "hook close piano",     "hook close midifx", "hook close rhythm",  "hook close instrument",
      "hook midex_quit",      "MIDI stopped",      "hook close settings", "hook arrange_free",
      "Finished normally",
  };
  for (const char* step : end_order) {
    const int i = find_line(l, step, at);
    EXPECT_GE(i, at) << step;
    if (i >= 0) at = i + 1;
  }
  EXPECT_EQ(at, static_cast<int>(l.size()));  // "Finished normally" is the last line
  // Everything was given back.
  EXPECT_EQ(g_main.window, nullptr);
  EXPECT_EQ(g_main.arexx_port, nullptr);
  EXPECT_EQ(exec::find_port(kPublicName), nullptr);
  EXPECT_FALSE(rexx::port_exists(kPublicName));
  EXPECT_EQ(screen::lock_pub_screen(kPublicName), nullptr);
}

TEST_F(Startup, WithTheScreenSettingOffTheWindowOpensOnTheDefaultScreen) {
  g_prefs.screen = 0;
  ASSERT_EQ(settings_file_write(kPrefsEnvPath), 1);
  g_prefs = kPreferenceDefaults;
  exec::signal(exec::main_task(), exec::SIGBREAKF_CTRL_C);
  EXPECT_EQ(run(), kResultOk);
  const std::vector<std::string> l = log_lines();
  EXPECT_GE(find_line(l, "Screen Workbench, window "), 0) << read_log();
  EXPECT_GE(find_line(l, "Finished normally"), 0);
  // The default screen went with its last window.
  EXPECT_EQ(screen::lock_pub_screen(kPublicName), nullptr);
  dos::delete_file(kPrefsEnvPath);
}

TEST_F(Startup, WithoutAnArrangeLayoutTheResultIs20) {
  g_hooks.arrange_relayout = relayout_fails;
  EXPECT_EQ(run(), kResultNoScreen);
  EXPECT_EQ(g_main.window, nullptr);
  EXPECT_EQ(screen::lock_pub_screen(kPublicName), nullptr);  // the own screen is closed again
  EXPECT_FALSE(rexx::port_exists(kPublicName));
  EXPECT_EQ(find_line(log_lines(), "Finished normally"), -1);
}

TEST_F(Startup, ASecondInstanceInTheSameProcessOnlyBringsTheScreenForward) {
  exec::MsgPort* first = exec::create_port();
  ASSERT_TRUE(exec::add_port(first, kPublicName));
  EXPECT_EQ(run(), kResultOk);
  exec::rem_port(first);
  exec::delete_port(first);
  // It opened nothing, not even the log.
  EXPECT_EQ(g_main.window, nullptr);
  EXPECT_FALSE(dos::exists("T:RiridizaVoreva.log"));
}

TEST_F(Startup, ASecondInstanceAsksTheFirstThroughItsPort) {
  // The first instance: the port, answered by a thread of its own.
  exec::MsgPort* first = rexx::port_open(kPublicName);
  ASSERT_NE(first, nullptr);
  std::atomic<bool> stop{false};
  std::atomic<int> fronts{0}, others{0};
  std::thread answer([&] {
    while (!stop.load()) {
      if (auto* m = static_cast<rexx::RexxMsg*>(exec::get_msg(first))) {
        (m->kind == rexx::kRexxScreenToFront ? fronts : others).fetch_add(1);
        rexx::reply(m, 0, nullptr);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_EQ(run(), kResultOk);
  stop.store(true);
  answer.join();
  rexx::port_close(first);
  EXPECT_EQ(fronts.load(), 1);
  EXPECT_EQ(others.load(), 0);
  EXPECT_EQ(g_main.window, nullptr);
  EXPECT_FALSE(dos::exists("T:RiridizaVoreva.log"));
}

}  // namespace
