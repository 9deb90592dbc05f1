// Presses on track headers of a fixture project: which control answers
// where, what it changes, which presses select the track, and what a
// double-click sends to the track's MIDI port.
#include "ui/track_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/live_settings.h"
#include "core/status.h"
#include "project/fake_project_fixture.h"
#include "ui/arrange.h"
#include "ui/test_chooser_script.h"
#include "ui/test_midi_rx.h"

namespace {

// Buttons are this plus 3 high, 18 lines, so their last line is row1_y + 17.
constexpr int32_t kFh = 15;  // the font height the header layout uses here
constexpr int32_t kAudio = 0;
constexpr int32_t kMidi = 2;
// This track is added by SetUp; the fixture's own tracks come before it.
constexpr int32_t kInstrument = 4;

// Gives each test a known selection, layout and chooser, and keeps the helpers that turn a track
// number into press coordinates.
class Header : public projtest::ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    chooser.install();
    // Kept before a test touches the settings, because some switch allow_pc and TearDown has to
    // put the old value back.
    saved_live = g_live;
    arrange_state_init();
    g_arrange.font_height = kFh;
    g_arrange.rows_top = (kFh + 4) * 2;
    g_arrange.lanes_bottom = 4000;
    track_init(&g_project.tracks[kInstrument], kTrackInstrument, 1, 5);
    // track_header_press refuses a track number at or above track_count, so without this the
    // instrument track would answer no press.
    g_project.track_count = 5;
    selected_track = 0;
  }
  void TearDown() override {
    g_live = saved_live;
    // Drops the row height and scroll position that a test may have set.
    g_arrange = ArrangeState{};
    // Choosing a port also writes default_midi_port, so the name is put back for the next test.
    std::snprintf(default_midi_port, sizeof default_midi_port, "out.0");
    ProjectTest::TearDown();
  }
  // Worked out afresh on each call, so the coordinates follow a changed row height or a lane that
  // a press has just opened.
  static TrackHeaderLayout layout(int32_t t) {
    TrackHeaderLayout l;
    track_header_layout(t, &l);
    return l;
  }
  static HeaderPress press(int32_t t, int32_t x, int32_t y, int32_t dbl = 0, uint16_t q = 0) {
    return track_header_press(t, x, y, dbl, q);
  }
  // Two lines into the button row, clear of its upper edge.
  static int32_t row1(int32_t t) { return layout(t).row1_y + 2; }
  // The fader line itself, the middle of the 15 lines that answer (7 either way).
  static int32_t fader(int32_t t) { return layout(t).fader_y; }
  static int32_t row2(int32_t t) { return layout(t).row2_y + 2; }
  static int32_t row3(int32_t t) { return layout(t).row3_y + 2; }

  // Hands out queued answers and records the title, items and initial entry of each run. With no
  // answer queued, a run counts as cancelled.
  uitest::ChooserScript chooser;
  LiveSettings saved_live{};
};

// M, S and A leave the selection alone, which is why selected_track is still 0 after three presses
// and moves only with R.
TEST_F(Header, ButtonsFlipTheirWordsAndOnlyRSelects) {
  Track& t = g_project.tracks[kMidi];
  EXPECT_EQ(press(kMidi, kButtonMX, row1(kMidi)).action, kHeaderPressDone);
  EXPECT_EQ(t.mute, 1);
  // The last column of a 22-pixel button; 22 pixels from the left edge of M is already a miss
  // further down.
  EXPECT_EQ(press(kMidi, kButtonSX + 21, row1(kMidi)).action, kHeaderPressDone);
  EXPECT_EQ(t.solo, 1);
  EXPECT_EQ(press(kMidi, kButtonAMidiX, row1(kMidi)).action, kHeaderPressDone);
  EXPECT_EQ(t.lane_shown, 1);
  EXPECT_EQ(selected_track, 0);
  EXPECT_EQ(press(kMidi, kButtonRX + 10, row1(kMidi)).action, kHeaderPressDone);
  EXPECT_EQ(t.record_arm, 1);
  EXPECT_EQ(selected_track, kMidi);
  EXPECT_EQ(project_modified, 1);
  press(kMidi, kButtonMX + 10, layout(kMidi).row1_y + kFh + 2);  // the button's last row
  EXPECT_EQ(t.mute, 0);

  // Between buttons and below them: no control, and the track is selected.
  selected_track = 0;
  // A miss falls through to the last branch, which selects the track before it reports that no
  // control was hit.
  EXPECT_EQ(press(kMidi, kButtonMX + 22, row1(kMidi)).action, kHeaderPressNoControl);
  EXPECT_EQ(selected_track, kMidi);
  EXPECT_EQ(press(kMidi, kButtonMX + 5, layout(kMidi).row1_y + kFh + 3).action, kHeaderPressNoControl);
  // Audio tracks have no R button; their A sits where R is on MIDI tracks.
  EXPECT_EQ(press(kAudio, kButtonRX, row1(kAudio)).action, kHeaderPressDone);
  // The press landed on A instead: the R branch is closed to audio tracks.
  EXPECT_EQ(g_project.tracks[kAudio].record_arm, 0);
  EXPECT_EQ(g_project.tracks[kAudio].lane_shown, 1);
}

// The lane is made only when the row opens and the track has none. Closing keeps it, so lane_count
// stays 1 after the second press.
TEST_F(Header, AOnAnAudioTrackWithoutLanesMakesAVolumeLane) {
  Track& t = g_project.tracks[kAudio];
  ASSERT_EQ(t.lane_count, 0);
  press(kAudio, kButtonAAudioX, row1(kAudio));
  EXPECT_EQ(t.lane_shown, 1);
  ASSERT_EQ(t.lane_count, 1);
  EXPECT_EQ(t.lanes[0].target, 1000);
  EXPECT_EQ(t.current_lane, 0);
  press(kAudio, kButtonAAudioX, row1(kAudio));
  EXPECT_EQ(t.lane_shown, 0);
  EXPECT_EQ(t.lane_count, 1);
  EXPECT_EQ(ui.redraws, 2);  // rows below move: everything is drawn again

  // A MIDI track gets no lane of its own.
  press(kMidi, kButtonAMidiX, row1(kMidi));
  EXPECT_EQ(g_project.tracks[kMidi].lane_count, 0);
}

TEST_F(Header, StripeChoosesTheRoleOfMidiAndInstrumentTracks) {
  // List entry 4 becomes role 5, because the list leaves out role 0 and starts with role 1.
  chooser.answers.push_back({4, -1});  // "Pluck"
  // The stripe is tested by x alone and before the other controls, so it answers at the height of
  // row 2 as well.
  HeaderPress r = press(kMidi, 3, row2(kMidi));
  EXPECT_EQ(r.action, kHeaderPressDone);
  EXPECT_EQ(r.role_changed, 1);
  ASSERT_EQ(chooser.titles.size(), 1u);
  EXPECT_EQ(chooser.titles[0], "MIDI track role");
  EXPECT_EQ(chooser.items[0], (std::vector<std::string>{"Drums", "Bass", "Piano", "Pad", "Pluck", "Lead", "FX"}));
  // The initial entry is the role less one, so this track starts with role 3.
  EXPECT_EQ(chooser.initials[0], 2);  // Piano
  EXPECT_EQ(g_project.tracks[kMidi].role, 5);
  EXPECT_EQ(g_project.tracks[kMidi].colour, 0x4F8DF5u);
  EXPECT_EQ(selected_track, kMidi);

  // 6 is the last column of the stripe. A cancelled chooser still counts as a handled press, and
  // the track is selected because that happens before the chooser opens.
  r = press(kInstrument, 6, row1(kInstrument));  // cancelled
  EXPECT_EQ(r.action, kHeaderPressDone);
  EXPECT_EQ(r.role_changed, 0);
  EXPECT_EQ(selected_track, kInstrument);

  // Audio tracks have no stripe control, so x = 3 falls to the name, where a single click only
  // selects. The title count stays at 2: no chooser opened.
  r = press(kAudio, 3, row1(kAudio));
  EXPECT_EQ(r.action, kHeaderPressNoControl);
  EXPECT_EQ(chooser.titles.size(), 2u);
}

TEST_F(Header, NamePressMovesTheTrackADoubleClickRenames) {
  // The last column of the name, which ends just before button A less 4. The press selects the
  // track but reports no control, so that the caller can start a move.
  HeaderPress r = press(kMidi, kButtonAMidiX - 5, row1(kMidi));
  EXPECT_EQ(r.action, kHeaderPressNoControl);
  EXPECT_EQ(selected_track, kMidi);
  EXPECT_EQ(ui.redraws, 0);
  r = press(kMidi, 20, row1(kMidi), 1);
  EXPECT_EQ(r.action, kHeaderPressDone);
  EXPECT_EQ(ui.redraws, 1);  // the dialog ran (no screen here) and redrew
  // Within 4 pixels of the first button the name does not answer.
  EXPECT_EQ(press(kMidi, kButtonAMidiX - 4, row1(kMidi), 1).action, kHeaderPressNoControl);
}

TEST_F(Header, FadersStartDragsOrResetOnADoubleClick) {
  Track& t = g_project.tracks[kMidi];
  t.volume = 300;
  t.pan = 40;
  const int32_t y = fader(kMidi);
  // Both ends of each reach and one pixel beyond: volume answers at x 40..144 and pan at 162..214,
  // which includes 4 extra pixels per side. Vertically, 7 lines off the fader line still hits and
  // 8 misses.
  const struct {
    int32_t x, dy, action;
  } cases[] = {
      {40, 0, kHeaderPressVolumeDrag},  {144, 7, kHeaderPressVolumeDrag}, {92, -7, kHeaderPressVolumeDrag},
      {39, 0, kHeaderPressNoControl},   {145, 0, kHeaderPressNoControl},  {92, 8, kHeaderPressNoControl},
      {162, 0, kHeaderPressPanDrag},    {214, -7, kHeaderPressPanDrag},   {215, 0, kHeaderPressNoControl},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.dy));
    // Reset for each case, since a miss selects the track and would hide whether the next hit
    // leaves the selection alone.
    selected_track = 0;
    EXPECT_EQ(press(kMidi, c.x, y + c.dy).action, c.action);
    if (c.action != kHeaderPressNoControl) {
      EXPECT_EQ(selected_track, 0);
    }
  }
  // A single press only asks the caller to start a drag; the value itself is untouched.
  EXPECT_EQ(t.volume, 300);
  selected_track = 0;
  EXPECT_EQ(press(kMidi, 60, y, 1).action, kHeaderPressDone);
  EXPECT_EQ(t.volume, kVolumeUnity);
  EXPECT_EQ(press(kMidi, 200, y, 1).action, kHeaderPressDone);
  EXPECT_EQ(t.pan, 0);
  EXPECT_EQ(selected_track, 0);
}

TEST_F(Header, InsertSlotsOfAudioAndInstrumentTracks) {
  // A slot is hit when (x - 12) % 66 is below 62. x = 73 gives 61 and hits, 74 gives 62 and falls
  // in the gap, 78 gives 0 and starts the second slot, and 205 is the last column of the third.
  const struct {
    int32_t x, action;
  } cases[] = {{12, kHeaderPressDone},      {73, kHeaderPressDone},      {74, kHeaderPressNoControl},
               {77, kHeaderPressNoControl}, {78, kHeaderPressDone},      {205, kHeaderPressDone},
               {206, kHeaderPressNoControl}, {11, kHeaderPressNoControl}};
  for (int32_t t : {kAudio, kInstrument}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(t) + " at " + std::to_string(c.x));
      // Cleared so that the message found afterwards must come from this press.
      status_set_message("");
      // Neither of the tested tracks, so both a hit and a miss have to move the selection.
      selected_track = 1;
      EXPECT_EQ(press(t, c.x, row2(t)).action, c.action);
      EXPECT_EQ(selected_track, t);
      if (c.action == kHeaderPressDone) {
        EXPECT_STREQ(status_message(), "Effect window: not in this version yet");
      }
    }
  }
}

TEST_F(Header, MidiRowTwoBoxes) {
  Track& t = g_project.tracks[kMidi];
  // Channels are stored as 0..15: (15 + 1) % 16 is 0. Shift adds 15 instead of subtracting 1, so
  // (0 + 15) % 16 gives 15 and the remainder never goes negative.
  t.midi_channel = 15;
  press(kMidi, kChannelBoxLeft, row2(kMidi));
  EXPECT_EQ(t.midi_channel, 0);  // 16 wraps to 1
  press(kMidi, kChannelBoxRight, row2(kMidi), 0, screen::IEQUALIFIER_LSHIFT);
  EXPECT_EQ(t.midi_channel, 15);  // and back

  // Without the MIDI library the port box stops at a status message, before a chooser is opened.
  // HeaderMidi below covers the list itself.
  press(kMidi, kPortBoxLeft, row2(kMidi));
  EXPECT_STREQ(status_message(), "camd.library missing: no MIDI");
  EXPECT_TRUE(chooser.titles.empty());

  g_live.allow_pc = 0;
  press(kMidi, kProgramBoxLeft, row2(kMidi));  // part of the wide port box
  EXPECT_STREQ(status_message(), "camd.library missing: no MIDI");
  EXPECT_TRUE(chooser.titles.empty());
  // A little right of the wide port box and short of the channel box, where nothing answers.
  EXPECT_EQ(press(kMidi, kPortBoxRight + 3, row2(kMidi)).action, kHeaderPressNoControl);
  g_live.allow_pc = 1;
  // With allow_pc on, the port box is narrower and this same x belongs to the program box, whose
  // chooser opens even without the MIDI library.
  press(kMidi, kProgramBoxLeft, row2(kMidi));
  ASSERT_EQ(chooser.titles.size(), 1u);
  EXPECT_EQ(chooser.titles[0], "Program Change");
  EXPECT_EQ(press(kMidi, kPortBoxRightWithProgram + 2, row2(kMidi)).action, kHeaderPressNoControl);
}

TEST_F(Header, TransposeStepsStopsAndResets) {
  Track& t = g_project.tracks[kMidi];
  const int32_t y = row3(kMidi);
  // The minus box is hit at 146 and 162, the plus box at 196 and 212, and the value between them
  // answers only a double-click. Steps are clamped to 48 either way: 40 + 12 gives 48, and -40 -
  // 12 gives -48. A step at the limit changes nothing but still counts as handled.
  const struct {
    int32_t x, dbl;
    uint16_t q;
    int32_t before, after, action;
  } cases[] = {
      {146, 0, 0, 0, -1, kHeaderPressDone},
      {162, 0, screen::IEQUALIFIER_RSHIFT, 0, -12, kHeaderPressDone},
      {212, 0, 0, 0, 1, kHeaderPressDone},
      {196, 0, screen::IEQUALIFIER_LSHIFT, 40, 48, kHeaderPressDone},
      {200, 0, 0, 48, 48, kHeaderPressDone},
      {150, 0, screen::IEQUALIFIER_LSHIFT, -40, -48, kHeaderPressDone},
      {150, 0, 0, -48, -48, kHeaderPressDone},
      {170, 1, 0, 17, 0, kHeaderPressDone},
      {170, 0, 0, 17, 17, kHeaderPressNoControl},
      {213, 0, 0, 5, 5, kHeaderPressNoControl},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " from " + std::to_string(c.before));
    // Set for each case, so none depends on the result of the one before.
    t.transpose = c.before;
    EXPECT_EQ(press(kMidi, c.x, y, c.dbl, c.q).action, c.action);
    EXPECT_EQ(t.transpose, c.after);
  }
}

TEST_F(Header, RowThreeToolBoxes) {
  press(kMidi, 12, row3(kMidi));
  EXPECT_STREQ(status_message(), "MIDI effects window: not in this version yet");
  EXPECT_EQ(selected_track, kMidi);
  // The role matters only on a MIDI track; the instrument check comes first, so an instrument
  // track would report its own window whatever its role.
  g_project.tracks[3].role = 1;  // Drums
  // 143 is the last column of the tool box.
  press(3, 143, row3(3));
  EXPECT_STREQ(status_message(), "Rhythm window: not in this version yet");
  press(kInstrument, 100, row3(kInstrument));
  EXPECT_STREQ(status_message(), "Instrument window: not in this version yet");
  // Row 3 is closed to audio tracks, so the press ends in the branch for misses.
  EXPECT_EQ(press(kAudio, 100, row3(kAudio)).action, kHeaderPressNoControl);
}

TEST_F(Header, ControlsAnswerOnlyWhereTheRowShowsThem) {
  g_arrange.track_height = 60;  // faders shown, rows 2 and 3 not
  EXPECT_EQ(press(kMidi, 60, fader(kMidi)).action, kHeaderPressVolumeDrag);
  // A value that a step would visibly change, so the check below proves that the hidden channel
  // box did not act.
  g_project.tracks[kMidi].midi_channel = 4;
  EXPECT_EQ(press(kMidi, kChannelBoxLeft, row2(kMidi)).action, kHeaderPressNoControl);
  EXPECT_EQ(g_project.tracks[kMidi].midi_channel, 4);
  g_arrange.track_height = 30;  // only row 1
  // x = 60 lies within the volume fader's width, but at this height the fader is not shown and
  // must not start a drag.
  EXPECT_EQ(press(kMidi, 60, layout(kMidi).y0 + 29).action, kHeaderPressNoControl);
  EXPECT_EQ(press(kMidi, 60, layout(kMidi).y0 + 30).action, kHeaderPressNoControl);  // next row
  // A track scrolled out of view answers nothing.
  g_arrange.first_visible_track = 3;
  // The layout marks a row out of view with a negative y0, and the press returns before it looks
  // at the buttons.
  EXPECT_EQ(press(kMidi, kButtonMX, 50).action, kHeaderPressNoControl);
  EXPECT_EQ(g_project.tracks[kMidi].mute, 0);
}

// With the MIDI process running.
class HeaderMidi : public Header {
 protected:
  // The receiver starts once the project is set up. If it fails, the fatal assertion keeps the
  // test body from running.
  void SetUp() override {
    Header::SetUp();
    ASSERT_TRUE(rx.start());
  }
  void TearDown() override {
    // Stopped first, in the reverse of the order in SetUp, before the project and the live
    // settings are put back.
    rx.stop();
    Header::TearDown();
  }
  uitest::MidiReceiver rx;
};

TEST_F(HeaderMidi, DoubleClickChangesSendVolumeAndPan) {
  using uitest::midi_word;
  Track& t = g_project.tracks[kMidi];
  ASSERT_STREQ(t.midi_port, "out.0");
  // The channel goes into the low four bits of the status byte: 0xB0 with 2 gives 0xB2.
  t.midi_channel = 2;
  t.volume = 640;
  t.pan = -30;
  press(kMidi, kButtonMX, row1(kMidi));  // a single press sends nothing
  EXPECT_TRUE(rx.quiet(50).empty());
  // Any change made by a double-click sends both controllers, even when it was not a fader. Volume
  // is 640 * 127 / 1000 = 81 and pan is (-30 * 127 + 12700) / 200 = 44, both rounded down.
  press(kMidi, kButtonMX, row1(kMidi), 1);
  EXPECT_EQ(rx.receive(2), (std::vector<std::pair<int, uint32_t>>{{0, midi_word(0xB2, 7, 81)},
                                                                   {0, midi_word(0xB2, 10, 44)}}));
  // 800 * 127 / 1000 is 101.6, sent as 101.
  press(kMidi, 60, fader(kMidi), 1);  // volume to 800, pan stays
  EXPECT_EQ(rx.receive(2), (std::vector<std::pair<int, uint32_t>>{{0, midi_word(0xB2, 7, 101)},
                                                                   {0, midi_word(0xB2, 10, 44)}}));
  // Volume 800 with pan 0 is the one pair that is held back, so neither the pan reset nor the mute
  // press after it sends anything.
  press(kMidi, 200, fader(kMidi), 1);  // pan to 0: the defaults are not sent
  press(kMidi, kButtonMX, row1(kMidi), 1);
  EXPECT_TRUE(rx.quiet(50).empty());
  t.volume = 1000;
  // On the minus box a double-click is one more step, not a reset, and it counts as a change. Full
  // volume gives 127, and pan 0 gives 12700 / 200 = 63.
  press(kMidi, 150, row3(kMidi), 1);  // transpose down
  EXPECT_EQ(rx.receive(2), (std::vector<std::pair<int, uint32_t>>{{0, midi_word(0xB2, 7, 127)},
                                                                   {0, midi_word(0xB2, 10, 63)}}));
}

TEST_F(HeaderMidi, PortBoxChoosesAmongTheClusters) {
  Track& t = g_project.tracks[kMidi];
  // No answer is queued, so the chooser runs and is cancelled; port_box then returns before it
  // writes either port name.
  press(kMidi, kPortBoxLeft, row2(kMidi));  // cancelled
  ASSERT_EQ(chooser.titles.size(), 1u);
  EXPECT_EQ(chooser.titles[0], "MIDI output port");
  const std::vector<std::string> ports = chooser.items[0];
  // The positions are looked up by name, so the test does not depend on the order of the list or
  // on other ports in it.
  const auto at0 = std::find(ports.begin(), ports.end(), "out.0");
  const auto at1 = std::find(ports.begin(), ports.end(), "out.1");
  ASSERT_NE(at0, ports.end());
  ASSERT_NE(at1, ports.end());
  EXPECT_EQ(chooser.initials[0], at0 - ports.begin());
  EXPECT_STREQ(t.midi_port, "out.0");

  chooser.answers.push_back({static_cast<int32_t>(at1 - ports.begin()), -1});
  press(kMidi, kPortBoxLeft, row2(kMidi));
  EXPECT_STREQ(t.midi_port, "out.1");
  // The chosen port also becomes the default.
  EXPECT_STREQ(default_midi_port, "out.1");
  // The second list still opened on out.0: the cancelled run had changed nothing, and the initial
  // entry is fixed before the answer is taken.
  EXPECT_EQ(chooser.initials[1], at0 - ports.begin());
}

}  // namespace
