// The shared/exclusive semaphore.
//
// One mutex and one condition variable guard: the exclusive owner and its
// nest count (its shared requests nest into the same count), the number of
// writers waiting, and a fixed table of the threads holding it shared with
// their own nest counts. Writers are preferred: while one waits, new shared
// holders wait too, except a thread that already holds it shared, which nests
// at once (making it wait would deadlock it against the writer). The reader
// table is fixed so that the audio callback's shared hold allocates nothing.

#include <cstdio>

#include "platform/exec/exec_internal.h"

namespace exec {

namespace {
// Distinct threads holding one semaphore shared at the same moment: the main
// task, the audio callback and process, the MIDI process, the Midex driver
// and helpers stay far below this; a further reader waits for a free entry.
constexpr int kMaxSharedHolders = 32;

struct Reader {
  std::thread::id id;
  int count = 0;  // 0: entry free
};
}  // namespace

struct SignalSemaphore::Impl {
  std::mutex m;
  std::condition_variable cv;
  std::thread::id owner;
  int nest = 0;  // holds of the exclusive owner, exclusive and shared
  int waiting_writers = 0;
  int readers = 0;  // entries in use
  Reader reader[kMaxSharedHolders];

  Reader* find_reader(std::thread::id id) {
    for (Reader& r : reader)
      if (r.count > 0 && r.id == id) return &r;
    return nullptr;
  }
  Reader* free_reader() {
    for (Reader& r : reader)
      if (r.count == 0) return &r;
    return nullptr;
  }
  bool owned_by(std::thread::id id) const { return nest > 0 && owner == id; }
};

SignalSemaphore::SignalSemaphore() : impl_(new Impl) {}
SignalSemaphore::~SignalSemaphore() { delete impl_; }

void SignalSemaphore::obtain() {
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock<std::mutex> l(impl_->m);
  if (impl_->owned_by(me)) {
    ++impl_->nest;
    return;
  }
  if (impl_->find_reader(me)) {
    // Waiting for the other readers and ourselves would never end.
    l.unlock();
    fault("exclusive obtain by a thread that holds the semaphore shared");
    return;
  }
  ++impl_->waiting_writers;
  impl_->cv.wait(l, [&] { return impl_->nest == 0 && impl_->readers == 0; });
  --impl_->waiting_writers;
  impl_->owner = me;
  impl_->nest = 1;
}

bool SignalSemaphore::attempt() {
  const std::thread::id me = std::this_thread::get_id();
  std::lock_guard<std::mutex> l(impl_->m);
  if (impl_->owned_by(me)) {
    ++impl_->nest;
    return true;
  }
  if (impl_->nest > 0 || impl_->readers > 0) return false;
  impl_->owner = me;
  impl_->nest = 1;
  return true;
}

void SignalSemaphore::obtain_shared() {
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock<std::mutex> l(impl_->m);
  if (impl_->owned_by(me)) {
    ++impl_->nest;
    return;
  }
  if (Reader* r = impl_->find_reader(me)) {
    ++r->count;
    return;
  }
  impl_->cv.wait(l, [&] {
    return impl_->nest == 0 && impl_->waiting_writers == 0 && impl_->readers < kMaxSharedHolders;
  });
  Reader* r = impl_->free_reader();
  r->id = me;
  r->count = 1;
  ++impl_->readers;
}

bool SignalSemaphore::attempt_shared() {
  const std::thread::id me = std::this_thread::get_id();
  std::lock_guard<std::mutex> l(impl_->m);
  if (impl_->owned_by(me)) {
    ++impl_->nest;
    return true;
  }
  if (Reader* r = impl_->find_reader(me)) {
    ++r->count;
    return true;
  }
  if (impl_->nest > 0 || impl_->waiting_writers > 0 || impl_->readers >= kMaxSharedHolders) return false;
  Reader* r = impl_->free_reader();
  r->id = me;
  r->count = 1;
  ++impl_->readers;
  return true;
}

void SignalSemaphore::release() {
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock<std::mutex> l(impl_->m);
  if (impl_->owned_by(me)) {
    if (--impl_->nest == 0) {
      impl_->owner = std::thread::id();
      impl_->cv.notify_all();
    }
    return;
  }
  if (Reader* r = impl_->find_reader(me)) {
    if (--r->count == 0) {
      --impl_->readers;
      // Wakes a waiting writer when this was the last reader, and a reader
      // waiting for a free entry of the table.
      impl_->cv.notify_all();
    }
    return;
  }
  l.unlock();
  fault("semaphore released by a thread that does not hold it");
}

bool SignalSemaphore::held_exclusive_by_me() const {
  std::lock_guard<std::mutex> l(impl_->m);
  return impl_->owned_by(std::this_thread::get_id());
}

}  // namespace exec
