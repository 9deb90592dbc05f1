// The small dialogs: the track-name and tempo windows driven by typed host
// input (including text that is no number), and the time-signature,
// program-change and port-replacement choosers with scripted answers.
#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "core/status.h"
#include "project/fake_project_fixture.h"
#include "ui/test_chooser_script.h"
#include "ui/test_midi_rx.h"
#include "ui/test_popup_screen.h"

namespace {

// Used for x and y; a window with offset 20 then opens at (280, 280), which is how the tests know
// where its close gadget is.
constexpr int kMouse = 300;  // the pointer when a dialog opens
constexpr int32_t kMidiTrack = 2;

// A dialog does not return until its window closes, so most tests queue the typing and clicks
// first and then make the call, whose loop works through them.
class Dialogs : public uitest::ScriptedScreenTest {
 protected:
  void SetUp() override {
    ScriptedScreenTest::SetUp();
    ui_calls_reset();
    projtest::install(&ui);
    chooser.install();
    projtest::fresh_project();
    screen::script_mouse_move(scr, kMouse, kMouse);
    // Lets the pointer move take effect before a dialog reads the position.
    screen::pump();
  }
  void TearDown() override {
    // One test installs a display hook; clearing it keeps it from reaching the next test.
    status_set_display_hook(nullptr);
    projtest::release_project();
    ui_calls_reset();
    projtest::g_script = nullptr;
    // The base goes last, the reverse of SetUp.
    ScriptedScreenTest::TearDown();
  }
  // Right-Amiga X empties a string gadget. The field opens with the current value in it, so typing
  // alone would not replace that.
  void clear_field() { screen::script_type(scr, "x", screen::IEQUALIFIER_RCOMMAND); }
  // Press and release of Return, which confirms the field and brings the gadget-up message.
  void enter() {
    screen::script_raw_key(scr, screen::RAWKEY_RETURN, 0);
    screen::script_raw_key(scr, screen::RAWKEY_RETURN | screen::IECODE_UP_PREFIX, 0);
  }
  // The close gadget of a window that opened at (left, top).
  void close_gadget(int left, int top) { screen::script_click(scr, left + 3, top + 3); }

  projtest::ScriptedUi ui;
  // Each answer is a pair of row and sub-list item, with -1 for "none"; when no answer is left,
  // the chooser acts as cancelled.
  uitest::ChooserScript chooser;
};

// ---- track name ----

TEST_F(Dialogs, RenameTakesTheTypedName) {
  clear_field();
  screen::script_type(scr, "Lead line");
  enter();
  track_rename_dialog(kMidiTrack);
  EXPECT_STREQ(g_project.tracks[kMidiTrack].name, "Lead line");
  EXPECT_EQ(project_modified, 1);
  EXPECT_EQ(ui.redraws, 1);
  // The one that remains is the main window.
  EXPECT_EQ(screen::window_count(scr), 1);  // closed again
}

TEST_F(Dialogs, RenameKeepsAtMostThirtyCharactersTheFieldHolds) {
  clear_field();
  // 36 characters are typed; the field keeps the first 30, the small letters and "ABCD".
  screen::script_type(scr, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ");
  enter();
  track_rename_dialog(kMidiTrack);
  EXPECT_STREQ(g_project.tracks[kMidiTrack].name, "abcdefghijklmnopqrstuvwxyzABCD");
}

TEST_F(Dialogs, RenameEmptyTextOrCloseGadgetChangesNothing) {
  const std::string before = g_project.tracks[kMidiTrack].name;
  // First way out: a confirmed but empty text, which closes the window without storing.
  clear_field();
  enter();
  track_rename_dialog(kMidiTrack);
  EXPECT_EQ(before, g_project.tracks[kMidiTrack].name);
  EXPECT_EQ(project_modified, 0);

  screen::script_type(scr, "zzz");
  // Second way out: the typed text is never confirmed. The window opened 20 left of and above the
  // pointer, so the click lands at (283, 283).
  close_gadget(kMouse - 20, kMouse - 20);
  track_rename_dialog(kMidiTrack);
  EXPECT_EQ(before, g_project.tracks[kMidiTrack].name);
  EXPECT_EQ(project_modified, 0);
  // Both calls redraw, although neither changed the name.
  EXPECT_EQ(ui.redraws, 2);
  EXPECT_EQ(screen::window_count(scr), 1);
}

// ---- tempo ----

TEST(TempoText, NumbersOnly) {
  // Covers blanks and signs around valid numbers, and texts that fail at the first digit or at
  // what follows the digits.
  const struct {
    const char* text;
    int32_t ok;
    int32_t bpm;
  } cases[] = {
      {"120", 1, 120}, {" 95 ", 1, 95}, {"-5", 1, -5}, {"+7", 1, 7},  {"0", 1, 0},
      {"", 0, 0},      {"abc", 0, 0},   {"12a", 0, 0}, {"1 2", 0, 0}, {"-", 0, 0},
      {" ", 0, 0},     {"9.5", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A value that no case produces, so a refused text that still wrote to *bpm would show.
    int32_t bpm = 12345;
    EXPECT_EQ(tempo_text_parse(c.text, &bpm), c.ok);
    EXPECT_EQ(bpm, c.ok ? c.bpm : 12345);
  }
  int32_t big = 0;
  // The sum stops growing at 999999, which is still above the tempo range.
  EXPECT_EQ(tempo_text_parse("99999999999999", &big), 1);
  EXPECT_GT(big, 300);  // very long numbers stay large, not wrapped
}

TEST_F(Dialogs, TempoWindowSetsTheTempoWithinItsRange) {
  // One tempo inside the range and one beyond each end; the messages have to show the limited
  // value, not the typed one.
  const struct {
    const char* typed;
    int32_t bpm;
    const char* message;
  } cases[] = {{"95", 95, "Tempo: 95 BPM"}, {"999", 300, "Tempo: 300 BPM"}, {"5", 20, "Tempo: 20 BPM"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    clear_field();
    screen::script_type(scr, c.typed);
    enter();
    tempo_window_open();
    EXPECT_EQ(g_project.tempo_bpm, c.bpm);
    EXPECT_STREQ(status_message(), c.message);
  }
  EXPECT_EQ(ui.redraws, 3);
}

TEST_F(Dialogs, TempoTextThatIsNoNumberIsRefused) {
  clear_field();
  screen::script_type(scr, "abc");
  enter();
  // The refused text leaves the window open, so this click is needed for the call below to return.
  // 90 and 70 are the tempo window's offsets from the pointer.
  close_gadget(kMouse - 90, kMouse - 70);
  tempo_window_open();
  EXPECT_EQ(g_project.tempo_bpm, 120);  // not read as 0 (which would give 20)
  EXPECT_STREQ(status_message(), "Tempo: type a number from 20 to 300");
  EXPECT_EQ(project_modified, 0);
}

// Counted in the display hook and polled by the typing thread, hence atomic. It stands outside the
// test because the hook is a lambda without captures.
std::atomic<int> g_refusals{0};

TEST_F(Dialogs, RefusedTempoKeepsTheWindowOpenForAnotherTry) {
  g_refusals = 0;
  status_set_display_hook([](const char* text) {
    if (std::strcmp(text, "Tempo: type a number from 20 to 300") == 0) ++g_refusals;
  });
  clear_field();
  screen::script_type(scr, "4x");
  enter();
  // The second try is typed once the window has refused the first.
  std::thread user([&] {
    // The time limit ends the wait if no refusal comes; the valid text is then typed all the same,
    // so the window can still close.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (g_refusals.load() == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    clear_field();
    screen::script_type(scr, "88");
    enter();
  });
  // Blocks in the window's loop here while the other thread types, so the thread has to be started
  // first and joined after.
  tempo_window_open();
  user.join();
  // Exactly one: the second text was accepted and not refused again.
  EXPECT_EQ(g_refusals.load(), 1);
  EXPECT_EQ(g_project.tempo_bpm, 88);
  EXPECT_STREQ(status_message(), "Tempo: 88 BPM");
}

// ---- time signature ----

TEST_F(Dialogs, TimeSignatureChooser) {
  chooser.answers.push_back({4, -1});  // "6/8"
  time_signature_chooser();
  ASSERT_EQ(chooser.titles.size(), 1u);
  EXPECT_EQ(chooser.titles[0], "Time signature");
  EXPECT_EQ(chooser.items[0], (std::vector<std::string>{"4/4", "3/4", "2/4", "5/4", "6/8", "7/8", "9/8", "12/8"}));
  EXPECT_EQ(chooser.initials[0], 0);
  EXPECT_EQ(g_project.beats_per_bar, 6);
  EXPECT_EQ(g_project.beat_unit, 8);
  EXPECT_EQ(project_modified, 1);
  EXPECT_EQ(ui.redraws, 1);

  time_signature_chooser();  // cancelled
  // The preselected row follows the project: 6/8 is now set, which is row 4.
  EXPECT_EQ(chooser.initials[1], 4);
  EXPECT_EQ(g_project.beats_per_bar, 6);
  EXPECT_EQ(ui.redraws, 1);

  // A signature that the chooser itself could not have set.
  g_project.beats_per_bar = 7;
  g_project.beat_unit = 4;
  chooser.answers.push_back({7, -1});
  time_signature_chooser();
  EXPECT_EQ(chooser.initials[2], -1);  // 7/4 is not in the list
  EXPECT_EQ(g_project.beats_per_bar, 12);
  EXPECT_EQ(g_project.beat_unit, 8);
}

// ---- program change ----

TEST_F(Dialogs, ProgramChangeItemsCountProgramsFromOneAndBanksFromZero) {
  Track& t = g_project.tracks[kMidiTrack];
  // The three words are an ordinary program, "none" and the highest bank value, so both ends of
  // the list are met.
  t.program = 11;
  t.bank_msb = 0;
  t.bank_lsb = 128;
  void* user = reinterpret_cast<void*>(static_cast<intptr_t>(kMidiTrack));
  const char* const* items = nullptr;
  // Not a value the provider gives, so it shows that *initial was really written.
  int32_t initial = -2;
  ASSERT_EQ(program_change_list_items(0, &items, &initial, user), kProgramChangeItems);
  EXPECT_STREQ(items[0], "- (none)");
  EXPECT_STREQ(items[1], "1");
  EXPECT_STREQ(items[128], "128");
  EXPECT_EQ(initial, 11);
  ASSERT_EQ(program_change_list_items(1, &items, &initial, user), kProgramChangeItems);
  EXPECT_STREQ(items[0], "- (none)");
  EXPECT_STREQ(items[1], "0");
  EXPECT_STREQ(items[128], "127");
  EXPECT_EQ(initial, 0);
  ASSERT_EQ(program_change_list_items(2, &items, &initial, user), kProgramChangeItems);
  // Stored word 128 is item 128, which reads "127" in a bank list.
  EXPECT_EQ(initial, 128);
  // Row 3 is the first one past the end, and track 99 in the next line is beyond the project's
  // tracks.
  EXPECT_EQ(program_change_list_items(3, &items, &initial, user), 0);
  EXPECT_EQ(program_change_list_items(0, &items, &initial, reinterpret_cast<void*>(intptr_t{99})), 0);
}

TEST_F(Dialogs, ProgramChangeChooserStoresTheWordAndTells) {
  // Row 0 is the program, and its item 11 stands for program 11.
  chooser.answers.push_back({0, 11});
  program_change_chooser(kMidiTrack);
  ASSERT_EQ(chooser.titles.size(), 1u);
  EXPECT_EQ(chooser.titles[0], "Program Change");
  EXPECT_EQ(chooser.items[0], (std::vector<std::string>{"Program", "Bank MSB (CC 0)", "Bank LSB (CC 32)"}));
  ASSERT_EQ(chooser.sub_items.size(), 1u);
  EXPECT_EQ(chooser.sub_items[0].size(), 129u);
  EXPECT_EQ(g_project.tracks[kMidiTrack].program, 11);
  EXPECT_STREQ(status_message(), "Program 11 (sent now and at every start)");
  EXPECT_EQ(project_modified, 1);

  // Item 3 of a bank list is the value 2, as the message below shows; the LSB is not set and reads
  // 0.
  chooser.answers.push_back({1, 3});
  program_change_chooser(kMidiTrack);
  EXPECT_EQ(g_project.tracks[kMidiTrack].bank_msb, 3);
  EXPECT_STREQ(status_message(), "Program 11, bank 2/0 (sent now and at every start)");

  chooser.answers.push_back({0, 0});  // "- (none)"
  program_change_chooser(kMidiTrack);
  EXPECT_EQ(g_project.tracks[kMidiTrack].program, 0);
  EXPECT_STREQ(status_message(), "No Program Change on this track");

  // Emptied first, so that a message from the cancelled chooser would be noticed.
  status_set_message("");
  program_change_chooser(kMidiTrack);  // cancelled
  EXPECT_STREQ(status_message(), "");
}

// ---- port replacement ----

TEST_F(Dialogs, ReplacePortWithoutMidiTracksOrPorts) {
  for (int i = 0; i < g_project.track_count; ++i) g_project.tracks[i].kind = kTrackAudio;
  track_replace_midi_port();
  EXPECT_STREQ(status_message(), "No MIDI track");
  // Without a MIDI track not even the first chooser opens.
  EXPECT_TRUE(chooser.titles.empty());

  // Brings the MIDI tracks back, so the first chooser has a port to offer.
  projtest::fresh_project();
  chooser.answers.push_back({0, -1});
  track_replace_midi_port();  // CAMD is not running: no ports to choose
  EXPECT_STREQ(status_message(), "No MIDI port available");
  // The second chooser was not reached.
  ASSERT_EQ(chooser.titles.size(), 1u);
  EXPECT_EQ(chooser.titles[0], "Port to replace");
}

// With the MIDI process running: what the choosers send and list.
class DialogsMidi : public Dialogs {
 protected:
  void SetUp() override {
    Dialogs::SetUp();
    // Started after the base has set up the screen and project, and stopped before they are torn
    // down.
    ASSERT_TRUE(rx.start());
  }
  void TearDown() override {
    rx.stop();
    Dialogs::TearDown();
  }
  uitest::MidiReceiver rx;
};

TEST_F(DialogsMidi, ProgramChangeSendsBanksThenTheProgram) {
  Track& t = g_project.tracks[kMidiTrack];
  std::snprintf(t.midi_port, sizeof t.midi_port, "out.1");
  t.midi_channel = 3;
  // Stored words are one above the sent values: 5 goes out as 4, 1 as 0, and program 20 as 19.
  t.bank_msb = 5;
  t.bank_lsb = 1;
  chooser.answers.push_back({0, 20});
  program_change_chooser(kMidiTrack);
  using uitest::midi_word;
  // The order is part of the check: both bank controllers, then the program, all on channel 3
  // (0xB3 and 0xC3).
  EXPECT_EQ(rx.receive(3), (std::vector<std::pair<int, uint32_t>>{{1, midi_word(0xB3, 0, 4)},
                                                                   {1, midi_word(0xB3, 32, 0)},
                                                                   {1, midi_word(0xC3, 19, 0)}}));
  EXPECT_STREQ(status_message(), "Program 20, bank 4/0 (sent now and at every start)");
}

TEST_F(DialogsMidi, ReplacePortOnEveryMidiTrackOfIt) {
  Track* t = g_project.tracks;
  // Tracks 2 and 4 share a port and track 3 has one that is not among the offered ports, so the
  // test sees both what is changed and what is left alone.
  std::snprintf(t[2].midi_port, sizeof t[2].midi_port, "out.0");
  std::snprintf(t[3].midi_port, sizeof t[3].midi_port, "gone.port");
  track_init(&t[4], kTrackMidi, 3, 5);
  std::snprintf(t[4].midi_port, sizeof t[4].midi_port, "out.0");
  g_project.track_count = 5;
  chooser.answers.push_back({0, -1});  // "out.0"
  chooser.answers.push_back({-1, -1});  // the second chooser: set below once its items are known
  track_replace_midi_port();
  ASSERT_EQ(chooser.titles.size(), 2u);
  // "out.0" appears once although two tracks use it.
  EXPECT_EQ(chooser.items[0], (std::vector<std::string>{"out.0", "gone.port"}));
  EXPECT_EQ(chooser.titles[1], "Replace with");
  const std::vector<std::string>& ports = chooser.items[1];
  // The place of "out.1" is looked up in the offered list instead of being assumed.
  const auto it = std::find(ports.begin(), ports.end(), "out.1");
  ASSERT_NE(it, ports.end());
  EXPECT_STREQ(t[2].midi_port, "out.0");  // cancelled: nothing changed

  chooser.answers.push_back({0, -1});
  // Turned into a row number before the next run, which adds to chooser.items and may move the
  // lists that `ports` and `it` refer to.
  chooser.answers.push_back({static_cast<int32_t>(it - ports.begin()), -1});
  track_replace_midi_port();
  EXPECT_STREQ(t[2].midi_port, "out.1");
  EXPECT_STREQ(t[3].midi_port, "gone.port");
  EXPECT_STREQ(t[4].midi_port, "out.1");
  // Two of the three MIDI tracks were on the old port.
  EXPECT_STREQ(status_message(), "2 track(s): out.0 -> out.1");
  EXPECT_EQ(project_modified, 1);
}

}  // namespace
