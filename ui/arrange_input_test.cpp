// The arrange's mouse input driven by scripted host input on a headless
// screen: the host events go through the screen layer's mapping into the
// main window's port, and a small dispatcher hands them to the arrange the
// way the main window does (moves merged, press with its qualifier and the
// double-click test, release). The fixture project has audio, MIDI and
// instrument tracks; engine play, stop and Delay are fakes that log.
#include "ui/arrange_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/live_settings.h"
#include "core/status.h"
#include "core/subsystem_hooks.h"
#include "core/transport.h"
#include "core/ui_calls.h"
#include "platform/screen/screen.h"
#include "platform/screen/screen_test_util.h"
#include "project/midi_clip.h"
#include "project/project.h"
#include "project/track_ops.h"
#include "project/undo.h"
#include "ui/arrange.h"
#include "ui/arrange_test_fixture.h"
#include "ui/text_cache.h"
#include "ui/transport_bar.h"
#include "ui/transport_calls.h"

namespace {

constexpr int kW = 1600;
constexpr int kH = 900;
constexpr uint32_t kZoom = 1000;   // frames per pixel in these tests
constexpr uint32_t kBeat = 24000;  // 4/4 at 120 BPM
constexpr int32_t kSoundFrames = 200000;

// Tracks of the fixture.
constexpr int32_t kAudio0 = 0, kAudio1 = 1, kMidi2 = 2, kInstr3 = 3, kMidi4 = 4;

std::vector<std::string> g_log;
int32_t g_scrub_stop_ticks = 0;  // the fake engine leaves scrubbing after this many Delay ticks

void fake_play(uint32_t f) {
  g_log.push_back("play " + std::to_string(f));
  g_transport.last_play_start = f;
}
void fake_stop() {
  g_log.push_back("stop");
  if (g_scrub_stop_ticks <= 0) g_transport.scrubbing = 0;
}
void fake_delay(int32_t ticks) {
  g_log.push_back("delay");
  if (g_scrub_stop_ticks > 0 && (g_scrub_stop_ticks -= ticks) <= 0) g_transport.scrubbing = 0;
}

int x_of(uint32_t frame) { return static_cast<int>(arrange_frame_to_x(frame)); }

class ArrangeInput : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_test::use_headless_driver();
    screen::NewScreen ns;
    ns.title = "arrange input test";
    ns.width = kW;
    ns.height = kH;
    scr = screen::open_screen(ns);
    ASSERT_NE(scr, nullptr);
    screen::script_set_clock(screen_test::ManualClock::now, &clock);
    screen::NewWindow nw;
    nw.screen = scr;
    nw.width = kW;
    nw.height = kH;
    nw.flags = screen::WFLG_BORDERLESS | screen::WFLG_ACTIVATE | screen::WFLG_REPORTMOUSE;
    nw.idcmp = screen::IDCMP_MOUSEBUTTONS | screen::IDCMP_MOUSEMOVE;
    win = screen::open_window(nw);
    ASSERT_NE(win, nullptr);

    text_cache_shutdown();
    waveform_cache_free_all();
    arrtest::project_fresh();
    subsystem_hooks_reset();
    transport_calls_reset();
    g_transport_calls.engine_play = fake_play;
    g_transport_calls.engine_stop = fake_stop;
    g_transport_calls.delay = fake_delay;
    g_log.clear();
    g_scrub_stop_ticks = 0;
    g_live.grain = 0;
    g_live.move_draw = 0;
    snap_enabled = 0;
    sync_enabled = 0;
    project_modified = 0;
    undo_stacks_free();
    status_set_message("");
    arrange_attach(win, 0, nullptr, nullptr, nullptr);
    ASSERT_EQ(arrange_relayout(), 1);
    arrange_input_reset();
    g_arrange.view_zoom = kZoom;
    g_arrange.view_start = 0;

    arrtest::add_track(kTrackAudio);
    arrtest::add_track(kTrackAudio);
    arrtest::add_track(kTrackMidi);
    arrtest::add_track(kTrackInstrument);
    arrtest::add_track(kTrackMidi);
    for (int32_t t = 0; t < g_project.track_count; ++t)
      std::snprintf(g_project.tracks[t].name, sizeof g_project.tracks[t].name, "T%d", t);
    selected_track = 0;
    sound = arrtest::make_sound(kSoundFrames, 1, [](int32_t f) { return f % 1000; });
    audio = arrtest::add_audio_clip(kAudio0, sound, 48000, 96000, 10000);
    midi = arrtest::add_midi_clip(kMidi2, 96000, 96000);
    midi_clip_data_add_note(g_project.clip_table[midi].midi_data, 0, 480, 60, 100);
    arrange_redraw_all();
  }

  void TearDown() override {
    // The caches hold images made with the screen's font, which closes
    // with the screen.
    text_cache_shutdown();
    waveform_cache_free_all();
    arrange_input_reset();
    undo_stacks_free();
    arrtest::clips_free();
    arrange_free();
    // Instrument tracks own slots (some rebuilt by undo): re-initialising
    // every record frees them.
    for (int32_t i = 0; i < lim::kMaxTracks; ++i) track_init(&g_project.tracks[i], kTrackAudio, i + 1, 0);
    project_state_zero();
    subsystem_hooks_reset();
    transport_calls_reset();
    ui_calls_reset();
    snap_enabled = 0;
    sync_enabled = 0;
    arrange_tool = kToolSelect;
    if (win) screen::close_window(win);
    if (scr) {
      EXPECT_TRUE(screen::close_screen(scr));
    }
    screen::script_set_clock(nullptr, nullptr);
  }

  // Serves the queued host events and hands the window's messages to the
  // arrange as the main window does.
  void dispatch() {
    screen::pump();
    bool pending = false;
    screen::IntuiMessage move{};
    while (screen::IntuiMessage* in = screen::get_imsg(win->user_port)) {
      const screen::IntuiMessage m = *in;
      screen::reply_imsg(in);
      if (m.cls == screen::IDCMP_MOUSEMOVE) {
        move = m;
        pending = true;
        continue;
      }
      if (pending) arrange_mouse_move(move.mouse_x, move.mouse_y, move.qualifier);
      pending = false;
      if (m.cls != screen::IDCMP_MOUSEBUTTONS) continue;
      if (m.code == screen::SELECTDOWN) {
        const bool dbl = have_press && screen::double_click(last_s, last_us, m.seconds, m.micros);
        have_press = true;
        last_s = m.seconds;
        last_us = m.micros;
        drag_qualifier = m.qualifier;
        arrange_mouse_down(m.mouse_x, m.mouse_y, dbl ? 1 : 0);
      } else if (m.code == screen::SELECTUP) {
        arrange_drag_end(m.mouse_x);
      }
    }
    if (pending) arrange_mouse_move(move.mouse_x, move.mouse_y, move.qualifier);
  }

  // Presses are a second apart unless `quick` (a double-click).
  void press(int x, int y, bool quick = false) {
    clock.advance_us(quick ? 100000 : 2000000);
    screen::script_mouse_move(scr, x, y);
    screen::script_mouse_button(scr, 1, true);
    dispatch();
  }
  void move(int x, int y) {
    screen::script_mouse_move(scr, x, y);
    dispatch();
  }
  void release() {
    screen::script_mouse_button(scr, 1, false);
    dispatch();
  }
  void drag(int x0, int y0, int x1, int y1) {
    press(x0, y0);
    move(x1, y1);
    release();
  }
  void key(const char* name, bool down, uint16_t qualifier) {
    screen::script_host_key(scr, name, down, down ? qualifier : 0);
    dispatch();
  }
  void shift(bool down) { key("Left Shift", down, screen::IEQUALIFIER_LSHIFT); }
  void alt(bool down) { key("Left Alt", down, screen::IEQUALIFIER_LALT); }

  // The middle of a track's clip lane row and of its header's first line.
  static int row_y(int32_t t) { return arrange_row_top(t) + g_arrange.track_height / 2; }
  static Clip& clip(int32_t i) { return g_project.clip_table[i]; }
  static int32_t used() {
    int32_t n = 0;
    for (const Clip& c : g_project.clip_table) n += c.in_use ? 1 : 0;
    return n;
  }
  uint32_t window_px(int x, int y) const { return graphics::rp_read_pixel(win->rport, x, y); }
  uint32_t canvas_px(int x, int y) const { return graphics::rp_read_pixel(&g_arrange_canvas.rp, x, y); }
  // Ruler rows: the bar row and the time row below it.
  static int bar_row_y() { return 2; }
  static int time_row_y() { return g_arrange.rows_top - 3; }
  static int strip_bottom() { return g_arrange_canvas.height - g_arrange.bottom_strip_height; }

  screen::Screen* scr = nullptr;
  screen::Window* win = nullptr;
  screen_test::ManualClock clock;
  bool have_press = false;
  uint32_t last_s = 0, last_us = 0;
  AudioSample* sound = nullptr;
  int32_t audio = -1, midi = -1;
};

// ---------------------------------------------------------------------------
// Clip presses and moves

TEST_F(ArrangeInput, PressAndReleaseInPlaceSelectsWithoutAnUndoStep) {
  clip(midi).selected = 1;
  const int x = x_of(96000), y = row_y(kAudio0);
  press(x, y);
  EXPECT_EQ(g_drag.kind, kDragClips);
  EXPECT_EQ(g_drag.clip_mode, kClipDragMove);
  // A wobble inside the same pixel column and row is no movement.
  move(x, y + 3);
  release();
  EXPECT_EQ(g_drag.kind, kDragNone);
  EXPECT_EQ(undo_count, 0);
  EXPECT_EQ(clip(audio).selected, 1);
  EXPECT_EQ(clip(midi).selected, 0);  // a plain press selects the pressed clip alone
  EXPECT_EQ(clip(audio).timeline_start, 48000u);
  EXPECT_EQ(clip(audio).track, kAudio0);
  EXPECT_EQ(selected_track, kAudio0);

  // Shift flips the selection and starts nothing that moves.
  shift(true);
  press(x, y);
  move(x + 40, y);
  release();
  shift(false);
  EXPECT_EQ(clip(audio).selected, 0);
  EXPECT_EQ(clip(audio).timeline_start, 48000u);
  EXPECT_EQ(undo_count, 0);
}

TEST_F(ArrangeInput, MoveTakesOneUndoStepAndSnapsUnlessShiftIsHeld) {
  snap_enabled = 1;
  const int x = x_of(96000), y = row_y(kAudio0);
  press(x, y);
  move(x + 10, y);
  move(x + 30, y);  // 78000: snapped to the beat at 72000
  release();
  EXPECT_EQ(clip(audio).timeline_start, 72000u);
  EXPECT_EQ(undo_count, 1);

  press(x_of(96000 + 24000), y);
  shift(true);  // held after the press: the clip stays selected, snap is off
  move(x_of(96000 + 24000) + 7, y);
  release();
  shift(false);
  EXPECT_EQ(clip(audio).timeline_start, 79000u);
  EXPECT_EQ(clip(audio).selected, 1);
  EXPECT_EQ(undo_count, 2);

  undo_apply(0);
  EXPECT_EQ(clip(audio).timeline_start, 72000u);
  undo_apply(0);
  EXPECT_EQ(clip(audio).timeline_start, 48000u);
}

TEST_F(ArrangeInput, MovesStopAtFrameZero) {
  const int32_t other = arrtest::add_audio_clip(kAudio1, sound, 150000, 20000);
  clip(other).selected = 1;
  clip(audio).selected = 1;
  const int x = x_of(96000), y = row_y(kAudio0);
  press(x, y);
  move(kTimelineLeft + 1, y);  // 95 pixels left: the anchor alone would reach frame 0 first
  release();
  EXPECT_EQ(clip(audio).timeline_start, 0u);
  EXPECT_EQ(clip(other).timeline_start, 102000u);  // moved by the same amount
}

TEST_F(ArrangeInput, AltDragLeavesUnselectedCopiesWhereTheDragStarted) {
  const int32_t other = arrtest::add_midi_clip(kMidi4, 300000, 24000);
  midi_clip_data_add_note(clip(other).midi_data, 10, 20, 64, 90);
  clip(other).selected = 1;
  clip(midi).selected = 1;
  const int32_t before = used();
  alt(true);
  const int x = x_of(120000), y = row_y(kMidi2);
  press(x, y);
  EXPECT_EQ(g_drag.copy, 1);
  alt(false);  // the copy flag was taken at the press
  move(x + 48, y);
  release();
  EXPECT_EQ(used(), before + 2);
  EXPECT_EQ(undo_count, 1);
  // The dragged clips moved and stay selected.
  EXPECT_EQ(clip(midi).timeline_start, 96000u + 48000u);
  EXPECT_EQ(clip(other).timeline_start, 300000u + 48000u);
  EXPECT_EQ(clip(midi).selected, 1);
  // The copies stand at the old places, unselected, with data of their own.
  int copies = 0;
  for (int32_t i = 0; i < lim::kMaxClips; ++i) {
    const Clip& c = clip(i);
    if (!c.in_use || i == midi || i == other || i == audio) continue;
    ++copies;
    EXPECT_EQ(c.selected, 0);
    EXPECT_TRUE(c.timeline_start == 96000u || c.timeline_start == 300000u);
    const Clip& src = c.timeline_start == 96000u ? clip(midi) : clip(other);
    ASSERT_NE(c.midi_data, nullptr);
    EXPECT_NE(c.midi_data, src.midi_data);
    ASSERT_EQ(c.midi_data->note_count, src.midi_data->note_count);
    EXPECT_EQ(c.midi_data->notes[0].pitch, src.midi_data->notes[0].pitch);
  }
  EXPECT_EQ(copies, 2);
  undo_apply(0);
  EXPECT_EQ(used(), before);
  EXPECT_EQ(clip(midi).timeline_start, 96000u);
}

TEST_F(ArrangeInput, AltCopiesStopAtAFullTable) {
  clip(audio).selected = 1;
  clip(midi).selected = 1;
  while (used() < lim::kMaxClips - 1) arrtest::add_audio_clip(kAudio1, sound, 5000000, 10);
  alt(true);
  const int x = x_of(120000), y = row_y(kMidi2);
  press(x, y);
  alt(false);
  move(x + 10, y);
  release();
  EXPECT_EQ(used(), lim::kMaxClips);  // one copy made, then the table was full
  EXPECT_EQ(clip(midi).timeline_start, 106000u);
  EXPECT_EQ(clip(audio).timeline_start, 58000u);
}

TEST_F(ArrangeInput, ClipsLandOnlyOnTracksOfTheirKind) {
  const int x = x_of(120000);
  press(x, row_y(kMidi2));
  move(x, row_y(kInstr3));  // an instrument track takes MIDI clips
  EXPECT_EQ(clip(midi).track, kInstr3);
  move(x, row_y(kAudio1));  // an audio track does not: the last allowed row stays
  EXPECT_EQ(clip(midi).track, kInstr3);
  move(x, row_y(kMidi4));
  EXPECT_EQ(clip(midi).track, kMidi4);
  move(x, g_arrange.lanes_bottom - 2);  // below the rows: the last row
  EXPECT_EQ(clip(midi).track, kMidi4);
  move(x, row_y(kAudio0));
  release();
  EXPECT_EQ(clip(midi).track, kMidi4);
  EXPECT_EQ(undo_count, 1);

  // A mixed selection moves only by offsets every clip accepts.
  clip(audio).selected = 1;
  clip(midi).selected = 1;
  clip(midi).track = kMidi2;
  const int xa = x_of(96000);
  press(xa, row_y(kAudio0));
  move(xa, row_y(kAudio1));  // audio 0 -> 1, MIDI 2 -> 3: both fit
  EXPECT_EQ(clip(audio).track, kAudio1);
  EXPECT_EQ(clip(midi).track, kInstr3);
  move(xa, row_y(kMidi2));  // audio onto a MIDI track: back to the last offset
  EXPECT_EQ(clip(audio).track, kAudio1);
  EXPECT_EQ(clip(midi).track, kInstr3);
  move(xa, row_y(kMidi4));  // MIDI would leave the tracks: limited to offset 2
  release();
  EXPECT_EQ(clip(audio).track, kAudio1);  // offset 2 puts audio on a MIDI track
  EXPECT_EQ(clip(midi).track, kInstr3);
}

// ---------------------------------------------------------------------------
// Trims

struct TrimCase {
  const char* what;
  bool start_edge;  // press at the start (else the end)
  int dx;           // pixels
  uint32_t start, offset, length;
};

TEST_F(ArrangeInput, TrimLimits) {
  // The audio clip: 48000..144000, content offset 10000, sound of 200000 frames.
  const TrimCase cases[] = {
      {"start left: as far as the offset allows", true, -100, 38000, 0, 106000},
      {"start right: one frame is left", true, 300, 143999, 105999, 1},
      {"start a little", true, 5, 53000, 15000, 91000},
      {"end right: not past the sound's end", false, 300, 48000, 10000, 190000},
      {"end left: never below one frame", false, -300, 48000, 10000, 1},
      {"end a little", false, -6, 48000, 10000, 90000},
  };
  const int y = row_y(kAudio0);
  for (const TrimCase& c : cases) {
    SCOPED_TRACE(c.what);
    Clip& a = clip(audio);
    a.timeline_start = 48000, a.content_offset = 10000, a.length = 96000;
    const int x = c.start_edge ? x_of(48000) + 1 : x_of(144000) - 1;
    press(x, y);
    EXPECT_EQ(g_drag.clip_mode, c.start_edge ? kClipDragTrimStart : kClipDragTrimEnd);
    move(x + c.dx, y);
    release();
    EXPECT_EQ(a.timeline_start, c.start);
    EXPECT_EQ(a.content_offset, c.offset);
    EXPECT_EQ(a.length, c.length);
  }
}

TEST_F(ArrangeInput, TrimStartNeverPassesFrameZero) {
  Clip& m = clip(midi);
  m.content_offset = 500000;  // far more content than timeline before the clip
  press(x_of(96000) + 2, row_y(kMidi2));
  move(kTimelineLeft - 50, row_y(kMidi2));
  release();
  EXPECT_EQ(m.timeline_start, 0u);
  EXPECT_EQ(m.content_offset, 500000u - 96000u);
  EXPECT_EQ(m.length, 192000u);
}

TEST_F(ArrangeInput, TrimEndSnapsUnlessShiftIsHeld) {
  snap_enabled = 1;
  const int x = x_of(144000) - 1, y = row_y(kAudio0);
  press(x, y);
  move(x + 10, y);  // end 154000 snaps to 144000
  release();
  EXPECT_EQ(clip(audio).length, 96000u);
  press(x, y);
  shift(true);
  move(x + 10, y);
  release();
  shift(false);
  EXPECT_EQ(clip(audio).length, 106000u);
}

// ---------------------------------------------------------------------------
// Rubber band

TEST_F(ArrangeInput, RubberBandSelectsWhatItCoversAndDrawsIntoTheWindowOnly) {
  const int32_t far = arrtest::add_audio_clip(kAudio1, sound, 400000, 1000);
  clip(far).selected = 1;
  const int x0 = x_of(30000), y0 = row_y(kAudio1);
  press(x0, y0);
  EXPECT_EQ(clip(far).selected, 0);  // a band without Shift starts from nothing
  move(x_of(100000), row_y(kMidi2));
  EXPECT_EQ(clip(audio).selected, 0);  // track 0 is outside the band
  EXPECT_EQ(clip(midi).selected, 1);
  EXPECT_EQ(g_rubber_band.drawn, 1);
  // The outline is in the window, not in the canvas.
  const int top = std::min(y0, row_y(kMidi2));
  EXPECT_EQ(window_px(x0 + 5, top), 0xFFFFFFFFu);
  EXPECT_NE(canvas_px(x0 + 5, top), 0xFFFFFFFFu);
  move(x_of(100000), row_y(kAudio0));
  EXPECT_EQ(clip(audio).selected, 1);
  EXPECT_EQ(clip(midi).selected, 0);
  release();
  EXPECT_EQ(g_rubber_band.active, 0);
  EXPECT_EQ(g_rubber_band.drawn, 0);
  EXPECT_EQ(window_px(x0 + 5, top), canvas_px(x0 + 5, top));
  EXPECT_EQ(undo_count, 0);
}

// ---------------------------------------------------------------------------
// Ruler

TEST_F(ArrangeInput, RulerPressWhilePlayingOnlyMarks) {
  g_transport.playing = 1;
  g_transport.position = 5000;
  press(500, time_row_y());
  EXPECT_EQ(g_drag.kind, kDragPlayhead);
  EXPECT_EQ(g_arrange.pending_locate.set, 1);
  EXPECT_EQ(g_arrange.pending_locate.frame, 264000u);
  move(600, time_row_y());
  EXPECT_EQ(g_arrange.pending_locate.frame, 364000u);
  // The orange marker is drawn in the window.
  EXPECT_EQ(window_px(600, row_y(kAudio1)), 0xFFE5A93Au);
  EXPECT_TRUE(g_log.empty());
  EXPECT_EQ(g_transport.position, 5000u);
  release();
  EXPECT_EQ(g_arrange.pending_locate.set, 0);
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_EQ(g_log[0], "play 364000");
}

TEST_F(ArrangeInput, RulerPressWhileStoppedScrubsAndWaitsForTheScrubToEnd) {
  snap_enabled = 1;
  press(x_of(50000), time_row_y());
  EXPECT_EQ(g_transport.position, 48000u);  // snapped to a beat
  EXPECT_EQ(g_transport.scrub_target, 48000u);
  g_transport.scrubbing = 1;  // the engine took the scrub
  move(x_of(80000), time_row_y());
  EXPECT_EQ(g_transport.scrub_target, 72000u);
  EXPECT_EQ(g_transport.position, 72000u);
  EXPECT_EQ(g_arrange.pending_locate.set, 0);
  g_scrub_stop_ticks = 3;
  release();
  ASSERT_GE(g_log.size(), 4u);
  EXPECT_EQ(g_log[0], "stop");
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "delay"), 3);
  EXPECT_EQ(g_transport.scrubbing, 0);
  EXPECT_EQ(g_transport.position, 72000u);
}

TEST_F(ArrangeInput, ShiftDragDrawsALoopAndAShortOneIsOff) {
  shift(true);
  press(x_of(64000), time_row_y());
  move(x_of(164000), time_row_y());
  release();
  shift(false);
  EXPECT_EQ(g_transport.loop_start, 72000u);
  EXPECT_EQ(g_transport.loop_end, 168000u);
  EXPECT_EQ(g_transport.loop_on, 1);
  EXPECT_STREQ(status_message(), "Loop set and on ( / : turn off)");
  EXPECT_EQ(project_modified, 1);

  // Leftwards, and no wider than a snap: the loop goes off.
  shift(true);
  press(x_of(100000), time_row_y());
  move(x_of(98000), time_row_y());
  release();
  shift(false);
  EXPECT_EQ(g_transport.loop_start, 96000u);
  EXPECT_EQ(g_transport.loop_end, 96000u);
  EXPECT_EQ(g_transport.loop_on, 0);
}

TEST_F(ArrangeInput, LoopEdgesAndWholeLoopMoveOnBeats) {
  struct Case {
    const char* what;
    uint32_t press_frame;
    int32_t edge;
    uint32_t to_frame;
    uint32_t start, end;
  };
  // The loop 96000..192000; a beat is 24000 frames.
  const Case cases[] = {
      {"whole", 140000, kLoopEdgeWhole, 166000, 120000, 216000},
      {"start edge stops a beat before the end", 96000, kLoopEdgeStart, 400000, 168000, 192000},
      {"start edge stops at frame 0", 96000, kLoopEdgeStart, 0, 0, 192000},
      {"end edge stops a beat after the start", 192000, kLoopEdgeEnd, 0, 96000, 120000},
      {"whole loop stops at frame 0", 140000, kLoopEdgeWhole, 0, 0, 96000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_transport.loop_start = 96000, g_transport.loop_end = 192000, g_transport.loop_on = 1;
    press(x_of(c.press_frame), bar_row_y());
    EXPECT_EQ(g_drag.kind, kDragLoopMove);
    EXPECT_EQ(g_drag.loop_edge, c.edge);
    move(std::max(x_of(c.to_frame), kTimelineLeft), bar_row_y());
    release();
    EXPECT_EQ(g_transport.loop_start, c.start);
    EXPECT_EQ(g_transport.loop_end, c.end);
  }
  // The time row below the bar row moves the playhead instead.
  press(x_of(140000), time_row_y());
  EXPECT_EQ(g_drag.kind, kDragPlayhead);
  release();
}

// ---------------------------------------------------------------------------
// TRIM tool

TEST_F(ArrangeInput, TrimToolSplitsAtTheReleaseAndReturnsToSelect) {
  arrange_tool = kToolTrim;
  snap_enabled = 1;
  const int y = row_y(kMidi2);
  press(x_of(130000), y);
  EXPECT_EQ(g_drag.kind, kDragTrimSplit);
  EXPECT_EQ(g_arrange.pending_locate.frame, 120000u);  // MIDI clips split on beats
  move(x_of(150000), y);
  EXPECT_EQ(g_arrange.pending_locate.frame, 144000u);
  const int32_t before = used();
  release();
  EXPECT_EQ(arrange_tool, kToolSelect);
  EXPECT_EQ(g_arrange.pending_locate.set, 0);
  EXPECT_EQ(used(), before + 1);
  EXPECT_EQ(clip(midi).length, 48000u);
  EXPECT_EQ(undo_count, 1);

  // At the very start of a clip nothing is split.
  arrange_tool = kToolTrim;
  press(x_of(48000), row_y(kAudio0));
  release();
  EXPECT_EQ(used(), before + 1);
  EXPECT_EQ(undo_count, 1);

  // On an empty lane the TRIM tool only moves the playhead.
  arrange_tool = kToolTrim;
  press(x_of(500000), row_y(kAudio1));
  EXPECT_EQ(g_transport.position, 500000u);
  EXPECT_EQ(g_drag.kind, kDragNone);
  release();
  arrange_tool = kToolSelect;
}

// ---------------------------------------------------------------------------
// Track headers

TEST_F(ArrangeInput, TrackDropOnItsOwnRowOrTheNextIsNoMove) {
  const int x = 60;  // the name, left of the buttons: no control
  const int y = arrange_row_top(kAudio1) + 6;
  press(x, y);
  EXPECT_EQ(g_drag.kind, kDragTrack);
  EXPECT_EQ(track_row_selected, 1);
  move(x, arrange_row_top(kAudio1) + g_arrange.track_height - 5);  // lower half: before track 2
  EXPECT_EQ(g_drag.track_target, kMidi2);
  EXPECT_EQ(window_px(100, g_drag.drop_line_y + 1), 0xFF3DDC84u);
  EXPECT_STREQ(status_message(), "Release: the track goes here");
  release();
  EXPECT_STREQ(g_project.tracks[kAudio1].name, "T1");
  EXPECT_EQ(undo_count, 0);

  press(x, y);
  move(x, arrange_row_top(kAudio1) + 3);  // its own row's upper half
  release();
  EXPECT_STREQ(g_project.tracks[kAudio1].name, "T1");
  EXPECT_EQ(undo_count, 0);

  // Into the upper half of row 3: the track goes before track 3.
  press(x, y);
  move(x, arrange_row_top(kInstr3) + 3);
  release();
  EXPECT_STREQ(g_project.tracks[kAudio1].name, "T2");
  EXPECT_STREQ(g_project.tracks[kMidi2].name, "T1");
  EXPECT_EQ(undo_count, 1);
}

TEST_F(ArrangeInput, AltTrackDragCopiesTheTrackWithoutItsClips) {
  alt(true);
  press(60, arrange_row_top(kMidi2) + 6);
  alt(false);
  move(60, g_arrange.lanes_bottom - 2);  // below the rows: the end
  EXPECT_EQ(g_drag.track_target, 5);
  EXPECT_STREQ(status_message(), "Release: copy of the track goes here (same settings)");
  const int32_t before = used();
  release();
  ASSERT_EQ(g_project.track_count, 6);
  EXPECT_EQ(g_project.tracks[5].kind, kTrackMidi);
  EXPECT_EQ(std::string(g_project.tracks[5].name).rfind("T2", 0), 0u);  // the copy is named after it
  EXPECT_EQ(used(), before);
}

TEST_F(ArrangeInput, VolumeAndPanFadersFollowThePointer) {
  TrackHeaderLayout lay;
  track_header_layout(kAudio1, &lay);
  ASSERT_GE(lay.y0, 0);
  press(kVolumeFaderLeft + 48, lay.fader_y);
  EXPECT_EQ(g_drag.kind, kDragVolume);
  EXPECT_EQ(g_project.tracks[kAudio1].volume, 800);  // a press alone changes nothing
  move(kVolumeFaderRight + 30, lay.fader_y + 20);
  EXPECT_EQ(g_project.tracks[kAudio1].volume, 1000);
  move(kVolumeFaderLeft + 48, lay.fader_y);
  EXPECT_EQ(g_project.tracks[kAudio1].volume, 500);
  move(0, lay.fader_y);
  release();
  EXPECT_EQ(g_project.tracks[kAudio1].volume, 0);
  EXPECT_EQ(project_modified, 1);

  press(kPanCentreX, lay.fader_y);
  EXPECT_EQ(g_drag.kind, kDragPan);
  move(kPanFaderLeft + 11, lay.fader_y);
  EXPECT_EQ(g_project.tracks[kAudio1].pan, -50);
  move(kPanFaderRight + 50, lay.fader_y);
  release();
  EXPECT_EQ(g_project.tracks[kAudio1].pan, 100);
  EXPECT_EQ(undo_count, 0);
}

TEST_F(ArrangeInput, HeaderFlagLastsUntilTheNextPress) {
  press(60, arrange_row_top(kAudio0) + 6);
  release();
  EXPECT_EQ(track_row_selected, 1);
  press(x_of(600000), row_y(kAudio0));
  release();
  EXPECT_EQ(track_row_selected, 0);
}

// ---------------------------------------------------------------------------
// Bottom strip, area below the rows, transport strip

TEST_F(ArrangeInput, SlidersSetZoomAndTrackHeight) {
  struct Case {
    int x;
    uint32_t zoom;
  };
  const int y = strip_bottom() + 3;
  for (const Case& c : {Case{16, 262144}, Case{60, 1024}, Case{110, 1}, Case{104, 1}, Case{101, 2}}) {
    press(c.x, y);
    release();
    EXPECT_EQ(g_arrange.view_zoom, c.zoom) << "x " << c.x;
  }
  // A slider drag goes on outside the slider.
  press(175, y);
  EXPECT_EQ(g_arrange.track_height, 115);
  move(400, y);
  EXPECT_EQ(g_arrange.track_height, 200);
  move(0, y);
  release();
  EXPECT_EQ(g_arrange.track_height, 30);
}

TEST_F(ArrangeInput, DoubleClickBelowTheRowsAppendsAMidiTrack) {
  g_ui.popup_list_run = [](const char*, const char* const*, int32_t, int32_t, PopupSubListProvider, void*,
                           int32_t* sub) -> int32_t {
    if (sub) *sub = -1;
    return 1;  // "Bass"
  };
  selected_track = 0;
  const int y = arrange_rows_end() + 60;
  press(120, y);
  release();
  EXPECT_EQ(g_project.track_count, 5);  // a single press off the sign does nothing
  press(120, y, true);
  release();
  ASSERT_EQ(g_project.track_count, 6);
  EXPECT_EQ(g_project.tracks[5].kind, kTrackMidi);  // at the end, not after track 0
  EXPECT_EQ(track_append_next, 0);

  ui_calls_reset();  // the chooser is cancelled: no track, and the next add inserts again
  press(kAddTrackHitLeft + 2, arrange_rows_end() + 10);
  release();
  EXPECT_EQ(g_project.track_count, 6);
  EXPECT_EQ(track_append_next, 0);
}

TEST_F(ArrangeInput, TransportStripButtons) {
  const TransportLayout& l = g_transport_layout;
  const int y = strip_bottom() - 30;
  press(l.snap_left + 5, y);
  release();
  EXPECT_EQ(snap_enabled, 1);
  EXPECT_STREQ(status_message(), "Snap: on beats");
  press(l.metronome_left + 5, y);
  release();
  EXPECT_EQ(g_transport.metronome, 1);

  g_transport.position = 300000;
  g_arrange.view_start = 100000;
  press(l.rewind_left + 5, y);
  release();
  EXPECT_EQ(g_transport.position, 0u);
  EXPECT_EQ(g_arrange.view_start, 0u);

  press(l.sync_left + 5, strip_bottom() - 50);
  release();
  EXPECT_EQ(sync_enabled, 0);
  EXPECT_STREQ(status_message(), "BrivantSync.library not found");
  g_hooks.sync_connect = [] { return int32_t{1}; };
  press(l.sync_left + 5, strip_bottom() - 50);
  release();
  EXPECT_EQ(sync_enabled, 1);
  EXPECT_STREQ(status_message(), "BrivantSync sync on");

  // Elsewhere the clip lamps go out.
  g_transport.clip_bits = 3;
  press(l.position_left + 5, y);
  release();
  EXPECT_EQ(g_transport.clip_bits, 0u);
}

TEST_F(ArrangeInput, TakePressesActInTheTakesSubRow) {
  const int32_t second = arrtest::add_midi_clip(kMidi2, 96000, 96000);
  Clip& a = clip(midi);
  Clip& b = clip(second);
  a.take_group = b.take_group = 1;
  a.take_number = 1, b.take_number = 2;
  a.active_take = 1, b.active_take = 0;
  const int top = arrange_row_top(kMidi2), sub = (g_arrange.track_height - 2) / 2;
  press(x_of(120000), top + sub + 10);  // the second take's sub-row: listen to it
  release();
  EXPECT_EQ(b.active_take, 1);
  EXPECT_EQ(a.active_take, 0);
  EXPECT_EQ(g_drag.kind, kDragNone);
  press(x_of(120000), top + 10);
  release();
  EXPECT_EQ(a.active_take, 1);
  EXPECT_EQ(b.active_take, 0);
  EXPECT_EQ(undo_count, 0);
  EXPECT_EQ(a.timeline_start, 96000u);
}

// ---------------------------------------------------------------------------
// Hover and automation lanes

TEST_F(ArrangeInput, HoverLineMarksClipEdges) {
  const int edge = x_of(144000), y = row_y(kAudio0);
  move(edge - 3, y);
  EXPECT_EQ(g_hover_edge.x, edge);
  EXPECT_EQ(window_px(edge + 1, y), 0xFF7CC8FFu);
  EXPECT_EQ(screen::window_pointer(win), screen::POINTERTYPE_EASTWESTRESIZE);
  move(edge - 20, y);
  EXPECT_EQ(g_hover_edge.x, -1);
  EXPECT_EQ(window_px(edge + 1, y), canvas_px(edge + 1, y));
  EXPECT_EQ(screen::window_pointer(win), screen::POINTERTYPE_NORMAL);
  // The TRIM tool shows no line.
  arrange_tool = kToolTrim;
  move(edge - 3, y);
  EXPECT_EQ(g_hover_edge.x, -1);
  arrange_tool = kToolSelect;
}

TEST_F(ArrangeInput, AutomationLanePressSaysItIsNotThereYet) {
  g_project.tracks[kAudio1].lane_shown = 1;
  arrange_redraw_all();
  press(x_of(100000), arrange_row_top(kAudio1) + g_arrange.track_height + 10);
  release();
  EXPECT_EQ(selected_track, kAudio1);
  EXPECT_STREQ(status_message(), "Automation lanes: not in this version yet");
  EXPECT_EQ(undo_count, 0);
}

}  // namespace
