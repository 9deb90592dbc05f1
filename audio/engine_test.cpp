// The engine on the virtual-clock device: start, failure and fallback, the
// published figures, every command of both back ends, the wake's
// compare-and-swap, dropouts and the test switches.
#include "audio/engine.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "audio/fake_alloc_counter.h"
#include "audio/fake_engine_renderers.h"
#include "instruments/instrument.h"
#include "platform/exec/exec.h"
#include "platform/timer/timer.h"

namespace {

using enginetest::EngineFixture;
using enginetest::kLiveMark;
using enginetest::kPreviewMark;
using enginetest::kScrubMark;
using enginetest::ramp;
using enginetest::ramp_slots;
using enginetest::record;

int16_t left_at(const std::vector<int16_t>& out, size_t frame) { return out[frame * 2]; }

// ---- start, failure, figures ----

class EngineStart : public EngineFixture {};

TEST_F(EngineStart, NoDeviceFailsWithStateMinusOneAndEveryOperationDoesNothing) {
  fake.config.no_audio = true;
  fake.config.no_unit = true;
  EXPECT_EQ(audio_engine_start(), 0);
  EXPECT_EQ(word_load(g_engine_mailbox.state), kEngineFailed);
  audio_engine_play(100);
  audio_engine_stop();
  audio_engine_wake();
  audio_engine_preview(1);
  EXPECT_EQ(word_load(g_engine_mailbox.command), kEngineNone);
  EXPECT_EQ(word_load(g_transport.last_play_start), 100u);  // still recorded
  EXPECT_NE(audio_engine_signal_mask(), 0u);
  audio_engine_quit();
  EXPECT_EQ(audio_engine_signal_mask(), 0u);
  EXPECT_EQ(engine_signal, -1);
}

TEST_F(EngineStart, TheLowLatencyBackEndFallsBackToTheClassicOne) {
  fake.config.no_audio = true;
  ASSERT_EQ(audio_engine_start(), 1);
  EXPECT_EQ(word_load(g_engine_mailbox.state), kEngineRunning);
  EXPECT_EQ(word_load(low_latency_active), 0);
  EXPECT_TRUE(fake.unit_open());
  EXPECT_EQ(word_load(engine_buffer_count), 2);
}

TEST_F(EngineStart, QuitEndsTheProcessAndFreesTheSignal) {
  ASSERT_EQ(audio_engine_start(), 1);
  EXPECT_TRUE(fake.audio_open());
  audio_engine_play(0);
  settle();
  audio_engine_quit();
  EXPECT_EQ(word_load(g_engine_mailbox.state), kEngineStarting);
  EXPECT_EQ(word_load(g_transport.playing), 0);
  EXPECT_FALSE(fake.audio_open());
  EXPECT_EQ(audio_engine_signal_mask(), 0u);
  audio_engine_play(5);  // dropped
  EXPECT_EQ(word_load(g_engine_mailbox.command), kEngineNone);
  // A second start works as the first.
  ASSERT_EQ(audio_engine_start(), 1);
  EXPECT_TRUE(fake.audio_open());
}

struct Sizing {
  int32_t engine, nbuf, buffer;
  uint32_t play_samples, mix_freq;
  int32_t want_frames, want_block, want_latency, want_count, want_rate;
};

TEST_F(EngineStart, BufferSizeLatencyAndBlockFollowTheDevice) {
  const Sizing cases[] = {
      {1, 3, 0, 480, 48000, 480, 480, 1440, 3, 48000},     // the driver's block, three buffers
      {1, 2, 0, 512, 44100, 558, 558, 1116, 2, 44100},     // ceil(512 x 48000 / 44100)
      {1, 2, 64, 100, 48000, 128, 100, 228, 2, 48000},     // max(B, 64), at least 128
      {1, 2, 512, 480, 48000, 512, 480, 992, 2, 48000},    // the setting when larger
      {1, 1, 0, 256, 48000, 256, 256, 512, 2, 48000},      // "nbuf" 1 acts as 2
      {1, 9, 0, 256, 48000, 256, 256, 1024, 4, 48000},     // and 9 as 4
      {1, 2, 0, 0, 48000, 1024, 0, 1024, 2, 48000},        // no block: 1024
      {1, 2, 0, 20000, 48000, 8192, 20000, 28192, 2, 48000},  // at most 8192
      {0, 3, 0, 512, 48000, 2048, 0, 2048, 2, 48000},      // classic, automatic
      {0, 3, 1024, 512, 48000, 1024, 0, 1024, 2, 48000},   // classic, the setting
  };
  for (const Sizing& c : cases) {
    SCOPED_TRACE(::testing::Message() << "engine " << c.engine << " nbuf " << c.nbuf << " buffer " << c.buffer
                                      << " block " << c.play_samples << " at " << c.mix_freq);
    g_live.engine = c.engine;
    g_live.nbuf = c.nbuf;
    g_live.buffer = c.buffer;
    g_live.mix_freq = static_cast<int32_t>(c.mix_freq);
    fake.config.play_samples = c.play_samples;
    fake.config.mix_freq = c.mix_freq;
    ASSERT_EQ(audio_engine_start(), 1);
    EXPECT_EQ(word_load(low_latency_active), c.engine);
    EXPECT_EQ(word_load(engine_buffer_frames), c.want_frames);
    EXPECT_EQ(word_load(engine_block_frames), c.want_block);
    EXPECT_EQ(word_load(engine_latency_frames), c.want_latency);
    EXPECT_EQ(word_load(engine_buffer_count), c.want_count);
    EXPECT_EQ(word_load(engine_mix_rate), c.want_rate);
    if (c.engine) {
      EXPECT_EQ(fake.asked_mix_freq(), c.mix_freq);
    }
    audio_engine_quit();
  }
}

// ---- the low-latency back end ----

class EngineLowLatency : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    ASSERT_EQ(audio_engine_start(), 1);
    ASSERT_EQ(word_load(low_latency_active), 1);
    ASSERT_EQ(frames(), 512u);
  }
};

TEST_F(EngineLowLatency, PlayRendersTheTimelineInOrderAndStopSilencesIt) {
  for (Track& t : g_project.tracks) t.level_meter = 77;
  g_transport.peak_left = g_transport.peak_right = 1000;
  const uint32_t f = 1000;
  audio_engine_play(f);
  settle();
  EXPECT_EQ(word_load(g_transport.playing), 1);
  EXPECT_EQ(word_load(g_transport.last_play_start), f);
  EXPECT_EQ(word_load(g_transport.generation), 1u);
  EXPECT_EQ(word_load(g_transport.stamp_frame), f);
  EXPECT_EQ(record().resets.load(), 1);
  EXPECT_EQ(record().eclock_frequency.load(), timer::eclock_frequency());
  EXPECT_TRUE(fake.audio_playing());
  EXPECT_EQ(fake.audio_freq(), 48000u);

  const uint32_t n = frames();
  for (int k = 0; k < 12; ++k) {
    fake.advance(n);
    settle();
    // The buffer that has just started is the one audible now.
    EXPECT_EQ(word_load(g_transport.position), f + n * k);
    EXPECT_EQ(word_load(g_transport.stamp_frame), f + n * k);
  }
  const auto out = fake.take_output();
  size_t first = 0;
  const auto slots = ramp_slots(out, n, &first);
  EXPECT_EQ(first, 0u);
  ASSERT_EQ(slots.size(), 12u);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(slots[k], f + n * k) << "slot " << k;
  EXPECT_EQ(word_load(g_transport.dropouts_shown), 0u);

  audio_engine_stop();
  settle();
  EXPECT_EQ(word_load(g_transport.playing), 0);
  EXPECT_EQ(word_load(g_transport.peak_left), 0);
  EXPECT_EQ(word_load(g_transport.peak_right), 0);
  for (const Track& t : g_project.tracks) EXPECT_EQ(t.level_meter, 0);
  EXPECT_FALSE(fake.audio_playing());
  fake.advance(n);
  const auto after = fake.take_output();
  EXPECT_EQ(after, std::vector<int16_t>(n * 2, 0));
}

TEST_F(EngineLowLatency, EveryPlayCommandRaisesTheGenerationOnceAndResetsTheMixer) {
  audio_engine_play(0);
  audio_engine_play(48000);  // may overwrite the first before it is taken
  settle();
  const uint32_t g = word_load(g_transport.generation);
  EXPECT_GE(g, 1u);
  EXPECT_EQ(record().resets.load(), static_cast<int>(g));
  blocks(3);
  audio_engine_play(96000);
  settle();
  audio_engine_play(96000);
  settle();
  EXPECT_EQ(word_load(g_transport.generation), g + 2);
  EXPECT_EQ(record().resets.load(), static_cast<int>(g + 2));
  blocks(2);  // playing on adds nothing
  audio_engine_scrub(10);
  settle();
  EXPECT_EQ(word_load(g_transport.generation), g + 2);
}

struct Latch {
  int32_t loop_on;
  uint32_t start, end, from;
  int32_t want;
};

TEST_F(EngineLowLatency, PlayLatchesOnlyALongEnoughLoopThatLiesAhead) {
  const Latch cases[] = {
      {1, 48000, 96000, 50000, 1},  // inside
      {1, 48000, 96000, 0, 1},      // before the loop: it still lies ahead
      {1, 48000, 96000, 96000, 0},  // at the end: runs on past it
      {1, 48000, 96000, 100000, 0},
      {1, 48000, 50400, 48000, 0},  // 2400 frames: too short
      {1, 48000, 50401, 48000, 1},
      {0, 48000, 96000, 50000, 0},  // the user loop is off
      {1, 0xFFFFF000u, 0xFFFFFF00u, 0, 1},  // near the top of the range
      {1, 0xFFFFFA00u, 0xFFFFFF00u, 0, 0},  // 1280 frames, and no wrap makes it long
  };
  for (const Latch& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << ".." << c.end << " from " << c.from);
    g_transport.loop_on = c.loop_on;
    g_transport.loop_start = c.start;
    g_transport.loop_end = c.end;
    audio_engine_play(c.from);
    settle();
    EXPECT_EQ(word_load(g_transport.latched_loop_on), c.want);
    EXPECT_EQ(word_load(g_transport.latched_loop_start), c.start);
    EXPECT_EQ(word_load(g_transport.latched_loop_end), c.end);
  }
  // The latch stays while the user loop changes; the next play takes it.
  g_transport.loop_on = 1;
  g_transport.loop_start = 48000;
  g_transport.loop_end = 96000;
  audio_engine_play(50000);
  settle();
  g_transport.loop_on = 0;
  blocks(2);
  EXPECT_EQ(word_load(g_transport.latched_loop_on), 1);
}

TEST_F(EngineLowLatency, ThePositionFoldsIntoTheLatchedLoopAndTheStampDoesNot) {
  g_transport.loop_on = 1;
  g_transport.loop_start = 48000;
  g_transport.loop_end = 96000;
  audio_engine_play(95000);
  settle();
  const uint32_t n = frames();
  const uint32_t want[] = {95000, 95512, 48024, 48536};
  for (uint32_t w : want) {
    fake.advance(n);
    settle();
    EXPECT_EQ(word_load(g_transport.position), w);
  }
  EXPECT_EQ(word_load(g_transport.stamp_frame), 95000u + 3 * n);
}

TEST_F(EngineLowLatency, ScrubRendersTheScrubRendererAndLeavesThePositionAlone) {
  audio_engine_play(0);
  settle();
  blocks(2);
  g_transport.position = 123;
  audio_engine_scrub(5000);
  settle();
  EXPECT_EQ(word_load(g_transport.scrub_target), 5000u);
  EXPECT_EQ(word_load(g_transport.scrubbing), 1);
  EXPECT_EQ(word_load(g_transport.playing), 0);
  EXPECT_EQ(record().first_scrub_position.load(), 5000u);
  EXPECT_EQ(record().last_n.load(), frames());
  fake.take_output();
  blocks(3);
  EXPECT_EQ(word_load(g_transport.position), 123u);
  const auto out = fake.take_output();
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], kScrubMark) << i;
  audio_engine_stop();
  settle();
  EXPECT_EQ(word_load(g_transport.scrubbing), 0);
  EXPECT_FALSE(fake.audio_playing());
}

TEST_F(EngineLowLatency, WakeMonitorsLiveFromFrameZeroAndEndsAfterTwoIdleSeconds) {
  audio_engine_wake();
  settle();
  EXPECT_EQ(engine_live_rendering(), 1);
  EXPECT_EQ(record().live_flags.load(), 1u);
  EXPECT_EQ(record().live_only_seen.load(), 1);
  ASSERT_GE(record().live_starts.size(), 3u);
  EXPECT_EQ(record().live_starts[0], 0u);
  EXPECT_EQ(record().live_starts[1], frames());
  fake.take_output();
  blocks(1);
  const auto out = fake.take_output();
  EXPECT_EQ(left_at(out, 0), kLiveMark);
  EXPECT_EQ(word_load(g_transport.playing), 0);

  // Each refill after the first block adds one buffer of idle frames; live
  // monitoring ends once more than 96000 have passed.
  const int refills_to_end = static_cast<int>(kLiveIdleFrames / frames()) + 1;
  blocks(refills_to_end - 1);
  EXPECT_EQ(engine_live_rendering(), 1);
  fake.advance(frames());
  EXPECT_TRUE(eventually([] { return engine_live_rendering() == 0; }));
  EXPECT_TRUE(eventually([&] { return !fake.audio_playing(); }));
  EXPECT_EQ(word_load(live_only), 0);
  EXPECT_EQ(engine_view().mode, kModeIdle);
}

TEST_F(EngineLowLatency, ABusyInstrumentKeepsLiveMonitoringGoing) {
  InstrumentSlot* slot = instrument_slot_alloc();
  ASSERT_NE(slot, nullptr);
  g_project.track_count = 1;
  g_project.tracks[0].kind = kTrackInstrument;
  g_project.tracks[0].instrument_slot = slot;
  instrument_slot_set_pattern_play(slot, 1);
  audio_engine_wake();
  settle();
  blocks(static_cast<int>(kLiveIdleFrames / frames()) + 20);
  EXPECT_EQ(engine_live_rendering(), 1);
  instrument_slot_set_pattern_play(slot, 0);
  blocks(static_cast<int>(kLiveIdleFrames / frames()) - 1);
  EXPECT_EQ(engine_live_rendering(), 1);
  blocks(3);
  EXPECT_TRUE(eventually([] { return engine_live_rendering() == 0; }));
  audio_engine_quit();
  g_project.tracks[0].instrument_slot = nullptr;
  instrument_slot_free(slot);
}

TEST_F(EngineLowLatency, WakeIsIgnoredWhilePlayingScrubbingOrLive) {
  audio_engine_play(0);
  settle();
  audio_engine_wake();
  EXPECT_EQ(word_load(g_engine_mailbox.command), kEngineNone);
  // Even when it reaches the process (posted at the moment playback began).
  g_engine_mailbox.command = kEngineWake;
  exec::signal(g_engine_mailbox.process, exec::SIGBREAKF_CTRL_F);
  settle();
  blocks(1);
  EXPECT_EQ(word_load(g_transport.playing), 1);
  EXPECT_EQ(record().live_calls.load(), 0);

  audio_engine_scrub(100);
  settle();
  audio_engine_wake();
  EXPECT_EQ(word_load(g_engine_mailbox.command), kEngineNone);

  audio_engine_stop();
  settle();
  audio_engine_wake();
  settle();
  ASSERT_EQ(engine_live_rendering(), 1);
  const int calls = record().live_calls.load();
  audio_engine_wake();  // already live
  EXPECT_EQ(word_load(g_engine_mailbox.command), kEngineNone);
  settle();
  EXPECT_EQ(record().live_calls.load(), calls);  // no second prefill
}

TEST_F(EngineLowLatency, NoLiveMonitoringWhileAMixDownRuns) {
  mixdown_active.store(1);
  audio_engine_wake();
  EXPECT_EQ(word_load(g_engine_mailbox.command), kEngineNone);
  // The process refuses a wake that was posted just before the flag was set.
  g_engine_mailbox.command = kEngineWake;
  exec::signal(g_engine_mailbox.process, exec::SIGBREAKF_CTRL_F);
  settle();
  EXPECT_EQ(engine_live_rendering(), 0);
  EXPECT_EQ(record().live_calls.load(), 0);
  EXPECT_FALSE(fake.audio_playing());
  mixdown_active.store(0);
  audio_engine_wake();
  settle();
  EXPECT_EQ(engine_live_rendering(), 1);
  // The mix-down stops live monitoring and waits for it to end.
  mixdown_active.store(1);
  ASSERT_EQ(engine_live_rendering(), 1);
  audio_engine_stop();
  EXPECT_TRUE(eventually([] { return engine_live_rendering() == 0; }));
}

// The wake never overwrites a command posted at the same moment, and a play
// posted after a wake replaces it.
TEST_F(EngineLowLatency, WakeFillsOnlyAnEmptyCommandWord) {
  record().take = PreviewTakeInfo{1, 48000 * 60, 48000, 0};
  audio_engine_preview(1);
  settle();
  // Hold the process inside a refill, so commands stay pending.
  record().gate.close();
  fake.advance(frames());
  fake.advance(frames());
  ASSERT_TRUE(record().gate.held());
  audio_engine_play(777);
  audio_engine_wake();
  EXPECT_EQ(word_load(g_engine_mailbox.command), kEnginePlay);
  EXPECT_EQ(word_load(g_engine_mailbox.argument), 777u);
  record().gate.open();
  settle();
  EXPECT_EQ(word_load(g_transport.playing), 1);
  EXPECT_EQ(word_load(g_transport.last_play_start), 777u);
  fake.take_output();
  blocks(1);
  EXPECT_EQ(left_at(fake.take_output(), 0), ramp(777));

  audio_engine_preview(1);
  settle();
  record().gate.close();
  fake.advance(frames());
  fake.advance(frames());
  ASSERT_TRUE(record().gate.held());
  audio_engine_wake();
  EXPECT_EQ(word_load(g_engine_mailbox.command), kEngineWake);
  audio_engine_play(555);
  EXPECT_EQ(word_load(g_engine_mailbox.command), kEnginePlay);
  record().gate.open();
  settle();
  EXPECT_EQ(word_load(g_transport.playing), 1);
  EXPECT_EQ(engine_live_rendering(), 0);
  EXPECT_EQ(record().live_calls.load(), 0);
  fake.take_output();
  blocks(1);
  EXPECT_EQ(left_at(fake.take_output(), 0), ramp(555));
}

TEST_F(EngineLowLatency, PreviewPlaysTheTakeAtItsRateUntilItHasPlayedOut) {
  const uint32_t take_frames = 2000;
  record().take = PreviewTakeInfo{1, take_frames, 44100, 0};
  audio_engine_preview(1);
  settle();
  EXPECT_EQ(word_load(engine_preview_active), 1);
  EXPECT_EQ(fake.audio_freq(), 44100u);
  EXPECT_EQ(word_load(g_transport.playing), 0);
  fake.take_output();
  blocks(1);
  EXPECT_EQ(left_at(fake.take_output(), 0), kPreviewMark);
  // Three buffers prefilled and one refill so far: it ends once the feed has
  // passed the take's end plus (buffers + 1) buffers.
  const int64_t end = take_frames + int64_t{4} * frames();
  while (word_load(record().take.position) + static_cast<int32_t>(frames()) < end) {
    blocks(1);
    ASSERT_EQ(word_load(engine_preview_active), 1) << word_load(record().take.position);
  }
  blocks(1);
  EXPECT_TRUE(eventually([] { return word_load(engine_preview_active) == 0; }));
  EXPECT_TRUE(eventually([&] { return !fake.audio_playing(); }));
  EXPECT_EQ(word_load(g_transport.peak_left), 0);
}

TEST_F(EngineLowLatency, PreviewWithoutATakeActsAsStopAndStopEndsAPreview) {
  audio_engine_play(0);
  settle();
  record().take = PreviewTakeInfo{1, 0, 48000, 0};  // no frames
  audio_engine_preview(1);
  settle();
  EXPECT_EQ(word_load(engine_preview_active), 0);
  EXPECT_EQ(word_load(g_transport.playing), 0);
  EXPECT_FALSE(fake.audio_playing());
  record().take = PreviewTakeInfo{0, 48000, 48000, 0};  // not the preview source
  audio_engine_preview(1);
  settle();
  EXPECT_EQ(word_load(engine_preview_active), 0);

  record().take = PreviewTakeInfo{1, 48000, 0, 0};  // unknown rate: 48 kHz
  audio_engine_preview(1);
  settle();
  EXPECT_EQ(word_load(engine_preview_active), 1);
  EXPECT_EQ(fake.audio_freq(), 48000u);
  audio_engine_preview(0);
  settle();
  EXPECT_EQ(word_load(engine_preview_active), 0);
  EXPECT_FALSE(fake.audio_playing());
}

// Two buffers: while one plays, the other is being refilled. A refill that is
// late lets the buffer start stale, and exactly that is counted.
TEST_F(EngineLowLatency, ALateRefillPlaysTheStaleBufferAndCountsOneDropout) {
  audio_engine_quit();
  g_live.nbuf = 2;
  ASSERT_EQ(audio_engine_start(), 1);
  const uint32_t n = frames();
  const uint32_t f = 3000;
  audio_engine_play(f);
  settle();
  fake.take_output();
  record().gate.close();
  fake.advance(n);  // buffer 0 starts
  fake.advance(n);  // buffer 1 starts: buffer 0 is released, its refill is held
  ASSERT_TRUE(record().gate.held());
  EXPECT_EQ(word_load(g_transport.dropouts_shown), 0u);
  fake.advance(n);  // buffer 0 starts again, not refilled
  EXPECT_EQ(word_load(g_transport.dropouts_shown), 1u);
  EXPECT_EQ(word_load(g_transport.dropouts_watched), 1u);
  record().gate.open();
  settle();
  blocks(3);
  EXPECT_EQ(word_load(g_transport.dropouts_shown), 1u);
  const auto slots = ramp_slots(fake.take_output(), n, nullptr);
  ASSERT_EQ(slots.size(), 6u);
  EXPECT_EQ(slots[0], f);
  EXPECT_EQ(slots[1], f + n);
  EXPECT_EQ(slots[2], f);  // the stale buffer, heard again
  EXPECT_EQ(slots[3], f + 3 * n);
  EXPECT_EQ(slots[4], f + 4 * n);
  EXPECT_EQ(slots[5], f + 5 * n);
}

// A stall longer than every buffer in flight: the device plays each buffer
// stale once (three dropouts), then the refills go on into the buffers the
// hook released, in the order they play. The buffer rendered during the
// stall for the slot it missed is dropped for the next one.
TEST_F(EngineLowLatency, AfterAStallLongerThanTheBuffersPlaybackGoesOnInOrder) {
  const uint32_t n = frames();
  const uint32_t f = 2000;
  audio_engine_play(f);
  settle();
  fake.take_output();
  record().gate.close();
  fake.advance(n);
  fake.advance(n);
  ASSERT_TRUE(record().gate.held());
  for (int k = 0; k < 4; ++k) fake.advance(n);
  EXPECT_EQ(word_load(g_transport.dropouts_shown), 3u);
  record().gate.open();
  settle();
  blocks(5);
  EXPECT_EQ(word_load(g_transport.dropouts_shown), 3u);
  const auto slots = ramp_slots(fake.take_output(), n, nullptr);
  const std::vector<uint32_t> want = {f,         f + n,     f + 2 * n, f,         f + n,     f + 2 * n,
                                      f + 3 * n, f + 4 * n, f + 6 * n, f + 7 * n, f + 8 * n};
  EXPECT_EQ(slots, want);
}

// The audio process between renders, and the sound hook with the player on
// the device's thread, through play, commands, stop and live monitoring.
TEST_F(EngineLowLatency, TheProcessAndTheHookAllocateNothing) {
  const uint32_t n = frames();
  auto run = [&](int k) {
    fake.reserve_output(size_t{n} * k);
    alloc_count_begin();
    blocks(k);
    EXPECT_EQ(alloc_count_end(), 0);
  };
  record().count_allocs.store(true);
  audio_engine_play(0);
  settle();
  run(20);
  audio_engine_play(48000);  // the main task's side may allocate
  settle();
  run(20);
  audio_engine_stop();
  settle();
  audio_engine_wake();
  settle();
  run(20);
  record().count_allocs.store(false);
  blocks(2);  // a render with counting off ends the process's count
  EXPECT_EQ(record().process_allocs.load(), 0);
  EXPECT_GT(record().play_calls.load(), 40);
}

// ---- Stop and the instruments ----

std::vector<uint32_t> g_probe_messages;
void probe_midi(void*, InstrumentPatch*, uint32_t message) { g_probe_messages.push_back(message); }
InstrumentDesc probe_desc() {
  InstrumentDesc d = *instrument_registry[0];
  d.handle_midi = probe_midi;
  return d;
}

TEST_F(EngineLowLatency, StopReleasesTheHeldNotesOfEveryInstrumentTrack) {
  const InstrumentDesc probe = probe_desc();
  const InstrumentDesc* saved = instrument_registry[0];
  instrument_registry[0] = &probe;
  InstrumentSlot* slot = instrument_slot_alloc();
  ASSERT_NE(slot, nullptr);
  slot->built_type = 0;
  g_project.track_count = 2;
  g_project.tracks[0].kind = kTrackAudio;
  g_project.tracks[1].kind = kTrackInstrument;
  g_project.tracks[1].instrument_slot = slot;
  g_project.tracks[1].patch.type = 0;
  g_probe_messages.clear();
  audio_engine_play(0);
  settle();
  blocks(2);
  EXPECT_TRUE(g_probe_messages.empty());
  audio_engine_stop();
  settle();
  EXPECT_EQ(g_probe_messages,
            std::vector<uint32_t>{instrument_midi_word(kMidiControl, kCcAllNotesOff, 0)});
  audio_engine_quit();
  g_project.tracks[1].instrument_slot = nullptr;
  instrument_slot_free(slot);
  instrument_registry[0] = saved;
}

// ---- the classic back end ----

class EngineClassic : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    g_live.engine = 0;
    ASSERT_EQ(audio_engine_start(), 1);
    ASSERT_EQ(word_load(low_latency_active), 0);
    ASSERT_EQ(frames(), 2048u);
  }
};

TEST_F(EngineClassic, PlayAlternatesTwoRequestsThatFollowEachOther) {
  const uint32_t f = 700;
  const uint32_t n = frames();
  audio_engine_play(f);
  settle();
  EXPECT_EQ(fake.requests_out(), 2);
  EXPECT_EQ(word_load(g_transport.generation), 1u);
  EXPECT_EQ(record().last_n.load(), n);
  for (int k = 1; k <= 6; ++k) {
    fake.advance(n);
    settle();
    // The request that is playing now started at this frame.
    EXPECT_EQ(word_load(g_transport.position), f + n * k);
    EXPECT_EQ(word_load(g_transport.stamp_frame), f + n * k);
  }
  const auto slots = ramp_slots(fake.take_output(), n, nullptr);
  ASSERT_EQ(slots.size(), 6u);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(slots[k], f + n * k);
  EXPECT_EQ(fake.underrun_frames(), 0u);
  EXPECT_EQ(word_load(g_transport.dropouts_shown), 0u);
  audio_engine_stop();
  fake.advance(n);  // the process sees commands between requests
  settle();
  EXPECT_EQ(fake.requests_out(), 0);
  EXPECT_EQ(word_load(g_transport.playing), 0);
}

TEST_F(EngineClassic, ScrubSendsHalfBuffers) {
  audio_engine_scrub(9000);
  settle();
  EXPECT_EQ(record().first_scrub_position.load(), 9000u);
  EXPECT_EQ(record().last_n.load(), frames() / 2);
  EXPECT_EQ(word_load(g_transport.scrubbing), 1);
  fake.advance(frames() / 2);
  settle();
  EXPECT_EQ(fake.requests_out(), 2);
  const auto out = fake.take_output();
  ASSERT_EQ(out.size(), size_t{frames()});
  for (int16_t v : out) ASSERT_EQ(v, kScrubMark);
}

TEST_F(EngineClassic, WakeAndPreviewStopPlayback) {
  for (int32_t command : {kEngineWake, kEnginePreview}) {
    audio_engine_play(0);
    settle();
    ASSERT_EQ(word_load(g_transport.playing), 1);
    if (command == kEngineWake) {
      audio_engine_wake();  // the operation itself sends nothing here
      EXPECT_EQ(word_load(g_engine_mailbox.command), kEngineNone);
      g_engine_mailbox.command = kEngineWake;
      exec::signal(g_engine_mailbox.process, exec::SIGBREAKF_CTRL_F);
    } else {
      record().take = PreviewTakeInfo{1, 48000, 48000, 0};
      audio_engine_preview(1);
    }
    fake.advance(frames());  // lets the process out of its wait
    settle();
    EXPECT_EQ(word_load(g_transport.playing), 0);
    EXPECT_EQ(word_load(engine_preview_active), 0);
    EXPECT_EQ(record().live_calls.load(), 0);
    EXPECT_EQ(record().preview_calls.load(), 0);
  }
}

TEST_F(EngineClassic, ADeviceThatRanDryCountsADropout) {
  const uint32_t n = frames();
  audio_engine_play(0);
  settle();
  record().gate.close();
  fake.advance(n);  // the first request has played; its refill is held
  ASSERT_TRUE(record().gate.held());
  fake.advance(n);  // the second too
  fake.advance(n / 2);  // and the device plays silence
  EXPECT_EQ(fake.underrun_frames(), n / 2);
  record().gate.open();
  settle();
  EXPECT_EQ(word_load(g_transport.dropouts_shown), 1u);
  EXPECT_EQ(word_load(g_transport.dropouts_watched), 1u);
  fake.advance(n);
  settle();
  const auto out = fake.take_output();
  // Nothing is lost or repeated on this path: the gap is silence.
  EXPECT_EQ(left_at(out, 2 * n - 1), ramp(2 * n - 1));
  EXPECT_EQ(left_at(out, 2 * n), 0);
  EXPECT_EQ(left_at(out, 2 * n + n / 2), ramp(2 * n));
}

// ---- test switches ----

TEST(EngineSwitches, PlayReadsTheTestSwitchesFromTheEnvironment) {
  struct Case {
    const char* novi;
    const char* nomidi;
    int32_t want_novi, want_nomidi;
  } cases[] = {
      {"1", "3", 1, 3}, {"", "9z", 0, 9}, {nullptr, "1", 0, 1}, {"yes", "x", 1, 1}, {nullptr, "", 0, 0},
      {nullptr, nullptr, 0, 0}, {"123456789", "0", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.novi ? c.novi : "(unset)") << " / " << (c.nomidi ? c.nomidi : "(unset)"));
    if (c.novi) setenv("QV_TEST_NOVI", c.novi, 1); else unsetenv("QV_TEST_NOVI");
    if (c.nomidi) setenv("QV_TEST_NOMIDI", c.nomidi, 1); else unsetenv("QV_TEST_NOMIDI");
    setenv("QV_TEST_NOSEND", "on", 1);
    unsetenv("QV_TEST_NOAUDIO");
    setenv("QV_TEST_NOMETER", "", 1);
    audio_engine_play(0);  // read even without a running engine
    EXPECT_EQ(word_load(test_switches.novi), c.want_novi);
    EXPECT_EQ(word_load(test_switches.nomidi), c.want_nomidi);
    EXPECT_EQ(word_load(test_switches.nosend), 1);
    EXPECT_EQ(word_load(test_switches.noaudio), 0);
    EXPECT_EQ(word_load(test_switches.nometer), 0);
  }
  for (const char* v : {"QV_TEST_NOVI", "QV_TEST_NOMIDI", "QV_TEST_NOSEND", "QV_TEST_NOMETER"}) unsetenv(v);
  audio_engine_play(0);
  EXPECT_EQ(word_load(test_switches.nosend), 0);
}

}  // namespace
