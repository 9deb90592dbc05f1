// The E-clock and timer requests, on CLOCK_MONOTONIC.
//
// Implements: the E-clock, a free-running 64-bit count at one fixed frequency
// (kEClockFrequency, or whatever a test injects); one-shot and periodic timer
// requests that signal their task when due, served by one timer thread that
// sleeps until the earliest deadline (no polling).
// Leaves out: the system time units, wall-clock requests.
//
// Who may call: `eclock_read` from any task, including the audio callback
// (one clock read, no lock). Requests may be added and removed from any task
// except the real-time callback; the timer thread only signals.
#pragma once

#include <cstdint>

namespace exec { struct Task; }

namespace timer {

// The original E-clock rate; a rate that is not a round number keeps the
// conversions honest.
inline constexpr uint32_t kEClockFrequency = 709379;

struct EClockVal {
  uint32_t ev_hi = 0;
  uint32_t ev_lo = 0;
};

// Reads the E-clock into `out` and returns its frequency in Hz.
uint32_t eclock_read(EClockVal* out);
uint64_t eclock_now();
uint32_t eclock_frequency();

// Tests: replace the clock with `now(user)` ticking at `frequency`; a null
// `now` restores the real clock.
void eclock_inject(uint32_t frequency, uint64_t (*now)(void*), void* user);

// Timer requests. `timer_add` signals `bits` to `task` after `first_us`
// microseconds and then, when `period_us` is above 0, every `period_us` after
// that (missed periods coalesce like the signals do). Returns a handle >= 0,
// or -1 when the request table (kMaxRequests) is full, the task is null or
// bits is 0. Delays are host time, untouched by an injected E-clock. A handle
// stays unique after its request is gone, so a stale one removes nothing.
inline constexpr int kMaxRequests = 64;
int timer_add(exec::Task* task, uint32_t bits, uint64_t first_us, uint64_t period_us);
// Cancels a request; after it returns the request no longer signals.
void timer_remove(int handle);
// True while a one-shot request has not fired yet (or a periodic one exists).
bool timer_pending(int handle);

}  // namespace timer
