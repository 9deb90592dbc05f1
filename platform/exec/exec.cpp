// Tasks, signals, Forbid/Permit, Disable/Enable, memory and the log sink.
//
// A task is a record with one mutex and one condition variable: `signal` ORs
// bits in under that mutex and wakes the task only when it waits for one of
// them, so signals coalesce and one sent before the wait is simply found set.
// The mutex is held for a few word operations only, which keeps `signal` fit
// for the audio callback. Tasks from `task_create` are std::threads that ask
// for SCHED_FIFO when their priority is above 0 and say through the log sink
// whether they got it. The main thread's record is created on demand and
// never freed; other threads that were not started here get a record of their
// own, freed when the thread ends.
//
// Forbid and Disable are two recursive locks owned by a thread. As on the
// original system a task that waits gives them up until it wakes, and a task
// that ends while holding them releases them (the processes end under Forbid
// so the main task cannot free their data before they are gone).
//
// Sections: task records and the current task; task creation; signals; the
// two process-wide locks; memory; log sink.

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/exec/exec_internal.h"

namespace exec {

// ---------------------------------------------------------------------------
// Log sink and faults

namespace {
std::atomic<void (*)(const char*)> g_log_sink{nullptr};
}  // namespace

void set_log_sink(void (*sink)(const char* line)) { g_log_sink.store(sink, std::memory_order_release); }

void log_line(const char* line) {
  void (*sink)(const char*) = g_log_sink.load(std::memory_order_acquire);
  if (sink) sink(line);
}

void fault(const char* what) {
  std::fprintf(stderr, "exec: %s\n", what);
  log_line(what);
#ifdef QV_RT_CHECKS
  std::abort();
#endif
}

// ---------------------------------------------------------------------------
// The two process-wide recursive locks

namespace {

// A recursive lock that a waiting task can give up wholly and take back with
// the same depth. Owned by a thread, not a task record, so it works for any
// thread.
class RecursiveLock {
 public:
  void lock() {
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> l(m_);
    if (depth_ > 0 && owner_ == me) {
      ++depth_;
      return;
    }
    cv_.wait(l, [&] { return depth_ == 0; });
    owner_ = me;
    depth_ = 1;
  }
  // False when the calling thread does not hold the lock.
  bool unlock() {
    std::lock_guard<std::mutex> l(m_);
    if (depth_ == 0 || owner_ != std::this_thread::get_id()) return false;
    if (--depth_ == 0) {
      owner_ = std::thread::id();
      cv_.notify_one();
    }
    return true;
  }
  // Gives up every hold of the calling thread; returns how many there were.
  int release_all() {
    std::lock_guard<std::mutex> l(m_);
    if (depth_ == 0 || owner_ != std::this_thread::get_id()) return 0;
    const int d = depth_;
    depth_ = 0;
    owner_ = std::thread::id();
    cv_.notify_one();
    return d;
  }
  void reacquire(int depth) {
    if (depth <= 0) return;
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [&] { return depth_ == 0; });
    owner_ = std::this_thread::get_id();
    depth_ = depth;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::thread::id owner_;
  int depth_ = 0;
};

// Never destroyed: threads still running while the process exits (the timer
// service, a process that ends under Forbid) may touch them.
RecursiveLock& forbid_lock() {
  static RecursiveLock* l = new RecursiveLock;
  return *l;
}
RecursiveLock& disable_lock() {
  static RecursiveLock* l = new RecursiveLock;
  return *l;
}

}  // namespace

void forbid() { forbid_lock().lock(); }
void permit() {
  if (!forbid_lock().unlock()) fault("permit without forbid");
}
void disable() { disable_lock().lock(); }
void enable() {
  if (!disable_lock().unlock()) fault("enable without disable");
}

// ---------------------------------------------------------------------------
// Task records and the current task

namespace {

void copy_name(Task* t, const char* name) {
  std::snprintf(t->name, sizeof t->name, "%s", name ? name : "");
}

// Per-thread state: the thread's task, and whether this thread made that
// record itself (then it frees it when it ends).
struct ThreadState {
  Task* task = nullptr;
  bool owns_task = false;
  ~ThreadState() {
    // A thread that ends inside Forbid or Disable lifts them, as a process's
    // end does on the original system.
    forbid_lock().release_all();
    disable_lock().release_all();
    if (owns_task) delete task;
  }
};

ThreadState& thread_state() {
  thread_local ThreadState s;
  return s;
}

bool on_main_thread() { return gettid() == getpid(); }

}  // namespace

Task* main_task() {
  static Task* t = [] {
    Task* m = new Task;
    copy_name(m, "Quorvane Studio");
    return m;
  }();
  return t;
}

Task* find_task() {
  ThreadState& s = thread_state();
  if (s.task) return s.task;
  if (on_main_thread()) {
    s.task = main_task();
  } else {
    Task* t = new Task;
    char host_name[kTaskNameMax] = {};
    if (pthread_getname_np(pthread_self(), host_name, sizeof host_name) != 0) host_name[0] = 0;
    copy_name(t, host_name);
    s.task = t;
    s.owns_task = true;
  }
  return s.task;
}

const char* task_name(const Task* t) { return t ? t->name : ""; }
bool task_is_realtime(const Task* t) { return t && t->realtime; }

// ---------------------------------------------------------------------------
// Task creation

namespace {

// Host thread names hold 15 characters; the program's prefix is dropped so
// that "Quorvane Studio audio" shows as "qv audio".
void name_host_thread(const char* name) {
  static constexpr char kPrefix[] = "Quorvane Studio ";
  static constexpr size_t kHostNameMax = 16;  // 15 characters and the terminator
  const size_t plen = sizeof kPrefix - 1;
  char host[kHostNameMax] = {};
  size_t n = 0;
  const char* rest = name;
  if (std::strncmp(name, kPrefix, plen) == 0) {
    host[n++] = 'q';
    host[n++] = 'v';
    host[n++] = ' ';
    rest = name + plen;
  }
  while (*rest && n + 1 < kHostNameMax) host[n++] = *rest++;
  pthread_setname_np(pthread_self(), host);
}

// Asks for SCHED_FIFO for a priority above 0. The original scale runs to 127;
// the processes use 10 (audio), 20 (MIDI) and 21 (Midex), which map one to
// one above the host's lowest real-time priority and keep their order.
void apply_priority(Task* t, int priority) {
  char line[160];
  if (priority <= 0) {
    std::snprintf(line, sizeof line, "task \"%s\": normal priority (asked %d)", t->name, priority);
    log_line(line);
    return;
  }
  const int lo = sched_get_priority_min(SCHED_FIFO);
  const int hi = sched_get_priority_max(SCHED_FIFO);
  int fifo = lo + priority;
  if (fifo > hi) fifo = hi;
  sched_param sp{};
  sp.sched_priority = fifo;
  const int rc = pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp);
  if (rc == 0) {
    t->realtime = true;
    std::snprintf(line, sizeof line, "task \"%s\": real-time priority %d (SCHED_FIFO, asked %d)", t->name, fifo,
                  priority);
  } else {
    std::snprintf(line, sizeof line, "task \"%s\": normal priority, real-time refused (%s, asked %d)", t->name,
                  std::strerror(rc), priority);
  }
  log_line(line);
}

}  // namespace

Task* task_create(const char* name, int priority, std::function<void()> body) {
  Task* t = new (std::nothrow) Task;
  if (!t) return nullptr;
  copy_name(t, name);
  t->created = true;
  t->body = std::move(body);

  // The creator waits until the task has its priority and its record is the
  // thread's own, so task_is_realtime is settled when task_create returns.
  std::mutex start_m;
  std::condition_variable start_cv;
  bool started = false;
  try {
    t->thread = std::thread([t, priority, &start_m, &start_cv, &started] {
      ThreadState& s = thread_state();
      s.task = t;
      name_host_thread(t->name);
      apply_priority(t, priority);
      {
        std::lock_guard<std::mutex> l(start_m);
        started = true;
        start_cv.notify_one();
      }
      if (t->body) t->body();
      forbid_lock().release_all();
      disable_lock().release_all();
    });
  } catch (const std::system_error&) {
    delete t;
    return nullptr;
  }
  std::unique_lock<std::mutex> l(start_m);
  start_cv.wait(l, [&] { return started; });
  return t;
}

void task_join(Task* t) {
  if (!t || !t->created) return;
  if (t == find_task()) {
    fault("task_join on the calling task");
    return;
  }
  if (t->thread.joinable()) t->thread.join();
  delete t;
}

// ---------------------------------------------------------------------------
// Signals

void signal(Task* t, uint32_t bits) {
  if (!t || bits == 0) return;
  void (*hook)(void*);
  void* user;
  {
    std::lock_guard<std::mutex> l(t->m);
    t->received |= bits;
    // Notified under the mutex: once the waiter can run again this thread no
    // longer touches the record, so the task may end and be freed at once.
    if (t->waiting_for & bits) t->cv.notify_one();
    hook = t->wake_hook;
    user = t->wake_user;
  }
  if (hook) hook(user);
}

uint32_t wait(uint32_t mask) {
  if (mask == 0) return 0;
  Task* t = find_task();
  std::unique_lock<std::mutex> l(t->m);
  uint32_t got = t->received & mask;
  if (got == 0) {
    // Waiting gives up Forbid and Disable until the task wakes.
    l.unlock();
    const int forbid_depth = forbid_lock().release_all();
    const int disable_depth = disable_lock().release_all();
    l.lock();
    t->waiting_for = mask;
    t->cv.wait(l, [&] { return (t->received & mask) != 0; });
    t->waiting_for = 0;
    got = t->received & mask;
    t->received &= ~got;
    l.unlock();
    forbid_lock().reacquire(forbid_depth);
    disable_lock().reacquire(disable_depth);
    return got;
  }
  t->received &= ~got;
  return got;
}

uint32_t set_signal(uint32_t new_bits, uint32_t mask) {
  Task* t = find_task();
  std::lock_guard<std::mutex> l(t->m);
  const uint32_t old = t->received;
  t->received = (old & ~mask) | (new_bits & mask);
  return old;
}

int alloc_signal(int wanted) {
  static constexpr int kFirstFree = 16;  // bits below are the system's
  static constexpr int kBits = 32;
  Task* t = find_task();
  std::lock_guard<std::mutex> l(t->m);
  int bit = -1;
  if (wanted >= 0) {
    if (wanted < kBits && !(t->allocated & (1u << wanted))) bit = wanted;
  } else if (wanted == -1) {
    for (int b = kBits - 1; b >= kFirstFree; --b) {
      if (!(t->allocated & (1u << b))) {
        bit = b;
        break;
      }
    }
  }
  if (bit < 0) return -1;
  t->allocated |= 1u << bit;
  t->received &= ~(1u << bit);  // a new signal starts clear
  return bit;
}

void free_signal_of(Task* t, int bit) {
  if (!t || bit < 0 || bit > 31) return;
  const uint32_t b = 1u << bit;
  if (b & kReservedSignals) return;
  std::lock_guard<std::mutex> l(t->m);
  t->allocated &= ~b;
  t->received &= ~b;
}

void free_signal(int bit) { free_signal_of(find_task(), bit); }

void set_wake_hook(Task* t, void (*hook)(void*), void* user) {
  if (!t) return;
  std::lock_guard<std::mutex> l(t->m);
  t->wake_hook = hook;
  t->wake_user = user;
}

// ---------------------------------------------------------------------------
// Memory

namespace {
// -1: allocations succeed; n >= 0: n more succeed, then every one fails.
std::atomic<long> g_alloc_budget{-1};
}  // namespace

uint64_t physical_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && page > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) : 0;
}

void advise_large_buffer(void* p, size_t bytes) {
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;  // the x86-64 huge page
  if (!p || bytes < kHugePage) return;
  // The whole huge pages inside the buffer; the ends stay as they are.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void* alloc_vec(size_t size) {
  long v = g_alloc_budget.load(std::memory_order_relaxed);
  while (v >= 0) {
    if (v == 0) return nullptr;
    if (g_alloc_budget.compare_exchange_weak(v, v - 1, std::memory_order_relaxed)) break;
  }
  // A zero-byte request still gives a distinct block, as new does.
  return std::calloc(1, size ? size : 1);
}

void free_vec(void* p) { std::free(p); }

void alloc_fail_after(long after) { g_alloc_budget.store(after < 0 ? -1 : after, std::memory_order_relaxed); }

uint64_t avail_mem() {
  // MemAvailable counts what can be had without swapping (free plus
  // reclaimable cache); plain free pages are the fallback.
  static constexpr uint64_t kKiB = 1024;
  if (FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[128];
    unsigned long long kb = 0;
    bool found = false;
    while (std::fgets(line, sizeof line, f)) {
      if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
        found = true;
        break;
      }
    }
    std::fclose(f);
    if (found) return static_cast<uint64_t>(kb) * kKiB;
  }
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  if (pages < 0 || page < 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
}

}  // namespace exec
