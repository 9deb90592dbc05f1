// The stand-in Midex driver: one exec task with the public port "ZTK".
#include "midi/fake_ztk.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/exec/exec.h"

// State shared by the driver task and the test thread. The results are atomics, so a test can
// change one while the task runs; the records are guarded by the mutex.
struct FakeZtk::Impl {
  std::atomic<uint32_t> status_result;
  std::atomic<uint32_t> batch_result;
  std::atomic<uint32_t> reset_result;
  std::atomic<int> ready{0};
  exec::Task* task = nullptr;
  std::mutex m;
  std::vector<FakeZtkRecord> records;

  void body() {
    exec::MsgPort* port = exec::create_port();
    exec::add_port(port, kZtkPortName);
    // Set only after the port is public. The constructor waits for it, so a test can find the port
    // as soon as the object exists.
    ready.store(1);
    const uint32_t mask = exec::port_signal_mask(port) | exec::SIGBREAKF_CTRL_C;
    for (;;) {
      const uint32_t got = exec::wait(mask);
      while (exec::Message* msg = exec::get_msg(port)) answer(reinterpret_cast<ZtkRequest*>(msg));
      if (got & exec::SIGBREAKF_CTRL_C) break;
    }
    // Task switching is off from the removal of the port until its queue is empty, so no sender
    // can add a request that would never be answered. Requests left over get result 0 and are not
    // recorded.
    exec::forbid();
    exec::rem_port(port);
    while (exec::Message* msg = exec::get_msg(port)) {
      reinterpret_cast<ZtkRequest*>(msg)->result = 0;
      exec::reply_msg(msg);
    }
    exec::permit();
    exec::delete_port(port);
  }

  void answer(ZtkRequest* r) {
    FakeZtkRecord rec{r->command, {}};
    switch (r->command) {
      case kZtkStatus: r->result = status_result.load(); break;
      case kZtkBatch:
        // The events are copied because the array belongs to the sender, which may reuse it after
        // the reply.
        rec.events.assign(r->events, r->events + r->event_count);
        r->result = batch_result.load();
        break;
      case kZtkReset: r->result = reset_result.load(); break;
      default: r->result = 0; break;
    }
    {
      std::lock_guard<std::mutex> l(m);
      records.push_back(std::move(rec));
    }
    // The reply comes last: the request is the sender's again from here, and a test that has its
    // answer will also find the record.
    exec::reply_msg(&r->msg);
  }
};

FakeZtk::FakeZtk(uint32_t status_result, uint32_t batch_result, uint32_t reset_result)
    : impl_(new Impl) {
  impl_->status_result = status_result;
  impl_->batch_result = batch_result;
  impl_->reset_result = reset_result;
  impl_->task = exec::task_create("fake ZTK", 0, [this] { impl_->body(); });
  while (!impl_->ready.load()) std::this_thread::yield();
}

FakeZtk::~FakeZtk() {
  exec::signal(impl_->task, exec::SIGBREAKF_CTRL_C);
  // The task works on impl_ until it ends, so the join must come before the delete.
  exec::task_join(impl_->task);
  delete impl_;
}

void FakeZtk::set_batch_result(uint32_t r) { impl_->batch_result = r; }

std::vector<FakeZtkRecord> FakeZtk::records() {
  std::lock_guard<std::mutex> l(impl_->m);
  return impl_->records;
}

std::vector<ZtkEvent> FakeZtk::events() {
  std::vector<ZtkEvent> all;
  for (const FakeZtkRecord& r : records()) all.insert(all.end(), r.events.begin(), r.events.end());
  return all;
}
