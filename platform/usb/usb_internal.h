// Inside the USB layer: the libusb back end and the unit conversions its
// tests check.
#pragma once

#include <cstdint>

#include "platform/usb/usb.h"

namespace usb {

Backend& libusb_backend();

// libusb counts timeouts in milliseconds, 0 meaning none: round up so that a
// short timeout never becomes "none".
inline unsigned int timeout_ms(uint32_t us) { return us == 0 ? 0 : (us + 999) / 1000; }

}  // namespace usb
