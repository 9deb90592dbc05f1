// Internals of the timer layer, visible to its tests.
//
// Who may call: the timer layer and its tests, from any thread.
#pragma once

#include <cstdint>

namespace timer {

// E-clock ticks of `ns` nanoseconds at `frequency` Hz, truncated. The product
// is taken in 128 bits: at 709379 Hz a 64-bit one would overflow after about
// seven hours of uptime.
inline uint64_t eclock_from_ns(uint64_t ns, uint32_t frequency) {
  static constexpr uint64_t kNsPerSecond = 1000000000;
  return static_cast<uint64_t>(static_cast<unsigned __int128>(ns) * frequency / kNsPerSecond);
}

}  // namespace timer
