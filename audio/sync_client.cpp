// The sync-library client. Messages are 40 bytes, big-endian: node type at
// 8, reply port id at 14, length at 18, kind at 20, sender id at 24, the
// position in seconds as a binary64 at 32.
#include "audio/sync_client.h"

#include <bit>

#include "platform/exec/exec.h"
#include "platform/sync/sync.h"

namespace {

constexpr int32_t kKindPosition = 0;
constexpr int32_t kKindRequest = 1;
constexpr uint8_t kNodeMessage = 5;
constexpr size_t kNodeTypeOffset = 8;
constexpr size_t kSecondsOffset = 32;
constexpr int kMantissaBits = 52;
constexpr int kExponentBias = 1023;
constexpr uint64_t kMantissaMask = (uint64_t{1} << kMantissaBits) - 1;
constexpr uint32_t kExponentAll = 0x7FF;
constexpr int32_t kMsPerSecond = 1000;

// Both are set or both are null: sync_open stores them only after every step has succeeded, so a
// non-null g_lib means connected.
synclib::Library* g_lib = nullptr;
exec::MsgPort* g_port = nullptr;

uint64_t load_be(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}
void store_be(uint8_t* p, int bytes, uint64_t v) {
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

}  // namespace

// The highest set bit of the 32.32 value gives the exponent, the bits below it the mantissa. For
// 1500 ms q is 0x180000000 with top 32, so the exponent is 1023 and the result 0x3FF8000000000000.
uint64_t sync_ms_to_seconds_bits(int32_t ms) {
  // Zero has no top bit to find, and the unsigned cast would turn a negative into a huge value, so
  // both leave here.
  if (ms <= 0) return 0;
  const uint64_t q = (static_cast<uint64_t>(ms) << 32) / kMsPerSecond;  // 32.32
  const int top = 63 - std::countl_zero(q);
  // From 2^21 seconds on q has 54 bits, and the right shift cuts off the lowest instead of
  // rounding.
  const uint64_t mantissa = top >= kMantissaBits ? q >> (top - kMantissaBits) : q << (kMantissaBits - top);
  const uint64_t exponent = static_cast<uint64_t>(top - 32 + kExponentBias);
  return (exponent << kMantissaBits) | (mantissa & kMantissaMask);
}

// For 2.0 the exponent is 1024 and shift is -51; 2^52 x 1000 shifted right by 51 gives 2000.
int32_t sync_seconds_bits_to_ms(uint64_t bits) {
  const uint32_t exponent = static_cast<uint32_t>(bits >> kMantissaBits) & kExponentAll;
  // Negative, zero, denormal, infinite and NaN all mean the start.
  if ((bits >> 63) != 0 || exponent == 0 || exponent == kExponentAll) return 0;
  const uint64_t scaled = ((bits & kMantissaMask) | (uint64_t{1} << kMantissaBits)) * kMsPerSecond;  // < 2^63
  const int shift = static_cast<int>(exponent) - kExponentBias - kMantissaBits;
  if (shift >= 0) {
    // 2^53 x 1000 already exceeds the largest ms; any left shift clamps.
    return shift > 0 || scaled > INT32_MAX ? INT32_MAX : static_cast<int32_t>(scaled);
  }
  // scaled is below 2^63, so the result would be 0 anyway, but a shift by 64 or more is undefined.
  if (-shift > 63) return 0;
  const uint64_t ms = scaled >> -shift;
  return ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
}

int32_t sync_open() {
  if (g_lib) return 1;
  synclib::Library* lib = synclib::open_library();
  if (!lib) return 0;
  exec::MsgPort* port = exec::create_port();
  if (!port || synclib::register_port(lib, port) != 0) {
    // Undone in reverse order; the globals are still null, so a later call can try again.
    if (port) exec::delete_port(port);
    synclib::close_library(lib);
    return 0;
  }
  g_lib = lib;
  g_port = port;
  return 1;
}

void sync_disconnect() {
  if (!g_lib) return;
  // The port is unregistered while it and the library still exist. Clearing the globals afterwards
  // makes a second call do nothing.
  synclib::unregister_port(g_lib, g_port);
  exec::delete_port(g_port);
  synclib::close_library(g_lib);
  g_lib = nullptr;
  g_port = nullptr;
}

uint32_t sync_signal_mask() { return g_port ? exec::port_signal_mask(g_port) : 0; }

int32_t sync_read_messages(SyncEvent* events, int32_t capacity) {
  if (!g_lib) return 0;
  int32_t n = 0;
  // Dropped messages do not count in n, so one call may take more than `capacity` off the port.
  // What it leaves waits for the next call.
  while (n < capacity) {
    auto* m = static_cast<synclib::SyncMessage*>(exec::get_msg(g_port));
    if (!m) break;
    const uint8_t* b = m->bytes;
    if (load_be(b + synclib::kLengthOffset, 2) == synclib::kMessageBytes) {
      const auto kind = static_cast<int32_t>(load_be(b + synclib::kKindOffset, 4));
      if (kind == kKindRequest)
        synclib::answer_request(g_lib, g_port, static_cast<uint32_t>(load_be(b + synclib::kReplyPortOffset, 4)));
      const int32_t value = kind == kKindPosition ? sync_seconds_bits_to_ms(load_be(b + kSecondsOffset, 8)) : 0;
      events[n++] = SyncEvent{kind, value};
    }
    // Every message taken is freed, dropped ones too, and only after its bytes were last read.
    synclib::free_message(m);
  }
  return n;
}

void sync_send_position(int32_t ms) {
  if (!g_lib) return;
  synclib::SyncMessage* m = synclib::alloc_message();
  if (!m) return;
  uint8_t* b = m->bytes;
  b[kNodeTypeOffset] = kNodeMessage;
  store_be(b + synclib::kLengthOffset, 2, synclib::kMessageBytes);
  store_be(b + synclib::kKindOffset, 4, kKindPosition);
  store_be(b + synclib::kSenderOffset, 4, synclib::port_id(g_lib, g_port));
  store_be(b + kSecondsOffset, 8, sync_ms_to_seconds_bits(ms));
  // The port cannot vanish between the look-up and the put.
  exec::forbid();
  // put_public hands the message over; without a public port it is still ours and must be freed.
  if (synclib::PublicPort* p = synclib::find_public_port(g_lib))
    synclib::put_public(p, m);
  else
    synclib::free_message(m);
  exec::permit();
}

void sync_send_start() {
  if (g_lib) synclib::start_partners(g_lib, g_port);
}

void sync_send_stop() {
  if (g_lib) synclib::stop_partners(g_lib, g_port);
}

uint64_t sync_received_count() { return synclib::received_count(g_lib, g_port); }
