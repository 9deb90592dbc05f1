// The clock model against the simulated device's skewed clock, sampled as
// the driver does: a status command every 25.6 ms, the reply stamped at
// completion.

#include "midex/ztk_clock.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "platform/exec/exec.h"
#include "platform/timer/timer.h"
#include "platform/usb/usb.h"
#include "tests/support/midex8_sim.h"

namespace {

// Talks to the simulated device directly through the USB layer, without MidexDevice, so that only
// the clock model is under test. f_ is claimed and configured once, and clock_ gets its frequency
// before the first sample.
class ZtkClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    replies_ = exec::create_port();
    sim_.set_firmware_running(true);
    f_ = usb::claim(midex8::kVendor, midex8::kProductBoot, nullptr);
    ASSERT_TRUE(f_ && usb::set_configuration(f_) && usb::set_alt_setting(f_, 0, 1));
    clock_.frequency = timer::eclock_frequency();
  }
  void TearDown() override {
    usb::release(f_);
    exec::delete_port(replies_);
  }
  // One status round trip, then the rest of a 25.6 ms tick.
  void tick() {
    // The read is sent before the command so that it is already waiting when the answer comes. It
    // lives on this stack frame, and the loop below holds the frame until its reply has arrived.
    const uint64_t start = sim_.now();
    std::array<uint8_t, 64> status{};
    usb::Transfer read;
    read.endpoint = 0x84;
    read.data = status.data();
    read.length = 64;
    read.timeout_us = 100000;
    read.msg.reply_port = replies_;
    ASSERT_EQ(usb::transfer_send(f_, &read), usb::kOk);
    std::array<uint8_t, 8> c{0x01};
    usb::Transfer cmd;
    cmd.endpoint = 0x04;
    cmd.data = c.data();
    cmd.length = 8;
    cmd.timeout_us = 100000;
    // Stamped right before the send, because status_reply takes the time from here to the read's
    // completion as the round trip.
    clock_.command_eclock = sim_.now();
    ASSERT_EQ(usb::transfer_do(f_, &cmd), usb::kOk);
    while (!exec::get_msg(replies_)) sim_.advance_us(10);
    ASSERT_EQ(read.error, usb::kOk);
    clock_.status_reply(status.data(), read.eclock_done);
    // Counted from the start of the tick, so the length of the round trip does not stretch the
    // period: 256 device ticks at 10000 per second are 25.6 ms.
    sim_.advance_to(start + clock_.frequency * 256 / 10000);
  }
  // Seconds of device time until synced (-1: not within `limit`).
  double run_until_synced(double limit) {
    const uint64_t start = sim_.now();
    while (!clock_.synced) {
      tick();
      // A failed ASSERT inside tick returns only from tick, so the loop has to look for it itself.
      if (HasFatalFailure()) return -1;
      const double t = static_cast<double>(sim_.now() - start) / clock_.frequency;
      if (t > limit) return -1;
    }
    return static_cast<double>(sim_.now() - start) / clock_.frequency;
  }
  void run_for(double seconds) {
    const uint64_t end = sim_.now() + static_cast<uint64_t>(seconds * clock_.frequency);
    while (sim_.now() < end && !HasFatalFailure()) tick();
  }
  int64_t mapping_error_ticks() {
    const int64_t truth = static_cast<int64_t>(sim_.device_ticks() & 0xFFFFFF);
    // The difference is taken modulo 2^24 and then made signed, so a wrap between the two values
    // does no harm: 2 against 0xFFFFFF gives 3, not minus 16 million.
    int64_t d = (static_cast<int64_t>(clock_.device_time(sim_.now())) - truth) & 0xFFFFFF;
    return d >= 0x800000 ? d - 0x1000000 : d;
  }

  midex8::Sim sim_;
  exec::MsgPort* replies_ = nullptr;
  usb::Function* f_ = nullptr;
  ZtkClock clock_;
};

TEST_F(ZtkClockTest, FixedTurnaroundLearnsTheSkew) {
  for (int skew : {200, -200}) {
    SCOPED_TRACE(skew);
    // Drops the rate learnt for the previous skew; the second round must learn from zero.
    clock_.clear();
    sim_.set_skew_ppm(skew);
    sim_.set_turnaround_us(100);
    // Sync needs 41 accepted samples, about 1.05 s at 25.6 ms each, so the limit leaves room for
    // some rejected replies.
    const double t = run_until_synced(2.0);
    ASSERT_GE(t, 0.0) << "not synced within 2 s";
    // Adds over 2300 samples, which the rate needs because each one corrects it by only a small
    // fraction.
    run_for(60);
    EXPECT_LE(std::abs(clock_.drift_ppm() - skew), 3) << clock_.drift_ppm();
    EXPECT_LE(clock_.sync_figure_us(), 50u);
    EXPECT_LE(std::abs(mapping_error_ticks()), 2);
  }
}

TEST_F(ZtkClockTest, JitteryTurnaroundStillSyncs) {
  for (int skew : {200, -200}) {
    SCOPED_TRACE(skew);
    clock_.clear();
    sim_.set_skew_ppm(skew);
    sim_.set_turnaround_us(100, 300, 5);
    // A longer limit than with a fixed turnaround: replies over 100 us slower than the smallest
    // are dropped and do not count towards sync.
    ASSERT_GE(run_until_synced(5.0), 0.0) << "not synced within 5 s";
    run_for(60);
    EXPECT_LE(std::abs(clock_.drift_ppm() - skew), 10) << clock_.drift_ppm();
    EXPECT_LE(clock_.sync_figure_us(), 100u);
    EXPECT_LE(std::abs(mapping_error_ticks()), 2);
  }
}

TEST_F(ZtkClockTest, DeviceTimeWrapDoesNotReanchor) {
  sim_.set_device_time(0xFFFFFF - 20000);  // wraps 2 s in
  // Sync comes about one second in, ahead of the wrap, and the 200 ticks below span about five
  // seconds and so cross it.
  ASSERT_GE(run_until_synced(2.0), 0.0);
  uint32_t before = clock_.samples;
  for (int i = 0; i < 200; ++i) {
    tick();
    // An accepted sample adds exactly one. A re-anchor would set the count back to 1, and a
    // dropped reply would leave it as it was.
    ASSERT_EQ(clock_.samples, before + 1) << "re-anchored at tick " << i;
    before = clock_.samples;
  }
  EXPECT_LT(sim_.device_ticks() & 0xFFFFFF, 0x100000u) << "the wrap happened";
  EXPECT_LE(std::abs(mapping_error_ticks()), 2);
}

TEST_F(ZtkClockTest, SlowReplyLeavesTheClockUnchanged) {
  sim_.set_turnaround_us(100);
  ASSERT_GE(run_until_synced(2.0), 0.0);
  const ZtkClock before = clock_;
  const uint64_t f = clock_.frequency;
  clock_.command_eclock = sim_.now();
  const uint32_t t = static_cast<uint32_t>(sim_.device_ticks());
  const uint8_t status[8] = {1, 0x5C, static_cast<uint8_t>(t >> 16), static_cast<uint8_t>(t >> 8),
                             static_cast<uint8_t>(t), 0, 0, 0};
  // 300 us above the smallest turnaround is beyond the 100 us allowance, so status_reply returns
  // before it touches the line. It has by then updated last_device and the turnaround, so only the
  // line's own fields and the sample count are compared.
  clock_.status_reply(status, clock_.command_eclock + before.smallest_turnaround + f * 300 / 1000000);
  EXPECT_EQ(clock_.base_eclock, before.base_eclock);
  EXPECT_EQ(clock_.base_device, before.base_device);
  EXPECT_EQ(clock_.drift, before.drift);
  EXPECT_EQ(clock_.samples, before.samples);
}

TEST(ZtkClockLate, CountsTheLateByteModulo256FromTheSecondReply) {
  ZtkClock c;
  c.frequency = 709379;
  // The first byte only sets the reference. Then 250 to 252 adds 2, 252 to 3 adds 7 across the
  // wrap, and 3 to 3 adds nothing: 9 in all.
  const uint8_t late_bytes[] = {250, 252, 3, 3};
  uint8_t s[8] = {1, 0x5C, 0, 0, 0, 0, 9, 0};
  for (uint8_t b : late_bytes) {
    s[5] = b;
    c.status_reply(s, 10);
  }
  EXPECT_EQ(c.late, 9u);
  EXPECT_EQ(c.largest_queue_fill, 9u);
}

}  // namespace
