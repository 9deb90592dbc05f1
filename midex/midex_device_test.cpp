// Tests of the Midex 8's device side against the simulated device.

#include "midex/midex_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/timer/timer.h"
#include "tests/support/midex8_sim.h"

namespace {

// A random image in the file's layout: 218 records of 16 bytes, 152 of 15.
std::vector<uint8_t> test_firmware(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> f(kMidexFirmwareSize);
  size_t offset = 0;
  for (int i = 0; i < kMidexLoadRecords; ++i) {
    // 218 x 16 + 152 x 15 = 5768, exactly the image size, so the parser's final sum comes out
    // right.
    const uint8_t len = i < 218 ? 16 : 15;
    uint8_t* r = f.data() + i * 6;
    // The last record starts at 5753 = 0x1679, below kMidexLastAddress. Byte 5 keeps the zero the
    // vector was filled with, as the parser demands.
    r[0] = static_cast<uint8_t>(offset >> 8);  // device address = offset
    r[1] = static_cast<uint8_t>(offset);
    r[2] = static_cast<uint8_t>(offset >> 8);
    r[3] = static_cast<uint8_t>(offset);
    r[4] = len;
    offset += len;
  }
  for (size_t i = kMidexLoadRecords * 6; i < f.size(); ++i) f[i] = static_cast<uint8_t>(rng());
  return f;
}

// Runs the device code against sim_ with callbacks that stand in for the driver: reports are
// collected in lines_, and the half-second wait moves simulated time. The callbacks get the
// fixture through d_.user.
class MidexDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d_.replies = exec::create_port();
    d_.notify = exec::create_port();
    file_ = test_firmware(7);
    ASSERT_TRUE(midex_firmware_parse(file_.data(), file_.size(), &fw_));
    d_.firmware = &fw_;
    d_.user = this;
    d_.report = [](void* u, const char* line) { static_cast<MidexDeviceTest*>(u)->lines_.push_back(line); };
    d_.wait_half_second = [](void* u) { static_cast<MidexDeviceTest*>(u)->sim_.advance_us(500000); };
  }
  void TearDown() override {
    // Aborts pending transfers and drains their replies while the reply port still exists.
    midex_disconnect(d_, "stop");
    // Detach notices nobody read (the driver's loop reads them in the program).
    while (exec::Message* m = exec::get_msg(d_.notify)) usb::notification_done(reinterpret_cast<usb::Notification*>(m));
    exec::delete_port(d_.replies);
    exec::delete_port(d_.notify);
  }
  // Device addresses equal image offsets in the test file, so the image must appear in device
  // memory from address 0 on.
  bool image_uploaded() {
    const auto mem = sim_.observed().memory;
    return std::equal(file_.begin() + kMidexLoadRecords * 6, file_.end(), mem.begin());
  }
  void connect_running() {
    sim_.set_firmware_running(true);
    midex_connect(d_);
    ASSERT_TRUE(d_.connected);
  }
  // The driver's timed record: 0x10 plus port, three time bytes, the length 1, then the status
  // byte. The send path orders by the queue's E-clock, so the time bytes can be fixed.
  static std::array<uint8_t, 8> timed(int port, uint8_t s) {
    return {static_cast<uint8_t>(0x10 | port), 0, 0, 1, 1, s, 0, 0};
  }

  midex8::Sim sim_;
  MidexDevice d_;
  MidexFirmware fw_;
  std::vector<uint8_t> file_;
  std::vector<std::string> lines_;
};

TEST_F(MidexDeviceTest, FreshDeviceTakesTheImage) {
  midex_connect(d_);
  ASSERT_TRUE(d_.connected);
  EXPECT_EQ(lines_, std::vector<std::string>{"Midex 8 connected: ZTK firmware loaded, timestamping on"});
  EXPECT_TRUE(image_uploaded());
  // Zero proves that the processor was held before the first record was written.
  EXPECT_EQ(sim_.observed().writes_while_running, 0);
  EXPECT_TRUE(d_.input_pending);
}

TEST_F(MidexDeviceTest, RunningFirmwareIsResumedWithoutUpload) {
  sim_.set_firmware_running(true);
  midex_connect(d_);
  ASSERT_TRUE(d_.connected);
  EXPECT_EQ(lines_, std::vector<std::string>{"Midex 8 resumed (ZTK firmware already running), timestamping on"});
  const auto seen = sim_.observed();
  EXPECT_EQ(seen.control_transfers, 0);
  // The probe, then the 0x07 command, and no third one because the first probe was answered.
  ASSERT_EQ(seen.commands.size(), 2u);
  EXPECT_EQ(seen.commands[0][1], 0x5A);
  EXPECT_EQ(seen.commands[1][0], 0x07);
}

TEST_F(MidexDeviceTest, OtherProbeAnswerLeadsToUpload) {
  sim_.set_firmware_running(true);
  // The reply is well formed but carries another byte than 0x5C, so the probe loop ends without
  // its second attempt.
  sim_.set_probe_byte(0x11);
  midex_connect(d_);
  EXPECT_TRUE(d_.connected);
  EXPECT_TRUE(image_uploaded());
  EXPECT_EQ(sim_.observed().commands.size(), 1u) << "one probe, then the upload";
}

TEST_F(MidexDeviceTest, FailedRecordDisconnectsAndTheNextAttemptSucceeds) {
  // Transfer 0 is the hold command, so the records start at number 1.
  sim_.fail_control_transfer(1 + 100);  // after the reset and 100 records
  midex_connect(d_);
  EXPECT_FALSE(d_.connected);
  EXPECT_EQ(d_.function, nullptr);
  EXPECT_EQ(lines_, std::vector<std::string>{"Midex 8 disconnected (firmware)"});
  // Works only because the failure released the function; a kept claim would make this call return
  // at once.
  midex_connect(d_);
  EXPECT_TRUE(d_.connected);
  EXPECT_TRUE(image_uploaded());
}

TEST_F(MidexDeviceTest, ReenumeratingDeviceEndsUpConnected) {
  sim_.set_reenumerate(true);
  midex_connect(d_);
  EXPECT_FALSE(d_.connected);
  // The first call started the image but lost its function. This one claims the returned device
  // and needs no second upload.
  midex_connect(d_);
  EXPECT_TRUE(d_.connected);
  EXPECT_EQ(sim_.product(), midex8::kProductRunning);
  EXPECT_EQ(lines_.back(), "Midex 8 resumed (ZTK firmware already running), timestamping on");
}

TEST_F(MidexDeviceTest, DamagedFilesUploadNothingAndAreReportedOncePerPlugIn) {
  struct Case {
    const char* what;
    size_t at;
    int value;  // -1: cut the file short
  };
  // Each case breaks one parser rule. The gap case changes the second record's offset from 16 to
  // 17. The address case changes the last record's address from 0x1679 to 0x1779, beyond 0x1690.
  const Case cases[] = {
      {"short", 0, -1},           {"length 0", 4, 0},      {"length 17", 4, 17},
      {"pad byte", 5, 1},         {"gap", 6 + 3, 17},      {"address", 6 * 369, 0x17},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = file_;
    if (c.value < 0) bad.pop_back();
    else bad[c.at] = static_cast<uint8_t>(c.value);
    MidexFirmware f;
    EXPECT_FALSE(midex_firmware_parse(bad.data(), bad.size(), &f)) << c.what;
    EXPECT_FALSE(f.valid) << c.what;
  }
  // A default structure has valid false, just as after a failed parse.
  MidexFirmware none;
  d_.firmware = &none;
  midex_connect(d_);
  // Returns at the top since the claim is kept, which is why a single line is expected below.
  midex_connect(d_);
  EXPECT_FALSE(d_.connected);
  EXPECT_EQ(sim_.observed().control_transfers, 0);
  EXPECT_EQ(lines_, std::vector<std::string>{"Midex 8: firmware file missing or damaged"});
  sim_.unplug();
  // The device was never connected, so this adds no line of its own but does rearm the complaint.
  // The two lines expected at the end are both complaints.
  midex_disconnect(d_, "unplugged");  // as the detach notification does
  sim_.plug();
  midex_connect(d_);
  EXPECT_EQ(lines_.size(), 2u) << "again after a new plug-in";
  EXPECT_EQ(lines_.back(), "Midex 8: firmware file missing or damaged");
}

TEST_F(MidexDeviceTest, PacketsPutImmediatesFirstAndHoldOnlyTheFullPort) {
  connect_running();
  const uint64_t now = timer::eclock_now();
  const uint64_t ms = timer::eclock_frequency() / 1000;
  // Port 0 is full with times 10 ms ahead, so the expiry inside midex_send_packet cannot free a
  // place.
  for (int i = 0; i < 48; ++i) d_.in_flight[0].add(now + 10 * ms);
  d_.queue.insert(now + ms, timed(0, 0x90));
  d_.queue.insert(now + 2 * ms, timed(1, 0x91));
  // One millisecond past the 60 ms horizon, so it stays queued although port 2 is free.
  d_.queue.insert(now + 61 * ms, timed(2, 0x92));
  const std::array<uint8_t, 8> imm{0x13, 0, 0, 0, 0x81, 0xFE, 0, 0};
  std::memcpy(d_.immediate, imm.data(), 8);
  d_.immediate_bytes = 8;
  midex_send_packet(d_);
  ASSERT_TRUE(d_.output_pending);
  // The immediate plus port 1's record, 8 bytes each.
  EXPECT_EQ(d_.output_write.length, 16u);
  EXPECT_EQ(d_.packet[0], 0x13);
  EXPECT_EQ(d_.packet[8], 0x11);
  EXPECT_EQ(d_.queue.size(), 2u);
  EXPECT_EQ(d_.queue.at(0).record[0], 0x10) << "the full port's record waits at the head";
}

TEST_F(MidexDeviceTest, HeadBeyondSixtyMillisecondsSendsOnlyImmediates) {
  connect_running();
  const uint64_t ms = timer::eclock_frequency() / 1000;
  d_.queue.insert(timer::eclock_now() + 61 * ms, timed(0, 0x90));
  midex_send_packet(d_);
  EXPECT_FALSE(d_.output_pending) << "nothing to send";
  d_.immediate[0] = 0x10;
  d_.immediate[4] = 0x81;
  d_.immediate[5] = 0xF8;
  // An immediate passes the horizon test by: it leaves now while the timed record keeps waiting.
  d_.immediate_bytes = 8;
  midex_send_packet(d_);
  EXPECT_EQ(d_.output_write.length, 8u);
  EXPECT_EQ(d_.queue.size(), 1u);
}

TEST_F(MidexDeviceTest, FullPacketTakesEightRecordsAndKeepsTheRest) {
  connect_running();
  const uint64_t now = timer::eclock_now();
  // Six ports share the 20 records, so the in-flight limit plays no part here and only the packet
  // size stops the scan.
  for (int i = 0; i < 20; ++i) d_.queue.insert(now + i, timed(i % 6, static_cast<uint8_t>(0x90 + i % 6)));
  d_.immediate_bytes = 5 * 8;
  for (int i = 0; i < 5; ++i) d_.immediate[i * 8] = 0x17;
  midex_send_packet(d_);
  EXPECT_EQ(d_.output_write.length, 64u);
  // The 40 bytes of immediates leave room for three records, and 20 - 3 = 17.
  EXPECT_EQ(d_.queue.size(), 17u);
}

TEST_F(MidexDeviceTest, UnplugDisconnectsAndEmptiesTheQueues) {
  connect_running();
  d_.queue.insert(timer::eclock_now(), timed(0, 0x90));
  sim_.unplug();
  midex_disconnect(d_, "unplugged");
  EXPECT_EQ(lines_.back(), "Midex 8 disconnected (unplugged)");
  EXPECT_EQ(d_.queue.size(), 0u);
  // midex_disconnect drained the port, including any reply to the input read it aborted.
  EXPECT_EQ(exec::get_msg(d_.replies), nullptr);
  midex_connect(d_);
  EXPECT_FALSE(d_.connected);
}

TEST(ZtkQueue, KeepsTimeOrderAndInsertionOrderForEqualTimes) {
  ZtkQueue q;
  const uint64_t times[] = {50, 10, 50, 30, 10, 70};
  for (uint8_t i = 0; i < 6; ++i) ASSERT_TRUE(q.insert(times[i], {i}));
  // Insertion numbers sorted by time: 10 (1, 4), 30 (3), 50 (0, 2), 70 (5).
  const uint8_t order[] = {1, 4, 3, 0, 2, 5};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(q.at(i).record[0], order[i]) << i;
  // Drops the first and third entries, numbers 1 and 3, and closes both holes.
  const bool take[] = {true, false, true};
  q.remove_marked(take, 3);
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(q.at(0).record[0], 4);
  EXPECT_EQ(q.at(1).record[0], 0);
  for (size_t i = q.size(); i < kZtkQueueSize; ++i) ASSERT_TRUE(q.insert(100, {}));
  // A full queue refuses even the earliest time rather than push out a later one.
  EXPECT_FALSE(q.insert(1, {}));
}

}  // namespace
