// The driver's output queue and the per-port in-flight lists.
//
// The queue holds up to 2048 timed output records sorted by E-clock, equal
// times in insertion order; a batch in time order appends at the end. The
// in-flight lists hold the E-clock times of records sent to the device and
// not yet played, up to 48 per port.
//
// Who may call: the Midex driver only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr size_t kZtkQueueSize = 2048;
inline constexpr size_t kZtkInFlightPerPort = 48;
inline constexpr int kMidexPorts = 8;

struct ZtkQueueEntry {
  uint64_t eclock;
  std::array<uint8_t, 8> record;
};

class ZtkQueue {
 public:
  size_t size() const { return count_; }
  bool full() const { return count_ == kZtkQueueSize; }
  void clear() { count_ = 0; }
  // False when full.
  bool insert(uint64_t eclock, const std::array<uint8_t, 8>& record);
  const ZtkQueueEntry& at(size_t i) const { return entries_[i]; }
  // Drops the entries whose `take` flag is set among the first n.
  void remove_marked(const bool* take, size_t n);

 private:
  std::array<ZtkQueueEntry, kZtkQueueSize> entries_{};
  size_t count_ = 0;
};

class InFlight {
 public:
  size_t size() const { return count_; }
  bool full() const { return count_ == kZtkInFlightPerPort; }
  void clear() { count_ = 0; }
  void add(uint64_t eclock);
  // Forgets the times before `oldest`.
  void expire(uint64_t oldest);

 private:
  std::array<uint64_t, kZtkInFlightPerPort> times_{};
  size_t count_ = 0;
};
