// The driver process against the simulated device. The test moves the
// virtual E-clock while the driver runs on its own timer; every wait is for
// a condition, with a generous bound.

#include "midex/ztk_driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "midi/ztk_request.h"
#include "platform/camd/camd.h"
#include "platform/exec/exec.h"
#include "platform/timer/timer.h"
#include "tests/support/midex8_sim.h"

namespace {

using Clock = std::chrono::steady_clock;

class ZtkDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    camd::open_library();
    replies_ = exec::create_port();
  }
  void TearDown() override {
    ztk_driver_quit();
    exec::delete_port(replies_);
    camd::close_library();
  }
  // Moves the device's time on until `done` holds (false after 60 s of host
  // time): one driver tick of device time for each status command the driver
  // sent, so a busy host cannot stretch the sampling; without commands
  // (disconnected) time moves on every 30 ms.
  template <class F>
  bool pump_until(F done) {
    const auto end = Clock::now() + std::chrono::seconds(60);
    size_t commands = sim_.commands_seen();
    auto last = Clock::now();
    while (!done()) {
      if (Clock::now() > end) return false;
      const size_t now = sim_.commands_seen();
      if (now != commands || Clock::now() - last > std::chrono::milliseconds(30)) {
        commands = now;
        last = Clock::now();
        sim_.advance_us(25600);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }
  bool start() {
    char error[96] = "";
    // The start polls the driver while this thread cannot pump: run it aside.
    int32_t ok = 0;
    std::thread t([&] { ok = ztk_driver_start(error, sizeof error); });
    t.join();
    error_ = error;
    return ok == 1;
  }
  uint32_t request(uint32_t command, uint32_t events = 0) {
    req_.msg.reply_port = replies_;
    req_.command = command;
    req_.result = 0;
    req_.event_count = events;
    exec::MsgPort* port = exec::find_port(kZtkPortName);
    if (!port) return 99;
    exec::put_msg(port, &req_.msg);
    EXPECT_TRUE(pump_until([&] { return exec::get_msg(replies_) != nullptr; }));
    return req_.result;
  }

  midex8::Sim sim_;
  exec::MsgPort* replies_ = nullptr;
  ZtkRequest req_{};
  std::string error_;
};

TEST_F(ZtkDriverTest, SecondDriverEndsWithItsLine) {
  exec::MsgPort* other = exec::create_port();
  ASSERT_TRUE(exec::add_port(other, kZtkPortName));
  EXPECT_FALSE(start());
  EXPECT_EQ(error_, "ZTK: another ZTK driver is already running");
  exec::rem_port(other);
  exec::delete_port(other);
}

TEST_F(ZtkDriverTest, ResumesSyncsPlaysABatchAndReportsAnUnplug) {
  sim_.set_firmware_running(true);
  sim_.set_skew_ppm(150);
  ASSERT_TRUE(start()) << error_;
  EXPECT_STREQ(ztk_status_text(), "Midex 8 resumed (ZTK firmware already running), timestamping on");
  EXPECT_EQ(request(kZtkBatch, 0), 0u) << "not synced yet";
  ASSERT_TRUE(pump_until([] { return g_ztk_status.synced != 0; }));

  const uint64_t ms = timer::eclock_frequency() / 1000;
  const uint64_t at = sim_.now() + 30 * ms;
  for (int i = 0; i < 3; ++i) {
    ZtkEvent& e = req_.events[i];
    const uint64_t t = at + i * ms;
    e.eclock_high = static_cast<uint32_t>(t >> 32);
    e.eclock_low = static_cast<uint32_t>(t);
    e.port = static_cast<uint8_t>(i);
    e.length = 3;
    e.status = 0x90;
    e.data1 = static_cast<uint8_t>(60 + i);
    e.data2 = 100;
  }
  EXPECT_EQ(request(kZtkBatch, 3), 1u);
  ASSERT_TRUE(pump_until([&] { return sim_.observed().played.size() >= 3; }));
  const auto played = sim_.observed().played;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(played[i].port, i);
    const auto truth = static_cast<long long>(sim_.device_ticks_at(at + i * ms));
    EXPECT_LE(std::llabs(static_cast<long long>(played[i].played) - truth), 2) << i;
  }
  EXPECT_EQ(sim_.observed().late, 0);

  const uint32_t lines = ztk_status_counter();
  sim_.unplug();
  ASSERT_TRUE(pump_until([&] { return ztk_status_counter() != lines; }));
  EXPECT_STREQ(ztk_status_text(), "Midex 8 disconnected (unplugged)");
  EXPECT_EQ(request(kZtkStatus), 0u);
}

}  // namespace

