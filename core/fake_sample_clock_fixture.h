// The sample clock on an injected E-clock, for the tests of the clock and of
// what is built on it: a fresh clock per test at a chosen rate, stamps from
// "the audio side", and a playing, published position. Tests only.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#include "core/engine_figures.h"
#include "core/live_settings.h"
#include "core/sample_clock.h"
#include "core/transport.h"
#include "platform/dos/dos.h"
#include "platform/timer/timer.h"

inline constexpr uint32_t kRates[] = {709379, 1000000, 33333333};
inline constexpr int64_t kOne16 = 65536;

inline std::atomic<uint64_t> g_now{0};
// Runs once inside the next E-clock read (to act between two steps of a
// service), then clears itself.
inline std::atomic<void (*)()> g_on_read{nullptr};

inline uint64_t fake_now(void*) {
  if (void (*hook)() = g_on_read.exchange(nullptr)) hook();
  return g_now.load();
}

class SampleClockFixture : public ::testing::Test {
 protected:
  void SetUp() override { start(timer::kEClockFrequency); }
  void TearDown() override {
    timer::eclock_inject(0, nullptr, nullptr);
    g_clock_mapping = SampleClockMapping{};
    g_transport = Transport{};
    g_clock_wakeup_deadline.store(0);
    g_clock_tick_base.store(0);
    dos::set_var("BV_MIDICLOCK", "");
  }
  // A fresh clock at `f` Hz, the E-clock at `now`.
  void start(uint32_t f, uint64_t now = 1000000000) {
    g_clock_mapping = SampleClockMapping{};
    g_transport = Transport{};
    g_clock_wakeup_deadline.store(0);
    g_clock_tick_base.store(0);
    g_live.midi_lat = 0;
    engine_buffer_frames = 2048;
    engine_buffer_count = 2;
    f_ = f;
    g_now.store(now);
    timer::eclock_inject(f, fake_now, nullptr);
    clock_engine_start(f);
    on_start();
  }
  // What a derived fixture resets with every fresh clock.
  virtual void on_start() {}
  // The audio side stamps `frame` at E-clock `e`.
  void stamp(uint32_t frame, uint64_t e) {
    g_now.store(e);
    clock_audio_stamp_publish(frame);
  }
  void stamp_and_track(uint32_t frame, uint64_t e, int32_t reset = 0) {
    stamp(frame, e);
    clock_mapping_track_stamp(reset);
  }
  uint32_t f_ = 0;
};

class PlayPositionFixture : public SampleClockFixture {
 protected:
  // Playing, the MIDI process running, anchored at frame 96000 at E-clock
  // e0, published for the current generation.
  void play(uint32_t f) {
    start(f);
    clock_process_start();
    g_transport.playing = 1;
    g_transport.generation = 7;
    stamp_and_track(96000, e0, 1);
    clock_mapping_publish();
    g_transport.position = 96000;
  }
  void TearDown() override {
    clock_process_end();
    SampleClockFixture::TearDown();
  }
  static constexpr uint64_t e0 = 40000000;
};
