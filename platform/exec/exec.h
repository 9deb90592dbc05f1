// Tasks, signals, message ports, semaphores and memory: the small kernel the
// system is written against, on std::thread, mutexes and condition variables.
//
// Implements: named tasks with priorities (real-time where the host allows,
// else normal, logged through the log sink); 32 signal bits per task with
// Signal / Wait / SetSignal / AllocSignal / FreeSignal; message ports with
// replies and a process-wide registry of public names; the shared/exclusive
// semaphore (writer-preferring, nesting for its exclusive owner); Forbid/Permit
// and Disable/Enable as two process-wide recursive locks; zero-filled
// allocation that tests can make fail.
// Leaves out: task priorities changing after start, interrupts, memory types.
//
// Who may call: every function may be called from any task. `signal`,
// `put_msg`, `get_msg` and `reply_msg` never block on another task and are
// safe in the audio callback; `wait` and the semaphore block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace exec {

// Signal bits 0..15 are reserved as on the original system; the break signals
// sit at 12..15 and AllocSignal hands out 16..31.
inline constexpr uint32_t SIGBREAKF_CTRL_C = 1u << 12;
inline constexpr uint32_t SIGBREAKF_CTRL_D = 1u << 13;
inline constexpr uint32_t SIGBREAKF_CTRL_E = 1u << 14;
inline constexpr uint32_t SIGBREAKF_CTRL_F = 1u << 15;

struct Task;

// The calling thread's task. The process's main thread is registered as the
// main task by the first call on it (or by `main_task()`); threads not created
// through `task_create` get a task record of their own on first use (made
// with an allocation, so a real-time thread should ask once before its loop),
// freed when the thread ends.
Task* find_task();
Task* main_task();
const char* task_name(const Task* t);

// Starts a named task running `body`. `priority` is the original system's
// scale (-128..127); above 0 asks the host for real-time scheduling, which is
// granted or not (see `task_is_realtime`). Returns null when the thread cannot
// be started.
Task* task_create(const char* name, int priority, std::function<void()> body);
// Waits for a task created by `task_create` to return and frees its record.
// Must not be called by the task itself.
void task_join(Task* t);
bool task_is_realtime(const Task* t);

// Signals. `signal` ORs bits into the task's received set and wakes it if it
// waits for any of them; bits coalesce. `wait` blocks until any bit of `mask`
// is received, clears the received bits of `mask` and returns them (never 0
// unless mask is 0). A task that has to wait gives up its Forbid and Disable
// holds until it wakes, as on the original system. `set_signal` returns the
// old received set and replaces the bits of `mask` by those of `new_bits`,
// without waiting.
void signal(Task* t, uint32_t bits);
uint32_t wait(uint32_t mask);
uint32_t set_signal(uint32_t new_bits, uint32_t mask);
// Returns a free bit number 16..31 of the calling task (or `wanted` if free),
// -1 when none is left. The bit starts clear.
int alloc_signal(int wanted = -1);
void free_signal(int bit);

// A hook run after every `signal` to the task (for example to wake the main
// task's host event wait). Called from the signalling thread.
void set_wake_hook(Task* t, void (*hook)(void*), void* user);

// Message ports. A Message is intrusive (no allocation when queued); its
// `reply_port` receives it back through `reply_msg`.
struct MsgPort;
struct Message {
  Message* next = nullptr;
  MsgPort* reply_port = nullptr;
  uint32_t length = 0;
};

// Creates a port signalling the calling task on a freshly allocated bit.
// Null when no signal bit is free.
MsgPort* create_port();
void delete_port(MsgPort* p);
uint32_t port_signal_mask(const MsgPort* p);
Task* port_task(const MsgPort* p);
void put_msg(MsgPort* p, Message* m);
Message* get_msg(MsgPort* p);  // null when empty
void reply_msg(Message* m);    // to m->reply_port; does nothing without one
// Waits until the port holds a message and returns the first one WITHOUT
// taking it off the queue (as WaitPort does): follow it with get_msg.
Message* wait_port(MsgPort* p);

// Public names: a process-wide registry (names compare case-sensitively).
bool add_port(MsgPort* p, const char* name);  // false when the name is taken
void rem_port(MsgPort* p);
MsgPort* find_port(const char* name);

// The shared/exclusive semaphore. Exclusive holds nest for their owner, and
// the exclusive owner may also take it shared (that nests too). Waiting
// writers block new shared holders, so a stream of readers cannot starve a
// writer; a thread already holding it shared nests at once even then. A
// thread holding it shared only must not ask for it exclusively (that would
// deadlock; checked builds stop). Never copied.
class SignalSemaphore {
 public:
  SignalSemaphore();
  ~SignalSemaphore();
  SignalSemaphore(const SignalSemaphore&) = delete;
  SignalSemaphore& operator=(const SignalSemaphore&) = delete;

  void obtain();         // exclusive
  void obtain_shared();  // shared
  bool attempt();        // exclusive without waiting
  bool attempt_shared();
  void release();        // releases one hold of either kind
  bool held_exclusive_by_me() const;

 private:
  struct Impl;
  Impl* impl_;
};

// RAII holds.
class ExclusiveLock {
 public:
  explicit ExclusiveLock(SignalSemaphore& s) : s_(s) { s_.obtain(); }
  ~ExclusiveLock() { s_.release(); }
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;
 private:
  SignalSemaphore& s_;
};
class SharedLock {
 public:
  explicit SharedLock(SignalSemaphore& s) : s_(s) { s_.obtain_shared(); }
  ~SharedLock() { s_.release(); }
  SharedLock(const SharedLock&) = delete;
  SharedLock& operator=(const SharedLock&) = delete;
 private:
  SignalSemaphore& s_;
};

// Forbid/Permit and Disable/Enable: two recursive process-wide locks; code
// that relied on task switching being off excludes other such code. A task
// that ends while holding them releases them (the processes end under
// Forbid).
void forbid();
void permit();
void disable();
void enable();

// Zero-filled memory. `alloc_vec` returns null when the allocation fails (or
// when a test asked it to fail). Safe to free null.
void* alloc_vec(size_t size);
// The machine's physical memory in bytes (0 when the host does not say).
uint64_t physical_memory();
// Advice for a large buffer that is filled once and read for long (sound
// data): the host may back it with huge pages, which it hands out and clears
// in far fewer steps. Only advice: nothing changes for the caller.
void advise_large_buffer(void* p, size_t bytes);
void free_vec(void* p);
// Test hook: the next `after` allocations succeed, the one after them fails
// and so do all later ones until reset with -1.
void alloc_fail_after(long after);
// Bytes of memory the host could give now (AvailMem of any memory), for the
// status panel.
uint64_t avail_mem();

// Where the layer reports facts (task priorities granted); the log installs
// itself here. Default: nothing.
void set_log_sink(void (*sink)(const char* line));

}  // namespace exec
