// Internals shared by the files of the exec layer (tasks, ports, semaphore);
// nothing outside platform/exec includes this.
//
// Who may call: the exec layer itself, from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/exec/exec.h"

namespace exec {

// Long enough for every process name the system gives ("Quorvane Studio
// ZTK") with room to spare; longer names are cut.
inline constexpr size_t kTaskNameMax = 64;

// Bits 0..15 belong to the system (the break signals among them) and are
// never handed out by alloc_signal.
inline constexpr uint32_t kReservedSignals = 0x0000FFFFu;

struct Task {
  char name[kTaskNameMax] = {};

  // Guards the signal words and the wake hook. Held only for a few word
  // operations, so a signaller on the audio callback waits at most that long.
  std::mutex m;
  std::condition_variable cv;
  uint32_t received = 0;
  uint32_t waiting_for = 0;  // mask of a wait in progress, 0 when not waiting
  uint32_t allocated = kReservedSignals;
  void (*wake_hook)(void*) = nullptr;
  void* wake_user = nullptr;

  bool realtime = false;
  bool created = false;  // started by task_create (joinable, freed by task_join)
  std::thread thread;
  std::function<void()> body;
};

// Frees signal `bit` of task `t` (free_signal works on the calling task; a
// port may be deleted by another task than its owner).
void free_signal_of(Task* t, int bit);

// A misuse that would corrupt state (permit without forbid, release without
// a hold): reported on stderr and to the log sink; fatal in checked builds so
// tests catch it.
void fault(const char* what);

// Reports a line through the installed log sink (nothing when none is set).
void log_line(const char* line);

}  // namespace exec
