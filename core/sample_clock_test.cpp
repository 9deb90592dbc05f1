// Tests of the sample clock on an injected E-clock: the conversion, stamp
// tracking (smoothing, the 2400-frame re-anchor bound, the rate correction
// and its 2 % limit, freezing), publication and the display position with
// its generation gate, the wake-up deadline and the millisecond and
// microsecond clocks, at several E-clock rates.

#include "core/sample_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "core/engine_figures.h"
#include "core/fake_sample_clock_fixture.h"
#include "core/live_settings.h"
#include "core/transport.h"
#include "platform/dos/dos.h"
#include "platform/timer/timer.h"

namespace {

using SampleClock = SampleClockFixture;

// --- Conversion --------------------------------------------------------------

TEST_F(SampleClock, ConvertsNearAndFarAtEveryRate) {
  for (uint32_t f : kRates) {
    SCOPED_TRACE(f);
    start(f);
    SampleClockMapping& m = g_clock_mapping;
    m.base_eclock = 5000000000ull;
    m.base_frame = 1000 * kOne16;
    const uint64_t b = m.base_eclock;
    EXPECT_EQ(clock_eclock_to_frames16(b), 1000 * kOne16);
    EXPECT_EQ(clock_eclock_to_frames16(b + f), (1000 + 48000) * kOne16) << "one second: near formula, exact";
    EXPECT_EQ(clock_eclock_to_frames16(b - f), (1000 - 48000) * kOne16);
    EXPECT_EQ(clock_eclock_to_frames16(b + 10ull * f), (1000 + 480000) * kOne16) << "far formula";
    // Near: sub-frame resolution, truncated toward zero on both sides.
    const int64_t one_tick = 3145728000 / f;
    EXPECT_EQ(clock_eclock_to_frames16(b + 1), 1000 * kOne16 + one_tick);
    EXPECT_EQ(clock_eclock_to_frames16(b - 1), 1000 * kOne16 - one_tick);
    // Far: whole frames only.
    EXPECT_EQ(clock_eclock_to_frames16(b + f + 1) % kOne16, 0);
  }
}

TEST_F(SampleClock, CorrectionScalesTheDistanceWithoutOverflow) {
  for (uint32_t f : kRates) {
    SCOPED_TRACE(f);
    start(f);
    SampleClockMapping& m = g_clock_mapping;
    m.base_eclock = 0;
    m.base_frame = 0;
    for (int64_t corr : {kClockCorrectionLimit, -kClockCorrectionLimit, int64_t{12345678}}) {
      m.rate_correction = corr;
      // One second, an hour and a year ahead: the last two overflow a
      // 64-bit product of the scaled distance and the correction.
      for (uint64_t seconds : {1ull, 3600ull, 31536000ull}) {
        const uint64_t e = seconds * f;
        const long double frames = static_cast<long double>(seconds) * 48000;
        const long double want = frames * 65536 * (1 + static_cast<long double>(corr) / 4294967296.0L);
        EXPECT_NEAR(static_cast<long double>(clock_eclock_to_frames16(e)), want, 65536.0L) << seconds;
      }
    }
  }
}

// --- Stamp tracking ---------------------------------------------------------

TEST_F(SampleClock, ResetAnchorsOnTheStampAndKeepsTheCorrection) {
  g_clock_mapping.rate_correction = 4242;
  stamp_and_track(96000, 123456789, 1);
  const SampleClockMapping& m = g_clock_mapping;
  EXPECT_EQ(m.base_eclock, 123456789u);
  EXPECT_EQ(m.base_frame, 96000 * kOne16);
  EXPECT_EQ(m.update_count, 0);
  EXPECT_EQ(m.last_stamp_frame, 96000u);
  EXPECT_EQ(m.last_seen_sequence, g_transport.stamp_sequence);
  EXPECT_EQ(m.rate_correction, 4242);
  // The same stamp again is no news.
  clock_mapping_track_stamp(0);
  EXPECT_EQ(m.update_count, 0);
}

// A stamp exactly 2400 frames off the prediction is smoothed; one more
// frame re-anchors. Either way, at every rate.
TEST_F(SampleClock, ReanchorBoundaryIs2400Frames) {
  struct Case {
    int64_t off_frames;
    bool reanchors;
  };
  const Case cases[] = {{2400, false}, {2401, true}, {-2400, false}, {-2401, true}, {0, false}, {1, false}};
  for (uint32_t f : kRates) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << f << " Hz, " << c.off_frames << " frames off");
      start(f);
      const uint64_t e0 = 77777777;
      stamp_and_track(480000, e0, 1);
      // One second later the mapping predicts exactly 48000 frames more.
      const uint32_t frame = static_cast<uint32_t>(480000 + 48000 + c.off_frames);
      stamp_and_track(frame, e0 + f);
      const SampleClockMapping& m = g_clock_mapping;
      EXPECT_EQ(m.base_eclock, e0 + f);
      EXPECT_EQ(m.last_stamp_frame, frame);
      EXPECT_EQ(m.rate_correction, 0);
      if (c.reanchors) {
        EXPECT_EQ(m.update_count, 0);
        EXPECT_EQ(m.base_frame, static_cast<int64_t>(frame) * kOne16);
      } else {
        EXPECT_EQ(m.update_count, 1);
        // Half-way from the prediction to the stamp, truncated toward zero.
        EXPECT_EQ(m.base_frame, (480000 + 48000) * kOne16 + c.off_frames * kOne16 / 2);
      }
    }
  }
}

TEST_F(SampleClock, SmoothingSharesShrinkToOne256th) {
  const uint64_t e0 = 1000;
  stamp_and_track(0, e0, 1);
  // Every stamp 256 frames ahead of where the mapping puts it: the share
  // taken is 1/2, 1/3, ... and the prediction is followed each time.
  for (int32_t k = 1; k <= 64; ++k) {
    const uint64_t e = e0 + static_cast<uint64_t>(k) * f_;  // a whole second per stamp
    const int64_t predicted = clock_eclock_to_frames16(e);
    const int64_t frame = (predicted >> 16) + 256;
    const int64_t error = frame * kOne16 - predicted;
    stamp_and_track(static_cast<uint32_t>(frame), e);
    EXPECT_EQ(g_clock_mapping.base_frame, predicted + error / (k + 1)) << k;
    EXPECT_EQ(g_clock_mapping.update_count, k);
  }
  // Far on, the share stays at 1/256.
  g_clock_mapping.update_count = 1000;
  {
    const uint64_t e = e0 + 100ull * f_;
    const int64_t predicted = clock_eclock_to_frames16(e);
    const int64_t frame = (predicted >> 16) + 256;
    const int64_t error = frame * kOne16 - predicted;
    g_clock_mapping.last_stamp_frame = static_cast<uint32_t>(frame);  // keeps the rate out of it
    stamp_and_track(static_cast<uint32_t>(frame), e);
    EXPECT_EQ(g_clock_mapping.base_frame, predicted + error / 256);
  }
}

// Stamps from an audio clock whose rate differs from the E-clock's by a known
// drift: the correction converges on it inside the limit, clamps at the
// limit beyond it, never leaves the limit, and stays 0 during the first 64
// stamps after an anchor.
TEST_F(SampleClock, CorrectionConvergesOnTheDriftAndClampsAt2Percent) {
  constexpr uint32_t kBuffer = 2048;  // frames per stamp
  constexpr int kStamps = 60000;      // about 43 minutes of playback
  struct Case {
    long double drift;  // relative speed of the sound card against the E-clock
  };
  const Case cases[] = {{0.0005L}, {-0.004L}, {0.015L}, {-0.019L}, {0.03L}, {-0.025L}};
  for (uint32_t f : kRates) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << f << " Hz, drift " << static_cast<double>(c.drift));
      start(f, 0);
      const uint64_t e0 = 1234567;
      bool settled_zero = true;
      int64_t worst = 0;
      int64_t last_error16 = 0;
      for (int k = 0; k < kStamps; ++k) {
        const uint32_t frame = static_cast<uint32_t>(k) * kBuffer;
        const long double seconds = static_cast<long double>(frame) / 48000 / (1 + c.drift);
        const uint64_t e = e0 + static_cast<uint64_t>(seconds * f + 0.5L);
        if (k > 0) last_error16 = static_cast<int64_t>(frame) * kOne16 - clock_eclock_to_frames16(e);
        stamp_and_track(frame, e, k == 0);
        const int64_t corr = g_clock_mapping.rate_correction;
        if (g_clock_mapping.update_count <= 64 && k <= 64 && corr != 0) settled_zero = false;
        worst = std::max(worst, corr < 0 ? -corr : corr);
      }
      EXPECT_TRUE(settled_zero);
      EXPECT_LE(worst, kClockCorrectionLimit);
      const int64_t corr = g_clock_mapping.rate_correction;
      const long double ideal = c.drift * 4294967296.0L;
      if (ideal > kClockCorrectionLimit) {
        EXPECT_EQ(corr, kClockCorrectionLimit);
      } else if (ideal < -kClockCorrectionLimit) {
        EXPECT_EQ(corr, -kClockCorrectionLimit);
      } else {
        // Within 0.01 % of the true rate, and the mapping predicts each
        // stamp within a frame.
        EXPECT_NEAR(static_cast<long double>(corr), ideal, 429496.0L);
        EXPECT_LT(std::abs(last_error16), kOne16);
      }
    }
  }
}

TEST_F(SampleClock, ReanchorLeavesTheCorrectionAlone) {
  stamp_and_track(0, 1000, 1);
  g_clock_mapping.rate_correction = -5000000;
  g_clock_mapping.update_count = 100;
  stamp_and_track(48000 + 5000, 1000 + f_);  // a dropout: 5000 frames off
  EXPECT_EQ(g_clock_mapping.update_count, 0);
  EXPECT_EQ(g_clock_mapping.rate_correction, -5000000);
}

TEST_F(SampleClock, FreezingFollowsBvMidiclock) {
  struct Case {
    const char* value;
    bool frozen;
  };
  const Case cases[] = {{"L", true}, {"lock", true}, {"l", true}, {"Lx", true},
                        {"x", false}, {"", false},   {"1", false}, {" L", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    start(f_);
    ASSERT_TRUE(dos::set_var("BV_MIDICLOCK", c.value));
    clock_process_start();
    EXPECT_EQ(g_clock_mapping.frozen, c.frozen ? 1 : 0);
    stamp_and_track(1000, 5000, 1);
    const uint32_t anchored_seq = g_clock_mapping.last_seen_sequence;
    stamp_and_track(1000 + 48000 + 100, 5000 + f_);
    if (c.frozen) {
      EXPECT_EQ(g_clock_mapping.base_eclock, 5000u);
      EXPECT_EQ(g_clock_mapping.base_frame, 1000 * kOne16);
      EXPECT_EQ(g_clock_mapping.last_seen_sequence, anchored_seq) << "the sequence is not recorded";
      // Resets still move it.
      stamp_and_track(90000, 9000000, 1);
      EXPECT_EQ(g_clock_mapping.base_frame, 90000 * kOne16);
    } else {
      EXPECT_EQ(g_clock_mapping.base_eclock, 5000u + f_);
      EXPECT_EQ(g_clock_mapping.update_count, 1);
    }
    clock_process_end();
  }
}

TEST_F(SampleClock, AStampHeldOddLeavesTheMappingUnchanged) {
  stamp_and_track(1000, 5000, 1);
  stamp(5000, 5000 + f_);
  g_transport.stamp_sequence |= 1;  // the writer never finishes
  const SampleClockMapping before = g_clock_mapping;
  clock_mapping_track_stamp(0);
  clock_mapping_track_stamp(1);
  EXPECT_EQ(g_clock_mapping.base_frame, before.base_frame);
  EXPECT_EQ(g_clock_mapping.base_eclock, before.base_eclock);
  EXPECT_EQ(g_clock_mapping.last_seen_sequence, before.last_seen_sequence);
}

// A writer stamping as fast as it can never shows the reader a frame with
// another stamp's E-clock.
TEST_F(SampleClock, StampsAreReadWhole) {
  // The writer stamps until the reader has checked this many different
  // stamps, however the two threads are scheduled.
  constexpr int kEnough = 2000;
  constexpr uint64_t kTicksPerFrame = 3;  // with the high word moving too
  constexpr uint64_t kHigh = 0xFFFFFF00ull;
  std::atomic<bool> enough{false};
  std::thread writer([&] {
    for (uint32_t i = 1; !enough.load(); ++i) {
      if (i == 0) i = 1;  // frame 0 reads as "no stamp yet"
      g_now.store(kHigh + i * kTicksPerFrame);
      clock_audio_stamp_publish(i);
    }
  });
  int checked = 0;
  int torn = 0;
  uint64_t last = 0;
  while (checked < kEnough) {
    clock_mapping_track_stamp(1);
    const SampleClockMapping& m = g_clock_mapping;
    const uint64_t frame = static_cast<uint64_t>(m.base_frame / kOne16);
    if (frame == 0 || frame == last) continue;
    last = frame;
    if (m.base_eclock != kHigh + frame * kTicksPerFrame) ++torn;
    ++checked;
  }
  enough = true;
  writer.join();
  EXPECT_EQ(torn, 0);
}

// --- Publication and the display position ---------------------------------

using PlayPosition = PlayPositionFixture;

TEST_F(PlayPosition, ExtrapolatesFromThePublishedCopy) {
  for (uint32_t f : kRates) {
    SCOPED_TRACE(f);
    play(f);
    uint32_t frame = 0;
    const uint32_t quarter = static_cast<uint32_t>(static_cast<uint64_t>(f / 4) * 48000 / f);
    g_now.store(e0 + f / 4);
    g_transport.position = 96000 + quarter;
    ASSERT_EQ(clock_play_position_now(&frame), 1);
    EXPECT_EQ(frame, 96000u + quarter);
    g_now.store(e0 + f);
    g_transport.position = 96000 + 48000;
    ASSERT_EQ(clock_play_position_now(&frame), 1);
    EXPECT_EQ(frame, 96000u + 48000u) << "one second is still extrapolated";
    g_now.store(e0 + f + 1);
    EXPECT_EQ(clock_play_position_now(&frame), 0) << "beyond one second: no position";
    // The published correction applies.
    g_clock_mapping.rate_correction = kClockCorrectionLimit;
    g_clock_mapping.base_frame += 1;  // a change, so it is published
    clock_mapping_publish();
    g_now.store(e0 + f);
    ASSERT_EQ(clock_play_position_now(&frame), 1);
    EXPECT_NEAR(frame, 96000 + 48000 + 960, 1) << "2 % faster";
  }
}

TEST_F(PlayPosition, NewGenerationGivesNothingUntilPublished) {
  for (uint32_t f : kRates) {
    SCOPED_TRACE(f);
    play(f);
    uint32_t frame = 0;
    g_now.store(e0 + 100);
    ASSERT_EQ(clock_play_position_now(&frame), 1);
    g_transport.generation += 1;  // a locate
    EXPECT_EQ(clock_play_position_now(&frame), 0);
    const uint32_t seq = g_clock_mapping.copy_sequence;
    stamp(300000, e0 + 200);
    clock_mapping_track_stamp(1);
    g_transport.position = 300000;
    EXPECT_EQ(clock_play_position_now(&frame), 0) << "re-anchored but not published yet";
    clock_mapping_publish();
    EXPECT_EQ(g_clock_mapping.copy_sequence, seq + 2);
    EXPECT_EQ(g_clock_mapping.published_generation, g_transport.generation);
    ASSERT_EQ(clock_play_position_now(&frame), 1);
    EXPECT_EQ(frame, 300000u);
    // Nothing changed: nothing is written.
    clock_mapping_publish();
    EXPECT_EQ(g_clock_mapping.copy_sequence, seq + 2);
    // A generation change alone is published.
    g_transport.generation += 1;
    clock_mapping_publish();
    EXPECT_EQ(g_clock_mapping.copy_sequence, seq + 4);
  }
}

TEST_F(PlayPosition, NoPositionWithoutTimerProcessPlayOrPublication) {
  uint32_t frame = 12345;
  play(f_);
  g_now.store(e0 + 10);
  EXPECT_EQ(clock_play_position_now(&frame), 1);
  g_transport.playing = 0;
  EXPECT_EQ(clock_play_position_now(&frame), 0);
  g_transport.playing = 1;
  clock_process_end();
  EXPECT_EQ(clock_play_position_now(&frame), 0);
  clock_process_start();
  g_clock_mapping.valid = 0;
  EXPECT_EQ(clock_play_position_now(&frame), 0);
  g_clock_mapping.valid = 1;
  g_clock_mapping.copy_sequence |= 1;  // being written, for ever
  EXPECT_EQ(clock_play_position_now(&frame), 0);
  g_clock_mapping.copy_sequence += 1;
  EXPECT_EQ(clock_play_position_now(&frame), 1);
  clock_engine_start(0);
  EXPECT_EQ(clock_play_position_now(&frame), 0);
}

TEST_F(PlayPosition, AcceptsOnlyNearTheEnginePosition) {
  play(f_);
  g_now.store(e0);  // position 96000 exactly
  struct Case {
    int64_t engine;
    bool accepted;
  };
  const int64_t b = 2048;
  const int64_t n = 3;
  engine_buffer_frames = static_cast<int32_t>(b);
  engine_buffer_count = static_cast<int32_t>(n);
  const Case cases[] = {{96000, true},
                        {96000 + b, true},
                        {96000 + b + 1, false},       // the clock behind the engine by more than a buffer
                        {96000 - (n + 1) * b, true},  // ahead by all buffers plus one
                        {96000 - (n + 1) * b - 1, false}};
  for (const Case& c : cases) {
    g_transport.position = static_cast<uint32_t>(c.engine);
    uint32_t frame = 0;
    EXPECT_EQ(clock_play_position_now(&frame), c.accepted ? 1 : 0) << c.engine;
  }
}

// --- Song position and MIDI now -------------------------------------------

TEST_F(SampleClock, MidiNowIsLaterForPositiveLatency) {
  stamp_and_track(48000, 0, 1);
  g_now.store(0);
  g_live.midi_lat = 0;
  EXPECT_EQ(clock_midi_now_frames(), 48000);
  g_live.midi_lat = 10;
  EXPECT_EQ(clock_midi_now_frames(), 48000 - 480);
  g_live.midi_lat = -200;
  EXPECT_EQ(clock_midi_now_frames(), 48000 + 9600);
}

// --- Wake-up deadline -------------------------------------------------------

TEST_F(SampleClock, WakeupKeepsTheEarlierDeadline) {
  for (uint32_t f : kRates) {
    SCOPED_TRACE(f);
    start(f, 1000);
    EXPECT_EQ(clock_wakeup_check(), 0);
    clock_wakeup_main_after(500);
    const uint64_t at500 = 1000 + 500ull * f / 1000;
    EXPECT_EQ(g_clock_wakeup_deadline.load(), at500);
    clock_wakeup_main_after(800);
    EXPECT_EQ(g_clock_wakeup_deadline.load(), at500) << "a later request loses";
    clock_wakeup_main_after(200);
    const uint64_t at200 = 1000 + 200ull * f / 1000;
    EXPECT_EQ(g_clock_wakeup_deadline.load(), at200);
    EXPECT_EQ(clock_wakeup_pending(), 1);
    g_now.store(at200 - 1);
    EXPECT_EQ(clock_wakeup_check(), 0);
    g_now.store(at200);
    EXPECT_EQ(clock_wakeup_check(), 1);
    EXPECT_EQ(clock_wakeup_pending(), 0);
    EXPECT_EQ(clock_wakeup_check(), 0) << "signalled once";
    // With none pending, a request is kept however far away.
    clock_wakeup_main_after(100000);
    EXPECT_EQ(g_clock_wakeup_deadline.load(), at200 + 100000ull * f / 1000);
    g_clock_wakeup_deadline.store(0);
    // A negative delay is due at once.
    clock_wakeup_main_after(-5);
    EXPECT_EQ(clock_wakeup_check(), 1);
  }
}

// The MIDI process clears only the deadline it found reached: one stored
// between its read and its clear survives and fires on the next pass.
TEST_F(SampleClock, WakeupStoredDuringTheCheckSurvives) {
  start(f_, 1000);
  clock_wakeup_main_after(10);
  const uint64_t first = g_clock_wakeup_deadline.load();
  g_now.store(first + 50);
  static uint64_t earlier;
  earlier = first - 1;
  g_on_read.store([] { g_clock_wakeup_deadline.store(earlier); });
  EXPECT_EQ(clock_wakeup_check(), 1);
  EXPECT_EQ(g_clock_wakeup_deadline.load(), earlier) << "the newer deadline was not wiped";
  EXPECT_EQ(clock_wakeup_check(), 1);
  EXPECT_EQ(clock_wakeup_pending(), 0);
}

TEST_F(SampleClock, WakeupRequestsRaceWithoutLosingTheEarliest) {
  constexpr int kRequests = 20000;
  start(f_, 1000000);
  std::atomic<bool> go{false};
  std::thread a([&] {
    while (!go) {}
    for (int i = kRequests; i > 0; --i) clock_wakeup_main_after(i);
  });
  std::thread b([&] {
    while (!go) {}
    for (int i = 0; i < kRequests; ++i) clock_wakeup_main_after(kRequests + i);
  });
  go = true;
  a.join();
  b.join();
  EXPECT_EQ(g_clock_wakeup_deadline.load(), 1000000 + 1ull * f_ / 1000);
}

// --- Milliseconds and microseconds -----------------------------------------

TEST_F(SampleClock, MillisecondsAndMicrosecondsTruncateAndWrap) {
  struct Case {
    uint32_t f;
    uint64_t e;
  };
  const Case cases[] = {
      {709379, 0},
      {709379, 709379ull * 3 + 709379 / 2},
      {709379, 709378},
      {1000000, 1234567890123ull},
      {33333333, 1ull << 62},  // e x 1000 overflows 64 bits
      {33333333, ~0ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.f << " Hz, " << c.e);
    start(c.f, c.e);
    const unsigned __int128 ms = static_cast<unsigned __int128>(c.e) * 1000 / c.f;
    const unsigned __int128 us = static_cast<unsigned __int128>(c.e) * 1000000 / c.f;
    EXPECT_EQ(clock_now_ms(), static_cast<uint32_t>(ms));
    EXPECT_EQ(clock_now_us(), static_cast<uint32_t>(us));
  }
  start(709379, 709379ull * 3 + 709379 / 2);
  EXPECT_EQ(clock_now_ms(), 3499u);  // 3.4999993 s
  EXPECT_EQ(clock_now_us(), 3499999u);
}

}  // namespace
