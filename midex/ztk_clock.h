// The device clock against the E-clock: a line through the status samples
// with a slowly learnt rate, so that an event's E-clock time maps to the
// device time it is to play at.
//
// Units: device times in 1/256 ticks (10000 ticks per second), the rate in
// 2^32 = 1.0, clamped to +-500 ppm.
//
// Who may call: the Midex driver only.
#pragma once

#include <cstdint>

struct ZtkClock {
  uint64_t frequency = 1;  // of the E-clock
  uint64_t base_eclock = 0;
  int64_t base_device = 0;
  int64_t drift = 0;
  uint32_t samples = 0;
  uint64_t smallest_turnaround = 0;
  int64_t error_average = 0;
  int64_t last_device = 0;  // unwrapped ticks
  uint64_t command_eclock = 0;
  bool synced = false;
  bool have_late = false;
  uint8_t last_late = 0;
  uint32_t late = 0;
  uint32_t queue_fill = 0;
  uint32_t largest_queue_fill = 0;

  // A disconnection: forgets the samples, the rate and the turnaround.
  void clear();
  // Device time in 1/256 ticks predicted at E-clock `e`.
  int64_t predict(uint64_t e) const;
  // The 24-bit device time an event at `e` plays at.
  uint32_t device_time(uint64_t e) const;
  // A status reply (at least 8 bytes, byte 0 = 1) completed at `reply_eclock`.
  void status_reply(const uint8_t* status, uint64_t reply_eclock);

  uint32_t sync_figure_us() const { return static_cast<uint32_t>(error_average * 100 >> 8); }
  int32_t drift_ppm() const { return static_cast<int32_t>(drift * 1000000 >> 32); }
  uint32_t turnaround_us() const { return static_cast<uint32_t>(smallest_turnaround * 1000000 / frequency); }
};
