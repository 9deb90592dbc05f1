// The E-clock and the timer service.
//
// The E-clock is CLOCK_MONOTONIC scaled to kEClockFrequency in 128-bit
// arithmetic; a test may swap in its own clock and rate. Timer requests sit
// in a fixed table. One service task sleeps on a condition variable until the
// earliest deadline (an added request wakes it to look again), signals every
// request that is due, moves periodic ones on by whole periods and frees
// one-shot ones. Signals are sent with a "firing" mutex held, which
// timer_remove passes through after clearing its slot: when it returns, no
// signal of that request is still on its way.
//
// Deadlines are host time (steady_clock), independent of an injected E-clock,
// which only changes what eclock_read reports.

#include "platform/timer/timer.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/exec/exec.h"
#include "platform/timer/timer_internal.h"

namespace timer {

// ---------------------------------------------------------------------------
// E-clock

namespace {
std::atomic<uint64_t (*)(void*)> g_now{nullptr};
std::atomic<void*> g_now_user{nullptr};
std::atomic<uint32_t> g_frequency{kEClockFrequency};
}  // namespace

uint64_t eclock_now() {
  if (uint64_t (*now)(void*) = g_now.load(std::memory_order_acquire)) return now(g_now_user.load(std::memory_order_relaxed));
  static constexpr uint64_t kNsPerSecond = 1000000000;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ns = static_cast<uint64_t>(ts.tv_sec) * kNsPerSecond + static_cast<uint64_t>(ts.tv_nsec);
  return eclock_from_ns(ns, kEClockFrequency);
}

uint32_t eclock_frequency() {
  return g_now.load(std::memory_order_acquire) ? g_frequency.load(std::memory_order_relaxed) : kEClockFrequency;
}

uint32_t eclock_read(EClockVal* out) {
  const uint32_t f = eclock_frequency();
  const uint64_t v = eclock_now();
  if (out) {
    out->ev_hi = static_cast<uint32_t>(v >> 32);
    out->ev_lo = static_cast<uint32_t>(v);
  }
  return f;
}

// The clock is published last and withdrawn first, so a reader sees either
// the real clock or the complete injected one (tests inject while quiet).
void eclock_inject(uint32_t frequency, uint64_t (*now)(void*), void* user) {
  if (!now) {
    g_now.store(nullptr, std::memory_order_release);
    g_frequency.store(kEClockFrequency, std::memory_order_relaxed);
    g_now_user.store(nullptr, std::memory_order_relaxed);
    return;
  }
  g_now_user.store(user, std::memory_order_relaxed);
  g_frequency.store(frequency ? frequency : kEClockFrequency, std::memory_order_relaxed);
  g_now.store(now, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// Timer requests

namespace {

using Clock = std::chrono::steady_clock;

// A handle is the slot index in its low bits and the slot's generation above
// them, so a stale handle never touches a request that reused its slot.
constexpr int kIndexBits = 6;
static_assert((1 << kIndexBits) == kMaxRequests);
constexpr uint32_t kGenerationMask = 0xFFFFFF;  // 24 bits: handles stay below 2^30

// Longest delay or period honoured (about 12.7 days, beyond anything the
// system asks); keeps the deadline sum far from overflow.
constexpr uint64_t kMaxDelayUs = uint64_t{1} << 40;

// Above the Midex driver (21), the highest process: the original timer.device
// signals from an interrupt, ahead of every task.
constexpr int kServicePriority = 30;

struct Request {
  bool in_use = false;
  uint32_t generation = 0;
  exec::Task* task = nullptr;
  uint32_t bits = 0;
  Clock::time_point due;
  Clock::duration period{0};
};

struct Service {
  std::mutex m;
  std::condition_variable cv;
  std::mutex firing;
  Request req[kMaxRequests];
  exec::Task* task = nullptr;
  std::thread::id thread;
};

// Never destroyed: the service task runs until the process ends.
Service& service() {
  static Service* s = new Service;
  return *s;
}

struct Due {
  exec::Task* task;
  uint32_t bits;
};

void run_service() {
  Service& s = service();
  std::unique_lock<std::mutex> l(s.m);
  s.thread = std::this_thread::get_id();
  for (;;) {
    const Clock::time_point now = Clock::now();
    Due due[kMaxRequests];
    int n = 0;
    bool any = false;
    Clock::time_point earliest;
    for (Request& r : s.req) {
      if (!r.in_use) continue;
      if (r.due <= now) {
        due[n++] = {r.task, r.bits};
        if (r.period.count() > 0) {
          // Missed periods coalesce into this one signal.
          r.due += r.period * ((now - r.due) / r.period + 1);
        } else {
          r.in_use = false;
          continue;
        }
      }
      if (!any || r.due < earliest) earliest = r.due;
      any = true;
    }
    if (n > 0) {
      std::unique_lock<std::mutex> f(s.firing);
      l.unlock();
      for (int i = 0; i < n; ++i) exec::signal(due[i].task, due[i].bits);
      f.unlock();
      l.lock();
      continue;
    }
    if (any)
      s.cv.wait_until(l, earliest);
    else
      s.cv.wait(l);
  }
}

std::chrono::microseconds clamp_us(uint64_t us) {
  return std::chrono::microseconds(static_cast<int64_t>(us > kMaxDelayUs ? kMaxDelayUs : us));
}

bool decode(int handle, int* index, uint32_t* generation) {
  if (handle < 0) return false;
  *index = handle & (kMaxRequests - 1);
  *generation = static_cast<uint32_t>(handle) >> kIndexBits;
  return true;
}

}  // namespace

int timer_add(exec::Task* task, uint32_t bits, uint64_t first_us, uint64_t period_us) {
  if (!task || bits == 0) return -1;
  Service& s = service();
  std::lock_guard<std::mutex> l(s.m);
  if (!s.task) {
    s.task = exec::task_create("Quorvane Studio timer", kServicePriority, run_service);
    if (!s.task) return -1;
  }
  for (int i = 0; i < kMaxRequests; ++i) {
    Request& r = s.req[i];
    if (r.in_use) continue;
    r.in_use = true;
    r.generation = (r.generation + 1) & kGenerationMask;
    r.task = task;
    r.bits = bits;
    r.due = Clock::now() + clamp_us(first_us);
    r.period = period_us > 0 ? Clock::duration(clamp_us(period_us)) : Clock::duration(0);
    s.cv.notify_one();
    return static_cast<int>((r.generation << kIndexBits) | static_cast<uint32_t>(i));
  }
  return -1;
}

void timer_remove(int handle) {
  int i;
  uint32_t g;
  if (!decode(handle, &i, &g)) return;
  Service& s = service();
  {
    std::lock_guard<std::mutex> l(s.m);
    Request& r = s.req[i];
    if (!r.in_use || r.generation != g) return;
    r.in_use = false;
    // Called from a wake hook on the service thread itself, the signals in
    // flight are our caller's own: waiting for them would never end.
    if (s.thread == std::this_thread::get_id()) return;
  }
  // A signal of this request may be on its way: let it land first.
  std::lock_guard<std::mutex> f(s.firing);
}

bool timer_pending(int handle) {
  int i;
  uint32_t g;
  if (!decode(handle, &i, &g)) return false;
  Service& s = service();
  std::lock_guard<std::mutex> l(s.m);
  return s.req[i].in_use && s.req[i].generation == g;
}

}  // namespace timer
