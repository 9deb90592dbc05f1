// The main loop on the started program (SDL's dummy drivers): the start-up
// picture and the keys, the menus and the right mouse button, merged mouse
// moves, the ARexx port, the display timer and the periodic services; and
// the autosave rule and the bounded wait on their own.
#include "app/main_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/arexx.h"
#include "app/startup.h"
#include "app/test_screen.h"
#include "core/log.h"
#include "core/sample_clock.h"
#include "core/shared_word.h"
#include "core/startup_picture.h"
#include "core/status.h"
#include "core/subsystem_hooks.h"
#include "core/transport.h"
#include "midi/midi_process.h"
#include "platform/dos/dos.h"
#include "platform/exec/exec.h"
#include "platform/graphics/graphics.h"
#include "platform/rexx/rexx.h"
#include "platform/screen/menus.h"
#include "platform/screen/requester.h"
#include "platform/screen/screen.h"
#include "platform/timer/timer.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "project/project_file.h"
#include "project/title.h"
#include "tests/support/test_env.h"
#include "ui/draw.h"
#include "ui/notice.h"

namespace {

// What the stand-ins of the arrange's commands were handed.
struct Seen {
  // Messages, moves and commands share one list, so that a test can check their order among each
  // other.
  std::vector<std::string> events;
  int position_refreshes = 0;
  int toggles = 0;
};
Seen g_seen;

void message_seen(const screen::IntuiMessage* m) {
  char text[48];
  // The class is written as eight hex digits and the code as four, so a character key "x" reads
  // "msg 00200000 0078". The tests compare these texts directly.
  std::snprintf(text, sizeof text, "msg %08x %04x", static_cast<unsigned>(m->cls), static_cast<unsigned>(m->code));
  g_seen.events.push_back(text);
}
// The qualifier is not recorded, so the tests say nothing about it.
void move_seen(int32_t x, int32_t y, uint16_t) {
  g_seen.events.push_back("move " + std::to_string(x) + "," + std::to_string(y));
}
void command_seen(int32_t c) { g_seen.events.push_back("command " + std::to_string(c)); }
// The events that start with `prefix`.
std::vector<std::string> seen(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& e : g_seen.events)
    if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
  return out;
}
void position_seen(int32_t) { ++g_seen.position_refreshes; }
void toggle_seen() { ++g_seen.toggles; }

// Starts the real program on headless drivers, with the arrange's commands replaced by recorders.
// Each test scripts host input, runs passes by hand and looks at what the recorders and the global
// state hold afterwards.
class Running : public ::testing::Test {
 protected:
  void SetUp() override {
    coretest::use_headless_drivers();
    // The reset must come before the recorders are installed, as it would remove them again.
    subsystem_hooks_reset();
    g_hooks.main_window_message = message_seen;
    g_hooks.main_window_mouse_move = move_seen;
    g_hooks.menu_command = command_seen;
    g_hooks.transport_refresh_position = position_seen;
    g_hooks.transport_toggle_play = toggle_seen;
    g_seen = Seen{};
    // Preferences files left by an earlier run are deleted, so that each start begins from the
    // defaults.
    for (const char* p : {kPrefsEnvPath, kPrefsEnvarcPath, kPrefsOldEnvPath, kPrefsOldEnvarcPath}) dos::delete_file(p);
    g_prefs = kPreferenceDefaults;
    char name[] = "quorvane-studio";
    // With only the program name there is no project to load, which is why the title later reads
    // "(no project)".
    char* argv[] = {name, nullptr};
    ASSERT_EQ(startup_run(1, argv), kStartupRunning);
    scr = g_main.window->screen;
    // Messages of the start (activation, the first refresh) go first.
    pass_now();
    // What the start itself produced is dropped, so that a test sees only the events of its own
    // input.
    g_seen.events.clear();
  }
  void TearDown() override {
    // GoogleTest calls TearDown even when an assertion in SetUp failed, so the shutdown runs only
    // if a window or screen was really opened.
    if (g_main.window || g_main.screen) shutdown_run();
    subsystem_hooks_reset();
  }
  // One pass after serving the host's queued events.
  bool pass_now() {
    screen::pump();
    // set_signal reads and clears the pending signals without blocking, so a pass runs even when
    // nothing has happened. Tests that need to sleep for a signal call screen::wait instead.
    return main_loop_pass(exec::set_signal(0, main_loop_wait_mask()));
  }
  screen::Screen* scr = nullptr;
};

TEST_F(Running, TheStartupPictureIsShownAndACharacterKeyOnlyRemovesIt) {
  ASSERT_EQ(g_startup_picture.shown, 1);
  const ArrangeCanvas& c = g_arrange_canvas;
  StartupPictureBox b;
  ASSERT_TRUE(startup_picture_box(c.width, c.height, &b));
  // The probe is the point 280,165 inside the picture, moved by the picture's place on the canvas
  // and by the window borders to get screen coordinates.
  const int32_t x = g_main.window->border_left + b.x + 280, y = g_main.window->border_top + b.y + 165;
  // The top byte is forced to FF on the expected value, so that only the colour is compared with
  // the opaque screen pixel.
  EXPECT_EQ(screen::screen_pixel(scr, x, y), g_startup_picture.pixels[165 * kStartupPictureWidth + 280] | 0xFF000000u);
  // The title is up and the expiry runs from after the command line.
  EXPECT_STREQ(screen::window_title(g_main.window), "Quorvane Studio - (no project)");
  // The signed difference is the time left, so more than two seconds of showing must remain after
  // the start.
  EXPECT_GT(static_cast<int32_t>(g_startup_picture.expiry_ms - clock_now_ms()), 2000);

  // Cursor keys keep working: they go on to the commands.
  screen::script_raw_key(scr, screen::RAWKEY_CRSRDOWN, 0);
  screen::script_raw_key(scr, screen::RAWKEY_CRSRDOWN | screen::IECODE_UP_PREFIX, 0);
  pass_now();
  EXPECT_EQ(g_startup_picture.shown, 1);
  ASSERT_FALSE(g_seen.events.empty());
  g_seen.events.clear();

  screen::script_type(scr, "x");
  pass_now();
  EXPECT_EQ(g_startup_picture.shown, 0);
  // Only the character message, class 00200000, must be missing. Other messages that the key press
  // causes may still arrive.
  for (const std::string& e : g_seen.events) EXPECT_EQ(e.find("msg 00200000"), std::string::npos) << e;
  // The window shows the canvas again where the picture was, and the canvas
  // no longer holds the picture.
  const graphics::BitMap* bm = c.rp.bitmap;
  // The canvas is addressed without the window borders: row times stride plus column.
  const uint32_t drawn = bm->pixels[(b.y + 165) * bm->stride + b.x + 280] | 0xFF000000u;
  EXPECT_EQ(screen::screen_pixel(scr, x, y), drawn);
  // Without this the check above would also pass if the picture had been drawn into the canvas
  // itself.
  EXPECT_NE(drawn, g_startup_picture.pixels[165 * kStartupPictureWidth + 280] | 0xFF000000u);
  // Later keys go on to the commands.
  screen::script_type(scr, "x");
  pass_now();
  // The typed key brings other messages along, so the list is searched instead of compared as a
  // whole.
  bool key_seen = false;
  for (const std::string& e : g_seen.events) key_seen |= e == "msg 00200000 0078";
  EXPECT_TRUE(key_seen);
}

TEST_F(Running, ALeftClickRemovesThePictureAndItExpiresByItself) {
  screen::script_click(scr, 400, 300);
  pass_now();
  EXPECT_EQ(g_startup_picture.shown, 0);
  // The press went no further; the release did.
  for (const std::string& e : g_seen.events) EXPECT_NE(e, "msg 00000008 0068");
  // A second showing expires on time.
  startup_picture_show(clock_now_ms() - 2501);
  pass_now();
  EXPECT_EQ(g_startup_picture.shown, 0);
}

TEST_F(Running, MouseMovesAreMergedUpToTheNextOtherMessage) {
  g_startup_picture.shown = 0;
  // Three moves, a key press and release, then two more moves make seven inputs. Merging leaves
  // four events: the last move of each group, with the two key messages between them.
  for (int x : {100, 110, 120}) screen::script_mouse_move(scr, x, 200);
  screen::script_raw_key(scr, screen::RAWKEY_CRSRUP, 0);
  screen::script_raw_key(scr, screen::RAWKEY_CRSRUP | screen::IECODE_UP_PREFIX, 0);
  for (int x : {130, 140}) screen::script_mouse_move(scr, x, 210);
  pass_now();
  // The borderless main window's pixels are the screen's.
  ASSERT_EQ(g_seen.events.size(), 4u) << g_seen.events[0];
  EXPECT_EQ(g_seen.events[0], "move 120,200");
  EXPECT_EQ(g_seen.events[1], "msg 00000400 004c");
  EXPECT_EQ(g_seen.events[2], "msg 00000400 00cc");
  EXPECT_EQ(g_seen.events[3], "move 140,210");
}

TEST_F(Running, TheRightButtonOpensTheMenusExceptDuringADrag) {
  g_startup_picture.shown = 0;
  // The middle of the menu strip, taking its height as the font height plus 4.
  const int bar_y = (graphics::font_height(scr->font) + 4) / 2;
  const uint32_t plain = screen::screen_pixel(scr, 600, bar_y);
  screen::script_mouse_move(scr, 400, 400);
  screen::script_mouse_button(scr, 3, true);
  screen::script_mouse_move(scr, 10, bar_y);
  // Only the host events are served here and no pass is run, because the strip has to be looked at
  // while the button is still held.
  screen::pump();
  EXPECT_NE(screen::screen_pixel(scr, 600, bar_y), plain);  // the strip is shown
  screen::script_mouse_move(scr, 400, 700);
  screen::script_mouse_button(scr, 3, false);  // over nothing: no command
  EXPECT_FALSE(pass_now());
  // The menu handling took both the press and the release, so neither reached the arrange.
  EXPECT_TRUE(seen("msg").empty());
  EXPECT_TRUE(seen("command").empty());

  // With the trap set the same button gives plain mouse messages: 0069 for the press and 00e9, the
  // same code with the 80 bit, for the release.
  main_window_set_drag(true);
  screen::script_mouse_button(scr, 3, true);
  screen::script_mouse_button(scr, 3, false);
  pass_now();
  const std::vector<std::string> buttons = seen("msg");
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0], "msg 00000008 0069");  // MENUDOWN to the arrange
  EXPECT_EQ(buttons[1], "msg 00000008 00e9");
  main_window_set_drag(false);
}

TEST_F(Running, MenuCommandsGoOnAndQuitEndsTheLoop) {
  g_startup_picture.shown = 0;
  screen::script_type(scr, "t", screen::IEQUALIFIER_LCOMMAND);  // New audio track
  EXPECT_FALSE(pass_now());
  const std::vector<std::string> commands = seen("command");
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], "command 11");
  // The project is unmodified here, so Quit asks nothing and the same pass already reports the
  // end.
  screen::script_type(scr, "q", screen::IEQUALIFIER_LCOMMAND);
  EXPECT_TRUE(pass_now());
}

TEST_F(Running, QuitWithUnsavedChangesAsksFirst) {
  g_startup_picture.shown = 0;
  project_set_modified();
  EXPECT_STREQ(screen::window_title(g_main.window), "Quorvane Studio - (no project) *");
  // Cancel.
  screen::script_easy_answer(0);
  screen::script_type(scr, "q", screen::IEQUALIFIER_LCOMMAND);
  EXPECT_FALSE(pass_now());
  EXPECT_EQ(screen::last_easy_request().gadgets, "Save|Quit without saving|Cancel");
  // Quit without saving.
  screen::script_easy_answer(2);
  screen::script_type(scr, "q", screen::IEQUALIFIER_LCOMMAND);
  EXPECT_TRUE(pass_now());
  // The flag is global and is cleared, so that the following tests do not start with a modified
  // project.
  project_modified = 0;
}

TEST_F(Running, TheArexxPortAnswersAndQuitEndsTheLoop) {
  std::atomic<int> step{0};
  int32_t getpos_rc = -1, refused_rc = -1, quit_rc = -1;
  std::string getpos_result, ignored;
  // At 48000 samples a second this is 7 seconds, so GETPOS has to answer 7000 in milliseconds.
  word_store(g_transport.position, 48000u * 7);
  // A modified project is what makes the plain QUIT refused while QUIT FORCE goes through.
  project_modified = 1;
  // The client needs its own thread: each send waits for a reply that only the loop on this thread
  // can give.
  std::thread client([&] {
    rexx::send(kPublicName, "GETPOS", &getpos_rc, &getpos_result, 5000);
    rexx::send(kPublicName, "QUIT", &refused_rc, &ignored, 5000);
    rexx::send(kPublicName, "QUIT FORCE", &quit_rc, &ignored, 5000);
    step.store(1);
  });
  bool ended = false;
  // Each wait sleeps until a signal comes, and the pass count keeps the test from looping for ever
  // if QUIT FORCE never ends it.
  for (int i = 0; i < 5000 && !ended; ++i) ended = main_loop_pass(screen::wait(main_loop_wait_mask()));
  // The results are written by the client thread, so they may be read only after the join.
  client.join();
  EXPECT_TRUE(ended);
  EXPECT_EQ(getpos_rc, 0);
  EXPECT_EQ(getpos_result, "7000");
  EXPECT_EQ(refused_rc, kRcRefused);
  EXPECT_EQ(quit_rc, 0);
  project_modified = 0;
}

TEST_F(Running, ABreakSignalEndsThePass) {
  exec::signal(exec::main_task(), exec::SIGBREAKF_CTRL_C);
  EXPECT_TRUE(main_loop_pass(screen::wait(main_loop_wait_mask())));
}

TEST_F(Running, TheDisplayTimerRunsOnlyWhilePlaying) {
  ASSERT_GE(g_main.timer_signal, 0);
  EXPECT_FALSE(pass_now());
  EXPECT_EQ(g_main.timer_request, -1);
  // Playing: one request at a time, a refresh when it fired.
  word_store(g_transport.playing, 1);
  pass_now();
  ASSERT_GE(g_main.timer_request, 0);
  const int first = g_main.timer_request;
  pass_now();
  // The request is still out, so a further pass must neither replace it nor add a second one.
  EXPECT_EQ(g_main.timer_request, first);
  const int refreshes = g_seen.position_refreshes;
  // Waits for the timer's bit alone, so the pass that follows has no other signal that could cause
  // the refresh.
  const uint32_t got = screen::wait(1u << g_main.timer_signal);
  main_loop_pass(got);
  EXPECT_EQ(g_seen.position_refreshes, refreshes + 1);
  EXPECT_GE(g_main.timer_request, 0);
  // The pass that took the finished request has already started the next one, which shows as a
  // different number.
  EXPECT_NE(g_main.timer_request, first);
  word_store(g_transport.playing, 0);
}

TEST_F(Running, CountInEndStartsARequestedRecording) {
  // This is the state at the end of a count-in: recording asked for and the transport not yet
  // playing.
  word_store(g_transport.countin_finished, 1);
  word_store(g_transport.recording, 1);
  pass_now();
  EXPECT_EQ(word_load(g_transport.countin_finished), 0);
  EXPECT_EQ(g_seen.toggles, 1);
  EXPECT_STREQ(status_message(), "Recording...");
  word_store(g_transport.recording, 0);
}

uint32_t g_midex_status = 0;
uint32_t g_midex_hint = 0;
uint32_t midex_status() { return g_midex_status; }
const char* midex_text() { return "ZTK: Midex 8 ready"; }
uint32_t midex_hint() { return g_midex_hint; }

TEST_F(Running, MidexStatusAndCableHint) {
  g_hooks.midex_status_counter = midex_status;
  g_hooks.midex_status_text = midex_text;
  g_hooks.midex_cable_hint_counter = midex_hint;
  g_midex_status = 1;
  pass_now();
  EXPECT_STREQ(status_message(), "ZTK: Midex 8 ready");
  // Another text is put in place to show that an unchanged counter leaves the status line alone.
  status_set_message("other");
  pass_now();  // unchanged counter: nothing again
  EXPECT_STREQ(status_message(), "other");
  g_midex_hint = 1;
  pass_now();
  EXPECT_EQ(notice_state().shown, 1);
  notice_remove();
}

TEST_F(Running, ThePerfLineSumsASecondOfDrawing) {
  perf_flag = 1;
  // The first value is the total and the last the longest single time, which gives "500/300" in
  // the line. The middle value is not printed.
  perf_counters.fill = PerfPair{500, 3, 300};
  perf_counters.blit = PerfPair{70, 1, 70};
  // Exactly one period back, the smallest age at which the line is written.
  g_main.last_perf_ms = clock_now_ms() - 1000;
  pass_now();
  perf_flag = 0;
  EXPECT_EQ(perf_counters.fill.total_us, 0u);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(dos::read_file("T:RiridizaVoreva.log", bytes, 1 << 20));
  const std::string log(bytes.begin(), bytes.end());
  EXPECT_NE(log.find("perf 1s: fill 500/300 us  text 0/0 us  grain 0/0 us  blit 70/70 us"), std::string::npos);
}

TEST(DisplayTimer, PeriodByRefreshRate) {
  EXPECT_EQ(display_timer_period_us(12), 83333u);
  EXPECT_EQ(display_timer_period_us(25), 40000u);
  // 13 and 24 lie next to the slow rates and still give the fast period, so the setting is matched
  // exactly and not by range.
  for (int fps : {50, 0, 13, 24, -1}) EXPECT_EQ(display_timer_period_us(fps), 20000u) << fps;
}

// The autosave rule on a project in a drawer of the test root.
class Autosave : public ::testing::Test {
 protected:
  void SetUp() override {
    subsystem_hooks_reset();
    project_state_zero();
    project_init_defaults();
    g_transport = Transport{};
    // The preferences are global, so they are kept here and put back in TearDown.
    saved_prefs = g_prefs;
    drawer = testenv::root() + "/autosave/Song";
    ASSERT_TRUE(dos::make_dir((testenv::root() + "/autosave").c_str()));
    ASSERT_TRUE(dos::make_dir(drawer.c_str()));
    std::snprintf(g_project.drawer_path, sizeof g_project.drawer_path, "%s", drawer.c_str());
    std::snprintf(g_project.project_name, sizeof g_project.project_name, "Song");
    file = drawer + "/Song.bvp";
    backup = file + ".bak";
    // The three bytes "old" mark the previous file, so that the test can recognise it in the
    // backup.
    ASSERT_TRUE(dos::write_file(file.c_str(), "old", 3));
    // A backup left by an earlier test would make the exists checks pass or fail wrongly.
    dos::delete_file(backup.c_str());
    g_prefs.autosave = 2;
    project_modified = 1;
    // With the last autosave at 0, the time handed to the rule is also the time elapsed.
    autosave_last_ms = 0;
  }
  void TearDown() override {
    g_prefs = saved_prefs;
    project_modified = 0;
    project_state_zero();
    word_store(g_transport.recording, 0);
  }
  Preferences saved_prefs{};
  std::string drawer, file, backup;
};

constexpr uint32_t kTwoMinutes = 2 * 60000;

TEST_F(Autosave, SavesAfterTheIntervalKeepingThePreviousFile) {
  EXPECT_EQ(autosave_rule_run(kTwoMinutes - 1), 0);
  EXPECT_FALSE(dos::exists(backup.c_str()));
  EXPECT_EQ(autosave_rule_run(kTwoMinutes), 1);
  std::vector<uint8_t> old;
  ASSERT_TRUE(dos::read_file(backup.c_str(), old, 100));
  EXPECT_EQ(std::string(old.begin(), old.end()), "old");
  ASSERT_TRUE(dos::exists(file.c_str()));
  EXPECT_STREQ(status_message(), "Autosaved (previous version: .bak)");
  EXPECT_EQ(autosave_last_ms, kTwoMinutes);
  // The next one counts from here.
  project_modified = 1;
  EXPECT_EQ(autosave_rule_run(2 * kTwoMinutes - 1), 0);
}

int32_t dragging() { return 1; }

// Each case breaks one condition at a time when the rule would otherwise save, and restores it
// before the next. The backup is looked for only once at the end, which covers all the cases.
TEST_F(Autosave, NeverWithoutDrawerWhileRecordingOrDraggingOrWhenOff) {
  g_project.drawer_path[0] = 0;
  EXPECT_EQ(autosave_rule_run(kTwoMinutes), 0);
  std::snprintf(g_project.drawer_path, sizeof g_project.drawer_path, "%s", drawer.c_str());
  word_store(g_transport.recording, 1);
  EXPECT_EQ(autosave_rule_run(kTwoMinutes), 0);
  word_store(g_transport.recording, 0);
  g_hooks.arrange_drag_active = dragging;
  EXPECT_EQ(autosave_rule_run(kTwoMinutes), 0);
  subsystem_hooks_reset();
  project_modified = 0;
  EXPECT_EQ(autosave_rule_run(kTwoMinutes), 0);
  project_modified = 1;
  g_prefs.autosave = 0;
  EXPECT_EQ(autosave_rule_run(kTwoMinutes), 0);
  EXPECT_FALSE(dos::exists(backup.c_str()));
}

TEST_F(Autosave, TheLoopRunsItOnlyWhileCamdIsAvailable) {
  autosave_last_ms = clock_now_ms() - kTwoMinutes;
  // The main task's state is emptied, so the passes run with no window, menus or ARexx port.
  g_main = MainTaskState{};
  // Zero would be a valid signal number and request, so both have to be set to -1 to mean none.
  g_main.timer_signal = -1;
  g_main.timer_request = -1;
  g_main.next_service_ms = clock_now_ms();
  ASSERT_FALSE(camd_available());
  main_loop_pass(0);
  EXPECT_FALSE(dos::exists(backup.c_str()));
  // Starting the MIDI engine is the only change between the two passes, so the backup that appears
  // is due to it.
  ASSERT_TRUE(midi_engine_start());
  main_loop_pass(0);
  EXPECT_TRUE(dos::exists(backup.c_str()));
  // Not again before the next 500 ms.
  const uint32_t next = g_main.next_service_ms;
  main_loop_pass(0);
  // An unchanged deadline shows that the services were skipped, as they move it whenever they run.
  EXPECT_EQ(g_main.next_service_ms, next);
  midi_engine_quit();
  main_loop_reset();
}

bool never(void*) { return false; }
bool at_once(void*) { return true; }

TEST(MainWait, GivesUpAfterItsLimitAndSaysSo) {
  status_set_message("");
  EXPECT_TRUE(main_wait_until(at_once, nullptr, 50, "Engine stop"));
  EXPECT_STREQ(status_message(), "");
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(main_wait_until(never, nullptr, 3, "Engine stop"));
  // Three ticks of 20 ms are the least the wait may take. No upper bound is tested, since a busy
  // machine can take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(3 * 20));
  EXPECT_STREQ(status_message(), "Engine stop: no answer, given up");
}

}  // namespace
