// Tests of the song position in ticks on the injected sample clock: without
// a timer, folded into the latched loop while playing, and free-running from
// the first query while stopped, following the tempo.

#include "midi/song_ticks.h"

#include <gtest/gtest.h>

#include "core/fake_sample_clock_fixture.h"
#include "project/project.h"

namespace {

// The clock fixtures at the project's default tempo.
class SampleClock : public SampleClockFixture {
 protected:
  void on_start() override { g_project.tempo_bpm = 120; }
};
class PlayPosition : public PlayPositionFixture {
 protected:
  void on_start() override { g_project.tempo_bpm = 120; }
};

TEST_F(SampleClock, NoTimerGivesTheBaseFrameAndZeroStamps) {
  start(0);
  g_clock_mapping.base_frame = 777;
  EXPECT_EQ(clock_eclock_to_frames16(123456789), 777);
  g_now.store(5555);
  clock_audio_stamp_publish(42);
  EXPECT_EQ(g_transport.stamp_frame, 42u);
  EXPECT_EQ(g_transport.stamp_eclock_high, 0u);
  EXPECT_EQ(g_transport.stamp_eclock_low, 0u);
  EXPECT_EQ(g_transport.stamp_sequence, 2u);
  EXPECT_EQ(clock_now_ms(), 0u);
  EXPECT_EQ(clock_now_us(), 0u);
  clock_wakeup_main_after(10);
  EXPECT_EQ(clock_wakeup_pending(), 0) << "no deadline without a timer";
  int32_t playing = 7;
  EXPECT_EQ(clock_song_ticks_now(&playing), 0);
  EXPECT_EQ(playing, 0);
  EXPECT_EQ(g_clock_tick_base.load(), 0u) << "the tick base stays untaken without a timer";
}

TEST_F(PlayPosition, FoldsIntoTheLatchedLoop) {
  struct Case {
    int32_t on;
    uint32_t start, end;
    uint32_t want;
  };
  // One second after the anchor: position 96000 + 48000 = 144000.
  const Case cases[] = {
      {1, 10000, 134000, 20000},   // 10000 past the end, wraps
      {1, 10000, 144000, 10000},   // exactly at the end: loop start
      {1, 10000, 144001, 144000},  // before the end: unchanged
      {0, 10000, 134000, 144000},  // loop off
      {1, 134000, 134000, 144000}, // end not above start: nothing wraps
      {1, 140000, 100000, 144000},
      {1, 0, 36000, 0},            // 144000 is four loops on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
    play(f_);
    g_now.store(e0 + f_);
    g_transport.latched_loop_on = c.on;
    g_transport.latched_loop_start = c.start;
    g_transport.latched_loop_end = c.end;
    g_transport.position = c.want;
    uint32_t frame = 0;
    ASSERT_EQ(clock_play_position_now(&frame), 1);
    EXPECT_EQ(frame, c.want);
    // The song position in ticks folds the same way (120 bpm: 50 frames a tick).
    g_clock_mapping.base_eclock = e0;
    g_clock_mapping.base_frame = 96000 * kOne16;
    int32_t playing = 0;
    EXPECT_EQ(clock_song_ticks_now(&playing), c.want / 50);
    EXPECT_EQ(playing, 1);
  }
}

TEST_F(SampleClock, StoppedTicksRunFromTheFirstQueryAndFollowTempo) {
  for (uint32_t f : kRates) {
    SCOPED_TRACE(f);
    start(f, 5000);
    int32_t playing = 1;
    EXPECT_EQ(clock_song_ticks_now(&playing), 0);
    EXPECT_EQ(playing, 0);
    EXPECT_EQ(g_clock_tick_base.load(), 5000u);
    g_now.store(5000 + 60ull * f);  // one minute
    EXPECT_EQ(clock_song_ticks_now(&playing), 120 * 480);
    g_project.tempo_bpm = 90;  // at once, over the whole time
    EXPECT_EQ(clock_song_ticks_now(&playing), 90 * 480);
    EXPECT_EQ(g_clock_tick_base.load(), 5000u) << "the base is never taken again";
    // Any tempo of 1 or more: a product of 64 bits would overflow here.
    g_project.tempo_bpm = 1000000;
    const uint64_t days = 30;
    g_now.store(5000 + days * 86400 * f);
    const uint64_t want = days * 86400 / 60 * 1000000ull * 480;
    EXPECT_EQ(static_cast<uint64_t>(clock_song_ticks_now(&playing)), want);
  }
}

}  // namespace
