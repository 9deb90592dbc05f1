// Tests of the engine: renderers that write known values, a take for the
// preview, and a fixture that starts the engine on the fake device or on
// SDL's disk driver and waits for the audio process to settle.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/engine.h"
#include "audio/engine_internal.h"
#include "audio/renderers.h"
#include "core/live_settings.h"
#include "core/shared_word.h"
#include "core/transport.h"
#include "platform/ahi/fake_ahi.h"
#include "project/project.h"

namespace enginetest {

// The value the play renderer writes for a timeline frame: never 0, so a
// device's silence stands apart; the right side is its negation.
inline int16_t ramp(uint32_t frame) { return static_cast<int16_t>(frame % 30000 + 1); }
inline constexpr int16_t kScrubMark = -31000;
inline constexpr int16_t kPreviewMark = -32000;
inline constexpr int16_t kLiveMark = -30500;

// A gate a renderer can be held at, to make the process late on purpose.
class Gate {
 public:
  void close() {
    std::lock_guard<std::mutex> l(m_);
    open_ = false;
  }
  void open() {
    std::lock_guard<std::mutex> l(m_);
    open_ = true;
    cv_.notify_all();
  }
  void pass() {
    std::unique_lock<std::mutex> l(m_);
    ++waiting_;
    cv_.notify_all();
    cv_.wait(l, [&] { return open_; });
    --waiting_;
  }
  // Waits until a renderer is held here.
  bool held() {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, std::chrono::seconds(2), [&] { return waiting_ > 0; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = true;
  int waiting_ = 0;
};

struct Record {
  std::atomic<int> play_calls{0};
  std::atomic<int> resets{0};
  std::atomic<uint32_t> eclock_frequency{0};
  std::atomic<uint32_t> last_n{0};
  std::atomic<int> scrub_calls{0};
  std::atomic<uint32_t> first_scrub_position{0};
  std::atomic<int> live_calls{0};
  std::atomic<uint32_t> live_flags{0};
  std::atomic<int32_t> live_only_seen{0};
  std::vector<uint32_t> live_starts;  // audio process only while running
  std::atomic<int> preview_calls{0};
  PreviewTakeInfo take{};  // position advances as the preview renders
  Gate gate;
  // While set, the renderers count the audio process's allocations between
  // one render and the next.
  std::atomic<bool> count_allocs{false};
  std::atomic<long> process_allocs{0};
  bool counting = false;  // audio process only
};

Record& record();
// Installs the test renderers (and a fresh record).
void install_renderers();

// Parses what a device played into buffer-sized slots after the leading
// silence. Returns the start frame of each slot whose content is a ramp from
// one frame, or ~0u for a slot that is anything else.
std::vector<uint32_t> ramp_slots(const std::vector<int16_t>& out, uint32_t slot_frames, size_t* first_frame);

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Waits until the process has taken every command and refilled every
  // released buffer, and waits again for the device.
  void settle();
  // Advances the fake device by k buffers, settling after each.
  void blocks(int k);
  // Polls until pred holds (2 s at most).
  template <typename P>
  bool eventually(P pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }
  uint32_t frames() const { return static_cast<uint32_t>(word_load(engine_buffer_frames)); }

  ahi::FakeAhi fake;
  LiveSettings saved_live{};
};

}  // namespace enginetest
