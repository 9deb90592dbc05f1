// The client of the sync library: other programs share our transport. It
// connects and disconnects, gives the main loop the signal to wait on,
// reads the partners' messages into SyncEvent records and sends our
// position, start and stop. What the events do is the transport's business.
//
// Who may call: the main task only.
#pragma once

#include <cstdint>

// One incoming sync-library message as the client hands it on: the kind
// (0 locate, 1 a request the library answers, 2 and 5 start, 3 and 4 stop)
// and for kind 0 the position in milliseconds, else 0.
struct SyncEvent {
  int32_t kind;
  int32_t value;
};

// 1 connected, 0 not (nothing is left open then).
int32_t sync_open();
void sync_disconnect();
uint32_t sync_signal_mask();  // 0 while not connected
// Takes up to `capacity` waiting messages in arrival order; answers
// requests (kind 1) at once.
int32_t sync_read_messages(SyncEvent* events, int32_t capacity);
void sync_send_position(int32_t ms);
void sync_send_start();
void sync_send_stop();

// The position as the bits of an IEEE 754 binary64 number of seconds, and
// back, in integers only. Sending truncates ms / 1000 to 32.32 fixed point
// first, so a round trip may come back 1 ms short.
uint64_t sync_ms_to_seconds_bits(int32_t ms);
int32_t sync_seconds_bits_to_ms(uint64_t bits);

// Tests: messages taken in by our port so far.
uint64_t sync_received_count();
