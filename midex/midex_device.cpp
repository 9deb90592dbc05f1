// Connection steps each end in midex_disconnect with their reason, so no
// half-open state is left for the next attempt.

#include "midex/midex_device.h"

#include <cstdio>
#include <cstring>

#include "platform/timer/timer.h"

namespace {

// Bit 7 of a USB endpoint address marks the device-to-host direction, so 0x82 and 0x84 are read
// from and the other two written to.
constexpr uint8_t kEpOut = 0x02, kEpIn = 0x82, kEpCommand = 0x04, kEpStatus = 0x84;
constexpr uint32_t kCommandTimeoutUs = 100000;
constexpr uint32_t kOutputTimeoutUs = 200000;
constexpr uint8_t kVendorOut = 0x40, kFirmwareLoad = 0xA0;
constexpr uint16_t kCpuControl = 0x7F92;
constexpr size_t kPacketFill = 56;  // a ninth record would not fit
constexpr int kReleaseAheadMs = 60;

void report(MidexDevice& d, const char* line) {
  if (d.report) d.report(d.user, line);
}

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Blocks until the transfer ends. It shares d.command and d.command_write with the driver's
// asynchronous commands, which is sound because only midex_connect calls it, before connected is
// set.
bool command_sync(MidexDevice& d, uint8_t c0, uint8_t c1) {
  std::memset(d.command, 0, sizeof d.command);
  d.command[0] = c0;
  d.command[1] = c1;
  midex_setup_transfer(d, d.command_write, kEpCommand, d.command, 8, kCommandTimeoutUs);
  return usb::transfer_do(d.function, &d.command_write) == usb::kOk;
}

// The length is tested before d.status[0], so a short reply cannot pass on a byte left in the
// buffer by an earlier one.
bool status_sync(MidexDevice& d) {
  midex_setup_transfer(d, d.status_read, kEpStatus, d.status, 64, kCommandTimeoutUs);
  return usb::transfer_do(d.function, &d.status_read) == usb::kOk && d.status_read.actual >= 8 &&
         d.status[0] == 1;
}

void now_connected(MidexDevice& d, const char* line) {
  midex_start_input(d);
  d.connected = true;
  report(d, line);
}

}  // namespace

void midex_setup_transfer(MidexDevice& d, usb::Transfer& t, uint8_t ep, uint8_t* data, uint32_t n,
                          uint32_t timeout_us) {
  t.endpoint = ep;
  t.data = data;
  t.length = n;
  t.timeout_us = timeout_us;
  t.msg.reply_port = d.replies;
}

// Each record's image offset must equal the sum of the lengths before it, and the sum must end at
// 5768. A first record of 16 bytes thus forces offset 16 on the second. midex_connect relies on
// this: it indexes the image by these offsets without checking them again.
bool midex_firmware_parse(const uint8_t* data, size_t size, MidexFirmware* out) {
  // Cleared first, so a rejected file also invalidates whatever firmware the structure held
  // before.
  out->valid = false;
  if (!data || size != kMidexFirmwareSize) return false;
  size_t covered = 0;
  for (int i = 0; i < kMidexLoadRecords; ++i) {
    const uint8_t* r = data + i * 6;
    const uint16_t address = be16(r), offset = be16(r + 2);
    if (r[4] < 1 || r[4] > 16 || r[5] != 0 || offset != covered || address > kMidexLastAddress) return false;
    covered += r[4];
  }
  if (covered != kMidexImageSize) return false;
  std::memcpy(out->bytes.data(), data, size);
  out->valid = true;
  return true;
}

void midex_start_input(MidexDevice& d) {
  midex_setup_transfer(d, d.input_read, kEpIn, d.input, 64, 0);
  d.input_pending = usb::transfer_send(d.function, &d.input_read) == usb::kOk;
}

// Runs before the probe and again after an upload, once the new firmware has been started. All
// four endpoints are looked up before the first halt is cleared.
bool midex_configure(MidexDevice& d) {
  if (!usb::set_configuration(d.function) || !usb::set_alt_setting(d.function, 0, 1)) return false;
  for (uint8_t ep : {kEpOut, kEpIn, kEpCommand, kEpStatus})
    if (!usb::has_endpoint(d.function, ep)) return false;
  for (uint8_t ep : {kEpOut, kEpIn, kEpCommand, kEpStatus}) usb::clear_halt(d.function, ep);
  return true;
}

// A function already held ends the call at once, so the driver can repeat it periodically. Which
// product number was claimed does not choose between resuming and uploading; the answer to the
// probe does.
void midex_connect(MidexDevice& d) {
  if (d.function) return;
  d.function = usb::claim(kMidexVendor, kMidexProductBoot, d.notify);
  if (!d.function) d.function = usb::claim(kMidexVendor, kMidexProductRunning, d.notify);
  if (!d.function) return;

  if (midex_configure(d)) {
    // A failed transfer or malformed status gets a second try. A well-formed status with another
    // byte than 0x5C is a definite answer and goes straight on to the upload.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!command_sync(d, 0x01, 0x5A) || !status_sync(d)) continue;
      if (d.status[1] != 0x5C) break;
      // The same 0x07 command that the driver sends for a reset, here before the input read
      // starts.
      command_sync(d, 0x07, 0x00);
      now_connected(d, "Midex 8 resumed (ZTK firmware already running), timestamping on");
      return;
    }
  }

  // Tested only after the probe, so a device whose firmware already runs is resumed even without a
  // usable file.
  if (!d.firmware || !d.firmware->valid) {
    // The claim is kept, so the complaint comes again only after a detach.
    if (!d.firmware_complaint_made) report(d, "Midex 8: firmware file missing or damaged");
    d.firmware_complaint_made = true;
    return;
  }
  // Writing 1 to kCpuControl holds the device's processor while its memory is replaced, and the
  // closing 0 lets it run the new image. Records must go out between the two.
  const uint8_t hold = 1, run = 0;
  if (usb::control_out(d.function, kVendorOut, kFirmwareLoad, kCpuControl, 0, &hold, 1, 0) != usb::kOk) {
    midex_disconnect(d, "EP0");
    return;
  }
  const uint8_t* records = d.firmware->bytes.data();
  const uint8_t* image = records + kMidexLoadRecords * 6;
  for (int i = 0; i < kMidexLoadRecords; ++i) {
    const uint8_t* r = records + i * 6;
    // A record with address 0x0010, offset 0x0010 and length 16 copies image bytes 16 to 31 to
    // device address 0x0010.
    if (usb::control_out(d.function, kVendorOut, kFirmwareLoad, be16(r), 0, image + be16(r + 2), r[4], 0) !=
        usb::kOk) {
      midex_disconnect(d, "firmware");
      return;
    }
  }
  if (usb::control_out(d.function, kVendorOut, kFirmwareLoad, kCpuControl, 0, &run, 1, 0) != usb::kOk) {
    midex_disconnect(d, "firmware");
    return;
  }
  // The started firmware may make the device leave the bus and return as a new one. Then
  // midex_configure fails on the old function, the claim is released, and a later attempt finds
  // the device running.
  if (d.wait_half_second) d.wait_half_second(d.user);
  if (!midex_configure(d)) {
    midex_disconnect(d, "endpoints");
    return;
  }
  now_connected(d, "Midex 8 connected: ZTK firmware loaded, timestamping on");
}

// Needs d.function still set, so midex_disconnect calls it before the release. Clearing the flag
// makes a second call do nothing.
void midex_request_abort(MidexDevice& d, usb::Transfer& t, bool& pending) {
  if (!pending) return;
  usb::transfer_abort(d.function, &t);
  pending = false;
}

// Works from any state, even with nothing claimed. The order matters: transfers are aborted, their
// replies drained, and only then is the function released.
void midex_disconnect(MidexDevice& d, const char* reason) {
  if (d.cleared) d.cleared(d.user);
  midex_request_abort(d, d.input_read, d.input_pending);
  midex_request_abort(d, d.output_write, d.output_pending);
  midex_request_abort(d, d.command_write, d.command_pending);
  midex_request_abort(d, d.status_read, d.status_pending);
  // A reply posted before the abort must not outlive its transfer's use.
  if (d.replies)
    while (exec::get_msg(d.replies)) {
    }
  // Remembered now because the report below needs it after d.function is gone.
  const bool had = d.function != nullptr;
  usb::release(d.function);
  d.function = nullptr;
  d.queue.clear();
  for (InFlight& f : d.in_flight) f.clear();
  d.immediate_bytes = 0;
  const bool unplugged = std::strcmp(reason, "unplugged") == 0;
  if (unplugged) d.firmware_complaint_made = false;
  // A failed connection step is reported too: the user plugged something in.
  if (had && (d.connected || (!unplugged && std::strcmp(reason, "stop") != 0))) {
    char line[96];
    std::snprintf(line, sizeof line, "Midex 8 disconnected (%s)", reason);
    report(d, line);
  }
  d.connected = false;
}

void midex_send_packet(MidexDevice& d) {
  // Immediates beyond one packet stay for the next call: of 80 waiting bytes 64 go out, and the
  // other 16 move to the front.
  size_t n = d.immediate_bytes < sizeof d.packet ? d.immediate_bytes : sizeof d.packet;
  std::memcpy(d.packet, d.immediate, n);
  d.immediate_bytes -= n;
  std::memmove(d.immediate, d.immediate + n, d.immediate_bytes);

  uint64_t now_value = timer::eclock_now();
  const uint64_t f = timer::eclock_frequency();
  // Two milliseconds. A sent record counts as in flight until its time lies further back than
  // that; the comparison below keeps the unsigned subtraction from wrapping.
  const uint64_t window = f / 500;
  for (InFlight& fl : d.in_flight) fl.expire(now_value > window ? now_value - window : 0);

  if (n <= kPacketFill) {
    const uint64_t horizon = now_value + f * kReleaseAheadMs / 1000;
    // One flag for each possible entry, since records held back for full ports can let the scan
    // run through the whole queue.
    bool take[kZtkQueueSize];
    size_t scanned = 0;
    // A port with 48 in flight holds only its own records back.
    while (scanned < d.queue.size() && n <= kPacketFill) {
      const ZtkQueueEntry& e = d.queue.at(scanned);
      // The queue is sorted by time, so nothing behind this entry is due either.
      if (e.eclock > horizon) break;
      InFlight& port = d.in_flight[e.record[0] & 7];
      // port.add below counts at once, so a port can become full in the middle of a packet. It
      // then stays full for the rest of the scan, which keeps one port's records in order.
      take[scanned] = !port.full();
      if (take[scanned]) {
        std::memcpy(d.packet + n, e.record.data(), 8);
        n += 8;
        port.add(e.eclock);
      }
      ++scanned;
    }
    d.queue.remove_marked(take, scanned);
  }
  if (n == 0) return;
  midex_setup_transfer(d, d.output_write, kEpOut, d.packet, static_cast<uint32_t>(n), kOutputTimeoutUs);
  // The driver subtracts this from the completion time to find the longest write.
  d.write_started = now_value;
  d.output_pending = usb::transfer_send(d.function, &d.output_write) == usb::kOk;
}
