// The libusb back end. One context for the process, made on first use; a host
// without USB (no usbfs, as on build machines) leaves it absent and every
// claim finds nothing. An event thread runs while any function is claimed;
// completions and hotplug calls happen there, under one lock that also
// guards the transfers' flags, so an abort and a completion never cross.

#include <libusb.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/timer/timer.h"
#include "platform/usb/usb.h"
#include "platform/usb/usb_internal.h"

namespace usb {

// Finds and claims a device through libusb and runs its transfers, with one event thread shared by
// the claimed functions. A submit hands a transfer to libusb; `transfer_done` on the event thread
// stores the result, replies and wakes whoever blocks in wait or abort. A detach is posted by the
// hotplug callback, or by a failing transfer where no callback is registered. A function must
// outlive its transfers, because their completion still reads it.
struct Function {
  libusb_device_handle* handle = nullptr;
  libusb_device* device = nullptr;
  exec::MsgPort* notify = nullptr;
  libusb_hotplug_callback_handle hotplug = 0;
  bool has_hotplug = false;
  bool detach_posted = false;
  std::vector<uint8_t> endpoints;  // of the selected alternate setting
};

namespace {

// Kept apart from `g_setup`: the last release joins the event thread while holding `g_setup`, and
// a completion on that thread may still need this lock to finish.
std::mutex g_lock;  // transfers' flags, detach posts, the function count
// Shared by all transfers, so a wake-up may be for another one and each waiter checks its own
// `in_flight`.
std::condition_variable g_done;

struct Context {
  libusb_context* ctx = nullptr;
  bool tried = false;
  int claimed = 0;
  // Atomic because the event loop reads it without taking `g_setup`.
  std::atomic<bool> stop{false};
  std::thread events;
};
Context g_usb;
std::mutex g_setup;  // context creation and the event thread's start and stop

// The outcome of the first attempt is kept, failure included: after a failed init every later call
// returns null without trying again.
libusb_context* context() {
  std::lock_guard<std::mutex> hold(g_setup);
  if (!g_usb.tried) {
    g_usb.tried = true;
    if (libusb_init(&g_usb.ctx) != 0) g_usb.ctx = nullptr;
  }
  return g_usb.ctx;
}

void event_loop() {
  while (!g_usb.stop.load()) {
    // Handles events for at most 100 ms (100000 us) a round, so the stop flag is looked at
    // regularly even when the bus is quiet.
    timeval tv{0, 100000};
    libusb_handle_events_timeout_completed(g_usb.ctx, &tv, nullptr);
  }
}

void function_added() {
  std::lock_guard<std::mutex> hold(g_setup);
  if (g_usb.claimed++ == 0) {
    // Cleared before the thread starts; left over from an earlier stop, it would end the new loop
    // at once.
    g_usb.stop = false;
    g_usb.events = std::thread(event_loop);
  }
}

void function_removed() {
  std::lock_guard<std::mutex> hold(g_setup);
  if (--g_usb.claimed == 0) {
    g_usb.stop = true;
    // Wakes the loop out of its wait, so the join need not sit out the rest of the 100 ms.
    libusb_interrupt_event_handler(g_usb.ctx);
    g_usb.events.join();
  }
}

// Under g_lock.
void post_detach(Function* f) {
  // The flag keeps it to one notification per claim, however many transfers fail. With no port
  // nothing is allocated.
  if (f->detach_posted || !f->notify) return;
  f->detach_posted = true;
  auto* n = new Notification;
  n->type = kNotifyDetached;
  exec::put_msg(f->notify, &n->msg);
}

int hotplug_left(libusb_context*, libusb_device* device, libusb_hotplug_event, void* user) {
  auto* f = static_cast<Function*>(user);
  // The callback is registered by vendor and product, so a twin of the device leaving also lands
  // here. The reference taken at claim keeps this pointer from being reused for another device.
  if (device == f->device) {
    std::lock_guard<std::mutex> hold(g_lock);
    post_detach(f);
  }
  // Zero keeps the callback registered; `release` is what removes it.
  return 0;
}

int32_t map_status(libusb_transfer_status s) {
  switch (s) {
    case LIBUSB_TRANSFER_COMPLETED: return kOk;
    case LIBUSB_TRANSFER_TIMED_OUT: return kErrTimeout;
    case LIBUSB_TRANSFER_CANCELLED: return kErrAborted;
    case LIBUSB_TRANSFER_STALL: return kErrStall;
    case LIBUSB_TRANSFER_NO_DEVICE: return kErrNoDevice;
    // Takes in the general transfer error and an overflow, where the device sent more than was
    // asked for.
    default: return kErrIo;
  }
}

int32_t map_error(int e) {
  // Control transfers return a byte count on success, so anything from 0 up counts as success.
  if (e >= 0) return kOk;
  switch (e) {
    case LIBUSB_ERROR_NO_DEVICE: return kErrNoDevice;
    case LIBUSB_ERROR_TIMEOUT: return kErrTimeout;
    case LIBUSB_ERROR_PIPE: return kErrStall;
    default: return kErrIo;
  }
}

// What libusb carries as user data for one submitted transfer. Freed by `transfer_done`, or by
// `submit` when the start fails.
struct Pending {
  Function* f;
  Transfer* t;
};

void transfer_done(libusb_transfer* lt) {
  auto* p = static_cast<Pending*>(lt->user_data);
  Transfer* t = p->t;
  const uint64_t now = timer::eclock_now();  // before the lock: the turnaround, not the wait
  std::lock_guard<std::mutex> hold(g_lock);
  t->error = map_status(lt->status);
  t->actual = static_cast<uint32_t>(lt->actual_length);
  t->eclock_done = now;
  t->in_flight = false;
  t->impl = nullptr;
  // With a hotplug callback the detach is reported from there; without one, a transfer failing
  // this way is how it is noticed.
  if (t->error == kErrNoDevice && !p->f->has_hotplug) post_detach(p->f);
  // Replied under the lock: an abort that returns has seen this finish.
  if (!t->withhold && t->msg.reply_port) exec::reply_msg(&t->msg);
  // Woken waiters cannot go on until the lock drops at the end of this function, after both frees.
  // From the reply on the transfer may be reused by its owner, so nothing below touches `t`.
  g_done.notify_all();
  delete p;
  libusb_free_transfer(lt);
}

class LibusbBackend final : public Backend {
 public:
  Function* claim(uint16_t vendor, uint16_t product, exec::MsgPort* notify) override {
    libusb_context* ctx = context();
    if (!ctx) return nullptr;
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(ctx, &list);
    libusb_device_handle* handle = nullptr;
    libusb_device* found = nullptr;
    // Stops at the first match that opens; one that cannot be opened is passed over and the search
    // goes on to the next.
    for (ssize_t i = 0; i < n && !handle; ++i) {
      libusb_device_descriptor d{};
      if (libusb_get_device_descriptor(list[i], &d) != 0) continue;
      if (d.idVendor != vendor || d.idProduct != product) continue;
      // Freeing the list drops its references, so the chosen device gets one of its own, given
      // back in `release` or on the failure path below.
      if (libusb_open(list[i], &handle) == 0) found = libusb_ref_device(list[i]);
      else handle = nullptr;
    }
    // A negative count is an error and leaves no list to free.
    if (n >= 0) libusb_free_device_list(list, 1);
    if (!handle) return nullptr;
    // Lets libusb take a kernel driver off the interface at the claim and put it back at the
    // release. The result is ignored: where this is unsupported, the claim below decides.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    if (libusb_claim_interface(handle, 0) != 0) {
      libusb_close(handle);
      libusb_unref_device(found);
      return nullptr;
    }
    auto* f = new Function;
    f->handle = handle;
    f->device = found;
    f->notify = notify;
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) &&
        libusb_hotplug_register_callback(ctx, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, 0, vendor, product,
                                         LIBUSB_HOTPLUG_MATCH_ANY, hotplug_left, f,
                                         &f->hotplug) == 0)
      f->has_hotplug = true;
    // Counted only once nothing can fail any more, so each count is matched by one `release`.
    function_added();
    return f;
  }

  // Call it only when no transfer is in flight. The handle is closed before the count drops, so
  // the event thread is still running during the close.
  void release(Function* f) override {
    if (f->has_hotplug) libusb_hotplug_deregister_callback(g_usb.ctx, f->hotplug);
    libusb_release_interface(f->handle, 0);
    libusb_close(f->handle);
    libusb_unref_device(f->device);
    function_removed();
    delete f;
  }

  bool set_configuration(Function* f) override {
    libusb_config_descriptor* cfg = nullptr;
    // Index 0 is the first configuration by position; the value to select is read from its
    // descriptor and need not be 0.
    if (libusb_get_config_descriptor(f->device, 0, &cfg) != 0) return false;
    const int wanted = cfg->bConfigurationValue;
    libusb_free_config_descriptor(cfg);
    int active = -1;
    // Already selected: return without letting go of the interface. The initial -1 matches no
    // configuration value.
    if (libusb_get_configuration(f->handle, &active) == 0 && active == wanted) return true;
    // Linux refuses a new configuration while an interface is claimed.
    libusb_release_interface(f->handle, 0);
    const bool ok = libusb_set_configuration(f->handle, wanted) == 0;
    // The claim comes first in the expression so that it is tried even when the selection failed;
    // the function then still holds interface 0.
    return libusb_claim_interface(f->handle, 0) == 0 && ok;
  }

  bool set_alt_setting(Function* f, int interface_number, int alt) override {
    if (libusb_set_interface_alt_setting(f->handle, interface_number, alt) != 0) return false;
    // The old list goes as soon as the device has switched. If the descriptor cannot be read, the
    // call returns false with an empty list, although the new setting is active.
    f->endpoints.clear();
    libusb_config_descriptor* cfg = nullptr;
    if (libusb_get_active_config_descriptor(f->device, &cfg) != 0) return false;
    for (int i = 0; i < cfg->bNumInterfaces; ++i) {
      const libusb_interface& itf = cfg->interface[i];
      for (int a = 0; a < itf.num_altsetting; ++a) {
        const libusb_interface_descriptor& d = itf.altsetting[a];
        if (d.bInterfaceNumber != interface_number || d.bAlternateSetting != alt) continue;
        // Addresses keep their direction bit, so 0x02 and 0x82 are two endpoints to
        // `has_endpoint`.
        for (int e = 0; e < d.bNumEndpoints; ++e) f->endpoints.push_back(d.endpoint[e].bEndpointAddress);
      }
    }
    libusb_free_config_descriptor(cfg);
    return true;
  }

  bool has_endpoint(Function* f, uint8_t endpoint) override {
    for (uint8_t e : f->endpoints)
      if (e == endpoint) return true;
    return false;
  }

  bool clear_halt(Function* f, uint8_t endpoint) override {
    return libusb_clear_halt(f->handle, endpoint) == 0;
  }

  int32_t control_out(Function* f, uint8_t request_type, uint8_t request, uint16_t value,
                      uint16_t index, const uint8_t* data, uint16_t length,
                      uint32_t timeout_us) override {
    const int r = libusb_control_transfer(f->handle, request_type, request, value, index,
                                          const_cast<uint8_t*>(data), length, timeout_ms(timeout_us));
    // A short write is an error too: 2 bytes taken of 3 gives `kErrIo`, not success.
    if (r >= 0 && r != length) return kErrIo;
    return map_error(r);
  }

  int32_t submit(Function* f, Transfer* t) override {
    libusb_transfer* lt = libusb_alloc_transfer(0);
    if (!lt) return t->error = kErrIo;
    auto* p = new Pending{f, t};
    libusb_fill_bulk_transfer(lt, f->handle, t->endpoint, t->data, static_cast<int>(t->length),
                              transfer_done, p, timeout_ms(t->timeout_us));
    // Held across the submit: a fast completion must wait until `in_flight` is set below.
    // Otherwise it would clear the flag first, the flag would then be set for good, and a waiter
    // would never return.
    std::lock_guard<std::mutex> hold(g_lock);
    t->error = kOk;
    t->actual = 0;
    t->withhold = false;
    const int r = libusb_submit_transfer(lt);
    // Nothing was started, so no callback will come: both allocations are freed here and no reply
    // is posted.
    if (r != 0) {
      delete p;
      libusb_free_transfer(lt);
      if (r == LIBUSB_ERROR_NO_DEVICE && !f->has_hotplug) post_detach(f);
      return t->error = map_error(r);
    }
    t->in_flight = true;
    t->impl = lt;
    return kOk;
  }

  // Returns at once if the completion came first. Not for the event thread, which would be waiting
  // for itself.
  void wait(Function*, Transfer* t) override {
    std::unique_lock<std::mutex> hold(g_lock);
    g_done.wait(hold, [t] { return !t->in_flight; });
  }

  void abort(Function*, Transfer* t) override {
    std::unique_lock<std::mutex> hold(g_lock);
    // Already completed: its reply, if it has a port, is posted, and the caller has to take it off
    // the port.
    if (!t->in_flight) return;
    t->withhold = true;
    // Cancelling only asks; the transfer ends in `transfer_done`, which can take the lock because
    // the wait below lets go of it. If the transfer finished by itself in the meantime, its real
    // status is stored but the reply is still withheld.
    libusb_cancel_transfer(static_cast<libusb_transfer*>(t->impl));
    g_done.wait(hold, [t] { return !t->in_flight; });
  }
};

}  // namespace

Backend& libusb_backend() {
  static LibusbBackend b;
  return b;
}

}  // namespace usb
