// The Midex 8's device side: finding and claiming it, configuring it,
// resuming a running firmware or uploading one, packet assembly and
// disconnection, over the USB layer.
//
// The firmware is not built in: it comes from a data file of 370 load
// records {u16 device address, u16 image offset, u8 length, u8 0} (high byte
// first) followed by the 5768-byte image; `midex_firmware_parse` checks it.
//
// Who may call: the Midex driver only, on its own data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "midex/midex_queue.h"
#include "platform/exec/exec.h"
#include "platform/usb/usb.h"

inline constexpr uint16_t kMidexVendor = 0x0A4E;
inline constexpr uint16_t kMidexProductBoot = 0x1000;
inline constexpr uint16_t kMidexProductRunning = 0x1001;
inline constexpr int kMidexLoadRecords = 370;
inline constexpr size_t kMidexImageSize = 5768;
inline constexpr size_t kMidexFirmwareSize = kMidexLoadRecords * 6 + kMidexImageSize;
inline constexpr uint16_t kMidexLastAddress = 0x1690;
inline constexpr size_t kMidexImmediateBytes = 512;

struct MidexFirmware {
  bool valid = false;
  std::array<uint8_t, kMidexFirmwareSize> bytes{};
};

// True when `data` is a whole firmware file whose records cover the image in
// order, each 1 to 16 bytes long, at addresses up to kMidexLastAddress.
bool midex_firmware_parse(const uint8_t* data, size_t size, MidexFirmware* out);

struct MidexDevice {
  // Set by the driver before use.
  exec::MsgPort* replies = nullptr;  // the four transfers answer here
  exec::MsgPort* notify = nullptr;   // detach notifications
  const MidexFirmware* firmware = nullptr;
  void (*report)(void* user, const char* line) = nullptr;
  void (*wait_half_second)(void* user) = nullptr;
  void (*cleared)(void* user) = nullptr;  // the driver's clock and loop state, on disconnect
  void* user = nullptr;

  usb::Function* function = nullptr;
  bool connected = false;
  bool firmware_complaint_made = false;  // once per plug-in
  usb::Transfer input_read, output_write, command_write, status_read;
  bool input_pending = false, output_pending = false, command_pending = false, status_pending = false;
  uint8_t input[64] = {};
  uint8_t status[64] = {};
  uint8_t command[8] = {};
  uint8_t packet[64] = {};
  uint8_t immediate[kMidexImmediateBytes] = {};
  size_t immediate_bytes = 0;
  uint64_t write_started = 0;  // E-clock of the last output write's start
  ZtkQueue queue;
  std::array<InFlight, kMidexPorts> in_flight;
};

// Search, claim, configure, resume or upload; reports on the way. Without a
// valid firmware only a running one is resumed; the claim is kept until a
// detach, so the missing file is reported once per plug-in.
void midex_connect(MidexDevice& d);
// True when all four endpoints exist (and their halts are cleared).
bool midex_configure(MidexDevice& d);
void midex_disconnect(MidexDevice& d, const char* reason);
// Called only while no output write is pending.
void midex_send_packet(MidexDevice& d);
void midex_request_abort(MidexDevice& d, usb::Transfer& t, bool& pending);
// Fills a transfer of the device, answering on its reply port.
void midex_setup_transfer(MidexDevice& d, usb::Transfer& t, uint8_t ep, uint8_t* data, uint32_t n,
                          uint32_t timeout_us);
// Starts the input read (asynchronous).
void midex_start_input(MidexDevice& d);
