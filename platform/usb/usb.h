// USB devices on libusb-1.0: find and claim a function, configure it, vendor
// control transfers and bulk transfers that complete as messages.
//
// Implements: claiming the first device with a vendor and product id
// (interface 0), its configuration, alternate settings, endpoint look-up,
// clear halt, vendor OUT control transfers, bulk transfers started
// asynchronously (replied to the transfer's port, stamped with the E-clock at
// completion) or synchronously, abort. A detach arrives as a Notification of
// type kNotifyDetached on the port given at claim (libusb hotplug where the
// host has it; elsewhere a transfer ends with kErrNoDevice).
// Leaves out: isochronous and interrupt transfers, control reads, more than
// one interface per function.
//
// Who may call: one task owns a function and its transfers. Completion runs
// on the layer's event thread, which only stamps, stores and replies. Tests
// replace the whole back end with `set_backend` (a simulated device).
#pragma once

#include <cstdint>

#include "platform/exec/exec.h"

namespace usb {

// Transfer results.
enum : int32_t {
  kOk = 0,
  kErrIo = -1,
  kErrTimeout = -2,
  kErrAborted = -3,
  kErrStall = -4,
  kErrNoDevice = -11,  // the device went away
};

inline constexpr uint32_t kNotifyDetached = 1;

// Posted to the claim's notification port; the receiver hands it back with
// `notification_done` (it is the layer's memory).
struct Notification {
  exec::Message msg;
  uint32_t type = 0;
};
void notification_done(Notification* n);

struct Function;

// One bulk transfer. The caller owns it and fills endpoint, data, length,
// timeout and msg.reply_port; the layer writes error, actual and
// eclock_done. 0x80 in the endpoint reads from the device.
struct Transfer {
  exec::Message msg;
  uint8_t endpoint = 0;
  uint8_t* data = nullptr;
  uint32_t length = 0;
  uint32_t timeout_us = 0;  // 0: wait for ever
  int32_t error = 0;
  uint32_t actual = 0;
  uint64_t eclock_done = 0;
  // The back end's: in flight between submit and completion, and whether an
  // abort withholds the reply.
  bool in_flight = false;
  bool withhold = false;
  void* impl = nullptr;
};

// Control transfers without a caller's timeout still end.
inline constexpr uint32_t kControlTimeoutUs = 1000000;

// The back end: libusb by default, a simulated device in tests.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual Function* claim(uint16_t vendor, uint16_t product, exec::MsgPort* notify) = 0;
  virtual void release(Function* f) = 0;
  virtual bool set_configuration(Function* f) = 0;
  virtual bool set_alt_setting(Function* f, int interface_number, int alt) = 0;
  virtual bool has_endpoint(Function* f, uint8_t endpoint) = 0;
  virtual bool clear_halt(Function* f, uint8_t endpoint) = 0;
  virtual int32_t control_out(Function* f, uint8_t request_type, uint8_t request, uint16_t value,
                              uint16_t index, const uint8_t* data, uint16_t length,
                              uint32_t timeout_us) = 0;
  // Starts a transfer; its reply follows on msg.reply_port (none when the
  // port is null). Returns kOk or the error that kept it from starting.
  virtual int32_t submit(Function* f, Transfer* t) = 0;
  // Blocks until a started transfer has completed.
  virtual void wait(Function* f, Transfer* t) = 0;
  // Cancels a started transfer and returns once it has completed. Its reply
  // is withheld unless it had already been posted.
  virtual void abort(Function* f, Transfer* t) = 0;
};

// Null restores the libusb back end.
void set_backend(Backend* b);
Backend& backend();

// The first device with these ids, claimed (interface 0); null when there is
// none, it cannot be opened or the host has no USB at all.
Function* claim(uint16_t vendor, uint16_t product, exec::MsgPort* notify);
void release(Function* f);
// Reads the first configuration's descriptor and selects that configuration.
bool set_configuration(Function* f);
bool set_alt_setting(Function* f, int interface_number, int alt);
bool has_endpoint(Function* f, uint8_t endpoint);
bool clear_halt(Function* f, uint8_t endpoint);
// A vendor OUT control transfer; kOk or an error. timeout 0 takes
// kControlTimeoutUs.
int32_t control_out(Function* f, uint8_t request_type, uint8_t request, uint16_t value,
                    uint16_t index, const uint8_t* data, uint16_t length, uint32_t timeout_us);
// Asynchronous: replied to t->msg.reply_port when done.
int32_t transfer_send(Function* f, Transfer* t);
// Synchronous: returns t->error once it has completed (no reply posted).
int32_t transfer_do(Function* f, Transfer* t);
void transfer_abort(Function* f, Transfer* t);

}  // namespace usb
