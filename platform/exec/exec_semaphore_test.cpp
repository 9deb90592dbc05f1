// Tests of the shared/exclusive semaphore: nesting for the owner, exclusion,
// coexisting readers, writer preference and a mixed stress run. Waits that a
// fault could make hang go through the watchdog.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/exec/exec.h"
#include "platform/exec/test_watchdog.h"

namespace {

using namespace std::chrono_literals;

class Semaphore : public ::testing::Test {
 protected:
  void SetUp() override {
    me = exec::find_task();
    done = testdog::alloc_dog_bit();
    dog = testdog::alloc_dog_bit();
    exec::set_signal(0, done | dog);
  }
  void TearDown() override {
    for (uint32_t b : {done, dog})
      if (b) exec::free_signal(__builtin_ctz(b));
  }
  // Runs `f` on another thread and returns its result (false when it hung).
  template <typename F>
  bool on_other_thread(F f) {
    std::atomic<bool> result{false};
    testdog::Watchdog w(me, dog);
    std::thread t([&] {
      result = f();
      exec::signal(me, done);
    });
    if (exec::wait(done | dog) != done) testdog::stuck("the other thread never finished");
    t.join();
    return result;
  }
  // Blocks until a writer is waiting: then a new reader is refused.
  void until_writer_waits() {
    const auto give_up = std::chrono::steady_clock::now() + testdog::kHang;
    std::atomic<bool> seen{false};
    std::thread probe([&] {
      while (std::chrono::steady_clock::now() < give_up) {
        if (!sem.attempt_shared()) {
          seen = true;
          return;
        }
        sem.release();
        std::this_thread::sleep_for(1ms);
      }
    });
    probe.join();
    if (!seen) testdog::stuck("a waiting writer did not block new readers");
  }

  exec::SignalSemaphore sem;
  exec::Task* me = nullptr;
  uint32_t done = 0, dog = 0;
};

TEST_F(Semaphore, ExclusiveOwnerNestsBothKinds) {
  sem.obtain();
  sem.obtain();
  sem.obtain_shared();
  EXPECT_TRUE(sem.attempt());
  EXPECT_TRUE(sem.attempt_shared());
  static constexpr int kHolds = 5;
  EXPECT_TRUE(sem.held_exclusive_by_me());
  EXPECT_FALSE(on_other_thread([&] { return sem.held_exclusive_by_me(); }));
  EXPECT_TRUE(on_other_thread([&] { return !sem.attempt() && !sem.attempt_shared(); }));
  for (int i = 1; i < kHolds; ++i) {
    sem.release();
    EXPECT_TRUE(sem.held_exclusive_by_me()) << "released after " << i << " of " << kHolds;
  }
  sem.release();
  EXPECT_FALSE(sem.held_exclusive_by_me());
  EXPECT_TRUE(on_other_thread([&] {
    const bool got = sem.attempt();
    if (got) sem.release();
    return got;
  }));
}

TEST_F(Semaphore, ExclusiveHoldKeepsSharedHoldersOut) {
  sem.obtain();
  std::atomic<bool> reader_in{false};
  testdog::Watchdog w(me, dog);
  std::thread reader([&] {
    sem.obtain_shared();
    reader_in = true;
    sem.release();
    exec::signal(me, done);
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(reader_in) << "a reader got in during an exclusive hold";
  sem.release();
  if (exec::wait(done | dog) != done) testdog::stuck("the reader never got in after the release");
  EXPECT_TRUE(reader_in);
  reader.join();
}

TEST_F(Semaphore, SharedHoldersCoexistAndKeepWritersOut) {
  sem.obtain_shared();
  EXPECT_FALSE(sem.held_exclusive_by_me());
  EXPECT_TRUE(on_other_thread([&] {
    sem.obtain_shared();           // a second reader gets in at once
    const bool nests = sem.attempt_shared();
    const bool writer_kept_out = !sem.attempt();
    sem.release();
    if (nests) sem.release();
    return nests && writer_kept_out;
  }));
  EXPECT_TRUE(on_other_thread([&] { return !sem.attempt(); }));
  sem.release();
}

// Deterministic writer preference: once a writer waits, a reader that starts
// afterwards gets in only after the writer has had its turn.
TEST_F(Semaphore, WaitingWriterGoesBeforeLaterReaders) {
  static constexpr int kReaders = 4;
  sem.obtain_shared();
  std::atomic<bool> writer_done{false};
  testdog::Watchdog w(me, dog);
  std::thread writer([&] {
    sem.obtain();
    writer_done = true;
    sem.release();
    exec::signal(me, done);
  });
  until_writer_waits();
  std::atomic<int> readers_before_writer{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.emplace_back([&] {
      sem.obtain_shared();
      if (!writer_done) ++readers_before_writer;
      sem.release();
    });
  }
  sem.release();
  if (exec::wait(done | dog) != done) testdog::stuck("the writer never got the semaphore");
  for (std::thread& r : readers) r.join();
  writer.join();
  EXPECT_EQ(readers_before_writer.load(), 0);
}

// A reader already holding it shared nests even while a writer waits; making
// it queue behind the writer would deadlock both.
TEST_F(Semaphore, ReaderNestsWhileAWriterWaits) {
  std::atomic<bool> writer_go{false};
  std::atomic<bool> holding{false};
  testdog::Watchdog w(me, dog);
  std::thread reader([&] {
    sem.obtain_shared();
    holding = true;
    while (!writer_go) std::this_thread::sleep_for(1ms);
    sem.obtain_shared();  // nested, with the writer waiting
    sem.release();
    sem.release();
    exec::signal(me, done);
  });
  while (!holding) std::this_thread::sleep_for(1ms);
  std::thread writer([&] {
    sem.obtain();
    sem.release();
  });
  until_writer_waits();
  writer_go = true;
  if (exec::wait(done | dog) != done) testdog::stuck("the nested shared obtain queued behind the writer");
  reader.join();
  writer.join();
}

// Readers overlap so that the semaphore is never free of them; a writer must
// still get through.
TEST_F(Semaphore, StreamOfOverlappingReadersDoesNotStarveAWriter) {
  static constexpr int kReaders = 4;
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        exec::SharedLock hold(sem);
        std::this_thread::sleep_for(200us);
      }
    });
  }
  std::this_thread::sleep_for(10ms);
  const bool got = on_other_thread([&] {
    sem.obtain();
    sem.release();
    return true;
  });
  stop = true;
  for (std::thread& r : readers) r.join();
  EXPECT_TRUE(got);
}

// Writers change two words one after the other; readers must never see them
// differ, and no increment may be lost.
TEST_F(Semaphore, StressExclusiveWritesAgainstSharedReads) {
  static constexpr int kWriters = 3;
  static constexpr int kReaders = 3;
  static constexpr int kRounds = 2000;
  long x = 0, y = 0;
  std::atomic<int> writers_left{kWriters};
  std::atomic<long> torn{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWriters; ++i) {
    threads.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        exec::ExclusiveLock hold(sem);
        ++x;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        ++y;
      }
      --writers_left;
    });
  }
  for (int i = 0; i < kReaders; ++i) {
    threads.emplace_back([&] {
      while (writers_left > 0) {
        exec::SharedLock hold(sem);
        if (x != y) ++torn;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(x, static_cast<long>(kWriters) * kRounds);
  EXPECT_EQ(y, x);
}

}  // namespace
