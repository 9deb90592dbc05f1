// The driver process. Everything but g_ztk_status is the process's own.

#include "midex/ztk_driver.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/live_settings.h"
#include "core/subsystem_hooks.h"
#include "midex/midex_device.h"
#include "midex/ztk_clock.h"
#include "midex/ztk_input.h"
#include "midi/midi_process.h"
#include "midi/ztk_request.h"
#include "platform/camd/camd.h"
#include "platform/dos/dos.h"
#include "platform/exec/exec.h"
#include "platform/timer/timer.h"

// Filled by the driver process and read by its callers through the functions at the end, without a
// lock. ztk_status_text guards its copy of the text with line_count.
ZtkStatus g_ztk_status;

namespace {

constexpr const char* kTaskName = "Quorvane Studio ZTK";
constexpr int kPriority = 21;
// 256 ticks of the device clock, which runs at 10000 per second.
constexpr uint64_t kTickUs = 25600;
// 117 x 25.6 ms, so about three seconds pass between connection attempts.
constexpr uint32_t kReconnectTicks = 117;
// 63 records of 8 bytes, which stays inside the 512-byte immediate buffer.
constexpr size_t kImmediateLimit = 504;

// Written on both sides: ztk_driver_start sets 2, and the driver process moves it on to 1 and then
// 0, or to -1 when it ends before reaching 1.
volatile int32_t g_state = 0;  // 2 starting, 1 running, 0 ended, -1 failed
exec::Task* g_task = nullptr;

struct Driver {
  MidexDevice dev;
  ZtkClock clock;
  MidexFirmware firmware;
  ZtkInputParser parsers[6];
  camd::MidiNode* node = nullptr;
  camd::MidiLink* out_links[8] = {};
  camd::MidiLink* in_links[6] = {};
  exec::MsgPort* requests = nullptr;
  int timer = -1;
  uint32_t timer_bit = 0;
  uint32_t ticks = 0;
  uint64_t second_start = 0;
  uint32_t events_out = 0, input_bytes = 0;
  uint8_t queued_commands = 0;  // clear commands waiting for the command channel
};

void status_line(const char* format, ...) {
  char raw[96];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(raw, sizeof raw, format, ap);
  va_end(ap);
  // Two-byte UTF-8 from 0xC3 becomes its Latin-1 byte.
  char line[96];
  size_t o = 0;
  for (size_t i = 0; raw[i] && o + 1 < sizeof line; ++i) {
    const auto c = static_cast<uint8_t>(raw[i]);
    // The second byte plus 64 is the Latin-1 code: 0xC3 0xBC becomes 0xFC.
    if (c == 0xC3 && raw[i + 1]) line[o++] = static_cast<char>(static_cast<uint8_t>(raw[++i]) + 64);
    else line[o++] = raw[i];
  }
  line[o] = 0;
  std::memcpy(g_ztk_status.line, line, sizeof line);
  // Raised after the text is in place, so a reader that sees the new count finds the new line.
  g_ztk_status.line_count = g_ztk_status.line_count + 1;
  midi_main_signal();
}

// The text goes through "%s", so a percent sign in it is not taken for a format.
void report(void*, const char* line) { status_line("%s", line); }
// 25 DOS ticks at 50 per second.
void half_second(void*) { dos::delay(25); }
// Called from midex_disconnect. Samples and waiting clear commands belong to the lost connection
// and must not reach the next one.
void cleared(void* user) {
  auto* d = static_cast<Driver*>(user);
  d->clock.clear();
  d->queued_commands = 0;
}

// One output write at a time: d.dev.packet belongs to the running transfer until its reply has
// cleared output_pending. The main loop calls this on each wake, so a finished write is followed
// by the next packet.
void send_pending(Driver& d) {
  if (d.dev.connected && !d.dev.output_pending && (d.dev.immediate_bytes || d.dev.queue.size()))
    midex_send_packet(d.dev);
}

// Shares the command buffer and transfer with the status poll in tick, so it waits while either
// command is under way. The count drops only when the transfer was started; otherwise the next
// wake tries again.
void send_command(Driver& d) {
  if (!d.dev.connected || d.dev.command_pending || d.queued_commands == 0) return;
  std::memset(d.dev.command, 0, 8);
  d.dev.command[0] = 0x07;
  midex_setup_transfer(d.dev, d.dev.command_write, 0x04, d.dev.command, 8, 100000);
  d.dev.command_pending = usb::transfer_send(d.dev.function, &d.dev.command_write) == usb::kOk;
  if (d.dev.command_pending) --d.queued_commands;
}

// Empties the queue on this side and has the device told to clear its own through send_command.
// The cap keeps repeated resets from piling up commands.
void reset(Driver& d) {
  d.dev.queue.clear();
  if (d.queued_commands < 8) ++d.queued_commands;
}

// No path skips the reply at the end, since the sender waits for it. The request must not be
// touched after that. A batch needs a synced clock, because without one its times cannot be turned
// into device times.
void serve(Driver& d, ZtkRequest* r) {
  r->result = 0;
  if (r->command == kZtkStatus) r->status_value = d.clock.sync_figure_us();
  if (d.dev.connected && d.clock.synced) {
    r->result = 1;
    if (r->command == kZtkBatch) {
      const uint32_t n = r->event_count < kZtkBatchEvents ? r->event_count : kZtkBatchEvents;
      for (uint32_t i = 0; i < n; ++i) {
        const ZtkEvent& e = r->events[i];
        // A length outside 1 to 3 ends the batch; events queued before it stay queued.
        if (e.length < 1 || e.length > 3) break;
        if (d.dev.queue.full()) {  // the rest is lost; counted, the result stays 1
          g_ztk_status.dropped = g_ztk_status.dropped + (n - i);
          break;
        }
        const uint64_t ec = static_cast<uint64_t>(e.eclock_high) << 32 | e.eclock_low;
        const uint32_t t = d.clock.device_time(ec);
        // Port 2, device time 0x012345 and a note-on give 12 01 23 45 03 90 3C 64. The device time
        // is fixed here, so later clock corrections do not change a queued record, while the queue
        // sorts by the E-clock time.
        d.dev.queue.insert(ec, {static_cast<uint8_t>(0x10 | (e.port & 7)), static_cast<uint8_t>(t >> 16),
                                static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t), e.length, e.status,
                                e.data1, e.data2});
      }
    }
  }
  // Needs a connection but no sync, unlike a batch.
  if (d.dev.connected && r->command == kZtkReset) reset(d);
  exec::reply_msg(&r->msg);
}

// Handles messages that arrive through CAMD without a time. They become immediate records, which
// midex_send_packet puts ahead of the timed ones.
void camd_input(Driver& d) {
  camd::MidiMsg m;
  while (camd::get_midi(d.node, &m)) {
    const uint8_t s = static_cast<uint8_t>(camd::msg_status(m.msg));
    // Skips data without a status byte, and SysEx, which does not fit a record's three MIDI bytes.
    if (s < 0x80 || s == 0xF0) continue;
    // The message has already been taken from the node, so with no device or a full buffer it is
    // dropped and does not come back later.
    if (!d.dev.connected || d.dev.immediate_bytes > kImmediateLimit - 8) continue;
    // Three bytes for 0x80 to 0xBF, 0xE0 to 0xEF and 0xF2; two for 0xC0 to 0xDF, 0xF1 and 0xF3;
    // one for the rest, such as the clock 0xF8.
    const uint8_t len = (s < 0xC0 || (s >= 0xE0 && s <= 0xEF) || s == 0xF2) ? 3
                        : (s < 0xE0 || s == 0xF1 || s == 0xF3)                ? 2
                                                                              : 1;
    uint8_t* r = d.dev.immediate + d.dev.immediate_bytes;
    // The time bytes stay zero and bit 7 of the length byte is set, which sets these apart from
    // timed records. A clock on port 0 is 10 00 00 00 81 F8 00 00.
    const uint8_t rec[8] = {static_cast<uint8_t>(0x10 | (camd::msg_port(m.msg) & 7)), 0, 0, 0,
                            static_cast<uint8_t>(0x80 | len), s,
                            static_cast<uint8_t>(len > 1 ? camd::msg_data1(m.msg) : 0),
                            static_cast<uint8_t>(len > 2 ? camd::msg_data2(m.msg) : 0)};
    std::memcpy(r, rec, 8);
    d.dev.immediate_bytes += 8;
    ++d.events_out;
  }
  send_pending(d);
}

void input_read(Driver& d) {
  const usb::Transfer& t = d.dev.input_read;
  if (t.error == usb::kOk) {
    // Input comes in 5-byte records with one MIDI byte each, at index 4. A full 64-byte read holds
    // 12 of them, and the 4 bytes left over are ignored.
    for (uint32_t i = 0; i + 5 <= t.actual; i += 5) {
      const uint8_t* r = d.dev.input + i;
      if ((r[0] & 0xF8) != 0x20) continue;
      const int port = r[0] & 7;
      // There are six parsers and six input links, so ports 6 and 7 must stop here.
      if (port > 5) continue;
      ++d.input_bytes;
      uint32_t msg;
      // The parser is fed before the link is tested, so it keeps its place in the byte stream even
      // when the link could not be opened.
      if (d.parsers[port].feed(r[4], &msg) && d.in_links[port]) camd::put_midi(d.in_links[port], msg);
    }
  }
  if (t.error == usb::kErrNoDevice) {
    midex_disconnect(d.dev, "unplugged");
    return;
  }
  // Other errors do not end the connection; the read is simply started again.
  if (d.dev.connected) midex_start_input(d.dev);
}

// Tells replies apart by the address of the message inside each transfer. The pending flag is
// cleared before anything else, so that a disconnect from here does not abort a transfer that has
// already finished.
void usb_replies(Driver& d) {
  while (exec::Message* m = exec::get_msg(d.dev.replies)) {
    if (m == &d.dev.input_read.msg) {
      d.dev.input_pending = false;
      input_read(d);
    } else if (m == &d.dev.output_write.msg) {
      d.dev.output_pending = false;
      const usb::Transfer& t = d.dev.output_write;
      const uint64_t us = (t.eclock_done - d.dev.write_started) * 1000000 / d.clock.frequency;
      if (us > g_ztk_status.longest_write_us) g_ztk_status.longest_write_us = static_cast<uint32_t>(us);
      if (t.error == usb::kOk) d.events_out += t.actual / 8;
      else g_ztk_status.write_errors = g_ztk_status.write_errors + 1;
      if (t.error == usb::kErrNoDevice) midex_disconnect(d.dev, "unplugged");
    } else if (m == &d.dev.command_write.msg) {
      d.dev.command_pending = false;
    } else if (m == &d.dev.status_read.msg) {
      d.dev.status_pending = false;
      const usb::Transfer& t = d.dev.status_read;
      // The same test as in status_sync: only a whole status may feed the clock.
      if (t.error == usb::kOk && t.actual >= 8 && d.dev.status[0] == 1)
        d.clock.status_reply(d.dev.status, t.eclock_done);
      if (t.error == usb::kErrNoDevice) midex_disconnect(d.dev, "unplugged");
    }
    if (!d.dev.function) return;  // disconnected: the port was emptied
  }
}

void publish(Driver& d) {
  ZtkStatus& s = g_ztk_status;
  s.running = d.dev.connected ? 1 : 0;
  s.synced = d.clock.synced ? 1 : 0;
  s.sync_us = d.clock.sync_figure_us();
  s.drift_ppm = d.clock.drift_ppm();
  s.turnaround_us = d.clock.turnaround_us();
  s.late = d.clock.late;
  s.queue_fill = d.clock.queue_fill;
  s.largest_queue_fill = d.clock.largest_queue_fill;
  const uint64_t now = timer::eclock_now();
  // Both counters are published and zeroed about once a second, so readers see them as rates per
  // second. second_start begins at 0, so the first publication comes early.
  if (now - d.second_start >= d.clock.frequency) {
    s.events_out = d.events_out;
    s.input_bytes = d.input_bytes;
    d.events_out = d.input_bytes = 0;
    d.second_start = now;
  }
}

void tick(Driver& d) {
  ++d.ticks;
  publish(d);
  if (d.dev.connected) {
    send_pending(d);
    // While the previous poll or a clear command is still out, this tick polls nothing.
    // send_command runs earlier in the same wake, so a waiting clear command gets the channel
    // first.
    if (!d.dev.command_pending && !d.dev.status_pending) {
      // The read goes out before the command, so it is waiting when the answer comes.
      midex_setup_transfer(d.dev, d.dev.status_read, 0x84, d.dev.status, 64, 100000);
      d.dev.status_pending = usb::transfer_send(d.dev.function, &d.dev.status_read) == usb::kOk;
      std::memset(d.dev.command, 0, 8);
      d.dev.command[0] = 0x01;
      midex_setup_transfer(d.dev, d.dev.command_write, 0x04, d.dev.command, 8, 100000);
      // Taken right before the send, because the clock model dates the sample to the middle
      // between this moment and the reply.
      d.clock.command_eclock = timer::eclock_now();
      d.dev.command_pending = usb::transfer_send(d.dev.function, &d.dev.command_write) == usb::kOk;
    }
  } else if (d.ticks % kReconnectTicks == 0) {
    midex_connect(d.dev);
  }
}

// A missing or rejected file leaves firmware.valid false. The driver runs on regardless, since
// midex_connect can still resume a device that is already running.
void load_firmware(Driver& d) {
  std::vector<uint8_t> bytes;
  if (dos::read_file(kMidexFirmwarePath, bytes, kMidexFirmwareSize + 1))
    midex_firmware_parse(bytes.data(), bytes.size(), &d.firmware);
}

// Only a missing node is fatal. A link that could not be added stays null, which input_read allows
// for. Link n stands for port n - 1.
bool open_links(Driver& d, int camd_bit) {
  d.node = camd::create_midi("Quorvane Studio ZTK (Midex 8)", camd_bit, 2048);
  if (!d.node) {
    status_line("CreateMidi ?");
    return false;
  }
  char name[32];
  for (int n = 1; n <= 8; ++n) {
    if (n == 7) continue;  // OUT 7 and IN 7 are the measuring loop's
    std::snprintf(name, sizeof name, "Midex.out.%d", n);
    d.out_links[n - 1] = camd::add_midi_link(d.node, camd::LinkType::receiver, name, name, n - 1, 0x7FFF,
                                             "ZTK: timestamped MIDI output");
  }
  for (int n = 1; n <= 6; ++n) {
    std::snprintf(name, sizeof name, "Midex.in.%d", n);
    d.in_links[n - 1] = camd::add_midi_link(d.node, camd::LinkType::sender, name, name, 0, camd::kEventAll,
                                            "ZTK: timestamped MIDI input");
  }
  return true;
}

// Sets up ports, links and the timer, runs the loop, then takes everything down again. A failed
// step only clears ok, so all cases share the one teardown, which tests each resource before it
// frees it.
void body() {
  auto* d = new Driver;
  d->dev.replies = exec::create_port();
  d->dev.notify = exec::create_port();
  d->requests = exec::create_port();
  const int camd_bit = exec::alloc_signal(-1);
  const int timer_bit = exec::alloc_signal(-1);
  bool ok = d->dev.replies && d->dev.notify && d->requests && camd_bit >= 0 && timer_bit >= 0;
  if (ok) ok = open_links(*d, camd_bit);
  if (ok) {
    // Search and add happen in one forbidden section, so two drivers starting together cannot both
    // find the name free.
    exec::forbid();
    if (exec::find_port(kZtkPortName)) {
      exec::permit();
      status_line("ZTK: another ZTK driver is already running");
      ok = false;
    } else {
      exec::add_port(d->requests, kZtkPortName);
      exec::permit();
    }
  }
  if (ok) {
    d->clock.frequency = timer::eclock_frequency();
    d->dev.firmware = &d->firmware;
    d->dev.report = report;
    d->dev.wait_half_second = half_second;
    d->dev.cleared = cleared;
    d->dev.user = d;
    load_firmware(*d);
    d->timer_bit = 1u << timer_bit;
    // Set before the first connection attempt, so ztk_driver_start can return without waiting for
    // an upload.
    g_state = 1;
    midex_connect(d->dev);
    d->timer = timer::timer_add(exec::find_task(), d->timer_bit, kTickUs, kTickUs);
    ok = d->timer >= 0;
  }
  if (ok) {
    const uint32_t camd_mask = 1u << camd_bit;
    const uint32_t mask = exec::port_signal_mask(d->dev.replies) | exec::port_signal_mask(d->dev.notify) |
                          exec::port_signal_mask(d->requests) | camd_mask | d->timer_bit |
                          exec::SIGBREAKF_CTRL_C;
    // Signals are bits, and several messages may stand behind one, so each port is emptied on each
    // wake. Detach notices come first, so the steps after them see the device as gone.
    for (;;) {
      const uint32_t got = exec::wait(mask);
      if (got & exec::SIGBREAKF_CTRL_C) break;
      while (exec::Message* m = exec::get_msg(d->dev.notify)) {
        auto* n = reinterpret_cast<usb::Notification*>(m);
        // A transfer that failed with kErrNoDevice may have disconnected already, hence the test
        // of function. The notice is handed back in either case.
        if (n->type == usb::kNotifyDetached && d->dev.function) midex_disconnect(d->dev, "unplugged");
        usb::notification_done(n);
      }
      usb_replies(*d);
      camd_input(*d);
      while (exec::Message* m = exec::get_msg(d->requests)) serve(*d, reinterpret_cast<ZtkRequest*>(m));
      send_pending(*d);
      send_command(*d);
      if (got & d->timer_bit) tick(*d);
    }
  }
  // The end.
  if (d->dev.function) midex_disconnect(d->dev, "stop");
  if (d->node) camd::delete_midi(d->node);
  if (d->timer >= 0) timer::timer_remove(d->timer);
  if (d->requests) {
    // Held until the port is off the public list and empty, so no sender can find it and add a
    // request in between. Requests still waiting are answered with 0 so that their senders do not
    // hang.
    exec::forbid();
    // With a second driver the public name belongs to the other one's port, which must stay
    // listed.
    if (exec::find_port(kZtkPortName) == d->requests) exec::rem_port(d->requests);
    while (exec::Message* m = exec::get_msg(d->requests)) {
      reinterpret_cast<ZtkRequest*>(m)->result = 0;
      exec::reply_msg(m);
    }
    exec::permit();
    exec::delete_port(d->requests);
  }
  if (d->dev.notify) {
    while (exec::Message* m = exec::get_msg(d->dev.notify)) usb::notification_done(reinterpret_cast<usb::Notification*>(m));
    exec::delete_port(d->dev.notify);
  }
  if (d->dev.replies) exec::delete_port(d->dev.replies);
  g_ztk_status.running = 0;
  delete d;
  exec::forbid();
  // An end after the driver reached 1 gives 0, and a failed setup, still at 2, gives -1.
  g_state = g_state == 1 ? 0 : -1;
  exec::permit();
}

char g_text[96];

}  // namespace

int32_t ztk_driver_start(char* error, size_t error_size) {
  if (error && error_size) error[0] = 0;
  g_state = 2;
  g_task = exec::task_create(kTaskName, kPriority, body);
  if (!g_task) {
    g_state = -1;
    return 0;
  }
  // Up to 150 DOS ticks, three seconds.
  for (int i = 0; i < 150 && g_state == 2; ++i) dos::delay(1);
  if (g_state == 1) return 1;
  if (g_state == 2) return 0;  // keeps the task: quit can still stop it
  exec::task_join(g_task);
  g_task = nullptr;
  // The driver's last status line tells why the setup failed, so it serves as the error text.
  if (error && error_size) std::snprintf(error, error_size, "%s", ztk_status_text());
  return 0;
}

// Asks the process to stop and waits up to three seconds. If it has not ended by then, g_task is
// kept, so a later call can try again and ztk_driver_quit does not block in the join.
void ztk_driver_quit() {
  if (!g_task) return;
  if (g_state == 1 || g_state == 2) {
    exec::signal(g_task, exec::SIGBREAKF_CTRL_C);
    for (int i = 0; i < 150 && (g_state == 1 || g_state == 2); ++i) dos::delay(1);
  }
  if (g_state != 1 && g_state != 2) {
    exec::task_join(g_task);
    g_task = nullptr;
  }
}

uint32_t ztk_status_counter() { return g_ztk_status.line_count; }

// Returns the one static buffer, which the next call overwrites. After four disturbed tries the
// last copy is returned as it is.
const char* ztk_status_text() {
  // Reread the count around the copy: a line written meanwhile is copied again.
  for (int tries = 0; tries < 4; ++tries) {
    const uint32_t before = g_ztk_status.line_count;
    std::memcpy(g_text, g_ztk_status.line, sizeof g_text);
    // Ends the text even if the copy was taken in the middle of a write.
    g_text[sizeof g_text - 1] = 0;
    if (g_ztk_status.line_count == before) break;
  }
  return g_text;
}

uint32_t ztk_cable_hint_counter() { return g_ztk_status.loop_notices; }

// Only stores pointers; the driver process starts when midex_start is called.
void ztk_hooks_install() {
  g_hooks.midex_start = ztk_driver_start;
  g_hooks.midex_quit = ztk_driver_quit;
  g_hooks.midex_status_counter = ztk_status_counter;
  g_hooks.midex_status_text = ztk_status_text;
  g_hooks.midex_cable_hint_counter = ztk_cable_hint_counter;
}
