// Tests of the USB layer: the libusb back end on a host without the device,
// and the layer's transfer rules through the simulated Midex 8 (virtual
// E-clock, so turnarounds and stamps are exact).

#include "platform/usb/usb.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/exec/exec.h"
#include "platform/timer/timer.h"
#include "platform/usb/usb_internal.h"
#include "tests/support/midex8_sim.h"

namespace {

// Checks the timeout rounding, the libusb back end's answer when no device is there, and the
// transfer rules against a simulated device. The fixture holds a reply port, a notification port
// and at most one claimed function. Simulated tests start transfers, move time on with
// `advance_us`, then look at the ports without blocking. Transfers and buffers live on the test's
// stack, so each has to complete or be aborted before the test ends.
TEST(UsbTimeout, RoundsMicrosecondsUpToMilliseconds) {
  const std::pair<uint32_t, unsigned> cases[] = {
      {0, 0}, {1, 1}, {999, 1}, {1000, 1}, {1001, 2}, {100000, 100}, {200000, 200}};
  for (auto [us, ms] : cases) EXPECT_EQ(usb::timeout_ms(us), ms) << us;
}

TEST(UsbLibusb, FindsNothingWithoutTheDeviceAndNullCallsAreHarmless) {
  // Build machines have no usbfs at all; the claim must simply find nothing.
  usb::set_backend(nullptr);
  EXPECT_EQ(usb::claim(0x0A4E, 0x7777, nullptr), nullptr);
  usb::Transfer t;
  // From here the null function is caught before any back end is asked, so these hold on every
  // host.
  EXPECT_EQ(usb::transfer_do(nullptr, &t), usb::kErrNoDevice);
  EXPECT_EQ(usb::control_out(nullptr, 0x40, 0xA0, 0, 0, nullptr, 0, 0), usb::kErrNoDevice);
  EXPECT_FALSE(usb::set_configuration(nullptr));
  usb::release(nullptr);
}

// A claimed simulated device with its firmware running and configured.
class UsbSim : public ::testing::Test {
 protected:
  void SetUp() override {
    replies_ = exec::create_port();
    notify_ = exec::create_port();
    ASSERT_TRUE(replies_ && notify_);
  }
  // The function goes before the ports, as it was claimed with `notify_`. A test that releases
  // `f_` itself must overwrite it, or it would be released twice here.
  void TearDown() override {
    if (f_) usb::release(f_);
    exec::delete_port(replies_);
    exec::delete_port(notify_);
  }
  // A failing ASSERT leaves only this helper, not the test that called it.
  void open_running() {
    sim_.set_firmware_running(true);
    f_ = usb::claim(midex8::kVendor, midex8::kProductBoot, notify_);
    ASSERT_NE(f_, nullptr);
    ASSERT_TRUE(usb::set_configuration(f_));
    ASSERT_TRUE(usb::set_alt_setting(f_, 0, 1));
  }
  void setup(usb::Transfer& t, uint8_t ep, uint8_t* data, uint32_t n, uint32_t timeout_us) {
    t.endpoint = ep;
    t.data = data;
    t.length = n;
    t.timeout_us = timeout_us;
    t.msg.reply_port = replies_;
  }
  // The local transfer and the by-value bytes are enough because `transfer_do` blocks until
  // completion. Bytes not given are zero, and no reply lands on `replies_`.
  int32_t command(std::array<uint8_t, 8> c) {
    usb::Transfer t;
    setup(t, 0x04, c.data(), 8, 100000);
    return usb::transfer_do(f_, &t);
  }

  midex8::Sim sim_;
  exec::MsgPort* replies_ = nullptr;
  exec::MsgPort* notify_ = nullptr;
  usb::Function* f_ = nullptr;
};

TEST_F(UsbSim, BootDeviceShowsNoEndpointsUntilItsFirmwareRuns) {
  f_ = usb::claim(midex8::kVendor, midex8::kProductBoot, notify_);
  ASSERT_NE(f_, nullptr);
  EXPECT_EQ(usb::claim(midex8::kVendor, midex8::kProductBoot, notify_), nullptr) << "claimed once";
  ASSERT_TRUE(usb::set_configuration(f_));
  ASSERT_TRUE(usb::set_alt_setting(f_, 0, 1));
  // Selecting the alternate setting succeeds without firmware; only the endpoints are absent.
  EXPECT_FALSE(usb::has_endpoint(f_, 0x84));

  const uint8_t hold = 1, run = 0, code[3] = {0x02, 0x00, 0x10};
  // The order matters: hold the processor, load the code, let it run. Loading first would show up
  // in `writes_while_running`.
  EXPECT_EQ(usb::control_out(f_, 0x40, 0xA0, midex8::kCpuControl, 0, &hold, 1, 0), usb::kOk);
  EXPECT_EQ(usb::control_out(f_, 0x40, 0xA0, 0x0100, 0, code, 3, 0), usb::kOk);
  EXPECT_EQ(usb::control_out(f_, 0x40, 0xA0, midex8::kCpuControl, 0, &run, 1, 0), usb::kOk);
  const auto seen = sim_.observed();
  // The load went to 0x0100, so `code[1]` is at 0x101 and `code[2]` at 0x102.
  EXPECT_EQ(seen.memory[0x101], 0x00);
  EXPECT_EQ(seen.memory[0x102], 0x10);
  EXPECT_EQ(seen.writes_while_running, 0);
  // The endpoints appear without selecting the alternate setting again.
  for (uint8_t ep : {0x02, 0x82, 0x04, 0x84}) {
    EXPECT_TRUE(usb::has_endpoint(f_, ep)) << int(ep);
    EXPECT_TRUE(usb::clear_halt(f_, ep)) << int(ep);
  }
}

TEST_F(UsbSim, ReenumeratingDeviceDetachesAndReturnsAsRunningProduct) {
  sim_.set_reenumerate(true);
  f_ = usb::claim(midex8::kVendor, midex8::kProductBoot, notify_);
  ASSERT_NE(f_, nullptr);
  const uint8_t hold = 1, run = 0;
  usb::control_out(f_, 0x40, 0xA0, midex8::kCpuControl, 0, &hold, 1, 0);
  usb::control_out(f_, 0x40, 0xA0, midex8::kCpuControl, 0, &run, 1, 0);
  // The cast works because `msg` is the first member of `Notification`.
  auto* n = reinterpret_cast<usb::Notification*>(exec::get_msg(notify_));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->type, usb::kNotifyDetached);
  usb::notification_done(n);
  EXPECT_FALSE(usb::set_configuration(f_)) << "the old claim is dead";
  // A dead claim still has to be released before `f_` takes the new one.
  usb::release(f_);
  f_ = usb::claim(midex8::kVendor, midex8::kProductRunning, notify_);
  ASSERT_NE(f_, nullptr);
  ASSERT_TRUE(usb::set_configuration(f_) && usb::set_alt_setting(f_, 0, 1));
  EXPECT_TRUE(usb::has_endpoint(f_, 0x04));
}

TEST_F(UsbSim, FailedControlTransferReportsAnError) {
  f_ = usb::claim(midex8::kVendor, midex8::kProductBoot, notify_);
  // The argument counts from 0: with 1 the first transfer passes, the second fails and the third
  // passes again.
  sim_.fail_control_transfer(1);
  const uint8_t b = 1;
  EXPECT_EQ(usb::control_out(f_, 0x40, 0xA0, midex8::kCpuControl, 0, &b, 1, 0), usb::kOk);
  EXPECT_NE(usb::control_out(f_, 0x40, 0xA0, 0, 0, &b, 1, 0), usb::kOk);
  EXPECT_EQ(usb::control_out(f_, 0x40, 0xA0, 0, 0, &b, 1, 0), usb::kOk);
}

TEST_F(UsbSim, StatusRoundTripIsStampedWithTheTurnaround) {
  open_running();
  sim_.set_turnaround_us(100);
  sim_.set_device_time(0x123456);
  std::array<uint8_t, 64> status{};
  usb::Transfer read;
  setup(read, 0x84, status.data(), 64, 100000);
  // The read is queued before the command goes out, so it is already waiting when the answer
  // comes.
  ASSERT_EQ(usb::transfer_send(f_, &read), usb::kOk);
  const uint64_t start = timer::eclock_now();
  ASSERT_EQ(command({0x01, 0x5A}), usb::kOk);
  ASSERT_EQ(exec::get_msg(replies_), nullptr) << "the answer is still under way";
  sim_.advance_us(1000);
  ASSERT_EQ(exec::get_msg(replies_), &read.msg);
  EXPECT_EQ(read.error, usb::kOk);
  EXPECT_GE(read.actual, 8u);
  EXPECT_EQ(status[0], 1);
  EXPECT_EQ(status[1], 0x5C);
  // Three bytes, highest first: 0x12, 0x34, 0x56 make 0x123456.
  const uint32_t t = status[2] << 16 | status[3] << 8 | status[4];
  EXPECT_NEAR(static_cast<double>(t), 0x123456, 1.0) << "sampled half a turnaround in";
  // Ticks times 1000000 over the frequency gives microseconds; the division truncates, and the
  // check allows 2 us either way.
  const uint64_t turn_us = (read.eclock_done - start) * 1000000 / sim_.eclock_frequency();
  EXPECT_NEAR(static_cast<double>(turn_us), 100, 2);
}

TEST_F(UsbSim, UnansweredStatusReadTimesOutAndInputReadWaitsForInput) {
  open_running();
  std::array<uint8_t, 64> buf{}, in{};
  usb::Transfer read, input;
  setup(read, 0x84, buf.data(), 64, 100000);
  setup(input, 0x82, in.data(), 64, 0);
  ASSERT_EQ(usb::transfer_send(f_, &read), usb::kOk);
  ASSERT_EQ(usb::transfer_send(f_, &input), usb::kOk);
  // 99 ms is just short of the 100 ms timeout; the next 2 ms make 101 and pass it.
  sim_.advance_us(99000);
  EXPECT_EQ(exec::get_msg(replies_), nullptr);
  sim_.advance_us(2000);
  ASSERT_EQ(exec::get_msg(replies_), &read.msg);
  EXPECT_EQ(read.error, usb::kErrTimeout);
  sim_.advance_us(5000000);
  EXPECT_EQ(exec::get_msg(replies_), nullptr) << "no timeout on the input read";
  const uint8_t note[3] = {0x90, 60, 100};
  sim_.input(2, note, 3);
  sim_.advance_us(1);
  ASSERT_EQ(exec::get_msg(replies_), &input.msg);
  // Each input byte arrives as a record of five: 3 bytes make 15. The first holds the port in its
  // low half (port 2 gives 0x22), the last the byte itself.
  ASSERT_EQ(input.actual, 15u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(in[i * 5], 0x22);
    EXPECT_EQ(in[i * 5 + 4], note[i]);
  }
}

TEST_F(UsbSim, AbortWithholdsTheReply) {
  open_running();
  std::array<uint8_t, 64> in{};
  usb::Transfer input;
  setup(input, 0x82, in.data(), 64, 0);
  ASSERT_EQ(usb::transfer_send(f_, &input), usb::kOk);
  usb::transfer_abort(f_, &input);
  // Abort returns only after completion, so `in` and `input` may go out of scope afterwards.
  EXPECT_FALSE(input.in_flight);
  EXPECT_EQ(input.error, usb::kErrAborted);
  // Gives a reply that was merely delayed the time to show up.
  sim_.advance_us(1000);
  EXPECT_EQ(exec::get_msg(replies_), nullptr);
}

TEST_F(UsbSim, TimedRecordsPlayAtDeviceTimeAndLateOnesAreCounted) {
  open_running();
  sim_.set_skew_ppm(200);
  const uint32_t now = static_cast<uint32_t>(sim_.device_ticks());
  // Builds one 8-byte output record: port, 24-bit due time with the highest byte first, length,
  // then three data bytes.
  auto rec = [](uint8_t port, uint32_t t, uint8_t len, uint8_t s) {
    return std::array<uint8_t, 8>{static_cast<uint8_t>(0x10 | port), static_cast<uint8_t>(t >> 16),
                                  static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t), len, s, 60, 0};
  };
  std::vector<uint8_t> packet;
  for (auto r : {rec(0, now + 100, 3, 0x90), rec(6, now + 50, 1, 0xFE), rec(1, 0, 0x81, 0xF8),
                 rec(2, now - 30, 2, 0xC0)})
    packet.insert(packet.end(), r.begin(), r.end());
  usb::Transfer out;
  setup(out, 0x02, packet.data(), static_cast<uint32_t>(packet.size()), 200000);
  ASSERT_EQ(usb::transfer_do(f_, &out), usb::kOk);
  sim_.advance_us(20000);
  const auto seen = sim_.observed();
  // They play by time, not in packet order: port 1 at once (length byte 0x81), port 2 at once
  // because it is 30 ticks late, port 6 at +50, port 0 at +100.
  ASSERT_EQ(seen.played.size(), 4u);
  EXPECT_EQ(seen.late, 1);
  EXPECT_TRUE(seen.played[0].immediate);
  EXPECT_EQ(seen.played[1].port, 2);  // late: at once
  EXPECT_EQ(seen.played[2].port, 6);
  EXPECT_EQ(seen.played[2].played, seen.played[2].due);
  EXPECT_EQ(seen.played[3].played, seen.played[3].due);
  // Device time is 24 bits wide, so differences are masked to stay right when it wraps.
  EXPECT_EQ((seen.played[3].due - now) & 0xFFFFFF, 100u);
  // Only the two records due in the future ever wait in the queue.
  EXPECT_EQ(seen.largest_queue_fill, 2u);

  // The ping on OUT 7 came back on IN 7 at its play time.
  std::array<uint8_t, 64> in{};
  usb::Transfer input;
  setup(input, 0x82, in.data(), 64, 0);
  // The blocking read needs no `advance_us`, since the looped-back byte is already there.
  ASSERT_EQ(usb::transfer_do(f_, &input), usb::kOk);
  ASSERT_EQ(input.actual, 5u);
  EXPECT_EQ(in[0], 0x26);
  EXPECT_EQ(static_cast<uint32_t>(in[1] << 16 | in[2] << 8 | in[3]), (now + 50) & 0xFFFFFF);
  EXPECT_EQ(in[4], 0xFE);
}

TEST_F(UsbSim, ClearCommandEmptiesTheDeviceQueue) {
  open_running();
  // 5000 ticks ahead, so the record is still queued when the clear command arrives.
  const uint32_t now = static_cast<uint32_t>(sim_.device_ticks()) + 5000;
  std::array<uint8_t, 8> r{0x10, static_cast<uint8_t>(now >> 16), static_cast<uint8_t>(now >> 8),
                           static_cast<uint8_t>(now), 1, 0xFE, 0, 0};
  usb::Transfer out;
  setup(out, 0x02, r.data(), 8, 200000);
  ASSERT_EQ(usb::transfer_do(f_, &out), usb::kOk);
  EXPECT_EQ(sim_.observed().queue_fill, 1u);
  ASSERT_EQ(command({0x07}), usb::kOk);
  EXPECT_EQ(sim_.observed().queue_fill, 0u);
  // A full second, well past the due time, shows that the record was dropped and not just held
  // back.
  sim_.advance_us(1000000);
  EXPECT_TRUE(sim_.observed().played.empty());
}

TEST_F(UsbSim, UnplugFailsPendingTransfersAndNotifiesOnce) {
  open_running();
  std::array<uint8_t, 64> in{};
  usb::Transfer input;
  setup(input, 0x82, in.data(), 64, 0);
  ASSERT_EQ(usb::transfer_send(f_, &input), usb::kOk);
  sim_.unplug();
  // The reply is there without moving time on: the unplug itself ends the read, which has no
  // timeout.
  ASSERT_EQ(exec::get_msg(replies_), &input.msg);
  EXPECT_EQ(input.error, usb::kErrNoDevice);
  auto* n = reinterpret_cast<usb::Notification*>(exec::get_msg(notify_));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->type, usb::kNotifyDetached);
  usb::notification_done(n);
  EXPECT_EQ(exec::get_msg(notify_), nullptr);
  // Reusing `input` is allowed because its reply has been taken off the port.
  EXPECT_EQ(usb::transfer_send(f_, &input), usb::kErrNoDevice);
  usb::release(f_);
  // The claim on the next line is expected to find nothing and is not stored, so `f_` must not
  // keep the released function for `TearDown`.
  f_ = nullptr;
  EXPECT_EQ(usb::claim(midex8::kVendor, midex8::kProductBoot, notify_), nullptr);
  sim_.plug();
  f_ = usb::claim(midex8::kVendor, midex8::kProductBoot, notify_);
  ASSERT_NE(f_, nullptr);
  EXPECT_FALSE(sim_.firmware_running()) << "a plug-in starts without firmware";
}

}  // namespace
