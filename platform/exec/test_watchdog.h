// Tests only: a watchdog that signals a task after a generous timeout, so a
// test whose wait() would hang fails with a clear message instead.
//
// Who may call: test code, from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/exec/exec.h"

namespace testdog {

// The watchdog's bit is allocated like any other, so it never collides with
// the bits a test is waiting for. 0 when the calling task has none left.
inline uint32_t alloc_dog_bit() {
  const int b = exec::alloc_signal(-1);
  return b < 0 ? 0 : 1u << b;
}

// Generous: a test that passes wakes in milliseconds; this only turns a hang
// into a failure, even under sanitizers on a loaded machine.
inline constexpr std::chrono::seconds kHang{10};

// Ends the run when the watchdog fired while a thread of the test is stuck
// for good (a deadlock): joining it would hang, leaving it would let it touch
// the test's dead stack.
[[noreturn]] inline void stuck(const char* what) {
  std::fprintf(stderr, "FATAL: %s; a thread is stuck, ending the run\n", what);
  std::fflush(stderr);
  std::_Exit(1);
}

class Watchdog {
 public:
  Watchdog(exec::Task* task, uint32_t bits, std::chrono::milliseconds timeout = kHang)
      : th_([this, task, bits, timeout] {
          std::unique_lock<std::mutex> l(m_);
          if (!cv_.wait_for(l, timeout, [this] { return done_; })) exec::signal(task, bits);
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> l(m_);
      done_ = true;
    }
    cv_.notify_one();
    th_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread th_;
};

}  // namespace testdog
