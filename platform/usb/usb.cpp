// The calls forward to the back end in place; libusb unless a test set one.

#include "platform/usb/usb.h"

#include "platform/usb/usb_internal.h"

namespace usb {

namespace {
// Routes each public call to the back end current at that moment, so a test can swap the device
// without the callers knowing. A null function is answered here with an error, false or nothing,
// and back ends get non-null ones. The pointer is borrowed and read without a lock.
Backend* g_backend = nullptr;
}

// Functions belong to the back end that claimed them, and each later call looks the back end up
// again: switch only while nothing is claimed.
void set_backend(Backend* b) { g_backend = b; }

Backend& backend() { return g_backend ? *g_backend : libusb_backend(); }

Function* claim(uint16_t vendor, uint16_t product, exec::MsgPort* notify) {
  return backend().claim(vendor, product, notify);
}
void release(Function* f) {
  if (f) backend().release(f);
}
bool set_configuration(Function* f) { return f && backend().set_configuration(f); }
bool set_alt_setting(Function* f, int interface_number, int alt) {
  return f && backend().set_alt_setting(f, interface_number, alt);
}
bool has_endpoint(Function* f, uint8_t endpoint) { return f && backend().has_endpoint(f, endpoint); }
bool clear_halt(Function* f, uint8_t endpoint) { return f && backend().clear_halt(f, endpoint); }

int32_t control_out(Function* f, uint8_t request_type, uint8_t request, uint16_t value,
                    uint16_t index, const uint8_t* data, uint16_t length, uint32_t timeout_us) {
  if (!f) return kErrNoDevice;
  return backend().control_out(f, request_type, request, value, index, data, length,
                               timeout_us ? timeout_us : kControlTimeoutUs);
}

int32_t transfer_send(Function* f, Transfer* t) {
  if (!f) return t->error = kErrNoDevice;
  return backend().submit(f, t);
}

// Builds the blocking call from submit and wait. The reply port is put back before returning, so
// the same transfer can go to `transfer_send` next.
int32_t transfer_do(Function* f, Transfer* t) {
  if (!f) return t->error = kErrNoDevice;
  exec::MsgPort* port = t->msg.reply_port;
  t->msg.reply_port = nullptr;  // nobody is to see a reply
  const int32_t started = backend().submit(f, t);
  // A transfer that failed to start has no completion to wait for.
  if (started == kOk) backend().wait(f, t);
  t->msg.reply_port = port;
  return started == kOk ? t->error : started;
}

void transfer_abort(Function* f, Transfer* t) {
  if (f) backend().abort(f, t);
}

void notification_done(Notification* n) { delete n; }

}  // namespace usb
