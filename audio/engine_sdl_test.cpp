// The engine on the real ahi layer, with SDL's disk driver writing what the
// device plays into a file in real time, for both back ends. The play
// renderer writes a known ramp; the file must hold it in order. This runs in
// real time on a machine that may be busy, so a late buffer is accepted, but
// only where the engine's dropout counter counted one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine.h"
#include "audio/fake_engine_renderers.h"
#include "tests/support/test_env.h"

namespace {

using enginetest::ramp;
using enginetest::ramp_slots;

// Long enough for dozens of buffers, short enough for a fast suite.
constexpr auto kPlayTime = std::chrono::milliseconds(400);
constexpr uint32_t kFrom = 1000;
constexpr uint32_t kRampPeriod = 30000;  // ramp() repeats after this many frames

class EngineDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = g_live;
    g_live.nbuf = 3;
    g_live.buffer = 0;
    g_live.mix_freq = 48000;
    g_live.ahi_mode = 0;
    g_live.ahi_unit = 0;
    g_transport = Transport{};
    project_state_zero();
    enginetest::install_renderers();
    path_ = testenv::root() + "/engine_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
  }
  void TearDown() override {
    audio_engine_quit();
    engine_renderers_set(nullptr);
    g_live = saved_;
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
  }
  // Plays from kFrom for kPlayTime, then stops and quits (closing the file).
  // A hold keeps the play renderer waiting that long halfway through.
  std::vector<int16_t> play_and_read(std::chrono::milliseconds hold = std::chrono::milliseconds(0)) {
    audio_engine_play(kFrom);
    std::this_thread::sleep_for(kPlayTime / 2);
    if (hold.count() > 0) {
      enginetest::record().gate.close();
      std::this_thread::sleep_for(hold);
      enginetest::record().gate.open();
    }
    std::this_thread::sleep_for(kPlayTime / 2);
    audio_engine_stop();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (word_load(g_transport.playing) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    dropouts_ = word_load(g_transport.dropouts_shown);
    EXPECT_EQ(word_load(g_transport.dropouts_watched), dropouts_);
    audio_engine_quit();
    std::ifstream f(path_, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> v(bytes.size() / 2);
    std::memcpy(v.data(), bytes.data(), v.size() * 2);
    return v;
  }

  LiveSettings saved_{};
  std::string path_;
  uint32_t dropouts_ = 0;

  void check_low_latency(std::chrono::milliseconds hold);
  void check_classic(std::chrono::milliseconds hold);
};

void EngineDisk::check_low_latency(std::chrono::milliseconds hold) {
  g_live.engine = 1;
  ASSERT_EQ(audio_engine_start(), 1) << "SDL's disk driver did not open";
  ASSERT_EQ(word_load(low_latency_active), 1);
  const uint32_t n = static_cast<uint32_t>(word_load(engine_buffer_frames));
  EXPECT_EQ(n, 512u);  // the disk driver gives the block asked for
  EXPECT_EQ(word_load(engine_mix_rate), 48000);
  const auto out = play_and_read(hold);
  const auto slots = ramp_slots(out, n, nullptr);
  ASSERT_GE(slots.size(), 10u);
  ASSERT_EQ(slots[0], kFrom);
  // Each slot continues the one before it. A late buffer plays stale (an
  // earlier buffer again, or one being rewritten while it played), and the
  // content it should have held is either lost (the next slot jumps ahead)
  // or follows later (the timeline pauses). The last slot may be cut short
  // by the stop.
  uint64_t last = kFrom;  // unwrapped start of the last slot in order
  size_t wrong = 0;
  for (size_t k = 1; k + 1 < slots.size(); ++k) {
    const uint32_t next = static_cast<uint32_t>((last + n) % kRampPeriod);
    if (slots[k] == next) {
      last += n;
      continue;
    }
    ++wrong;
    if (slots[k] == ~0u) continue;
    // Content is always whole buffers of the one timeline.
    int64_t d = int64_t{slots[k]} - static_cast<int64_t>(last % kRampPeriod);
    if (d > int64_t{kRampPeriod} / 2) d -= kRampPeriod;
    if (d < -int64_t{kRampPeriod} / 2) d += kRampPeriod;
    EXPECT_EQ(d % n, 0) << "slot " << k;
    // Ahead of the timeline (content lost): go on from there.
    if (d > 0) last += static_cast<uint64_t>(d);
  }
  // Every stale slot and every jump is a buffer that was late.
  EXPECT_LE(wrong, size_t{dropouts_} * 2) << "dropouts counted: " << dropouts_;
  if (hold.count() > 0) {
    EXPECT_GT(wrong, 0u);
  }
}

void EngineDisk::check_classic(std::chrono::milliseconds hold) {
  g_live.engine = 0;
  ASSERT_EQ(audio_engine_start(), 1) << "SDL's disk driver did not open";
  ASSERT_EQ(word_load(low_latency_active), 0);
  EXPECT_EQ(word_load(engine_buffer_frames), 2048);
  const auto out = play_and_read(hold);
  // Requests follow each other: the ramp runs on without a repeat or a skip.
  // Silence may only come in where the device ran dry, and that is counted.
  size_t f = 0;
  const size_t total = out.size() / 2;
  while (f < total && out[f * 2] == 0) ++f;
  ASSERT_LT(f, total);
  uint32_t frame = kFrom;
  uint32_t played = 0;
  uint32_t gaps = 0;
  bool in_gap = false;
  for (; f < total; ++f) {
    if (out[f * 2] == 0 && out[f * 2 + 1] == 0) {
      in_gap = true;
      continue;
    }
    if (in_gap) ++gaps;
    in_gap = false;
    ASSERT_EQ(out[f * 2], ramp(frame)) << "frame " << frame;
    ASSERT_EQ(out[f * 2 + 1], -ramp(frame)) << "frame " << frame;
    ++frame;
    ++played;
  }
  EXPECT_GE(played, 4u * 2048);
  EXPECT_LE(gaps, dropouts_);
  if (hold.count() > 0) {
    EXPECT_GT(gaps, 0u);
  }
}

TEST_F(EngineDisk, LowLatencyBackEndPlaysTheBuffersInOrder) { check_low_latency(std::chrono::milliseconds(0)); }
TEST_F(EngineDisk, ClassicBackEndPlaysTheRequestsInOrder) { check_classic(std::chrono::milliseconds(0)); }

// A renderer held far longer than the buffers in flight: the device plays
// stale buffers (low latency) or silence (classic), and each is counted.
TEST_F(EngineDisk, LowLatencyBackEndCountsTheBuffersItWasLateFor) {
  check_low_latency(std::chrono::milliseconds(60));
  EXPECT_GT(dropouts_, 0u);
}
TEST_F(EngineDisk, ClassicBackEndCountsTheGapsItWasLateFor) {
  check_classic(std::chrono::milliseconds(150));
  EXPECT_GT(dropouts_, 0u);
}

TEST_F(EngineDisk, NoAudioDriverMeansNoEngine) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  g_live.engine = 1;
  EXPECT_EQ(audio_engine_start(), 0);
  EXPECT_EQ(word_load(g_engine_mailbox.state), kEngineFailed);
}

}  // namespace
