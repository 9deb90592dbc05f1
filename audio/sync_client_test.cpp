/*
 * Checks the integer conversions between milliseconds and binary64 seconds against pinned values
 * and floating-point references, then the client itself against a partner port. The fixture
 * connects the client first and the partner second. Messages to the client go through the
 * library's public port, and each send waits for the received count to rise before the test reads
 * events. What the client sends is taken from the partner's port as raw bytes and compared field
 * by field. The client's connection is shared by the whole process, so each test has to leave it
 * closed for the next.
 */
#include "audio/sync_client.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/exec/exec.h"
#include "platform/sync/sync.h"
#include "platform/sync/sync_test_util.h"

namespace {

using synctest::eventually;

// The client's own byte helpers sit in an unnamed namespace and cannot be called from here, hence
// this pair.
uint64_t be(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}
void put_be(uint8_t* p, int n, uint64_t v) {
  for (int i = n - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

uint64_t bits_of(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// The exact references: the largest binary64 not above ms / 1000 truncated
// to 32.32, and floor(seconds x 1000) (exact in the 64-bit mantissa).
uint64_t reference_encode(int32_t ms) {
  if (ms <= 0) return 0;
  const uint64_t q = (static_cast<uint64_t>(ms) << 32) / 1000;
  // Scaling by a power of two is exact, and q needs at most 54 bits, which fit the 64-bit
  // mantissa.
  const long double exact = std::ldexp(static_cast<long double>(q), -32);
  double d = static_cast<double>(exact);
  // The conversion to double rounds to nearest and may land above the exact value; one step down
  // then matches the client's truncation. This can happen only from 2097152 seconds on, where q
  // outgrows 53 bits.
  if (static_cast<long double>(d) > exact) d = std::nextafter(d, 0.0);
  return bits_of(d);
}
int32_t reference_decode(double d) {
  // Written as !(d > 0) so that NaN, which fails every comparison, also ends here along with zero
  // and the negatives.
  if (!(d > 0) || std::isinf(d) || std::fpclassify(d) == FP_SUBNORMAL) return 0;
  const long double ms = std::floor(static_cast<long double>(d) * 1000);
  return ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
}

// The cases sit on the edges: 0.0005 s is half a millisecond and truncates to 0, 2147483.6475 s
// truncates to exactly INT32_MAX, and 4294967.296 s is about 2^32 ms, which would wrap around if
// it were narrowed without the clamp.
TEST(SyncConversions, PinnedValues) {
  EXPECT_EQ(sync_ms_to_seconds_bits(1500), 0x3FF8000000000000u);
  EXPECT_EQ(sync_ms_to_seconds_bits(0), 0u);
  EXPECT_EQ(sync_ms_to_seconds_bits(-1), 0u);
  EXPECT_EQ(sync_ms_to_seconds_bits(INT32_MIN), 0u);
  struct Case { double seconds; int32_t ms; };
  const Case cases[] = {
      {2.0, 2000}, {-1.0, 0}, {0.0, 0}, {-0.0, 0}, {5e-324, 0}, {1e-3, 1}, {0.0005, 0},
      {INFINITY, 0}, {NAN, 0}, {-NAN, 0}, {1e300, INT32_MAX}, {2147483.6475, 2147483647}, {4294967.296, INT32_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(sync_seconds_bits_to_ms(bits_of(c.seconds)), c.ms) << c.seconds;
  // Truncation on the way out makes 1234 come back as 1233.
  EXPECT_EQ(sync_seconds_bits_to_ms(sync_ms_to_seconds_bits(1234)), 1233);
}

TEST(SyncConversions, SweepMatchesExactReferenceBitForBit) {
  std::vector<int32_t> ms;
  for (int32_t v = -3; v <= 70000; ++v) ms.push_back(v);
  // Steps grow by about a third of the value, 70001 being followed by 103307. The 64-bit counter
  // lets the last step pass INT32_MAX without overflowing.
  for (int64_t v = 70001; v <= INT32_MAX; v += 9973 + v / 3) ms.push_back(static_cast<int32_t>(v));
  ms.push_back(INT32_MAX);
  for (int32_t v : ms) {
    const uint64_t bits = sync_ms_to_seconds_bits(v);
    ASSERT_EQ(bits, reference_encode(v)) << v;
    const int32_t back = sync_seconds_bits_to_ms(bits);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    ASSERT_EQ(back, reference_decode(d)) << v;
    // Encoding loses less than one millisecond, so flooring on the way back can fall short by 1 at
    // most and never comes out higher.
    if (v > 0) ASSERT_TRUE(back == v || back == v - 1) << v;
  }
  // Received values of every exponent, including the ones that clamp.
  for (uint64_t e = 0; e <= 0x7FF; ++e)
    for (uint64_t m : {uint64_t{0}, uint64_t{1}, uint64_t{0x8000000000000}, uint64_t{0xFFFFFFFFFFFFF}, uint64_t{0x123456789ABCD}})
      for (uint64_t sign : {uint64_t{0}, uint64_t{1} << 63}) {
        // Exponent 0 with a non-zero mantissa makes subnormals, and exponent 0x7FF makes
        // infinities and NaNs, so the 20480 patterns reach every early return as well as the
        // clamps.
        const uint64_t bits = sign | (e << 52) | m;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        ASSERT_EQ(sync_seconds_bits_to_ms(bits), reference_decode(d)) << std::hex << bits;
      }
}

// The client against a partner registered in the same drawer.
class SyncClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // A non-zero mask here would mean that an earlier test left the client connected, and
    // sync_open would then return 1 without opening anything.
    ASSERT_EQ(sync_signal_mask(), 0u);
    ASSERT_EQ(sync_open(), 1);
    lib_ = synclib::open_library();
    ASSERT_NE(lib_, nullptr);
    partner_ = exec::create_port();
    ASSERT_EQ(synclib::register_port(lib_, partner_), 0);
  }
  void TearDown() override {
    sync_disconnect();
    EXPECT_EQ(sync_signal_mask(), 0u);
    synclib::close_library(lib_);
    exec::delete_port(partner_);
  }
  // Sends one message from the partner and waits until the client took it.
  void send(int32_t kind, uint64_t seconds_bits, uint16_t length = 40, uint32_t reply_id = 0) {
    // Read before the put: a count taken afterwards could already include this message, and the
    // wait below would then never see it rise.
    const uint64_t before = sync_received_count();
    synclib::SyncMessage* m = synclib::alloc_message();
    // Only a request needs a reply port, since the library's answer goes to the port with this id.
    put_be(m->bytes + synclib::kReplyPortOffset, 4, reply_id);
    put_be(m->bytes + synclib::kLengthOffset, 2, length);
    put_be(m->bytes + synclib::kKindOffset, 4, static_cast<uint32_t>(kind));
    put_be(m->bytes + synclib::kSenderOffset, 4, synclib::port_id(lib_, partner_));
    put_be(m->bytes + 32, 8, seconds_bits);
    synclib::PublicPort* p = synclib::find_public_port(lib_);
    ASSERT_NE(p, nullptr);
    synclib::put_public(p, m);
    ASSERT_TRUE(eventually([&] { return sync_received_count() > before; }));
  }
  std::vector<uint8_t> partner_take() { return synctest::take_bytes(partner_); }
  synclib::Library* lib_ = nullptr;
  exec::MsgPort* partner_ = nullptr;
};

// Offsets and kinds are written as plain numbers, so a changed layout constant shows up as a
// failure. Both 0 and -7 must arrive as all-zero seconds, and start and stop must arrive as kinds
// 2 and 3 in the order sent.
TEST_F(SyncClient, SendsPositionStartAndStop) {
  EXPECT_NE(sync_signal_mask(), 0u);
  for (int32_t ms : {1500, 0, -7}) {
    sync_send_position(ms);
    const std::vector<uint8_t> b = partner_take();
    ASSERT_EQ(b.size(), 40u);
    EXPECT_EQ(b[8], 5);
    EXPECT_EQ(be(&b[14], 4), 0u);
    EXPECT_EQ(be(&b[18], 2), 40u);
    EXPECT_EQ(be(&b[20], 4), 0u);
    EXPECT_NE(be(&b[24], 4), 0u);
    EXPECT_EQ(be(&b[32], 8), ms == 1500 ? 0x3FF8000000000000u : 0u) << ms;
  }
  sync_send_start();
  sync_send_stop();
  EXPECT_EQ(be(&partner_take()[20], 4), 2u);
  EXPECT_EQ(be(&partner_take()[20], 4), 3u);
}

TEST_F(SyncClient, ReadsEventsChecksThemAndAnswersRequests) {
  send(0, bits_of(2.0));
  send(0, bits_of(-1.0));
  send(0, bits_of(2.0), 39);  // a wrong length field: dropped
  send(3, bits_of(2.0));      // only positions carry a value
  send(77, 0);                // unknown kinds are handed on
  send(1, 0, 40, synclib::port_id(lib_, partner_));
  SyncEvent ev[8];
  // Six messages were sent, but the one with length 39 yields no event and takes no slot, so five
  // come back in arrival order.
  ASSERT_EQ(sync_read_messages(ev, 8), 5);
  const SyncEvent want[] = {{0, 2000}, {0, 0}, {3, 0}, {77, 0}, {1, 0}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(ev[i].kind, want[i].kind) << i;
    EXPECT_EQ(ev[i].value, want[i].value) << i;
  }
  // The request was answered during the read above, so the answer is already on its way to the
  // partner; the request still shows up as an event of its own.
  EXPECT_EQ(be(&partner_take()[20], 4), static_cast<uint64_t>(synclib::kKindAnswer));
  EXPECT_EQ(sync_read_messages(ev, 8), 0);
}

TEST_F(SyncClient, ReadsInBatchesOfTheCapacity) {
  // Eighths of a second are exact both ways.
  for (int i = 1; i <= 20; ++i) send(0, sync_ms_to_seconds_bits(125 * i));
  SyncEvent ev[16];
  ASSERT_EQ(sync_read_messages(ev, 16), 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ev[i].value, 125 * (i + 1));
  // The four left over kept their order and carry 2125 to 2500 ms.
  ASSERT_EQ(sync_read_messages(ev, 16), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ev[i].value, 125 * (i + 17));
}

// Uses no fixture, so no partner is registered and the client starts out disconnected. Every call
// before the first sync_open must return quietly, the disconnect included.
TEST(SyncClientAlone, NothingHappensWithoutConnectionOrPartner) {
  EXPECT_EQ(sync_signal_mask(), 0u);
  SyncEvent ev[4];
  EXPECT_EQ(sync_read_messages(ev, 4), 0);
  sync_send_position(1000);
  sync_send_start();
  sync_disconnect();
  ASSERT_EQ(sync_open(), 1);
  sync_send_position(1000);  // no partner: the public port is missing
  sync_send_stop();
  sync_disconnect();
  ASSERT_EQ(sync_open(), 1);  // reconnecting opens again
  EXPECT_NE(sync_signal_mask(), 0u);
  sync_disconnect();
  EXPECT_EQ(sync_signal_mask(), 0u);
}

}  // namespace
