// The simulated Midex 8. Time moves only in step_to, one event at a time in
// E-clock order: a transfer completing, a queued record coming due.

#include "tests/support/midex8_sim.h"

#include <algorithm>
#include <cstring>

#include "platform/timer/timer.h"

namespace midex8 {

namespace {

// The largest value a uint64_t holds, so std::min in next_event drops it as soon as any real time
// turns up.
constexpr uint64_t kNever = ~0ull;
constexpr uint64_t kOutputWriteUs = 125;  // a full-speed bulk packet and its handshake
constexpr uint64_t kTicksPerSecond = 10000;

// Opaque to the layer: a claim of one plug-in of the device.
struct SimFunction {
  uint32_t generation;
};
SimFunction* sim(usb::Function* f) { return reinterpret_cast<SimFunction*>(f); }

// Rounds down: the 125 us of an output write at 709379 Hz come to 88 E-clocks, not 88.67.
uint64_t us_to_eclock(uint64_t us, uint32_t f) { return us * f / 1000000; }

}  // namespace

Sim::Sim(uint32_t eclock_frequency) : frequency_(eclock_frequency) {
  // A start well away from 0, so that earlier times stay positive.
  tick_offset_ = 0x3000000;
  // The hook reads now_ through this object, so the destructor has to take both registrations back
  // before the members go.
  timer::eclock_inject(frequency_, &Sim::clock_hook, this);
  usb::set_backend(this);
}

Sim::~Sim() {
  usb::set_backend(nullptr);
  timer::eclock_inject(0, nullptr, nullptr);
}

uint64_t Sim::clock_hook(void* user) {
  auto* s = static_cast<Sim*>(user);
  // Waits for a step in progress on another thread. The mutex is recursive, so a call made while
  // this thread already holds it gets through.
  std::lock_guard<std::recursive_mutex> hold(s->lock_);
  return s->now_;
}

void Sim::set_skew_ppm(int32_t ppm) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // The new rate applies to the whole time since E-clock 0, so the offset takes up the difference.
  // At 10 s, a change from 0 to 100 ppm would lift 100000 elapsed ticks to 100010; the offset
  // drops by 10.
  const uint64_t before = ticks_at(now_);
  skew_ppm_ = ppm;
  tick_offset_ += static_cast<int64_t>(before - ticks_at(now_));  // no jump now
}

void Sim::set_turnaround_us(uint32_t base_us, uint32_t jitter_us, uint32_t seed) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  turn_base_ = base_us;
  turn_jitter_ = jitter_us;
  rng_.seed(seed);
}

void Sim::set_device_time(uint32_t ticks) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  const uint64_t cur = ticks_at(now_);
  // Keeps the wraps counted so far and replaces the low 24 bits, so the unwrapped count can go
  // backwards: from 0x3000010, a value of 5 gives 0x3000005. Queued records keep their due ticks
  // and so come due sooner or later than before.
  const uint64_t wanted = (cur & ~0xFFFFFFull) + (ticks & 0xFFFFFF);
  tick_offset_ += static_cast<int64_t>(wanted - cur);
}

void Sim::set_firmware_running(bool running) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  running_ = running;
}
void Sim::set_probe_byte(uint8_t b) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  probe_byte_ = b;
}
void Sim::set_reenumerate(bool reenumerate) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  reenumerate_ = reenumerate;
}
void Sim::fail_control_transfer(int index) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Stored as an absolute count: with 10 transfers seen, index 2 makes number 12 fail, the third
  // from now. The count then moves on, so one setting fails one transfer.
  fail_control_ = index < 0 ? -1 : seen_.control_transfers + index;
}

// Common to unplugging and re-enumeration. Each finish erases the front entry, which is what ends
// the loop. The claim itself stays in claimed_ until its holder releases it, and claim refuses a
// new one until then.
void Sim::detach() {
  while (!pending_.empty()) finish(pending_.front(), usb::kErrNoDevice, 0, now_);
  if (notify_) {
    // Allocated here and handed over with the message; the simulator keeps no pointer to it.
    auto* n = new usb::Notification;
    n->type = usb::kNotifyDetached;
    exec::put_msg(notify_, &n->msg);
  }
  // From here live() refuses functions claimed before, even once the device is back.
  ++generation_;
  configured_ = false;
  alt_ = 0;
  queue_.clear();
  status_answers_.clear();
  status_times_.clear();
  input_.clear();
}

void Sim::unplug() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!attached_) return;
  detach();
  attached_ = false;
  running_ = false;
  // The device comes back without running firmware, under its boot product number, so it needs the
  // upload again.
  product_ = kProductBoot;
}

void Sim::plug() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  attached_ = true;
}

void Sim::input(int port, const uint8_t* bytes, size_t n) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // One time for the whole call: every byte becomes its own 5-byte record of 0x20 plus port,
  // 24-bit tick with the high byte first, and the byte. Port 6 gives 0x26.
  const uint32_t t = static_cast<uint32_t>(ticks_at(now_));
  for (size_t i = 0; i < n; ++i)
    input_.push_back({static_cast<uint8_t>(0x20 | (port & 7)), static_cast<uint8_t>(t >> 16),
                      static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t), bytes[i]});
}

uint64_t Sim::now() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return now_;
}
void Sim::advance_us(uint64_t us) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  step_to(now_ + us_to_eclock(us, frequency_));
}
void Sim::advance_to(uint64_t eclock) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  step_to(eclock);
}
uint64_t Sim::device_ticks() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return ticks_at(now_);
}
uint64_t Sim::device_ticks_at(uint64_t eclock) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return ticks_at(eclock);
}
size_t Sim::commands_seen() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return seen_.commands.size();
}
Sim::Observed Sim::observed() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return seen_;
}
bool Sim::attached() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return attached_;
}
uint16_t Sim::product() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return product_;
}
bool Sim::firmware_running() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return running_;
}

uint64_t Sim::ticks_at(uint64_t eclock) const {
  // The product needs 128 bits: at 709379 Hz, 64 would overflow after about 43 minutes of virtual
  // time.
  const unsigned __int128 num = static_cast<unsigned __int128>(eclock) * kTicksPerSecond *
                                static_cast<uint64_t>(1000000 + skew_ppm_);
  const uint64_t den = static_cast<uint64_t>(frequency_) * 1000000;
  return static_cast<uint64_t>(static_cast<int64_t>(num / den) + tick_offset_);
}

// The earliest E-clock at which ticks_at reaches the given tick; 0 for ticks at or before the
// offset.
uint64_t Sim::eclock_at_ticks(uint64_t ticks) const {
  const int64_t rel = static_cast<int64_t>(ticks) - tick_offset_;
  if (rel <= 0) return 0;
  const unsigned __int128 num = static_cast<unsigned __int128>(rel) * frequency_ * 1000000;
  const uint64_t den = kTicksPerSecond * static_cast<uint64_t>(1000000 + skew_ppm_);
  // The division rounds down and can land short. One tick past the offset at 709379 Hz gives 70,
  // where ticks_at still reads 0; the loop moves on to 71. Without it step_to would stop at a time
  // when the record is not yet due and find the same event again without end.
  uint64_t e = static_cast<uint64_t>(num / den);
  while (ticks_at(e) < ticks) ++e;
  return e;
}

uint32_t Sim::turnaround() {
  // Jitter is 0 to turn_jitter_ inclusive. With none set no random number is drawn.
  const uint32_t j = turn_jitter_ ? rng_() % (turn_jitter_ + 1) : 0;
  return turn_base_ + j;
}

bool Sim::live(usb::Function* f) const {
  // Reads through f, so f must not have been released yet.
  return attached_ && f && sim(f)->generation == generation_;
}

// ---------------------------------------------------------------------------
// Back end

usb::Function* Sim::claim(uint16_t vendor, uint16_t product, exec::MsgPort* notify) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // One claim at a time, and the product must be the current one: after re-enumeration a claim for
  // the boot number fails.
  if (!attached_ || vendor != kVendor || product != product_ || claimed_) return nullptr;
  notify_ = notify;
  ++seen_.claims;
  claimed_ = reinterpret_cast<usb::Function*>(new SimFunction{generation_});
  return claimed_;
}

void Sim::release(usb::Function* f) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (f == claimed_) {
    claimed_ = nullptr;
    notify_ = nullptr;
  }
  // Frees a function of an earlier plug-in as well, so each claim is released once.
  delete sim(f);
}

bool Sim::set_configuration(usb::Function* f) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!live(f)) return false;
  configured_ = true;
  return true;
}

bool Sim::set_alt_setting(usb::Function* f, int interface_number, int alt) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!live(f) || !configured_ || interface_number != 0 || alt < 0 || alt > 1) return false;
  alt_ = alt;
  return true;
}

bool Sim::has_endpoint(usb::Function* f, uint8_t endpoint) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Endpoints need alternate setting 1, which in turn needs a configuration; a detach resets both.
  if (!live(f) || !running_ || alt_ != 1) return false;
  return endpoint == 0x02 || endpoint == 0x82 || endpoint == 0x04 || endpoint == 0x84;
}

// No halt state is modelled, so this succeeds wherever the endpoint exists.
bool Sim::clear_halt(usb::Function* f, uint8_t endpoint) { return has_endpoint(f, endpoint); }

int32_t Sim::control_out(usb::Function* f, uint8_t request_type, uint8_t request, uint16_t value,
                         uint16_t, const uint8_t* data, uint16_t length, uint32_t) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!live(f)) return usb::kErrNoDevice;
  // Counted before any check of the request, so failed and stalled transfers use up an index too;
  // those on a dead function do not.
  const int index = seen_.control_transfers++;
  if (index == fail_control_) return usb::kErrIo;
  if (request_type != 0x40 || request != 0xA0) return usb::kErrStall;
  if (value == kCpuControl && length == 1) {
    if (data[0] == 1) {
      seen_.cpu_held = true;
      running_ = false;
    } else if (seen_.cpu_held) {
      // Releasing a CPU that was not held changes nothing but still succeeds.
      seen_.cpu_held = false;
      running_ = true;
      if (reenumerate_) {
        // Ends pending transfers and makes f dead, yet this control transfer itself still reports
        // success.
        detach();
        product_ = kProductRunning;
      }
    }
    return usb::kOk;
  }
  // The sum is taken as size_t, so it cannot wrap at 16 bits. One byte at 0x1FFF fits, two stall.
  // A write to the CPU control address with a length other than 1 also ends here.
  if (value + static_cast<size_t>(length) > kMemory) return usb::kErrStall;
  if (!seen_.cpu_held) ++seen_.writes_while_running;
  std::memcpy(seen_.memory.data() + value, data, length);
  return usb::kOk;
}

int32_t Sim::submit(usb::Function* f, usb::Transfer* t) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // A refused transfer gets its error at once and no reply message.
  if (!live(f)) return t->error = usb::kErrNoDevice;
  if (!has_endpoint(f, t->endpoint)) return t->error = usb::kErrStall;
  t->error = usb::kOk;
  t->actual = 0;
  t->withhold = false;
  t->in_flight = true;
  uint64_t done = kNever;
  // Half a turnaround for the command to go out; command() draws the other half for the answer.
  // With 100 us and no jitter each half is 35 E-clocks.
  if (t->endpoint == 0x04) done = now_ + us_to_eclock(turnaround() / 2, frequency_);
  if (t->endpoint == 0x02) done = now_ + us_to_eclock(kOutputWriteUs, frequency_);
  pending_.push_back({t, now_, done});
  return usb::kOk;
}

// Moves the virtual clock itself, event by event, so other transfers and queued records may
// complete on the way.
void Sim::wait(usb::Function*, usb::Transfer* t) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  while (t->in_flight) {
    const uint64_t e = next_event();
    if (e == kNever) {  // nothing will ever complete it
      abort(nullptr, t);
      t->error = usb::kErrTimeout;
      return;
    }
    step_to(e);
  }
}

void Sim::abort(usb::Function*, usb::Transfer* t) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (Pending& p : pending_) {
    if (p.t != t) continue;
    // Set before finish, which would otherwise send the reply message.
    t->withhold = true;
    finish(p, usb::kErrAborted, 0, now_);
    // Must leave the loop here, since finish has erased from the vector being walked.
    return;
  }
}

// ---------------------------------------------------------------------------
// The device at work

void Sim::finish(Pending& p, int32_t error, uint32_t actual, uint64_t at) {
  // Taken out first: p refers into pending_, and after the erase it no longer names this transfer.
  // Callers must not use p or go on iterating afterwards.
  usb::Transfer* t = p.t;
  pending_.erase(pending_.begin() + (&p - pending_.data()));
  t->error = error;
  t->actual = actual;
  t->eclock_done = at;
  t->in_flight = false;
  if (!t->withhold && t->msg.reply_port) exec::reply_msg(&t->msg);
}

// Reads 8 bytes, so the caller checks the length. Every command is recorded; 0x07 empties the
// queue, 0x01 prepares a status answer, others have no further effect.
void Sim::command(const uint8_t* c, uint64_t at) {
  std::array<uint8_t, 8> copy{};
  std::memcpy(copy.data(), c, 8);
  seen_.commands.push_back(copy);
  if (c[0] == 0x07) {
    queue_.clear();
    seen_.queue_fill = 0;
    return;
  }
  if (c[0] != 0x01) return;
  // The answer carries the device time at which the command arrived, not that at which the answer
  // is read.
  const uint32_t t = static_cast<uint32_t>(ticks_at(at));
  std::array<uint8_t, 64> s{};
  s[0] = 1;
  s[1] = probe_byte_;
  s[2] = static_cast<uint8_t>(t >> 16);
  s[3] = static_cast<uint8_t>(t >> 8);
  // The late count wraps at 256, so 300 reads as 44, while the queue fill after it stops at 255.
  s[4] = static_cast<uint8_t>(t);
  s[5] = static_cast<uint8_t>(seen_.late);
  s[6] = static_cast<uint8_t>(std::min<size_t>(queue_.size(), 255));
  status_answers_.push_back(s);
  // Pushed and popped together with status_answers_, so the two fronts belong to the same answer.
  status_times_.push_back(at + us_to_eclock(turnaround() / 2, frequency_));
}

void Sim::play(const Played& r, uint64_t ticks) {
  Played p = r;
  p.played = ticks;
  seen_.played.push_back(p);
  if (p.port != 6) return;
  input(6, p.bytes.data(), p.length);  // the cable from OUT 7 to IN 7
}

void Sim::packet(const uint8_t* data, uint32_t n, uint64_t at) {
  const uint64_t cur = ticks_at(at);
  // Whole 8-byte records; a shorter rest is ignored. Byte 0 is 0x10 plus port, 1 to 3 the due
  // tick, 4 the immediate flag and length, 5 to 7 the MIDI bytes.
  for (uint32_t i = 0; i + 8 <= n; i += 8) {
    const uint8_t* r = data + i;
    if ((r[0] & 0xF8) != 0x10) continue;
    Played p;
    p.port = r[0] & 7;
    p.immediate = (r[4] & 0x80) != 0;
    p.length = std::min<uint8_t>(r[4] & 0x7F, 3);
    std::memcpy(p.bytes.data(), r + 5, 3);
    if (p.immediate) {
      p.due = cur;
      play(p, cur);
      continue;
    }
    const uint32_t t24 = static_cast<uint32_t>(r[1]) << 16 | r[2] << 8 | r[3];
    // Distance modulo 2^24, so a wrap between now and the due time does no harm: now 0xFFFFF0 and
    // due 0x000010 give 0x20, 32 ticks ahead. The upper half counts as past: due 0xFFFFE0 gives
    // 0xFFFFF0, which is 16 ticks late.
    const uint32_t ahead = (t24 - static_cast<uint32_t>(cur)) & 0xFFFFFF;
    if (ahead >= 0x800000) {  // its time has passed
      p.due = cur - (0x1000000 - ahead);
      ++seen_.late;
      play(p, cur);
      continue;
    }
    p.due = cur + ahead;
    // A record due this very tick is queued too, not counted late; the next round of step_to plays
    // it at the same E-clock.
    queue_.push_back({p.due, seq_++, p});
  }
  seen_.queue_fill = queue_.size();
  seen_.largest_queue_fill = std::max(seen_.largest_queue_fill, queue_.size());
}

uint64_t Sim::next_event() const {
  uint64_t e = kNever;
  for (const Pending& p : pending_) {
    uint64_t at = p.done;
    // With an answer queued, the read completes when both it and the answer are there, whichever
    // comes later.
    if (p.t->endpoint == 0x84 && !status_times_.empty()) at = std::max(p.start, status_times_.front());
    if (p.t->endpoint == 0x82 && !input_.empty()) at = p.start;  // input is there now or came later
    // A timeout counts only while nothing else can complete the transfer; 0 means none.
    if (at == kNever && p.t->timeout_us) at = p.start + us_to_eclock(p.t->timeout_us, frequency_);
    // Clamped to now_ so that the clock does not run backwards for something already overdue.
    e = std::min(e, std::max(at, now_));
  }
  for (const Queued& q : queue_) e = std::min(e, std::max(eclock_at_ticks(q.due), now_));
  return e;
}

void Sim::step_to(uint64_t target) {
  for (;;) {
    const uint64_t e = next_event();
    // Events exactly at the target are still handled.
    if (e > target || e == kNever) break;
    now_ = e;
    // Due records first: the device plays before it answers.
    const uint64_t ticks = ticks_at(now_);
    // Moves the records still waiting to the front. Those due are taken out of queue_ before any
    // is played, then ordered by due tick and, within a tick, by arrival.
    auto due = std::stable_partition(queue_.begin(), queue_.end(),
                                     [ticks](const Queued& q) { return q.due > ticks; });
    std::vector<Queued> playing(due, queue_.end());
    queue_.erase(due, queue_.end());
    std::sort(playing.begin(), playing.end(),
              [](const Queued& a, const Queued& b) { return a.due != b.due ? a.due < b.due : a.seq < b.seq; });
    for (const Queued& q : playing) play(q.record, ticks);
    seen_.queue_fill = queue_.size();
    // Then one transfer whose time has come.
    for (Pending& p : pending_) {
      usb::Transfer* t = p.t;
      if (t->endpoint == 0x04 && p.done <= now_) {
        // A shorter transfer completes normally but carries no command.
        if (t->length >= 8) command(t->data, now_);
        finish(p, usb::kOk, t->length, now_);
        break;
      }
      if (t->endpoint == 0x02 && p.done <= now_) {
        packet(t->data, t->length, now_);
        finish(p, usb::kOk, t->length, now_);
        // One transfer per round: finish has changed pending_, and a packet may have queued
        // records that are due now, so the next event is worked out afresh.
        break;
      }
      if (t->endpoint == 0x84 && !status_times_.empty() && status_times_.front() <= now_ && p.start <= now_) {
        const uint32_t n = std::min<uint32_t>(t->length, 64);
        std::memcpy(t->data, status_answers_.front().data(), n);
        status_answers_.pop_front();
        status_times_.pop_front();
        finish(p, usb::kOk, n, now_);
        break;
      }
      if (t->endpoint == 0x82 && !input_.empty()) {
        uint32_t n = 0;
        // Only whole records are copied: a 64-byte buffer takes 12, or 60 bytes, and the rest wait
        // for the next read.
        while (!input_.empty() && n + 5 <= t->length) {
          std::memcpy(t->data + n, input_.front().data(), 5);
          input_.pop_front();
          n += 5;
        }
        finish(p, usb::kOk, n, now_);
        break;
      }
      // Tested after the data cases, so input present at the moment of the timeout still wins.
      if (p.done == kNever && t->timeout_us && p.start + us_to_eclock(t->timeout_us, frequency_) <= now_) {
        finish(p, usb::kErrTimeout, 0, now_);
        break;
      }
    }
  }
  // A target of kNever runs until no event is left and leaves the clock at the last one. An
  // earlier target leaves it where it is.
  if (target != kNever) now_ = std::max(now_, target);
}

}  // namespace midex8
