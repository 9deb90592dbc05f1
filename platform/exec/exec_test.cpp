// Tests of the exec layer: signals, tasks, ports, Forbid/Disable, memory.
// Every wait that a fault could make hang runs under a watchdog bit, so a
// broken wake-up fails the test instead of stalling it.

#include "platform/exec/exec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/exec/test_watchdog.h"

namespace {

using namespace std::chrono_literals;

// Bits of the main task (the test thread) used by one test; cleared before
// and freed after, so tests do not see each other's leftovers.
class Signals : public ::testing::Test {
 protected:
  void SetUp() override {
    a = bit();
    b = bit();
    c = bit();
    dog = bit();
    exec::set_signal(0, a | b | c | dog);
  }
  void TearDown() override {
    // Four bits are taken per test and a task has sixteen to hand out, so without this a fifth
    // test would get -1 from alloc_signal. gtest runs TearDown after a failed ASSERT too, so a
    // test that returns early still gives its bits back.
    for (int n : bits_) exec::free_signal(n);
  }
  // The bit number goes into bits_ for TearDown, while the caller gets the mask: number 17 gives
  // 1u << 17.
  uint32_t bit() {
    const int n = exec::alloc_signal(-1);
    EXPECT_GE(n, 16);
    bits_.push_back(n);
    return 1u << n;
  }
  // An empty mask changes nothing, so this returns the received bits without consuming them,
  // unlike wait().
  static uint32_t pending() { return exec::set_signal(0, 0); }

  uint32_t a = 0, b = 0, c = 0, dog = 0;
  std::vector<int> bits_;
};

// ---------------------------------------------------------------------------
// Signals

TEST_F(Signals, SignalSentBeforeWaitIsNotLost) {
  exec::signal(exec::find_task(), a);
  testdog::Watchdog w(exec::find_task(), dog);
  // The watchdog's bit is part of the mask, so a wait that would hang returns dog instead, and the
  // comparison with a fails.
  EXPECT_EQ(exec::wait(a | dog), a);
}

// Received signals are bits, not a count: sending a twice leaves one bit set, and the first wait
// clears it.
TEST_F(Signals, TwoSignalsCoalesceIntoOne) {
  exec::signal(exec::find_task(), a);
  exec::signal(exec::find_task(), a);
  EXPECT_EQ(exec::wait(a), a);
  EXPECT_EQ(pending() & a, 0u) << "the second signal must not be pending after one wait";
}

// With a and c received, waiting for a | b returns a alone and leaves c pending. An empty mask has
// nothing to wait for and returns 0 at once instead of blocking.
TEST_F(Signals, WaitReturnsAndClearsOnlyMaskedBits) {
  exec::signal(exec::find_task(), a | c);
  EXPECT_EQ(exec::wait(a | b), a);
  EXPECT_EQ(pending() & (a | b | c), c) << "bits outside the mask stay received";
  EXPECT_EQ(exec::wait(0), 0u);
}

// The rule under test is after = (before & ~mask) | (new_bits & mask). In the third row c is among
// the new bits but outside the mask, so a with b added gives a | b.
TEST_F(Signals, SetSignalReplacesMaskedBitsAndReturnsOld) {
  struct Case {
    uint32_t before, new_bits, mask, after;
  };
  const Case cases[] = {
      {0, a, a, a},              // set one bit
      {a | b, 0, a, b},          // clear one, keep the other
      {a, b | c, b, a | b},      // only the mask's bits change
      {a | b, 0, 0, a | b},      // empty mask: a pure read
      {a, c, a | c, c},          // set and clear at once
  };
  for (const Case& k : cases) {
    exec::set_signal(0, a | b | c);
    exec::set_signal(k.before, a | b | c);
    // The return value is the state before the change. It is cut down to the three test bits
    // because the task may have others set.
    EXPECT_EQ(exec::set_signal(k.new_bits, k.mask) & (a | b | c), k.before);
    EXPECT_EQ(pending() & (a | b | c), k.after);
  }
  exec::set_signal(0, a | b | c);
}

TEST(AllocSignal, HandsOutTheUpperSixteenThenFails) {
  // A fresh thread so that no other test's bits are taken.
  std::thread([] {
    std::vector<int> got;
    for (int i = 0; i < 16; ++i) got.push_back(exec::alloc_signal(-1));
    for (int n : got) {
      EXPECT_GE(n, 16);
      EXPECT_LE(n, 31);
    }
    std::sort(got.begin(), got.end());
    // After sorting, unique() returns end() when no two neighbours are equal. Sixteen different
    // numbers within 16..31 mean that the whole upper half was handed out.
    EXPECT_EQ(std::unique(got.begin(), got.end()), got.end()) << "a bit handed out twice";
    EXPECT_EQ(exec::alloc_signal(-1), -1);
    EXPECT_EQ(exec::alloc_signal(20), -1) << "taken";
    EXPECT_EQ(exec::create_port(), nullptr) << "a port needs a free bit";
    // Bit 20 is signalled while it is free and then allocated by number. The leftover signal must
    // not show, or the new owner's first wait would return too early.
    exec::free_signal(20);
    exec::signal(exec::find_task(), 1u << 20);
    EXPECT_EQ(exec::alloc_signal(20), 20);
    EXPECT_EQ(exec::set_signal(0, 0) & (1u << 20), 0u) << "a new bit starts clear";
    // The lower sixteen bits are refused even when asked for by number. Below, 32 lies past the
    // last bit, and -2 is not the "any free bit" request that -1 is.
    for (int reserved : {0, 12, 15}) EXPECT_EQ(exec::alloc_signal(reserved), -1);
    EXPECT_EQ(exec::alloc_signal(32), -1);
    EXPECT_EQ(exec::alloc_signal(-2), -1);
  }).join();
}

TEST_F(Signals, SignalFromAnotherThreadWakesWaitingTask) {
  exec::Task* me = exec::find_task();
  testdog::Watchdog w(me, dog);
  std::thread t([&] {
    // The sleep makes the blocking path likely but the result does not depend on it: a signal that
    // came first would stay pending and satisfy the wait.
    std::this_thread::sleep_for(20ms);  // let the main task block first
    exec::signal(me, b);
  });
  EXPECT_EQ(exec::wait(b | dog), b) << "woken by the watchdog, not the signal";
  t.join();
  EXPECT_EQ(pending() & b, 0u) << "a wait that blocked must clear what woke it";
}

// Two tasks bounce a signal many times: a lost wake-up anywhere stalls the
// exchange and the watchdog fails it.
TEST_F(Signals, PingPongBetweenTasksLosesNoWakeUp) {
  static constexpr int kRounds = 20000;
  exec::Task* me = exec::find_task();
  std::atomic<exec::Task*> peer{nullptr};
  std::atomic<uint32_t> peer_bit{0};
  std::atomic<bool> stop{false};
  const uint32_t pong = b;
  // The task works on this function's locals by reference, so it has to be joined before they go
  // out of scope.
  exec::Task* t = exec::task_create("pinger", 0, [&] {
    // Signal bits belong to the task that allocates them, so the peer must allocate ping itself,
    // inside its own body.
    const uint32_t ping = 1u << exec::alloc_signal(-1);
    // Bit and task pointer are stored before the first pong. The main task reads them only after
    // receiving it, so it never signals a null peer.
    peer_bit = ping;
    peer = exec::find_task();
    exec::signal(me, pong);
    for (;;) {
      exec::wait(ping);
      if (stop) break;
      exec::signal(me, pong);
    }
  });
  ASSERT_NE(t, nullptr);
  // One watchdog covers all 20000 round trips, hence a longer timeout than the default.
  testdog::Watchdog w(me, dog, 60s);
  ASSERT_EQ(exec::wait(pong | dog), pong);
  int rounds = 0;
  for (; rounds < kRounds; ++rounds) {
    exec::signal(peer, peer_bit);
    // Anything but a plain pong means that the watchdog fired. The early exit leaves rounds below
    // kRounds, which the check after the loop reports.
    if (exec::wait(pong | dog) != pong) break;
  }
  EXPECT_EQ(rounds, kRounds);
  // The flag is set before the last ping. In the other order the peer could wake, still see false,
  // answer and wait for a ping that never comes, and the join would hang.
  stop = true;
  exec::signal(peer, peer_bit);
  exec::task_join(t);
}

namespace {
std::atomic<int> g_hook_calls{0};
void count_hook(void* user) {
  g_hook_calls.fetch_add(1);
  static_cast<std::atomic<int>*>(user)->fetch_add(1);
}
}  // namespace

TEST_F(Signals, WakeHookRunsAfterEverySignalToItsTask) {
  std::atomic<int> user_calls{0};
  exec::set_wake_hook(exec::find_task(), count_hook, &user_calls);
  g_hook_calls = 0;
  std::thread([&] {
    // Both signals set the same bit, so the hook must run twice although the wait at the end sees
    // a single a. The hook counts signals, not newly set bits.
    exec::signal(exec::main_task(), a);
    exec::signal(exec::main_task(), a);
    exec::signal(exec::find_task(), a);  // another task: not its hook
  }).join();
  // The hook holds a pointer to user_calls, a local, so it is taken off before the test returns.
  exec::set_wake_hook(exec::find_task(), nullptr, nullptr);
  EXPECT_EQ(user_calls.load(), 2);
  EXPECT_EQ(exec::wait(a), a);
}

// ---------------------------------------------------------------------------
// Tasks

TEST(Tasks, MainThreadIsTheMainTaskAndOtherThreadsHaveTheirOwn) {
  EXPECT_EQ(exec::find_task(), exec::main_task());
  exec::Task* other = nullptr;
  std::thread([&] {
    other = exec::find_task();
    EXPECT_EQ(exec::find_task(), other) << "one record per thread";
  }).join();
  // The thread has ended by now, so its record is compared by address and not looked into.
  EXPECT_NE(other, nullptr);
  EXPECT_NE(other, exec::main_task());
}

namespace {
std::mutex g_log_m;
std::vector<std::string> g_log;
// The line is copied into a string, so the caller's buffer need not outlive the call. The mutex
// lets lines arrive from a thread other than the one reading g_log.
void capture_log(const char* line) {
  std::lock_guard<std::mutex> l(g_log_m);
  g_log.emplace_back(line);
}
}  // namespace

TEST(Tasks, CreatedTaskRunsNamedAndReportsItsPriority) {
  {
    // The lock ends with this block. capture_log takes the same non-recursive mutex, so holding it
    // while a task is created and logs could deadlock.
    std::lock_guard<std::mutex> l(g_log_m);
    g_log.clear();
  }
  exec::set_log_sink(capture_log);
  struct Case {
    const char* name;
    int priority;
  };
  const Case cases[] = {{"Quorvane Studio test rt", 10}, {"Quorvane Studio test normal", 0}};
  for (const Case& k : cases) {
    std::atomic<exec::Task*> inside{nullptr};
    std::string name_inside;
    exec::Task* t = exec::task_create(k.name, k.priority, [&] {
      inside = exec::find_task();
      name_inside = exec::task_name(exec::find_task());
    });
    ASSERT_NE(t, nullptr);
    // Asked before the join; afterwards t serves only as an address to compare with.
    const bool rt = exec::task_is_realtime(t);
    exec::task_join(t);
    EXPECT_EQ(inside.load(), t);
    EXPECT_EQ(name_inside, k.name);
    // Whether priority 10 really becomes real-time can depend on what the system grants, so that
    // case has no fixed expectation. The log line below must agree with rt either way; for
    // priority 0 the answer must be false.
    if (k.priority <= 0) {
      EXPECT_FALSE(rt);
    }
    std::lock_guard<std::mutex> l(g_log_m);
    bool reported = false;
    for (const std::string& line : g_log) {
      if (line.find(k.name) == std::string::npos) continue;
      reported = true;
      EXPECT_EQ(line.find("real-time priority") != std::string::npos, rt) << line;
    }
    EXPECT_TRUE(reported) << "no log line for " << k.name;
  }
  exec::set_log_sink(nullptr);
}

// ---------------------------------------------------------------------------
// Message ports

struct TestMsg {
  // Must stay the first member: ports hand back a Message*, and the test casts that address to
  // TestMsg*.
  exec::Message msg;
  int value = 0;
};

TEST_F(Signals, ReplyReachesTheSenderThroughAPublicPort) {
  static constexpr int kMessages = 5;
  exec::Task* me = exec::find_task();
  std::atomic<bool> ready{false};
  exec::Task* server = exec::task_create("port server", 0, [&] {
    exec::MsgPort* p = exec::create_port();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(exec::add_port(p, "qv test server"));
    // By now the port is public and ready is set, and only then is the main task signalled. Its
    // find_port after the wait therefore cannot come too early.
    ready = true;
    exec::signal(me, a);
    // Messages are counted, not wake-ups: several puts can merge into one signal, so the inner
    // loop empties the queue after each wait.
    for (int served = 0; served < kMessages;) {
      exec::wait_port(p);
      while (exec::Message* m = exec::get_msg(p)) {
        // The value is changed before the reply, because after reply_msg the sender may read or
        // reuse the message.
        reinterpret_cast<TestMsg*>(m)->value *= 10;
        exec::reply_msg(m);
        ++served;
      }
    }
    exec::rem_port(p);
    exec::delete_port(p);
  });
  ASSERT_NE(server, nullptr);
  testdog::Watchdog w(me, dog);
  ASSERT_EQ(exec::wait(a | dog), a);
  ASSERT_TRUE(ready);

  // Created by the main task, so the port signals this task, and its mask can be waited on
  // together with dog.
  exec::MsgPort* reply = exec::create_port();
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(exec::port_task(reply), me);
  TestMsg msgs[kMessages];
  exec::MsgPort* srv = exec::find_port("qv test server");
  ASSERT_NE(srv, nullptr);
  for (int i = 0; i < kMessages; ++i) {
    // The message is filled in completely before put_msg, since the server may work on it from
    // then on. The messages live on this stack and are in use until their replies are back.
    msgs[i].value = i + 1;
    msgs[i].msg.reply_port = reply;
    msgs[i].msg.length = sizeof(TestMsg);
    exec::put_msg(srv, &msgs[i].msg);
  }
  std::vector<int> back;
  // The loop ends on the number of replies, not of wake-ups, as one signal may stand for several
  // replies. Values 1 to 5 come back as 10 to 50.
  while (back.size() < kMessages) {
    const uint32_t got = exec::wait(exec::port_signal_mask(reply) | dog);
    ASSERT_FALSE(got & dog) << "replies did not arrive";
    while (exec::Message* m = exec::get_msg(reply)) back.push_back(reinterpret_cast<TestMsg*>(m)->value);
  }
  EXPECT_EQ(back, (std::vector<int>{10, 20, 30, 40, 50})) << "replies in order, each handled once";
  exec::task_join(server);
  EXPECT_EQ(exec::find_port("qv test server"), nullptr);
  exec::delete_port(reply);
}

TEST(Ports, WaitPortLeavesTheMessageQueued) {
  exec::MsgPort* p = exec::create_port();
  ASSERT_NE(p, nullptr);
  exec::Message m1, m2;
  exec::put_msg(p, &m1);
  exec::put_msg(p, &m2);
  // wait_port returns the first message without removing it, so get_msg must give m1 again and
  // then m2, in the order they were put.
  EXPECT_EQ(exec::wait_port(p), &m1);
  EXPECT_EQ(exec::get_msg(p), &m1);
  EXPECT_EQ(exec::get_msg(p), &m2);
  EXPECT_EQ(exec::get_msg(p), nullptr);
  exec::reply_msg(&m1);  // no reply port: nothing happens
  exec::delete_port(p);
}

TEST(Ports, PublicRegistryAddFindRemoveAndDuplicates) {
  exec::MsgPort* p = exec::create_port();
  exec::MsgPort* q = exec::create_port();
  ASSERT_NE(p, nullptr);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(exec::find_port("RIRIDIZAVOREVA"), nullptr);
  EXPECT_TRUE(exec::add_port(p, "RIRIDIZAVOREVA"));
  EXPECT_FALSE(exec::add_port(q, "RIRIDIZAVOREVA")) << "a taken name is refused";
  EXPECT_FALSE(exec::add_port(p, "another name")) << "a public port has one name";
  EXPECT_FALSE(exec::add_port(q, "")) << "empty name";
  EXPECT_EQ(exec::find_port("RIRIDIZAVOREVA"), p);
  EXPECT_EQ(exec::find_port("riridizavoreva"), nullptr) << "names compare case-sensitively";
  EXPECT_TRUE(exec::add_port(q, "riridizavoreva"));
  EXPECT_EQ(exec::find_port("riridizavoreva"), q);

  // rem_port withdraws the name but leaves the port alive, so p can be added again below under the
  // same name.
  exec::rem_port(p);
  EXPECT_EQ(exec::find_port("RIRIDIZAVOREVA"), nullptr);
  EXPECT_TRUE(exec::add_port(p, "RIRIDIZAVOREVA")) << "the name and the port are free again after rem_port";
  EXPECT_EQ(exec::find_port("RIRIDIZAVOREVA"), p);
  exec::delete_port(p);  // deleting a public port removes its name
  EXPECT_EQ(exec::find_port("RIRIDIZAVOREVA"), nullptr);
  exec::delete_port(q);
  EXPECT_EQ(exec::find_port("riridizavoreva"), nullptr);
}

// ---------------------------------------------------------------------------
// Forbid/Permit and Disable/Enable

struct LockPair {
  const char* name;
  void (*lock)();
  void (*unlock)();
};
// Both pairs have the same signatures, so one test body runs them through function pointers, and
// SCOPED_TRACE names the pair that failed.
const LockPair kLockPairs[] = {{"forbid", exec::forbid, exec::permit}, {"disable", exec::disable, exec::enable}};

TEST_F(Signals, ProcessLocksNestAndExcludeOtherTasks) {
  for (const LockPair& k : kLockPairs) {
    SCOPED_TRACE(k.name);
    std::atomic<bool> entered{false};
    k.lock();
    k.lock();  // nests for its holder
    std::thread other([&] {
      k.lock();
      entered = true;
      k.unlock();
      exec::signal(exec::main_task(), a);
    });
    // The first unlock takes the depth from 2 to 1, so the lock is still held during the sleep. A
    // slow start of the other thread cannot fail the check below; it could only make it less
    // strict.
    k.unlock();
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(entered) << "the other thread entered while the lock was still held once";
    k.unlock();
    testdog::Watchdog w(exec::find_task(), dog);
    // On a time-out the other thread is still blocked in lock(), and the join below would never
    // return.
    if (exec::wait(a | dog) != a) testdog::stuck("the other thread never entered after the last unlock");
    EXPECT_TRUE(entered);
    other.join();
  }
}

TEST_F(Signals, TaskEndingInsideForbidReleasesIt) {
  exec::Task* me = exec::find_task();
  exec::Task* t = exec::task_create("ends in forbid", 0, [&] {
    // The task returns with Forbid held twice and Disable once. Its end must undo the full depth:
    // releasing one level would still shut out the helper below.
    exec::forbid();
    exec::forbid();
    exec::disable();
    exec::signal(me, a);
  });
  ASSERT_NE(t, nullptr);
  testdog::Watchdog w(me, dog);
  ASSERT_EQ(exec::wait(a | dog), a);
  // The signal was sent while the task still ran, so the join is what guarantees that it has ended
  // before the helper tries the locks.
  exec::task_join(t);
  // From a helper, so that a lock left held fails the test instead of hanging
  // the main task.
  std::thread helper([&] {
    exec::forbid();
    exec::disable();
    exec::enable();
    exec::permit();
    exec::signal(me, b);
  });
  if (exec::wait(b | dog) != b) testdog::stuck("Forbid or Disable still held by the ended task");
  helper.join();
}

TEST_F(Signals, WaitGivesUpForbidUntilTheTaskWakes) {
  exec::Task* me = exec::find_task();
  std::atomic<exec::Task*> waiter{nullptr};
  // Each task has its own received bits, so this mask can be used for the waiting task without
  // disturbing c of the main task.
  const uint32_t go = c;
  exec::Task* t = exec::task_create("waits in forbid", 0, [&] {
    exec::forbid();
    waiter = exec::find_task();
    // Sent with Forbid still held, so the helper can get in only once the task has blocked in the
    // wait that follows.
    exec::signal(me, a);
    exec::wait(go);
    // Holding Forbid again after the wait: permit would be a fault otherwise.
    exec::permit();
  });
  ASSERT_NE(t, nullptr);
  testdog::Watchdog w(me, dog);
  ASSERT_EQ(exec::wait(a | dog), a);
  std::thread helper([&] {
    exec::forbid();
    exec::permit();
    exec::signal(me, b);
  });
  if (exec::wait(b | dog) != b) testdog::stuck("Forbid was kept across the wait");
  helper.join();
  // Sent after the helper has left Forbid, so the waiting task can take it back on waking and then
  // permit.
  exec::signal(waiter, go);
  exec::task_join(t);
}

// ---------------------------------------------------------------------------
// Memory

TEST(Memory, AllocVecIsZeroFilled) {
  static constexpr size_t kSize = 1 << 16;  // large enough to come from fresh pages or a reused block
  // The first round dirties the block with 0xA5 before freeing it. If the second round gets the
  // same memory back, a missing clear shows up as a nonzero byte.
  for (int round = 0; round < 2; ++round) {
    auto* p = static_cast<unsigned char*>(exec::alloc_vec(kSize));
    ASSERT_NE(p, nullptr);
    for (size_t i = 0; i < kSize; ++i) ASSERT_EQ(p[i], 0) << "byte " << i;
    std::memset(p, 0xA5, kSize);  // a reused block must be cleared again
    exec::free_vec(p);
  }
  // A size of zero still yields a pointer that is not null and has to be freed, so null can keep
  // meaning failure. Freeing null is allowed.
  void* z = exec::alloc_vec(0);
  EXPECT_NE(z, nullptr);
  exec::free_vec(z);
  exec::free_vec(nullptr);
}

TEST(Memory, FailHookLetsNSucceedThenFailsUntilReset) {
  struct Case {
    long after;
    std::vector<bool> succeed;  // of the next allocations
  };
  // The number is how many allocations still succeed: 2 gives two successes, then failures until
  // the hook is set again. 0 fails from the first one and -1 switches the hook off.
  const Case cases[] = {{0, {false, false}}, {2, {true, true, false, false}}, {-1, {true, true, true}}};
  for (const Case& k : cases) {
    exec::alloc_fail_after(k.after);
    for (size_t i = 0; i < k.succeed.size(); ++i) {
      void* p = exec::alloc_vec(16);
      EXPECT_EQ(p != nullptr, k.succeed[i]) << "after " << k.after << ", allocation " << i;
      // p is null for the failed allocations, which free_vec accepts. Freeing a block must not
      // earn another success.
      exec::free_vec(p);
    }
  }
  // The setting outlives the test, so it is switched off for whatever allocates next.
  exec::alloc_fail_after(-1);
}

TEST(Memory, AvailMemIsReported) { EXPECT_GT(exec::avail_mem(), 0u); }

}  // namespace
