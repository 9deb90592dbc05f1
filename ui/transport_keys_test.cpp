// The transport operations and keys: the key table, play/stop with its
// count-in cancel, loop and sync paths, the user loop and Loop L, locates by
// bars and blocks, and the sync partners' events.
#include "ui/transport_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "core/subsystem_hooks.h"
#include "midi/live_input.h"
#include "platform/exec/exec.h"
#include "platform/screen/screen.h"
#include "ui/transport_test_fixture.h"

namespace {

using trtest::TransportTest;
using trtest::g_calls;

constexpr uint32_t kPad = screen::IEQUALIFIER_NUMERICPAD;

class TransportKeys : public TransportTest {
 protected:
  void SetUp() override {
    TransportTest::SetUp();
    g_arrange.view_start = 1u << 30;  // keeps the playhead off the canvas unless a test moves the view
  }
  void play_at(uint32_t frames) {
    g_transport.playing = 1;
    g_transport.position = frames;
  }
  // 120 BPM 4/4: a bar is 96000 frames.
  static constexpr uint32_t kBar = 96000;
};

TEST_F(TransportKeys, KeyTable) {
  struct Case {
    int32_t key;
    uint32_t qualifier;
    int32_t playing;
    int32_t used;
    const char* calls;  // what reached the engine, the recorder and the piano roll
  };
  const Case cases[] = {
      {13, kPad, 0, 1, "play 0"},
      {13, kPad, 1, 1, ""},  // Enter never stops
      {'*', kPad, 0, 1, "record"},
      {'0', kPad, 1, 1, "stop"},
      {'1', kPad, 0, 1, ""},  // no loop set
      {'2', kPad, 0, 0, ""},
      {'5', kPad, 0, 0, ""},
      {'.', kPad, 0, 0, ""},
      {'c', kPad, 0, 0, ""},
      {'m', 0, 0, 1, "piano redraw"},
      {'M', screen::IEQUALIFIER_LSHIFT, 0, 1, "piano redraw"},
      {'c', 0, 0, 1, ""},
      {'C', 0, 1, 1, ""},
      {'c', screen::IEQUALIFIER_LALT, 0, 0, ""},
      {'l', screen::IEQUALIFIER_RALT, 0, 0, ""},
      {'x', 0, 0, 0, ""},
      {' ', 0, 1, 0, ""},  // Space is the window's own key
      {13, 0, 0, 0, ""},   // the main Return key is not the keypad's Enter
  };
  for (const Case& c : cases) {
    g_calls.clear();
    g_transport = Transport{};
    g_transport.playing = c.playing;
    EXPECT_EQ(transport_handle_key(c.key, c.qualifier), c.used) << c.key << " q " << c.qualifier;
    std::string got;
    for (const std::string& s : g_calls)
      if (s.rfind("play", 0) == 0 || s == "stop" || s == "record" || s == "piano redraw")
        got += (got.empty() ? "" : ", ") + s;
    EXPECT_EQ(got, c.calls) << c.key << " q " << c.qualifier;
  }
}

TEST_F(TransportKeys, MetronomeAndSnapKeysFlipAndSaySo) {
  transport_handle_key('c', 0);
  EXPECT_EQ(g_transport.metronome, 1);
  EXPECT_STREQ(status_message(), "Metronome on");
  transport_handle_key('C', 0);
  EXPECT_EQ(g_transport.metronome, 0);
  EXPECT_STREQ(status_message(), "Metronome off");
  transport_handle_key('m', 0);
  EXPECT_EQ(snap_enabled, 1);
  EXPECT_STREQ(status_message(), "Snap on (MIDI clips, on beats)");
  transport_handle_key('M', 0);
  EXPECT_EQ(snap_enabled, 0);
  EXPECT_STREQ(status_message(), "Snap off");
}

// ---- play/stop ----

TEST_F(TransportKeys, StartPlaysFromThePositionAndStopsTheRhythmPreview) {
  g_transport.position = 12345;
  transport_toggle_play();
  EXPECT_EQ(calls(), "preview stop, rhythm redraw, play 12345");
  EXPECT_EQ(g_transport.playing, 1);
}

TEST_F(TransportKeys, StartOutsideTheLoopGoesToItsStartAndKeepsItInView) {
  g_transport.loop_on = 1;
  g_transport.loop_start = 10 * kBar;
  g_transport.loop_end = 12 * kBar;
  g_transport.position = 0;
  g_arrange.view_start = 0;
  transport_toggle_play();
  EXPECT_TRUE(called("play 960000")) << calls();
  // 960000 lies beyond the page (zoom 512 x 1684 pixels): the view starts a
  // tenth of a page before it.
  const int64_t span = 512LL * (w() - 236);
  EXPECT_EQ(g_arrange.view_start, static_cast<uint32_t>(960000 - span / 10));
  // Inside the loop, or with a loop too short to count, the position stays.
  g_transport = Transport{};
  g_transport.loop_on = 1;
  g_transport.loop_start = 1000;
  g_transport.loop_end = 1000 + 2400;  // not more than 2400 frames: not a loop
  g_transport.position = 50;
  g_calls.clear();
  transport_toggle_play();
  EXPECT_TRUE(called("play 50")) << calls();
}

TEST_F(TransportKeys, ContinuousScrollCentresTheLocate) {
  g_live.scroll = 2;
  transport_position_keep_in_view(2000000);
  EXPECT_EQ(g_transport.position, 2000000u);
  EXPECT_EQ(g_arrange.view_start, static_cast<uint32_t>(2000000 - 512LL * ((w() - 236) / 2)));
  transport_position_keep_in_view(10);
  EXPECT_EQ(g_arrange.view_start, 0u);
}

TEST_F(TransportKeys, StopWaitsForTheEngineAndReturnsToTheStart) {
  trtest::g_stop_after_ticks = 3;
  g_live.return_to_start = 1;
  play_at(500000);
  g_transport.last_play_start = 48000;
  g_transport.recording = 1;
  transport_toggle_play();
  EXPECT_EQ(calls(), "stop, delay 1, delay 1, delay 1, record end");
  EXPECT_EQ(g_transport.playing, 0);
  EXPECT_EQ(g_transport.position, 48000u);

  // Without return_to_start the position stays where the engine left it.
  g_live.return_to_start = 0;
  trtest::g_stop_after_ticks = 0;
  g_transport.recording = 0;
  play_at(500000);
  g_calls.clear();
  transport_toggle_play();
  EXPECT_EQ(calls(), "stop");
  EXPECT_EQ(g_transport.position, 500000u);
}

TEST_F(TransportKeys, AnEngineThatNeverStopsIsGivenUpAfterTwoSeconds) {
  trtest::g_stop_after_ticks = 1000000;
  play_at(0);
  transport_toggle_play();
  int32_t delays = 0;
  for (const std::string& s : g_calls) delays += s == "delay 1";
  EXPECT_EQ(delays, 100);
  EXPECT_STREQ(status_message(), "Audio engine: no answer to stop");
}

TEST_F(TransportKeys, SpaceDuringACountInCancelsItAndStartsNothing) {
  for (int32_t running : {0, 1}) {
    g_calls.clear();
    g_transport = Transport{};
    g_transport.recording = 1;
    (running ? g_transport.countin_running : g_transport.countin_requested) = 1;
    transport_toggle_play();
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(g_transport.countin_requested, 0);
    EXPECT_EQ(g_transport.recording, 0);
    EXPECT_EQ(g_transport.countin_cancel, 1);
    EXPECT_STREQ(status_message(), "Recording cancelled");
  }
  // Keypad 0 cancels it the same way.
  g_transport = Transport{};
  g_transport.countin_requested = 1;
  transport_handle_key('0', kPad);
  EXPECT_EQ(g_transport.countin_cancel, 1);
}

TEST_F(TransportKeys, SyncPartnersFollowStartAndStop) {
  sync_enabled = 1;
  g_project.sync_offset_ms = 250;
  g_transport.position = 48000;  // 1000 ms
  transport_toggle_play();
  EXPECT_EQ(calls(), "preview stop, rhythm redraw, sync pos 750, delay 10, sync start, play 48000");
  EXPECT_TRUE(sync_holdoff_active(dos_ticks_now()));

  // Before the offset: 0 is sent.
  g_transport = Transport{};
  g_transport.position = 4800;  // 100 ms
  g_calls.clear();
  transport_toggle_play();
  EXPECT_TRUE(called("sync pos 0")) << calls();

  g_live.return_to_start = 1;
  g_transport.last_play_start = 96000;  // 2000 ms
  g_calls.clear();
  transport_toggle_play();
  EXPECT_EQ(calls(), "stop, sync stop, delay 10, sync pos 1750");
}

// ---- loops ----

TEST_F(TransportKeys, LoopToggleMakesFourBarsAtTheBarOfThePosition) {
  g_transport.position = 2 * kBar + kBar / 2;  // bar 3
  transport_handle_key('/', kPad);
  EXPECT_EQ(g_transport.loop_on, 1);
  EXPECT_EQ(g_transport.loop_start, 2 * kBar);
  EXPECT_EQ(g_transport.loop_end, 6 * kBar);
  EXPECT_STREQ(status_message(), "Loop on ( / to turn off, Shift-drag in the ruler to move it)");
  EXPECT_EQ(project_modified, 1);
  // Off keeps the loop; on again reuses it.
  g_transport.position = 20 * kBar;
  loop_toggle();
  EXPECT_EQ(g_transport.loop_on, 0);
  EXPECT_STREQ(status_message(), "Loop off");
  loop_toggle();
  EXPECT_EQ(g_transport.loop_start, 2 * kBar);
  // While playing the engine is told again so that it latches the loop.
  play_at(3 * kBar);
  g_calls.clear();
  loop_toggle();
  EXPECT_EQ(calls(), "play 288000");
}

TEST_F(TransportKeys, LoopLCellsAndLeaving) {
  struct Case {
    int32_t loopl_bars;
    uint32_t position;
    uint32_t start, end;
    const char* status;
  };
  const Case cases[] = {
      {2, 4 * kBar + 100, 4 * kBar, 6 * kBar, "Loop L: bars 5-6 (arrows move it, L or Esc to leave)"},
      {4, 4 * kBar - 1, 0, 4 * kBar, "Loop L: bars 1-4 (arrows move it, L or Esc to leave)"},
      {1, 0, 0, kBar, "Loop L: bars 1-1 (arrows move it, L or Esc to leave)"},
      {16, 40 * kBar, 32 * kBar, 48 * kBar, "Loop L: bars 33-48 (arrows move it, L or Esc to leave)"},
  };
  for (const Case& c : cases) {
    g_transport = Transport{};
    loop_l_mode = 0;
    g_live.loopl_bars = c.loopl_bars;
    g_transport.position = c.position;
    transport_handle_key('l', 0);
    EXPECT_EQ(loop_l_mode, 1);
    EXPECT_EQ(g_transport.loop_on, 1);
    EXPECT_EQ(g_transport.loop_start, c.start) << c.loopl_bars;
    EXPECT_EQ(g_transport.loop_end, c.end) << c.loopl_bars;
    EXPECT_EQ(g_transport.position, c.start);  // located to the loop
    EXPECT_EQ(loop_l_cell_ticks, 1920LL * c.loopl_bars);
    EXPECT_EQ(loop_l_start_ticks, frames_to_ticks(c.start, 120));
    EXPECT_STREQ(status_message(), c.status);
  }
  // L again (the loop is on): off, and Loop L is left.
  transport_handle_key('L', 0);
  EXPECT_EQ(loop_l_mode, 0);
  EXPECT_EQ(g_transport.loop_on, 0);
  EXPECT_STREQ(status_message(), "Loop off");
  // Leaving with the mode set: "Loop L off".
  loop_bars_toggle();
  ASSERT_EQ(loop_l_mode, 1);
  loop_bars_toggle();
  EXPECT_EQ(loop_l_mode, 0);
  EXPECT_EQ(g_transport.loop_on, 0);
  EXPECT_STREQ(status_message(), "Loop L off");
}

TEST_F(TransportKeys, LKeyLoopsTheSelectionOrFallsBackToTheBarLoop) {
  const int32_t t = arrtest::add_track(kTrackAudio);
  const int32_t a = arrtest::add_midi_clip(t, 100000, 1000);
  const int32_t c = arrtest::add_midi_clip(t, 101000, 1400);  // together 2400 frames: too short
  g_project.clip_table[a].selected = 1;
  g_project.clip_table[c].selected = 1;
  g_transport.position = 5 * kBar + 5;
  transport_handle_key('l', 0);
  EXPECT_EQ(loop_l_mode, 1);
  EXPECT_EQ(g_transport.loop_start, 4 * kBar);  // the Loop L cell of 4 bars holding the position
  EXPECT_EQ(g_transport.loop_end, 8 * kBar);
  transport_handle_key('l', 0);  // off
  g_transport.position = kBar + 5;

  g_project.clip_table[c].length = 1401;  // 2401 frames
  transport_handle_key('l', 0);
  EXPECT_EQ(g_transport.loop_on, 1);
  EXPECT_EQ(g_transport.loop_start, 100000u);
  EXPECT_EQ(g_transport.loop_end, 102401u);
  EXPECT_EQ(loop_l_mode, 1);
  EXPECT_EQ(loop_l_start_ticks, frames_to_ticks(100000, 120));
  EXPECT_EQ(loop_l_cell_ticks, frames_to_ticks(102401, 120) - frames_to_ticks(100000, 120));
  EXPECT_STREQ(status_message(), "Loop set to the selection (arrows move it, L or Esc to leave)");
  EXPECT_EQ(g_transport.position, kBar + 5);  // a selection loop does not move the position
}

TEST_F(TransportKeys, KeypadOneGoesToAValidLoopAndPlays) {
  g_transport.loop_start = 3 * kBar;
  g_transport.loop_end = 5 * kBar;
  g_transport.position = 0;
  transport_handle_key('1', kPad);
  EXPECT_TRUE(called("play 288000")) << calls();
  g_calls.clear();
  play_at(4 * kBar);
  transport_handle_key('1', kPad);
  EXPECT_EQ(calls(), "play 288000");
}

// ---- locates ----

TEST_F(TransportKeys, JumpByBarsAndBlocks) {
  struct Case {
    int32_t key;
    uint32_t from;
    uint32_t to;
  };
  const Case cases[] = {
      {'+', 0, kBar},
      {'+', kBar + kBar / 2, 2 * kBar},  // from inside a bar: the next bar's start
      {'-', kBar + kBar / 2, 0},         // one bar back from the bar's own start
      {'-', 100, 0},                     // not before 0
      {'4', 4 * kBar, 0},                // bar 5 to bar 1
      {'4', 2 * kBar, 0},                // bar 3 to bar 1 as well
      {'6', 2 * kBar, 4 * kBar},
      {'6', 4 * kBar, 8 * kBar},
      {'6', UINT32_MAX - 10, UINT32_MAX},  // past the last frame: clamped
  };
  for (const Case& c : cases) {
    g_transport.position = c.from;
    transport_handle_key(c.key, kPad);
    EXPECT_EQ(g_transport.position, c.to) << static_cast<char>(c.key) << " from " << c.from;
  }
}

TEST_F(TransportKeys, JumpWhilePlayingRestartsTheEngineAndTellsThePartners) {
  sync_enabled = 1;
  play_at(kBar);
  transport_jump_bar(2);
  EXPECT_EQ(calls(), "play 288000, sync stop, delay 10, sync pos 6000, delay 10, sync start");
  // Stopped: the position moves and the partners get the position only.
  g_transport.playing = 0;
  g_calls.clear();
  transport_jump_bar(-1);
  EXPECT_EQ(calls(), "sync pos 4000");
  EXPECT_EQ(g_transport.position, 2 * kBar);
}

TEST_F(TransportKeys, KeypadZeroRewindsAndResetsTheView) {
  g_transport.position = 5 * kBar;
  g_arrange.view_start = 4 * kBar;
  transport_handle_key('0', kPad);
  EXPECT_EQ(g_transport.position, 0u);
  EXPECT_EQ(g_arrange.view_start, 0u);
  EXPECT_EQ(calls(), "");
  play_at(kBar);
  transport_handle_key('0', kPad);
  EXPECT_EQ(calls(), "stop");
  EXPECT_EQ(g_transport.playing, 0);
}

// ---- sync events ----

TEST_F(TransportKeys, SyncLocatesCloserThan60MsAreIgnored) {
  sync_enabled = 1;
  sync_holdoff_until = dos_ticks_now();  // reached
  struct Case {
    int32_t ms;
    int32_t offset;
    uint32_t from;
    uint32_t want;
  };
  const Case cases[] = {
      {1000, 0, 48000 - 2879, 48000 - 2879},  // 59.98 ms away: ignored
      {1000, 0, 48000 - 2880, 48000},         // 60 ms: moves
      {1000, 0, 48000 + 2880, 48000},
      {1000, 500, 0, 72000},                  // the offset is added
      {100, -200, 9000, 0},                   // a sum below 0 locates to 0
      {0, 0, 2879, 2879},
  };
  for (const Case& c : cases) {
    g_project.sync_offset_ms = c.offset;
    g_transport.position = c.from;
    trtest::g_sync_queue.push_back(SyncEvent{0, c.ms});
    sync_poll_events();
    EXPECT_EQ(g_transport.position, c.want) << c.ms << " from " << c.from;
  }
}

TEST_F(TransportKeys, SyncStartStopAndBatches) {
  sync_enabled = 1;
  sync_holdoff_until = dos_ticks_now();
  g_transport.position = 777;
  trtest::g_sync_queue = {SyncEvent{2, 0}, SyncEvent{5, 0}, SyncEvent{1, 0}, SyncEvent{3, 0}, SyncEvent{4, 0}};
  sync_poll_events();
  // Start while stopped, the second start is ignored (playing), the request
  // is the client's, the first stop stops, the second finds it stopped.
  EXPECT_EQ(calls(), "play 777, stop");
  EXPECT_EQ(trtest::g_sync_reads, 1);

  // 20 waiting messages: a batch of 16, then one of 4.
  trtest::g_sync_reads = 0;
  for (int32_t i = 0; i < 20; ++i) trtest::g_sync_queue.push_back(SyncEvent{7, 0});
  sync_poll_events();
  EXPECT_EQ(trtest::g_sync_reads, 2);
  EXPECT_TRUE(trtest::g_sync_queue.empty());
  // Exactly 16: a third read finds none.
  trtest::g_sync_reads = 0;
  for (int32_t i = 0; i < 16; ++i) trtest::g_sync_queue.push_back(SyncEvent{7, 0});
  sync_poll_events();
  EXPECT_EQ(trtest::g_sync_reads, 2);

  // A partner that keeps sending: four batches a pass, and our own signal
  // brings the next pass for the rest.
  static uint32_t bit = 0;
  const int b = exec::alloc_signal(-1);
  ASSERT_GE(b, 0);
  bit = 1u << b;
  g_hooks.sync_signal_mask = [] { return bit; };
  trtest::g_sync_reads = 0;
  for (int32_t i = 0; i < 100; ++i) trtest::g_sync_queue.push_back(SyncEvent{7, 0});
  sync_poll_events();
  EXPECT_EQ(trtest::g_sync_reads, 4);
  EXPECT_EQ(trtest::g_sync_queue.size(), 36u);
  EXPECT_EQ(exec::set_signal(0, bit) & bit, bit);
  sync_poll_events();
  sync_poll_events();
  EXPECT_TRUE(trtest::g_sync_queue.empty());
  EXPECT_EQ(exec::set_signal(0, bit) & bit, 0u);
  exec::free_signal(b);
  subsystem_hooks_reset();
}

TEST_F(TransportKeys, SyncEventsDuringTheHoldOffAreDroppedAndNothingIsReadWhenNotConnected) {
  sync_enabled = 1;
  g_transport.position = 0;
  sync_holdoff_start();
  trtest::g_sync_queue = {SyncEvent{0, 5000}, SyncEvent{2, 0}};
  sync_poll_events();
  EXPECT_EQ(g_transport.position, 0u);
  EXPECT_EQ(calls(), "");
  EXPECT_TRUE(trtest::g_sync_queue.empty());  // read and dropped

  sync_enabled = 0;
  trtest::g_sync_reads = 0;
  trtest::g_sync_queue = {SyncEvent{0, 5000}};
  sync_poll_events();
  EXPECT_EQ(trtest::g_sync_reads, 0);
}

TEST_F(TransportKeys, SyncLocateMessagesAndHoldOff) {
  sync_enabled = 1;
  g_project.sync_offset_ms = -100;
  sync_holdoff_until = dos_ticks_now() - 1000;
  sync_locate_stopped(48000 * 3 + 47);  // 3000 ms (frames / 48, truncated), offset subtracted
  EXPECT_EQ(calls(), "sync pos 3100");
  EXPECT_TRUE(sync_holdoff_active(dos_ticks_now()));
  g_calls.clear();
  sync_locate_playing(0);
  EXPECT_EQ(calls(), "sync stop, delay 10, sync pos 100, delay 10, sync start");
}

}  // namespace

namespace {

TEST(TransportCallsDefaults, TheRhythmPreviewStopClearsTheSelectionTheMidiProcessReads) {
  transport_calls_reset();
  preview_track = 2;
  preview_pattern = 5;
  preview_buildup = 3;
  g_transport_calls.rhythm_preview_stop();
  EXPECT_EQ(preview_pattern, -1);
  EXPECT_EQ(preview_buildup, -1);
  EXPECT_EQ(preview_track, 2);  // the window keeps its track
  preview_track = -1;
}

}  // namespace
