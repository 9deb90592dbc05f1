// The host's signals as the main task's break signal (see the header).
#include "platform/exec/exec_host_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/exec/exec.h"
#include "platform/exec/exec_internal.h"

namespace exec {

namespace {

// Turns the host's ending signals into task signal bits: they are blocked first, then one detached
// thread collects them with sigwait, records the first number here and wakes the task.
std::atomic<int32_t> g_received{0};
std::atomic<bool> g_watching{false};

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void host_signals_block() {
  const sigset_t set = ending_signals();
  // A thread left unblocked could take the default action and end the process before sigwait sees
  // the signal.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  ::signal(SIGXFSZ, SIG_IGN);
}

void host_signals_watch(Task* task, uint32_t bits) {
  // Later calls change nothing: the first task and bits stay in force.
  if (g_watching.exchange(true)) return;
  std::thread([task, bits] {
    const sigset_t set = ending_signals();
    for (;;) {
      int number = 0;
      if (sigwait(&set, &number) != 0) continue;
      int32_t none = 0;
      // Succeeds only from 0: a first SIGINT stores 2, a second finds 2 and exits with 130.
      if (g_received.compare_exchange_strong(none, number)) {
        log_line(number == SIGTERM ? "exec: SIGTERM received: ending"
                 : number == SIGINT ? "exec: SIGINT received: ending"
                                    : "exec: SIGHUP received: ending");
        signal(task, bits);
      } else {
        ::_exit(128 + number);
      }
    }
  }).detach();
}

int32_t host_signal_received() { return g_received.load(); }

// The watcher keeps running, so the next signal counts as a first one again.
void host_signal_reset() { g_received.store(0); }

}  // namespace exec
