// The main window's commands on the started program (SDL's dummy drivers,
// the real arrange, transport bar and commands; the engine's play and stop
// faked): the character and raw key table, the wheel rules, mouse presses
// and the double-click memory, the scrollers and the sync-offset field, and
// the menu commands, all through scripted main-window messages.
#include "app/commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "app/startup.h"
#include "app/test_screen.h"
#include "core/live_settings.h"
#include "core/shared_word.h"
#include "core/startup_picture.h"
#include "core/status.h"
#include "core/subsystem_hooks.h"
#include "core/transport.h"
#include "core/ui_calls.h"
#include "midi/track_engine_ops.h"
#include "platform/camd/camd.h"
#include "platform/dos/dos.h"
#include "platform/exec/exec.h"
#include "platform/screen/gadgets.h"
#include "platform/screen/requester.h"
#include "platform/screen/screen.h"
#include "prefs/prefs.h"
#include "prefs/recent.h"
#include "project/drawer.h"
#include "project/midi_clip.h"
#include "project/project.h"
#include "project/project_file.h"
#include "project/sound_file.h"
#include "project/title.h"
#include "project/track_ops.h"
#include "project/undo.h"
#include "ui/arrange.h"
#include "ui/arrange_input.h"
#include "ui/notice.h"
#include "ui/transport_bar.h"
#include "ui/transport_calls.h"
#include "ui/transport_keys.h"

namespace {

using screen::IntuiMessage;

constexpr uint16_t kAmiga = screen::IEQUALIFIER_LCOMMAND;
constexpr uint16_t kShift = screen::IEQUALIFIER_LSHIFT;
constexpr uint16_t kCtrl = screen::IEQUALIFIER_CONTROL;
constexpr uint32_t kBarFrames = 96000;  // 4/4 at 120 BPM
constexpr int64_t kBarTicks = 1920;

// What the faked engine was asked.
struct Engine {
  int plays = 0;
  int stops = 0;
  std::vector<uint32_t> play_frames;
};
Engine engine;

// The scripted chooser and file requester.
struct Scripted {
  std::string popup_title;
  int32_t popup_count = 0;
  int32_t popup_initial = -2;
  std::string popup_initial_text;  // the item preselected, "" none
  int32_t popup_answer = -1;
  std::string file_title;
  std::string file_button;
  std::string file_answer;  // "" cancels
};
Scripted scripted;

int32_t popup_scripted(const char* title, const char* const* items, int32_t count, int32_t initial,
                       PopupSubListProvider, void*, int32_t* sub) {
  scripted.popup_title = title;
  scripted.popup_count = count;
  scripted.popup_initial = initial;
  scripted.popup_initial_text = initial >= 0 && initial < count ? items[initial] : "";
  if (sub) *sub = -1;
  return scripted.popup_answer;
}

bool file_scripted(const FileRequest* req, FileRequestSink sink, void* user) {
  scripted.file_title = req->title ? req->title : "";
  scripted.file_button = req->button ? req->button : "";
  if (scripted.file_answer.empty()) return false;
  sink(scripted.file_answer.c_str(), user);
  return true;
}

// One start of the program serves the whole suite (a start and a shutdown
// take most of half a second); each test begins from a new project and the
// view's start values.
class Commands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    coretest::use_headless_drivers();
    subsystem_hooks_reset();
    for (const char* p : {kPrefsEnvPath, kPrefsEnvarcPath, kPrefsOldEnvPath, kPrefsOldEnvarcPath}) dos::delete_file(p);
    dos::delete_file(kRecentPath);
    g_prefs = kPreferenceDefaults;
    char name[] = "quorvane-studio";
    char* argv[] = {name, nullptr};
    started = startup_run(1, argv) == kStartupRunning;
  }
  static void TearDownTestSuite() {
    word_store(g_transport.playing, 0);
    project_modified = 0;
    if (g_main.window || g_main.screen) shutdown_run();
    subsystem_hooks_reset();
    transport_calls_reset();
    dos::delete_file(kRecentPath);
    for (char* r : g_prefs.recent) r[0] = '\0';
  }

  void SetUp() override {
    ASSERT_TRUE(started);
    win = g_main.window;
    scr = win->screen;
    g_startup_picture.shown = 0;
    project_modified = 0;
    project_clear();
    project_init_defaults();
    arrange_state_init();
    arrange_input_reset();
    arrange_tool = kToolSelect;
    loop_l_mode = 0;
    commands_reset();
    engine = Engine{};
    g_transport_calls.engine_play = [](uint32_t frame) {
      ++engine.plays;
      engine.play_frames.push_back(frame);
      word_store(g_transport.playing, 1);
    };
    g_transport_calls.engine_stop = [] {
      ++engine.stops;
      word_store(g_transport.playing, 0);
    };
    scripted = Scripted{};
    g_ui.popup_list_run = popup_scripted;
    g_ui.file_request = file_scripted;
    snap_enabled = 0;
    g_live.zc_key = 1;
    g_live.zc_wheel = 1;
    pass_now();
    status_set_message("");
  }
  void TearDown() override {
    word_store(g_transport.playing, 0);
    project_modified = 0;
    loop_l_mode = 0;
    dos::delete_file(kRecentPath);
    for (char* r : g_prefs.recent) r[0] = '\0';
  }

  bool pass_now() {
    screen::pump();
    return main_loop_pass(exec::set_signal(0, main_loop_wait_mask()));
  }

  // One message of the main window, as the loop hands it on. Coordinates
  // are canvas pixels.
  void message(uint32_t cls, uint16_t code, uint16_t qualifier, int32_t x = 0, int32_t y = 0) {
    IntuiMessage m;
    m.cls = cls;
    m.code = code;
    m.qualifier = qualifier;
    m.mouse_x = static_cast<int16_t>(x + win->border_left);
    m.mouse_y = static_cast<int16_t>(y + win->border_top);
    m.window = win;
    m.seconds = seconds;
    m.micros = micros;
    main_window_message(m);
  }
  void key(uint16_t ch, uint16_t qualifier = 0, int32_t x = 0) { message(screen::IDCMP_VANILLAKEY, ch, qualifier, x); }
  void raw(uint16_t code) { message(screen::IDCMP_RAWKEY, code, 0); }
  void wheel(int16_t d, uint16_t qualifier, int32_t x = 0) {
    IntuiMessage m;
    m.cls = screen::IDCMP_EXTENDEDMOUSE;
    m.code = screen::IMSGCODE_INTUIWHEELDATA;
    m.qualifier = qualifier;
    m.wheel_y = d;
    m.mouse_x = static_cast<int16_t>(x + win->border_left);
    m.window = win;
    main_window_message(m);
  }
  // A left press and its release; presses `gap_us` apart.
  void click(int32_t x, int32_t y, uint32_t gap_us = 2000000) {
    micros += gap_us;
    seconds += micros / 1000000;
    micros %= 1000000;
    message(screen::IDCMP_MOUSEBUTTONS, screen::SELECTDOWN, screen::IEQUALIFIER_LEFTBUTTON, x, y);
    message(screen::IDCMP_MOUSEBUTTONS, screen::SELECTUP, 0, x, y);
  }
  void update(int32_t gadget, int32_t top) {
    IntuiMessage m;
    m.cls = screen::IDCMP_IDCMPUPDATE;
    m.gadget_id = gadget;
    m.update_top = top;
    m.window = win;
    main_window_message(m);
  }

  // A MIDI clip on track t over [start, start + length) frames.
  int32_t midi_clip(int32_t t, uint32_t start, uint32_t length, int32_t selected) {
    for (int32_t i = 0; i < lim::kMaxClips; ++i) {
      Clip& c = g_project.clip_table[i];
      if (c.in_use) continue;
      c = Clip{};
      c.in_use = 1;
      c.track = t;
      c.kind = kClipMidi;
      c.midi_data = midi_clip_data_create();
      c.timeline_start = start;
      c.length = length;
      c.selected = selected;
      return i;
    }
    return -1;
  }
  int32_t clips_in_use() const {
    int32_t n = 0;
    for (const Clip& c : g_project.clip_table) n += c.in_use;
    return n;
  }
  // y of a point inside track t's row, below its header controls.
  int32_t row_y(int32_t t) const { return arrange_row_top(t) + g_arrange.track_height - 8; }

  static inline bool started = false;
  screen::Window* win = nullptr;
  screen::Screen* scr = nullptr;
  uint32_t seconds = 1000;
  uint32_t micros = 0;
};

// ---- character keys ----

TEST_F(Commands, SpacePlaysAndStopsAndTheTransportKeysComeFirst) {
  // Through the host's keyboard, as the user types it.
  screen::script_type(scr, " ");
  pass_now();
  EXPECT_EQ(engine.plays, 1);
  key(' ');
  EXPECT_EQ(engine.stops, 1);
  // C belongs to the transport keys: the metronome.
  const int32_t click_before = g_transport.metronome;
  key('c');
  EXPECT_NE(g_transport.metronome, click_before);
  EXPECT_STREQ(status_message(), g_transport.metronome ? "Metronome on" : "Metronome off");
  // Ctrl skips the transport keys (Ctrl+C types 3), and Amiga keys other
  // than D and Z do nothing.
  const int32_t now = g_transport.metronome;
  key(3, kCtrl);
  key('c', kAmiga);
  EXPECT_EQ(g_transport.metronome, now);
}

TEST_F(Commands, TAndWSwitchTheToolWithANotice) {
  ASSERT_EQ(arrange_tool, kToolSelect);
  key('t');
  EXPECT_EQ(arrange_tool, kToolTrim);
  EXPECT_EQ(notice_state().shown, 1);
  key('W');
  EXPECT_EQ(arrange_tool, kToolSelect);
  key('w');
  key('T');
  EXPECT_EQ(arrange_tool, kToolSelect);
}

TEST_F(Commands, GAndHZoomAroundThePlayheadOrThePointer) {
  g_arrange.view_zoom = 512;
  g_arrange.view_start = 0;
  key('g');
  EXPECT_EQ(g_arrange.view_zoom, 1024u);
  key('H');
  EXPECT_EQ(g_arrange.view_zoom, 512u);
  // "zc_key" 0: the frame under the pointer stays where it is.
  g_live.zc_key = 0;
  const int32_t x = kTimelineLeft + 100;
  const uint32_t under = g_arrange.view_start + 100 * g_arrange.view_zoom;
  key('h', 0, x);
  EXPECT_EQ(g_arrange.view_zoom, 256u);
  EXPECT_EQ(g_arrange.view_start + 100 * g_arrange.view_zoom, under);
}

TEST_F(Commands, QNeedsSelectedMidiClips) {
  key('q');
  EXPECT_STREQ(status_message(), "Q: first select the MIDI clips to quantize");
  midi_clip(2, 0, kBarFrames, 1);
  key('Q');
  // The quantize dialog comes with a later part of the program.
  EXPECT_STREQ(status_message(), "Quantize dialog: not available yet");
}

TEST_F(Commands, AmigaZUndoesAndWithShiftRedoes) {
  const int32_t before = g_project.tracks[0].volume;
  undo_push();
  g_project.tracks[0].volume = 123;
  key('z', kAmiga);
  EXPECT_EQ(g_project.tracks[0].volume, before);
  key('Z', kAmiga | kShift);
  EXPECT_EQ(g_project.tracks[0].volume, 123);
}

TEST_F(Commands, DeleteActsOnTheSelectedTrackAfterAHeaderPressElseOnTheClips) {
  const int32_t kept = midi_clip(2, 0, kBarFrames, 1);
  midi_clip(3, 0, kBarFrames, 0);
  track_row_selected = 1;
  selected_track = 1;  // an audio track without clips: no question
  key(127);
  EXPECT_EQ(g_project.track_count, 3);
  EXPECT_EQ(track_row_selected, 0);
  EXPECT_EQ(clips_in_use(), 2);
  // Now the selected clip goes (Backspace as Del).
  key(8);
  EXPECT_EQ(clips_in_use(), 1);
  EXPECT_EQ(g_project.clip_table[kept].in_use, 0);
}

TEST_F(Commands, AmigaDDuplicatesTheTrackAfterAHeaderPressElseTheClips) {
  midi_clip(2, 0, kBarFrames, 1);
  // Amiga+D is the menu's shortcut: the host's keys go through the strip.
  screen::script_type(scr, "d", kAmiga);
  pass_now();
  EXPECT_EQ(clips_in_use(), 2);
  track_row_selected = 1;
  selected_track = 2;
  menu_command_run(kCmdDuplicate);
  EXPECT_EQ(g_project.track_count, 5);
  EXPECT_EQ(g_project.tracks[3].kind, kTrackMidi);
  EXPECT_EQ(clips_in_use(), 4);  // the copy came with its content
}

TEST_F(Commands, EscLeavesLoopL) {
  loop_l_mode = 1;
  g_transport.loop_on = 1;
  key(27);
  EXPECT_EQ(loop_l_mode, 0);
  EXPECT_EQ(g_transport.loop_on, 0);
}

// ---- raw keys ----

TEST_F(Commands, CursorUpAndDownMoveTheSelectedTrack) {
  selected_track = 0;
  raw(screen::RAWKEY_CRSRUP);
  EXPECT_EQ(selected_track, 0);
  EXPECT_STREQ(status_message(), "");  // nothing changed, nothing said
  raw(screen::RAWKEY_CRSRDOWN);
  EXPECT_EQ(selected_track, 1);
  EXPECT_EQ(std::string(status_message()), std::string("Track: ") + g_project.tracks[1].name);
  raw(screen::RAWKEY_CRSRDOWN | screen::IECODE_UP_PREFIX);  // releases do nothing
  EXPECT_EQ(selected_track, 1);
  for (int i = 0; i < 10; ++i) raw(screen::RAWKEY_CRSRDOWN);
  EXPECT_EQ(selected_track, g_project.track_count - 1);
  // The first visible track follows the selection out of view, above and
  // below (more tracks than rows).
  g_project.track_count = 40;
  const int32_t rows = arrange_visible_rows();
  ASSERT_LT(rows, 30);
  g_arrange.first_visible_track = 3;
  selected_track = 3;
  raw(screen::RAWKEY_CRSRUP);
  EXPECT_EQ(selected_track, 2);
  EXPECT_EQ(g_arrange.first_visible_track, 2);
  selected_track = 2 + rows - 1;  // the last visible row
  raw(screen::RAWKEY_CRSRDOWN);
  EXPECT_EQ(selected_track, 2 + rows);
  EXPECT_EQ(g_arrange.first_visible_track, 3);
}

TEST_F(Commands, CursorRightAndLeftJumpABar) {
  g_transport.position = 0;
  raw(screen::RAWKEY_CRSRRIGHT);
  EXPECT_EQ(g_transport.position, kBarFrames);
  raw(screen::RAWKEY_CRSRRIGHT);
  raw(screen::RAWKEY_CRSRLEFT);
  EXPECT_EQ(g_transport.position, kBarFrames);
}

TEST_F(Commands, CursorKeysMoveTheLoopLCell) {
  loop_l_mode = 1;
  g_transport.loop_on = 1;
  loop_l_start_ticks = 0;
  loop_l_cell_ticks = 4 * kBarTicks;
  raw(screen::RAWKEY_CRSRRIGHT);
  EXPECT_EQ(loop_l_start_ticks, 4 * kBarTicks);
  EXPECT_EQ(g_transport.loop_start, 4 * kBarFrames);
  EXPECT_EQ(g_transport.loop_end, 8 * kBarFrames);
  EXPECT_EQ(g_transport.position, 4 * kBarFrames);  // stopped: the position follows
  EXPECT_STREQ(status_message(), "Loop L: bars 5-8 (arrows move it, L or Esc to leave)");
  EXPECT_EQ(project_modified, 1);
  // Not below the start of the song.
  raw(screen::RAWKEY_CRSRLEFT);
  raw(screen::RAWKEY_CRSRLEFT);
  EXPECT_EQ(loop_l_start_ticks, 0);
  EXPECT_STREQ(status_message(), "Loop L: bars 1-4 (arrows move it, L or Esc to leave)");
  // A cell of part of a bar; while playing the engine plays from the loop.
  loop_l_cell_ticks = 1000;
  word_store(g_transport.playing, 1);
  raw(screen::RAWKEY_CRSRRIGHT);
  EXPECT_EQ(loop_l_start_ticks, 1000);
  ASSERT_FALSE(engine.play_frames.empty());
  EXPECT_EQ(engine.play_frames[0], static_cast<uint32_t>(ticks_to_frames(1000, 120)));
  EXPECT_STREQ(status_message(), "Loop moved (arrows move it, L or Esc to leave)");
  // With the loop off the keys jump bars again.
  word_store(g_transport.playing, 0);
  g_transport.loop_on = 0;
  g_transport.position = 0;
  raw(screen::RAWKEY_CRSRRIGHT);
  EXPECT_EQ(g_transport.position, kBarFrames);
  EXPECT_EQ(loop_l_start_ticks, 1000);
}

// ---- wheel ----

TEST_F(Commands, TheWheelScrollsTracksTimeOrZooms) {
  ASSERT_EQ(g_project.track_count, 4);
  g_arrange.first_visible_track = 0;
  wheel(2, 0);
  EXPECT_EQ(g_arrange.first_visible_track, 2);
  wheel(5, 0);
  EXPECT_EQ(g_arrange.first_visible_track, 3);  // the last track at most
  wheel(-10, 0);
  EXPECT_EQ(g_arrange.first_visible_track, 0);

  // Shift: 60 pixels' worth of frames a unit, not before the start.
  g_arrange.view_zoom = 512;
  g_arrange.view_start = 0;
  wheel(1, kShift);
  EXPECT_EQ(g_arrange.view_start, 60u * 512);
  wheel(-3, kShift);
  EXPECT_EQ(g_arrange.view_start, 0u);
  EXPECT_EQ(g_arrange.first_visible_track, 0);

  // Ctrl zooms: towards the user out, away in; no turn, nothing.
  wheel(-1, kCtrl);
  EXPECT_EQ(g_arrange.view_zoom, 256u);
  wheel(1, kCtrl);
  EXPECT_EQ(g_arrange.view_zoom, 512u);
  wheel(0, kCtrl);
  EXPECT_EQ(g_arrange.view_zoom, 512u);
  EXPECT_EQ(g_arrange.first_visible_track, 0);
  // "zc_wheel" 0: around the pointer.
  g_live.zc_wheel = 0;
  g_arrange.view_start = 48000;
  const uint32_t under = 48000 + 300 * 512;
  wheel(-1, kCtrl, kTimelineLeft + 300);
  EXPECT_EQ(g_arrange.view_zoom, 256u);
  EXPECT_EQ(g_arrange.view_start + 300 * g_arrange.view_zoom, under);
}

TEST_F(Commands, TheHostWheelReachesTheCommands) {
  g_project.track_count = 40;  // more than fit, so the redraw keeps the scroll
  screen::script_mouse_move(scr, win->left + 400, win->top + 300);
  screen::script_wheel(scr, 0, -1);  // towards the user
  pass_now();
  EXPECT_EQ(g_arrange.first_visible_track, 1);
}

// ---- mouse ----

TEST_F(Commands, PressesGoToTheArrangeWithTheDoubleClickTest) {
  // A press on an empty part of track 1's lane selects the track.
  selected_track = 0;
  click(kTimelineLeft + 50, row_y(1));
  EXPECT_EQ(selected_track, 1);
  EXPECT_EQ(arrange_drag_active(), 0);  // the release ended the band
  const int32_t before = clips_in_use();
  // Two presses far apart on the empty MIDI lane: no clip.
  click(kTimelineLeft + 50, row_y(2));
  click(kTimelineLeft + 50, row_y(2));
  EXPECT_EQ(clips_in_use(), before);
  // Within the double-click time: a new MIDI clip there.
  click(kTimelineLeft + 50, row_y(2), 200000);
  EXPECT_EQ(clips_in_use(), before + 1);
}

TEST_F(Commands, LosingTheWindowEndsADrag) {
  message(screen::IDCMP_MOUSEBUTTONS, screen::SELECTDOWN, screen::IEQUALIFIER_LEFTBUTTON, kTimelineLeft + 50,
          row_y(1));
  ASSERT_EQ(arrange_drag_active(), 1);
  message(screen::IDCMP_INACTIVEWINDOW, 0, 0);
  EXPECT_EQ(arrange_drag_active(), 0);
}

TEST_F(Commands, ScrollersSetTheFirstTrackAndTheViewStart) {
  g_arrange.view_zoom = 512;
  update(kTrackScrollerId, 2);
  EXPECT_EQ(g_arrange.first_visible_track, 2);
  update(kTimelineScrollerId, 10);
  EXPECT_EQ(g_arrange.view_start, 5120u);
  update(kTimelineScrollerId, -1);  // no top: nothing
  EXPECT_EQ(g_arrange.view_start, 5120u);
}

TEST_F(Commands, TheSyncOffsetFieldIsLimited) {
  ASSERT_NE(g_main.sync_offset_field, nullptr);
  IntuiMessage m;
  m.cls = screen::IDCMP_GADGETUP;
  m.gadget_id = kSyncOffsetFieldId;
  m.window = win;
  screen::set_integer_value(g_main.sync_offset_field, 700000);
  main_window_message(m);
  EXPECT_EQ(g_project.sync_offset_ms, 600000);
  EXPECT_STREQ(status_message(), "Sync offset: +600000 ms");
  screen::set_integer_value(g_main.sync_offset_field, -250);
  main_window_message(m);
  EXPECT_EQ(g_project.sync_offset_ms, -250);
  EXPECT_STREQ(status_message(), "Sync offset: -250 ms");
}

// ---- menu commands ----

TEST_F(Commands, MenuCommandsOfPartsNotBuiltSaySo) {
  const struct {
    int32_t command;
    const char* status;
  } cases[] = {
      {kCmdSettings, "Settings window: not available yet"},
      {kCmdPianoRoll, "Select a MIDI clip"},
      {kCmdQuantize, "Select one or more MIDI clips"},
      {kCmdMastering, "Mastering Assistant: not available yet"},
      {kCmdRecent, "No recent project"},
      {kCmdPanic, "Panic: all notes off"},
  };
  for (const auto& c : cases) {
    status_set_message("");
    menu_command_run(c.command);
    EXPECT_STREQ(status_message(), c.status) << c.command;
  }
  midi_clip(3, 0, kBarFrames, 1);
  menu_command_run(kCmdPianoRoll);
  EXPECT_STREQ(status_message(), "Piano roll: not available yet");
  menu_command_run(kCmdQuantize);
  EXPECT_STREQ(status_message(), "Quantize dialog: not available yet");
  // Numbers without a command do nothing.
  status_set_message("");
  menu_command_run(30);
  menu_command_run(0);
  EXPECT_STREQ(status_message(), "");
}

TEST_F(Commands, MetronomeNewAndTrackCommands) {
  const int32_t click_before = g_transport.metronome;
  menu_command_run(kCmdMetronome);
  EXPECT_NE(g_transport.metronome, click_before);

  selected_track = 2;
  menu_command_run(kCmdTrackUp);
  EXPECT_EQ(g_project.tracks[1].kind, kTrackMidi);
  menu_command_run(kCmdTrackDown);
  EXPECT_EQ(g_project.tracks[2].kind, kTrackMidi);
  EXPECT_EQ(g_project.tracks[1].kind, kTrackAudio);

  midi_clip(2, 0, kBarFrames, 0);
  project_modified = 0;
  menu_command_run(kCmdNew);
  EXPECT_EQ(clips_in_use(), 0);
  EXPECT_STREQ(status_message(), "New project");
  EXPECT_STREQ(screen::window_title(win), "Quorvane Studio - (no project)");
}

TEST_F(Commands, AboutShowsTheVersionFirst) {
  screen::script_easy_answer(1);
  menu_command_run(kCmdAbout);
  const screen::EasyRequestRecord& r = screen::last_easy_request();
  EXPECT_EQ(r.title, "About Quorvane Studio");
  EXPECT_EQ(r.text.rfind("Quorvane Studio 2.4 (13.12.2026)\n", 0), 0u) << r.text;
  EXPECT_EQ(r.gadgets, "OK");
}

TEST_F(Commands, MidiInputChoosesAmongThePorts) {
  camd::MidiNode* node = camd::create_midi("commands test", -1, 16);
  ASSERT_NE(node, nullptr);
  ASSERT_NE(camd::add_midi_link(node, camd::LinkType::sender, "test.keys", "keys"), nullptr);
  midi_default_out_port_pick();
  int32_t keys = -1;
  for (int32_t i = 0; i < midi_port_count; ++i)
    if (std::strcmp(midi_port_names[i], "test.keys") == 0) keys = i;
  ASSERT_GE(keys, 0);
  scripted.popup_answer = keys;
  menu_command_run(kCmdMidiInput);
  EXPECT_EQ(scripted.popup_title, "MIDI input (keyboard)");
  EXPECT_EQ(scripted.popup_count, midi_port_count);
  EXPECT_STREQ(g_live.midi_in, "test.keys");
  EXPECT_STREQ(g_prefs.midi_in, "test.keys");
  EXPECT_STREQ(status_message(), "MIDI input: test.keys");
  EXPECT_TRUE(dos::exists(kPrefsEnvPath));
  // The current input is preselected (the list may have changed order
  // when the MIDI process reopened its input).
  scripted.popup_answer = -1;
  menu_command_run(kCmdMidiInput);
  EXPECT_EQ(scripted.popup_initial_text, "test.keys");
  camd::delete_midi(node);
  dos::delete_file(kPrefsEnvPath);
}

TEST_F(Commands, RecentProjectsOpenTheChosenOne) {
  ASSERT_TRUE(dos::make_dir("T:Recent"));
  ASSERT_TRUE(dos::make_dir("T:Recent/Older"));
  std::snprintf(g_project.drawer_path, sizeof g_project.drawer_path, "T:Recent/Older");
  std::snprintf(g_project.project_name, sizeof g_project.project_name, "Older");
  g_project.tempo_bpm = 101;
  ASSERT_EQ(project_save(), 1);
  menu_command_run(kCmdNew);
  ASSERT_EQ(g_project.tempo_bpm, 120);
  scripted.popup_answer = 0;
  menu_command_run(kCmdRecent);
  EXPECT_EQ(scripted.popup_title, "Recent projects");
  EXPECT_EQ(scripted.popup_count, 1);
  EXPECT_STREQ(g_project.project_name, "Older");
  EXPECT_EQ(g_project.tempo_bpm, 101);
}

TEST_F(Commands, SaveAsChoosesANewDrawerOrKeepsTheOldOne) {
  ASSERT_TRUE(dos::make_dir("T:Old"));
  ASSERT_TRUE(dos::make_dir("T:Old/Song"));
  ASSERT_TRUE(dos::make_dir("T:New"));
  std::snprintf(g_project.drawer_path, sizeof g_project.drawer_path, "T:Old/Song");
  std::snprintf(g_project.project_name, sizeof g_project.project_name, "Song");

  // Cancelled: nothing changes; the requester's texts were Save as's, and
  // they are the project ones again.
  menu_command_run(kCmdSaveAs);
  EXPECT_EQ(scripted.file_title, "Save as: choose the drawer and type the new name");
  EXPECT_EQ(scripted.file_button, "Save");
  EXPECT_STREQ(drawer_request_title, kDrawerRequestTitle);
  EXPECT_STREQ(drawer_request_button, kDrawerRequestButton);
  EXPECT_STREQ(g_project.drawer_path, "T:Old/Song");
  EXPECT_STREQ(g_project.project_name, "Song");

  scripted.file_answer = "T:New/Copy";
  project_set_modified();
  menu_command_run(kCmdSaveAs);
  EXPECT_STREQ(g_project.drawer_path, "T:New/Copy");
  EXPECT_STREQ(g_project.project_name, "Copy");
  EXPECT_TRUE(dos::exists("T:New/Copy/Copy.bvp"));
  EXPECT_EQ(project_modified, 0);
  EXPECT_STREQ(screen::window_title(win), "Quorvane Studio - Copy");
}

TEST_F(Commands, AFailedSaveAsKeepsTheOldDrawerAndItsSoundNames) {
  // A project with one sound already in its drawer.
  ASSERT_TRUE(dos::make_dir("T:Keep"));
  ASSERT_TRUE(dos::make_dir("T:Keep/Song"));
  std::snprintf(g_project.drawer_path, sizeof g_project.drawer_path, "T:Keep/Song");
  std::snprintf(g_project.project_name, sizeof g_project.project_name, "Song");
  auto* s = static_cast<AudioSample*>(std::calloc(1, sizeof(AudioSample)));
  std::snprintf(s->file_name, sizeof s->file_name, "beat.wav");
  s->frames = 480;
  s->channels = 1;
  s->data = static_cast<int16_t*>(std::calloc(s->frames + 2, sizeof(int16_t)));
  g_project.sound_table[0] = s;
  g_project.sound_count = 1;
  // The new drawer holds a beat.wav already (the copy would become
  // beat-2.wav) and a drawer where the project file would go.
  ASSERT_TRUE(dos::make_dir("T:Keep/Other"));
  ASSERT_TRUE(dos::write_file("T:Keep/Other/beat.wav", "x", 1));
  ASSERT_TRUE(dos::make_dir("T:Keep/Other/Other.bvp"));
  scripted.file_answer = "T:Keep/Other";
  menu_command_run(kCmdSaveAs);
  EXPECT_STREQ(g_project.drawer_path, "T:Keep/Song");
  EXPECT_STREQ(g_project.project_name, "Song");
  EXPECT_STREQ(s->file_name, "beat.wav");
  EXPECT_EQ(s->not_copied, 0);
}

}  // namespace
