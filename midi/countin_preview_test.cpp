// The count-in and the stopped-transport previews on a fake E-clock, with the
// process's services on the test thread and a receiver on "out.0" (the
// preview track) and "out.1" (the metronome).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "midi/fake_midi_fixture.h"
#include "midi/live_input.h"
#include "music/pattern_library.h"

namespace {

using miditest::kFrequency;
using miditest::msg;

class CountInPreview : public miditest::MidiFixture {
 protected:
  void SetUp() override {
    MidiFixture::SetUp();
    std::snprintf(g_live.met_port, sizeof g_live.met_port, "out.1");
    g_live.met_hi = 76;
    g_live.met_lo = 77;
  }
  void TearDown() override {
    preview_track = -1;
    preview_pattern = -1;
    preview_buildup = -1;
    preview_bars = kPreviewBarsDefault;
    MidiFixture::TearDown();
  }
  // Passes every `step` E-clock ticks until `until` (absolute E-clock),
  // collecting {E-clock, message} on a port.
  std::vector<std::pair<uint64_t, uint32_t>> run(uint64_t until, uint64_t step, int port,
                                                 uint64_t* finished_at = nullptr) {
    std::vector<std::pair<uint64_t, uint32_t>> out;
    while (eclock_.load() < until) {
      eclock_ += step;
      pass(0);
      for (auto [p, m] : received()) {
        if (p == port) out.push_back({eclock_.load(), m});
      }
      if (finished_at && !*finished_at && g_transport.countin_finished) *finished_at = eclock_.load();
    }
    return out;
  }
  static std::vector<uint32_t> note_ons(const std::vector<std::pair<uint64_t, uint32_t>>& got) {
    std::vector<uint32_t> out;
    for (auto [t, m] : got) {
      if ((m >> 28) == 0x9) out.push_back(m);
    }
    return out;
  }
  int32_t rhythm_with_longest_row(int32_t steps) {
    for (int32_t i = 0; i < rhythm_pattern_count(); ++i) {
      int32_t longest = 0;
      for (const char* row = rhythm_pattern_get(i)->text; *row;) {
        const char* end = std::strchr(row, '|');
        const int32_t len = static_cast<int32_t>(end ? end - row : std::strlen(row)) - 2;
        longest = std::max(longest, len);
        if (!end) break;
        row = end + 1;
      }
      if (longest == steps) return i;
    }
    return -1;
  }
};

TEST_F(CountInPreview, TwoBarsOfThreeFourClickSixTimesAndFinishTwoMsBeforeTheSeventhBeat) {
  g_project.beats_per_bar = 3;
  g_project.beat_unit = 4;
  const uint64_t start = eclock_.load() + 100;  // the first pass
  g_transport.countin_requested = 2;
  uint64_t finished_at = 0;
  const uint64_t beat = uint64_t{kFrequency} * 240 / (4 * 120);
  const auto got = run(start + 7 * beat, 100, 1, &finished_at);
  const std::vector<uint32_t> ons = note_ons(got);
  EXPECT_EQ(ons, (std::vector<uint32_t>{msg(0x99, 76, 120), msg(0x99, 77, 90), msg(0x99, 77, 90),
                                        msg(0x99, 76, 120), msg(0x99, 77, 90), msg(0x99, 77, 90)}));
  EXPECT_EQ(got.size(), 12u);  // each with its note-off
  EXPECT_EQ(g_transport.countin_running, 0);
  EXPECT_EQ(g_transport.countin_requested, 0);
  const uint64_t due = start + 6 * beat - kFrequency / 500;
  EXPECT_GE(finished_at, due);
  EXPECT_LT(finished_at, due + 100);
}

TEST_F(CountInPreview, CancelWhileEndingSignalsNothingAndASecondRequestWaits) {
  const uint64_t beat = uint64_t{kFrequency} / 2;  // 4/4 at 120
  uint64_t base = eclock_.load();
  g_transport.countin_requested = 1;
  run(base + 3 * beat + beat / 2, 100, 1);  // all four clicks sent, ending
  g_transport.countin_cancel = 1;
  uint64_t finished_at = 0;
  EXPECT_EQ(note_ons(run(base + 6 * beat, 100, 1, &finished_at)).size(), 0u);
  EXPECT_EQ(finished_at, 0u);
  EXPECT_EQ(g_transport.countin_cancel, 0);

  base = eclock_.load();
  g_transport.countin_requested = 1;
  run(base + beat / 2, 100, 1);
  g_transport.countin_requested = 2;  // while the first runs
  const auto rest = run(base + 13 * beat, 100, 1, &finished_at);
  ASSERT_NE(finished_at, 0u);
  int before = 0, after = 0;
  for (auto [when, m] : rest) {
    if ((m >> 28) == 0x9) ++(when <= finished_at ? before : after);
  }
  EXPECT_EQ(before, 3);  // the rest of the first count-in
  EXPECT_EQ(after, 8);   // then the second, whole
}

TEST_F(CountInPreview, APatternPreviewsOverAtLeastSixteenSteps) {
  midi_track(0, "out.0", 9);
  const struct {
    int32_t steps;
    int64_t ticks;
  } cases[] = {{32, 3840}, {16, 1920}};  // the library has no shorter pattern
  preview_track = 0;
  for (const auto& c : cases) {
    const int32_t pattern = rhythm_with_longest_row(c.steps);
    if (pattern < 0) {
      ADD_FAILURE() << "no pattern with " << c.steps << " steps";
      continue;
    }
    preview_pattern = pattern;
    pass(0);
    EXPECT_EQ(midi_preview_loop_ticks(), c.ticks) << c.steps;
  }
  preview_pattern = -1;
  pass(0);
  EXPECT_EQ(midi_preview_loop_ticks(), 0);
}

TEST_F(CountInPreview, PatternHitsRepeatEveryLoopAndAStallReplaysAtMostEightSteps) {
  Track& t = midi_track(0, "out.0", 9);
  preview_track = 0;
  preview_pattern = 0;  // House basic 4x4: a hit on every 16th row step of some voice
  const uint64_t tick = uint64_t{kFrequency} * 60 / (120 * 480);
  const uint64_t base = eclock_.load();
  const auto first = note_ons(run(base + 1920 * tick - tick * 5, tick * 10, 0));
  const auto second = note_ons(run(base + 3840 * tick - tick * 5, tick * 10, 0));
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first, second);
  // The kick is muted: none of its notes.
  t.rhythm_mute_mask = 1u << drum_voice_from_letter('K');
  const uint32_t kick = t.drum_map[drum_voice_from_letter('K')];
  const auto muted = note_ons(run(base + 5760 * tick - tick * 5, tick * 10, 0));
  for (uint32_t m : muted) EXPECT_NE(m >> 16 & 0x7F, kick);
  t.rhythm_mute_mask = 0;
  // A stall of ten seconds: only the last 480 ticks (four 16ths, three rows).
  eclock_ += uint64_t{kFrequency} * 10;
  pass(0);
  const auto backlog = note_ons([&] {
    std::vector<std::pair<uint64_t, uint32_t>> v;
    for (auto [p, m] : received()) {
      if (p == 0) v.push_back({0, m});
    }
    return v;
  }());
  EXPECT_GT(backlog.size(), 0u);
  EXPECT_LE(backlog.size(), 5u * 3u);
}

TEST_F(CountInPreview, ABuildUpStallReplaysAtMost480TicksAndPlayingStopsThePreview) {
  midi_track(0, "out.0", 9);
  preview_track = 0;
  preview_buildup = 0;
  preview_bars = 4;
  pass(0);
  EXPECT_EQ(midi_preview_loop_ticks(), 4 * 1920);
  received();
  BuildUpEvent all[3000];
  const int32_t n = buildup_generate(buildup_get(0), 4, all, 3000);
  eclock_ += uint64_t{kFrequency} * 20;  // 40 beats: 19200 ticks, past two loops
  pass(0);
  int32_t heard = 0;
  for (auto [p, m] : received()) heard += (p == 0 && (m >> 28) == 0x9) ? 1 : 0;
  const int64_t t = int64_t{19200};
  int32_t window = 0;  // events in the 481 ticks up to t, folded
  for (int32_t i = 0; i < n; ++i) {
    for (int64_t a = t - 480; a <= t; ++a) window += (a % 7680 == all[i].tick) ? 1 : 0;
  }
  EXPECT_EQ(heard, window);
  g_transport.playing = 1;
  midi_countin_preview_step();
  EXPECT_EQ(midi_preview_loop_ticks(), 0);
  g_transport.playing = 0;
}

}  // namespace
