// Tests of the E-clock and the timer requests. Timing checks are lower
// bounds only (a request never fires early, n periods take at least n - 1
// periods); upper bounds are the watchdog's generous timeout, so a loaded or
// sanitized run cannot make them flake.

#include "platform/timer/timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/exec/exec.h"
#include "platform/exec/test_watchdog.h"
#include "platform/timer/timer_internal.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(EClock, ScalesNanosecondsIn128Bits) {
  struct Case {
    uint64_t ns;
    uint32_t frequency;
    uint64_t ticks;
  };
  const Case cases[] = {
      {0, timer::kEClockFrequency, 0},
      {1, timer::kEClockFrequency, 0},
      {999999999, timer::kEClockFrequency, 709378},  // truncates
      {1000000000, timer::kEClockFrequency, 709379},
      {1000000000000000000ull, timer::kEClockFrequency, 709379000000000ull},  // 31 years: a 64-bit product overflows
      {~0ull, timer::kEClockFrequency, 13085732864264008ull},
      {1500000000, 1000000, 1500000},
  };
  for (const Case& k : cases) EXPECT_EQ(timer::eclock_from_ns(k.ns, k.frequency), k.ticks) << k.ns;
}

TEST(EClock, RealClockRunsAtTheFixedRate) {
  EXPECT_EQ(timer::eclock_frequency(), timer::kEClockFrequency);
  timer::EClockVal v;
  const auto t0 = Clock::now();
  EXPECT_EQ(timer::eclock_read(&v), timer::kEClockFrequency);
  const uint64_t first = (uint64_t{v.ev_hi} << 32) | v.ev_lo;
  std::this_thread::sleep_for(20ms);
  const uint64_t second = timer::eclock_now();
  const auto host_us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
  ASSERT_GE(second, first);
  // At least the 20 ms slept, and not more than the host time passed.
  EXPECT_GE(second - first, timer::kEClockFrequency / 50);
  EXPECT_LE(second - first, static_cast<uint64_t>(host_us + 1) * timer::kEClockFrequency / 1000000 + 1);
}

uint64_t fake_now(void* user) { return *static_cast<uint64_t*>(user); }

TEST(EClock, InjectedClockAndFrequencyAreReportedUntilRestored) {
  static constexpr uint32_t kFakeFrequency = 1000;
  uint64_t now = 0x123456789ABCDEF0ull;
  timer::eclock_inject(kFakeFrequency, fake_now, &now);
  timer::EClockVal v;
  EXPECT_EQ(timer::eclock_read(&v), kFakeFrequency);
  EXPECT_EQ(v.ev_hi, 0x12345678u);
  EXPECT_EQ(v.ev_lo, 0x9ABCDEF0u);
  now += 5;
  EXPECT_EQ(timer::eclock_now(), 0x123456789ABCDEF5ull);
  EXPECT_EQ(timer::eclock_frequency(), kFakeFrequency);
  timer::eclock_inject(0, nullptr, nullptr);
  EXPECT_EQ(timer::eclock_frequency(), timer::kEClockFrequency);
  EXPECT_NE(timer::eclock_now(), now);
}

class Timer : public ::testing::Test {
 protected:
  void SetUp() override {
    me = exec::find_task();
    a = take();
    b = take();
    dog = take();
    exec::set_signal(0, a | b | dog);
  }
  void TearDown() override {
    for (int n : bits_) exec::free_signal(n);
  }
  uint32_t take() {
    const int n = exec::alloc_signal(-1);
    EXPECT_GE(n, 0);
    bits_.push_back(n);
    return 1u << n;
  }
  static bool pending(uint32_t bits) { return (exec::set_signal(0, 0) & bits) != 0; }
  static int64_t ms_since(Clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  }

  exec::Task* me = nullptr;
  uint32_t a = 0, b = 0, dog = 0;
  std::vector<int> bits_;
};

TEST_F(Timer, OneShotFiresOnceAndNotBeforeItsDeadline) {
  static constexpr uint64_t kDelayUs = 30000;
  testdog::Watchdog w(me, dog);
  const auto t0 = Clock::now();
  const int h = timer::timer_add(me, a, kDelayUs, 0);
  ASSERT_GE(h, 0);
  EXPECT_TRUE(timer::timer_pending(h));
  ASSERT_EQ(exec::wait(a | dog), a) << "the request never fired";
  EXPECT_GE(ms_since(t0), static_cast<int64_t>(kDelayUs / 1000));
  EXPECT_FALSE(timer::timer_pending(h));
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(pending(a)) << "a one-shot request fired twice";
}

// The service sleeps until the earliest deadline; a request added later with
// an earlier deadline must wake it rather than wait out the long one.
TEST_F(Timer, EarlierRequestAddedLaterFiresFirst) {
  testdog::Watchdog w(me, dog);
  const int slow = timer::timer_add(me, b, 3600ull * 1000000, 0);  // an hour
  ASSERT_GE(slow, 0);
  std::this_thread::sleep_for(5ms);  // let the service fall asleep on it
  const int fast = timer::timer_add(me, a, 20000, 0);
  ASSERT_GE(fast, 0);
  EXPECT_EQ(exec::wait(a | b | dog), a);
  EXPECT_TRUE(timer::timer_pending(slow));
  timer::timer_remove(slow);
  EXPECT_FALSE(timer::timer_pending(slow));
}

TEST_F(Timer, PeriodicFiresRepeatedlyUntilRemoved) {
  struct Case {
    uint64_t period_us;
    int wakes;
  };
  // 200 us is shorter than a wake-up under load: periods coalesce and the
  // removal races with firing.
  const Case cases[] = {{5000, 5}, {200, 20}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.period_us);
    testdog::Watchdog w(me, dog);
    const auto t0 = Clock::now();
    const int h = timer::timer_add(me, a, k.period_us, k.period_us);
    ASSERT_GE(h, 0);
    for (int i = 0; i < k.wakes; ++i) ASSERT_EQ(exec::wait(a | dog), a) << "wake " << i;
    // Each wake comes from a later period than the one before.
    EXPECT_GE(ms_since(t0) * 1000 + 1000, static_cast<int64_t>(k.period_us) * k.wakes);
    EXPECT_TRUE(timer::timer_pending(h));
    timer::timer_remove(h);
    EXPECT_FALSE(timer::timer_pending(h));
    exec::set_signal(0, a);
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(pending(a)) << "signalled after timer_remove returned";
  }
}

TEST_F(Timer, RemovedRequestNeverFiresAndStaleHandlesAreHarmless) {
  const int h = timer::timer_add(me, a, 20000, 0);
  ASSERT_GE(h, 0);
  timer::timer_remove(h);
  const int h2 = timer::timer_add(me, b, 3600ull * 1000000, 0);
  ASSERT_GE(h2, 0);
  EXPECT_NE(h2, h);
  timer::timer_remove(h);  // stale: must not cancel h2, which may reuse its slot
  EXPECT_TRUE(timer::timer_pending(h2));
  std::this_thread::sleep_for(60ms);
  EXPECT_FALSE(pending(a));
  timer::timer_remove(h2);

  EXPECT_EQ(timer::timer_add(nullptr, a, 0, 0), -1);
  EXPECT_EQ(timer::timer_add(me, 0, 0, 0), -1);
  EXPECT_FALSE(timer::timer_pending(-1));
  timer::timer_remove(-1);
}

TEST_F(Timer, FullTableRefusesAndRecovers) {
  std::vector<int> handles;
  for (int i = 0; i < timer::kMaxRequests; ++i) {
    const int h = timer::timer_add(me, b, 3600ull * 1000000, 0);
    ASSERT_GE(h, 0) << "request " << i;
    handles.push_back(h);
  }
  EXPECT_EQ(timer::timer_add(me, b, 0, 0), -1);
  timer::timer_remove(handles.back());
  handles.pop_back();
  testdog::Watchdog w(me, dog);
  const int h = timer::timer_add(me, a, 0, 0);
  EXPECT_GE(h, 0) << "a freed slot is usable again";
  EXPECT_EQ(exec::wait(a | dog), a);
  for (int x : handles) timer::timer_remove(x);
}

}  // namespace
