// The play renderer's loop folding, metronome routing and load figure, the
// scrub renderer chasing its target, and the preview. A frame-ramp sound
// makes every output pair name the timeline frame it came from.
#include "audio/renderers.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/fake_alloc_counter.h"
#include "audio/fake_mix_project.h"
#include "audio/mixer.h"
#include "core/live_settings.h"
#include "core/transport.h"
#include "effects/effect_catalogue.h"
#include "instruments/instrument.h"
#include "platform/timer/timer.h"
#include "project/automation.h"
#include "project/track_slots.h"

namespace {

class RenderersTest : public MixProject {
 protected:
  void SetUp() override {
    MixProject::SetUp();
    track_ = add_track(kTrackAudio);
    add_clip(track_, frame_ramp(kRampFrames), 0, kRampFrames);
  }
  static constexpr int32_t kRampFrames = 400000;
  int32_t track_ = 0;
};

int64_t frame_at(const std::vector<int16_t>& v, size_t i) { return ramp_frame(v[2 * i], v[2 * i + 1]); }

void latch(uint32_t start, uint32_t end) {
  g_transport.latched_loop_on = 1;
  g_transport.latched_loop_start = start;
  g_transport.latched_loop_end = end;
}

std::vector<int16_t> play(uint32_t* counter, uint32_t n, uint32_t frequency = 0) {
  std::vector<int16_t> out(size_t{n} * 2, 0x5555);
  mixer_render_play(out.data(), n, counter, frequency);
  return out;
}

// ---- play ----

TEST_F(RenderersTest, PlayFoldsTheLatchedLoopIntoPieces) {
  latch(48000, 96000);
  uint32_t counter = 95000;
  std::vector<int16_t> out = play(&counter, 2048);
  for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(frame_at(out, i), static_cast<int64_t>(95000 + i)) << i;
  for (size_t i = 1000; i < 2048; ++i) ASSERT_EQ(frame_at(out, i), static_cast<int64_t>(48000 + i - 1000)) << i;
  EXPECT_EQ(counter, 97048u);  // the counter itself never folds

  // Already past the end: 48000 + (100000 - 96000) mod 48000.
  counter = 100000;
  out = play(&counter, 512);
  EXPECT_EQ(frame_at(out, 0), 52000);

  // Several passes later, crossing a boundary inside the block.
  counter = 96000 + 3 * 48000 - 10;
  out = play(&counter, 20);
  EXPECT_EQ(frame_at(out, 9), 95999);
  EXPECT_EQ(frame_at(out, 10), 48000);
}

TEST_F(RenderersTest, PlayWithoutALoopRunsOn) {
  uint32_t counter = 95000;
  std::vector<int16_t> out = play(&counter, 2048);
  for (size_t i = 0; i < 2048; ++i) ASSERT_EQ(frame_at(out, i), static_cast<int64_t>(95000 + i));
  // A latched loop whose end is not above its start is no loop.
  latch(96000, 96000);
  out = play(&counter, 2048);
  EXPECT_EQ(frame_at(out, 0), 97048);
}

TEST_F(RenderersTest, MetronomeSoundsOnlyWhenRoutedToAudio) {
  g_project.tracks[track_].mute = 1;
  struct Case {
    int32_t metronome, met_audio;
    bool click;
  } cases[] = {{0, 0, false}, {1, 0, false}, {0, 1, false}, {1, 1, true}};
  for (const Case& c : cases) {
    g_transport.metronome = c.metronome;
    g_live.met_audio = c.met_audio;
    uint32_t counter = 0;
    const std::vector<int16_t> out = play(&counter, 512);
    EXPECT_EQ(out[2 * 12] != 0, c.click) << c.metronome << c.met_audio;
  }
}

TEST_F(RenderersTest, PlayAppliesAutomationAndEffects) {
  add_lane(track_, kTargetVolume, {{0, 400}});
  uint32_t counter = 1000;
  play(&counter, 256);
  EXPECT_EQ(g_project.tracks[track_].volume, 400);
}

// A clock that moves only when the test says so.
uint64_t g_fake_clock = 0;
uint64_t g_fake_step = 0;
uint64_t fake_now(void*) {
  const uint64_t t = g_fake_clock;
  g_fake_clock += g_fake_step;  // each read sees the block take this long
  return t;
}

TEST_F(RenderersTest, LoadFigureIsPerMilleOfTheBlock) {
  constexpr uint32_t kFreq = timer::kEClockFrequency;
  timer::eclock_inject(kFreq, fake_now, nullptr);
  // 512 frames at 48 kHz last 512 x 709379 / 48000 = 7566 ticks.
  g_fake_step = 3783;
  uint32_t counter = 0;
  play(&counter, 512, kFreq);
  EXPECT_EQ(g_transport.load_peak, 500);
  EXPECT_EQ(g_transport.load_average, 62);  // (500 + 7 x 0) / 8
  g_fake_step = 7566;
  play(&counter, 512, kFreq);
  EXPECT_EQ(g_transport.load_peak, 1000);
  EXPECT_EQ(g_transport.load_average, (1000 + 7 * 62) / 8);
  g_fake_step = 0;
  play(&counter, 512, kFreq);
  EXPECT_EQ(g_transport.load_peak, 1000);  // the peak holds
  EXPECT_EQ(g_transport.load_average, (0 + 7 * ((1000 + 7 * 62) / 8)) / 8);

  // Without a frequency, or with a block too short to hold one tick, no figure.
  g_transport.load_average = g_transport.load_peak = 0;
  g_fake_step = 5000;
  play(&counter, 512, 0);
  timer::eclock_inject(1000, fake_now, nullptr);
  play(&counter, 40, 1000);
  EXPECT_EQ(g_transport.load_peak, 0);
  timer::eclock_inject(0, nullptr, nullptr);
}

// ---- scrub ----

class ScrubTest : public RenderersTest {
 protected:
  // A fresh start position every test, so the renderer sees a new command.
  uint32_t start_ = 0;
  uint32_t published_ = 0;
  void begin(uint32_t start, uint32_t target) {
    static uint32_t salt = 0;
    start_ = start + (++salt % 2);  // never the position the renderer published last
    published_ = start_;
    g_transport.scrub_target = target;
  }
  std::vector<int16_t> step(uint32_t n) {
    std::vector<int16_t> out(size_t{n} * 2, 0x5555);
    EXPECT_EQ(mixer_render_scrub(&published_, out.data(), n), n);
    return out;
  }
};

TEST_F(ScrubTest, FarTargetJumpsThenPlaysTheLastSpan) {
  // Kept inside one 32768-frame stretch of the ramp, whose right side then
  // stays constant under interpolation.
  begin(33000, 0);
  g_transport.scrub_target = start_ + 40000;
  const std::vector<int16_t> out = step(1024);
  // Three quarters of the way: a jump of 21810 frames, then 8190 played.
  EXPECT_EQ(published_, start_ + 30000);
  for (size_t i = 48; i < 1024; ++i) {
    const int64_t want = start_ + 21810 + static_cast<int64_t>(i) * 8190 / 1024;
    ASSERT_EQ(frame_at(out, i), want) << i;
  }
  // The first 48 frames after the new command fade in from silence.
  EXPECT_EQ(out[0], 0);
  const int64_t at24 = (start_ + 21810 + 24 * 8190 / 1024) & 0x7FFF;
  EXPECT_EQ(out[2 * 24], at24 * 24 / 48);
  EXPECT_GT(g_transport.peak_left, 0);
}

TEST_F(ScrubTest, NearTargetIsApproachedAndComesToRestWithAFadeOut) {
  begin(50000, 0);
  g_transport.scrub_target = start_ + 4000;
  int64_t last_distance = 4000;
  std::vector<int16_t> previous;
  std::vector<int16_t> out;
  int rest = -1;
  for (int b = 0; b < 40 && rest < 0; ++b) {
    previous = out;
    out = step(512);
    const int64_t d = int64_t{g_transport.scrub_target} - published_;
    ASSERT_GE(d, 0);
    ASSERT_LE(d, last_distance);
    last_distance = d;
    if (g_transport.peak_left == 0) rest = b;
  }
  ASSERT_GT(rest, 0);
  EXPECT_LE(last_distance, 1);
  // The last pair fades out over 96 frames, then silence.
  const int16_t last = previous[previous.size() - 2];
  ASSERT_NE(last, 0);
  EXPECT_EQ(out[0], last);
  EXPECT_EQ(out[2 * 48], last * 48 / 96);
  EXPECT_EQ(out[2 * 95], last * 1 / 96);
  for (size_t k = 96; k < 512; ++k) ASSERT_EQ(out[2 * k], 0) << k;
  out = step(512);
  for (int16_t x : out) ASSERT_EQ(x, 0);
}

TEST_F(ScrubTest, BackwardScrubReadsTheTimelineBackward) {
  begin(200000, 0);
  g_transport.scrub_target = start_ - 2000;
  const std::vector<int16_t> out = step(512);
  EXPECT_LT(published_, start_);
  for (size_t i = 49; i < 512; ++i) ASSERT_LE(frame_at(out, i), frame_at(out, i - 1)) << i;
}

// The output of a plain forward scrub from start_ toward start_ + travel x
// 4/3: the ramp's own frames, rising, inside the travelled range.
void expect_plain_forward(const std::vector<int16_t>& out, uint32_t from, uint32_t travel) {
  for (size_t i = 48; i < out.size() / 2; ++i) {
    ASSERT_GE(frame_at(out, i), from) << i;
    ASSERT_LE(frame_at(out, i), int64_t{from} + travel) << i;
    ASSERT_GE(frame_at(out, i), frame_at(out, i - 1)) << i;
  }
}

TEST_F(ScrubTest, AppliesNoAutomationEffectsOrClick) {
  add_lane(track_, kTargetVolume, {{0, 400}});
  set_insert(track_, 0, kFxDrive);
  g_transport.metronome = 1;
  g_live.met_audio = 1;
  begin(1000, 0);  // through the click of beat 0
  g_transport.scrub_target = start_ + 8000;
  const std::vector<int16_t> out = step(512);
  EXPECT_EQ(g_project.tracks[track_].volume, 800);
  expect_plain_forward(out, start_, 6000);
  EXPECT_GE(published_, start_ + 5990);
  EXPECT_LE(published_, start_ + 6000);
}

TEST_F(ScrubTest, NewCommandRestartsWithAFadeIn) {
  begin(3000, 0);
  g_transport.scrub_target = start_ + 1000;
  step(256);
  std::vector<int16_t> out = step(256);
  EXPECT_NE(out[0], 0);  // a running scrub does not fade again
  published_ = 90001;    // a scrub command elsewhere
  g_transport.scrub_target = 91001;
  out = step(256);
  EXPECT_EQ(out[0], 0);
  expect_plain_forward(out, 90001, 750);
  EXPECT_GT(frame_at(out, 255), 90001 + 500);
}

// ---- preview ----

TEST_F(RenderersTest, PreviewWithoutATakeIsSilent) {
  g_transport.peak_left = g_transport.peak_right = 123;
  std::vector<int16_t> out(512 * 2, 0x5555);
  mixer_render_preview(out.data(), 512);
  for (int16_t x : out) ASSERT_EQ(x, 0);
  EXPECT_EQ(g_transport.peak_left, 0);
  EXPECT_EQ(g_transport.peak_right, 0);
}

// ---- real time ----

TEST_F(RenderersTest, RenderersAllocateNothing) {
  set_insert(track_, 0, kFxCompressor);
  set_insert(track_, 1, kFxDelay);
  set_insert(track_, 2, kFxReverb);
  add_lane(track_, kTargetVolume, {{0, 700}, {2000, 900}});
  const int32_t inst = add_track(kTrackInstrument);
  MidiClipData* m = add_midi_clip(inst, 0, 200000);
  for (int32_t k = 0; k < 8; ++k) midi_clip_data_add_note(m, k * 60, 4000, 48 + 3 * k, 100);
  g_transport.metronome = 1;
  g_live.met_audio = 1;
  latch(20000, 60000);
  std::vector<int16_t> out(8192 * 2);
  uint32_t counter = 0;
  uint32_t scrub = 1000;
  // Queued by the main task (a producer, which may allocate), played by
  // the live blocks below.
  instrument_event_queue(&g_project.tracks[inst], kMidiNoteOn, 60, 100);
  alloc_count_begin();
  for (int i = 0; i < 40; ++i) mixer_render_play(out.data(), 512 + 173 * (i % 7), &counter, timer::kEClockFrequency);
  g_transport.scrub_target = 90000;
  for (int i = 0; i < 20; ++i) mixer_render_scrub(&scrub, out.data(), 1024);
  mixer_render_preview(out.data(), 512);
  live_only = 1;
  for (int i = 0; i < 10; ++i) mixer_render_block(0, out.data(), 480, kMixFull);
  live_only = 0;
  mixer_reset();
  EXPECT_EQ(alloc_count_end(), 0);
}

}  // namespace
