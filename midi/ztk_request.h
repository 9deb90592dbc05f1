// The request the MIDI process exchanges with the Midex driver through its
// public port "ZTK": status, batches of E-clock timestamped events, reset.
//
// Who may call: the MIDI process owns the one request and fills it; the
// driver reads and answers it only between put_msg and its reply.
#pragma once

#include <cstdint>

#include "platform/exec/exec.h"

inline constexpr const char* kZtkPortName = "ZTK";
inline constexpr int kZtkBatchEvents = 64;  // events per batch request

enum ZtkCommand : uint32_t { kZtkStatus = 1, kZtkBatch = 2, kZtkReset = 3 };

struct ZtkEvent {
  uint32_t eclock_high;
  uint32_t eclock_low;
  uint8_t port;    // Midex port 0..7 (output N is port N - 1)
  uint8_t length;  // bytes of the MIDI message, 1..3
  uint8_t status;
  uint8_t data1;
  uint8_t data2;
  uint8_t reserved[3];
};
static_assert(sizeof(ZtkEvent) == 16, "the driver reads events as 16-byte records");

struct ZtkRequest {
  exec::Message msg;
  uint32_t command;       // ZtkCommand
  uint32_t result;        // written by the driver; 0 before sending
  uint32_t event_count;   // 0..64 (batch)
  uint32_t status_value;  // written by the driver (status): sync figure in microseconds
  uint32_t reserved;
  ZtkEvent events[kZtkBatchEvents];
};
