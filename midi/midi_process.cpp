// The MIDI engine: start and end of the "Quorvane Studio MIDI" process, its
// loop, the command ring, the output port table, the future queue, the Midex
// batches and held note-offs, and the automatic note-offs.
//
// The process wakes on a periodic timer signal (250 us while playing, 1 ms
// while something is pending, else 5 ms), on bus input, on a command
// (SIGBREAKF_CTRL_F) and on the break signal (SIGBREAKF_CTRL_C), and runs one
// pass of services under the project semaphore held shared. Everything it
// owns is a fixed array in one static record; nothing is allocated after the
// set-up and no file is touched in the loop (the environment switches are
// read at set-up).
//
// Sections: engine record; main task side; port table and sending; Midex
// path; process passes; set-up and end; the process body.
#include "midi/midi_process.h"

#include <cstring>

#include "core/live_settings.h"
#include "core/sample_clock.h"
#include "core/shared_word.h"
#include "core/transport.h"
#include "midi/live_input.h"
#include "midi/midi_scheduler.h"
#include "midi/ztk_request.h"
#include "platform/camd/camd.h"
#include "platform/dos/dos.h"
#include "platform/exec/exec.h"
#include "platform/timer/timer.h"
#include "project/project.h"
#include "project/track_ops.h"

// ---- engine record ----

namespace {

constexpr const char* kNodeName = "Quorvane Studio";
constexpr const char* kOutLinkName = "Quorvane Studio out";
constexpr const char* kInLinkName = "Quorvane Studio in";
constexpr uint32_t kNodeQueue = 2048;         // input messages the node holds
constexpr uint32_t kInputEventMask = 0xFFF;   // every channel message
constexpr int kPortNameChars = lim::kPortName - 1;
constexpr int32_t kEndDelayTicks = 2;         // 1/25 s for the last messages to leave
constexpr uint32_t kMsPerSecond = 1000;
constexpr uint64_t kQuitLimitUs = 2000000;  // how long the main task waits for the end

constexpr uint32_t kPeriodPlayingUs = 250;
constexpr uint32_t kPeriodPendingUs = 1000;
constexpr uint32_t kPeriodIdleUs = 5000;

constexpr uint32_t kNoteOffStatus = 0x80000000;
constexpr uint32_t kChannelNoteMask = 0x0FFF0000;  // channel nibble, note
constexpr uint32_t kSustainOff = 0xB0400000;       // CC64 value 0
constexpr uint32_t kAllSoundOff = 0xB07B0000;      // CC123 value 0
constexpr int kChannels = 16;

// "Midex.out.N": the driver's outputs 1-6 and 8 (7 is its measuring loop).
constexpr const char* kMidexOutPrefix = "Midex.out.";
constexpr int kMidexOutPrefixLength = 10;

constexpr int kEnvSwitchSize = 8;  // "BV_ZTK" is read into 8 bytes

struct MidiEngine {
  // Shared with the main task.
  int32_t state = kMidiStateOff;
  int32_t main_signal = -1;
  exec::Task* main_task = nullptr;
  exec::Task* process = nullptr;
  bool available = false;
  bool library_open = false;
  MidiTaskCommand ring[kMidiRing] = {};
  uint32_t ring_write = 0;  // main task only
  uint32_t ring_read = 0;   // process only

  // The process's own.
  int camd_signal = -1;
  int timer_signal = -1;
  int timer_handle = -1;
  uint32_t timer_period = 0;
  camd::MidiNode* node = nullptr;
  camd::MidiLink* input_link = nullptr;
  ZtkRequest* ztk = nullptr;
  exec::MsgPort* ztk_reply = nullptr;
  bool ztk_disabled = false;
  RecordedMidiEvent* recording = nullptr;

  MidiPortEntry ports[kMidiPortTable] = {};
  int32_t port_count = 0;
  TimedMidiEvent future[kMidiFutureQueue] = {};
  int32_t future_count = 0;
  TimedMidiEvent held[kMidiHeldNoteOffs] = {};
  int32_t held_count = 0;
  AutoNoteOff autos[kMidiAutoNoteOffs] = {};
  int32_t auto_count = 0;
  int64_t now = 0;
  bool midex_path = false;

  MidiSendObserver observer = nullptr;
  void* observer_user = nullptr;
};

MidiEngine g;

uint32_t status_nibble(uint32_t message) { return message >> 28; }
constexpr uint32_t kNibbleNoteOff = 0x8;

}  // namespace

// ---- main task side ----

namespace {

void process_body();

}  // namespace

bool midi_engine_start() {
  if (g.available) return true;
  // The E-clock is the timer interface; without a frequency the engine stays off.
  const uint32_t frequency = timer::eclock_frequency();
  if (frequency == 0) return false;
  clock_engine_start(frequency);
  // The bus always opens (it needs no host sequencer).
  g.library_open = camd::open_library();
  if (!g.library_open) return false;

  g.main_task = exec::find_task();
  const int sig = exec::alloc_signal();
  if (sig < 0) return false;
  word_store(g.main_signal, static_cast<int32_t>(sig));

  word_store_release(g.state, kMidiStateOff);
  g.ring_write = 0;
  word_store(g.ring_read, 0u);
  g.process = exec::task_create(kMidiProcessName, kMidiProcessPriority, [] { process_body(); });
  if (!g.process) return false;
  while (word_load_acquire(g.state) == kMidiStateOff) exec::wait(1u << sig);
  g.available = word_load_acquire(g.state) == kMidiStateRunning;
  if (!g.available) {
    // A failed set-up has ended the process already.
    exec::task_join(g.process);
    g.process = nullptr;
  }
  return g.available;
}

int32_t midi_engine_quit() {
  const int32_t sig = word_load(g.main_signal);
  if (word_load_acquire(g.state) == kMidiStateRunning && sig >= 0) {
    exec::signal(g.process, exec::SIGBREAKF_CTRL_C);
    // A process that does not answer in time is left alone (it may still
    // read what it uses), so a dead thread cannot hang the main task; the
    // time runs out when the one-shot request has fired.
    const int timeout = timer::timer_add(exec::find_task(), 1u << sig, kQuitLimitUs, 0);
    while (word_load_acquire(g.state) == kMidiStateRunning && (timeout < 0 || timer::timer_pending(timeout))) {
      exec::wait(1u << sig);
    }
    timer::timer_remove(timeout);
    if (word_load_acquire(g.state) == kMidiStateRunning) return 0;
  }
  if (g.process) {
    exec::task_join(g.process);
    g.process = nullptr;
  }
  if (sig >= 0) {
    exec::free_signal(sig);
    word_store(g.main_signal, int32_t{-1});
  }
  if (g.library_open) {
    camd::close_library();
    g.library_open = false;
  }
  g.available = false;
  return 1;
}

bool camd_available() { return g.available; }
int32_t midi_engine_state() { return word_load_acquire(g.state); }

void midi_command_push(uint32_t kind, const char* port, uint32_t message, uint32_t duration) {
  if (word_load_acquire(g.state) != kMidiStateRunning) return;
  const uint32_t w = g.ring_write;
  const uint32_t r = word_load_acquire(g.ring_read);
  if (w - r > static_cast<uint32_t>(kMidiRing - 1)) return;  // full
  MidiTaskCommand& e = g.ring[w % kMidiRing];
  e.kind = kind;
  std::memset(e.port, 0, sizeof e.port);
  if (port) std::strncpy(e.port, port, kPortNameChars);
  e.message = message;
  e.duration = duration;
  // The entry is complete before the index says so.
  word_store_release(g.ring_write, w + 1);
  exec::signal(g.process, exec::SIGBREAKF_CTRL_F);
}

void midi_send_now(const char* port, int32_t status, int32_t data1, int32_t data2) {
  const uint32_t message = (static_cast<uint32_t>(status) & 0xFF) << 24 |
                           (static_cast<uint32_t>(data1) & 0x7F) << 16 |
                           (static_cast<uint32_t>(data2) & 0x7F) << 8;
  midi_command_push(kMidiCommandSend, port, message, 0);
}

void midi_note_play_for(const char* port, int32_t channel, int32_t note, int32_t velocity,
                        int32_t ms) {
  const uint32_t message = 0x90000000u | (static_cast<uint32_t>(channel) & 15) << 24 |
                           (static_cast<uint32_t>(note) & 0x7F) << 16 |
                           (static_cast<uint32_t>(velocity) & 0x7F) << 8;
  midi_command_push(kMidiCommandNoteFor, port, message, ms < 0 ? 0u : static_cast<uint32_t>(ms));
}

void midi_all_notes_off_request() { midi_command_push(kMidiCommandAllNotesOff, nullptr, 0, 0); }
void midi_input_reopen_request() { midi_command_push(kMidiCommandReopenInput, nullptr, 0, 0); }

int32_t midi_clusters_list(char* names, int32_t n) {
  if (!g.library_open || !names || n <= 0) return 0;
  int32_t filled = 0;
  camd::lock_camd();
  for (camd::MidiCluster* c = camd::next_cluster(nullptr); c && filled < n;
       c = camd::next_cluster(c)) {
    const char* name = camd::cluster_name(c);
    if (!name || !name[0]) continue;
    char* slot = names + static_cast<size_t>(filled) * lim::kPortName;
    std::memset(slot, 0, lim::kPortName);
    std::strncpy(slot, name, kPortNameChars);
    ++filled;
  }
  camd::unlock_camd();
  return filled;
}

uint32_t midi_main_signal_mask() {
  const int32_t sig = word_load(g.main_signal);
  return sig < 0 ? 0 : 1u << sig;
}

void midi_main_signal() {
  const int32_t sig = word_load(g.main_signal);
  if (g.main_task && sig >= 0) exec::signal(g.main_task, 1u << sig);
}

// ---- port table and sending ----

namespace {

int32_t midex_port_of(const char* name) {
  if (std::strncmp(name, kMidexOutPrefix, kMidexOutPrefixLength) != 0) return -1;
  const char digit = name[kMidexOutPrefixLength];
  if (name[kMidexOutPrefixLength + 1] != 0) return -1;
  if ((digit >= '1' && digit <= '6') || digit == '8') return digit - '1';
  return -1;
}

const MidiPortEntry* port_entry_of(const camd::MidiLink* link) {
  for (int32_t i = 0; i < g.port_count; ++i) {
    if (g.ports[i].link == link) return &g.ports[i];
  }
  return nullptr;
}

void auto_note_off_add(camd::MidiLink* link, uint32_t message, uint32_t duration_ms) {
  const uint64_t frequency = timer::eclock_frequency();
  midi_auto_note_off_at(link, message, timer::eclock_now() + duration_ms * frequency / kMsPerSecond);
}

}  // namespace

void midi_auto_note_off_at(camd::MidiLink* link, uint32_t message, uint64_t due) {
  if (g.auto_count >= kMidiAutoNoteOffs) {
    camd::put_midi(link, message);
    return;
  }
  g.autos[g.auto_count++] = AutoNoteOff{link, message, due};
}

camd::MidiLink* midi_port_link(const char* name) {
  if (!g.node || !name || !name[0]) return nullptr;
  char cut[lim::kPortName] = {};
  std::strncpy(cut, name, kPortNameChars);
  for (int32_t i = 0; i < g.port_count; ++i) {
    if (std::strcmp(g.ports[i].name, cut) == 0) return g.ports[i].link;
  }
  if (g.port_count >= kMidiPortTable) return nullptr;
  camd::MidiLink* link = camd::add_midi_link(g.node, camd::LinkType::sender, cut, kOutLinkName);
  if (!link) return nullptr;
  MidiPortEntry& e = g.ports[g.port_count++];
  std::memcpy(e.name, cut, sizeof e.name);
  e.link = link;
  e.midex_port = midex_port_of(cut);
  return link;
}

void midi_put_now(camd::MidiLink* link, uint32_t message) { camd::put_midi(link, message); }

namespace {

// Frames of the MIDI timeline to the E-clock: the exact inverse of the sample
// clock's mapping. Positions are 48.16 fixed point and the correction has
// 2^32 = 1.0, so (v >> 8) x correction >> 24 is v x correction / 2^32.
// Products are taken in 128 bits: a frame far from the anchor times 65536,
// the correction or the frequency leaves 64 bits.
uint64_t eclock_for_frame(int64_t t) {
  constexpr int kFrameFraction = 16;
  constexpr int kCorrectionPreShift = 8;
  constexpr int kCorrectionPostShift = 24;
  const SampleClockMapping& m = g_clock_mapping;
  const int64_t latency = static_cast<int64_t>(word_load(g_live.midi_lat)) * kFramesPerMs;
  const __int128 v = ((static_cast<__int128>(t) + latency) << kFrameFraction) - m.base_frame;
  const __int128 w =
      v - (((v >> kCorrectionPreShift) * m.rate_correction) >> kCorrectionPostShift);
  const __int128 e = static_cast<__int128>(m.base_eclock) +
                     (w * m.frequency) / static_cast<__int128>(kClockFrames16PerSecond);
  if (e < 0) return 0;
  if (e > static_cast<__int128>(UINT64_MAX)) return UINT64_MAX;
  return static_cast<uint64_t>(e);
}

uint8_t ztk_length_of(uint32_t status) {
  if (status >= 0xF8) return 1;  // real-time bytes
  if ((status >= 0xC0 && status <= 0xDF) || status == 0xF3) return 2;
  return 3;
}

void midex_batch_send() {
  if (!g.ztk) return;
  if (ztk_request(kZtkBatch) == 0) g.midex_path = false;  // later events go through the bus
  g.ztk->event_count = 0;
}

void midex_send(const MidiPortEntry& entry, uint32_t message, int64_t t) {
  if (status_nibble(message) == kNibbleNoteOff) {
    for (int32_t i = 0; i < g.held_count;) {
      if (g.held[i].time <= g.now) {
        g.held[i] = g.held[--g.held_count];
      } else {
        ++i;
      }
    }
    if (g.held_count < kMidiHeldNoteOffs) g.held[g.held_count++] = {entry.link, message, t};
  }
  if (!g.ztk) return;
  const uint64_t e = eclock_for_frame(t);
  const uint32_t status = message >> 24;
  ZtkEvent& ev = g.ztk->events[g.ztk->event_count++];
  ev = ZtkEvent{};
  ev.eclock_high = static_cast<uint32_t>(e >> 32);
  ev.eclock_low = static_cast<uint32_t>(e);
  ev.port = static_cast<uint8_t>(entry.midex_port);
  ev.length = ztk_length_of(status);
  ev.status = static_cast<uint8_t>(status);
  ev.data1 = static_cast<uint8_t>(message >> 16);
  ev.data2 = static_cast<uint8_t>(message >> 8);
  if (g.ztk->event_count >= static_cast<uint32_t>(kZtkBatchEvents)) midex_batch_send();
}

}  // namespace

void midi_send_at(camd::MidiLink* link, uint32_t message, int64_t time) {
  if (g.observer) g.observer(g.observer_user, link, message, time);
  if (!link) return;
  if (g.midex_path) {
    const MidiPortEntry* entry = port_entry_of(link);
    if (entry && entry->midex_port >= 0) {
      midex_send(*entry, message, time);
      return;
    }
  }
  if (time > g.now && g.future_count < kMidiFutureQueue) {
    g.future[g.future_count++] = TimedMidiEvent{link, message, time};
  } else {
    camd::put_midi(link, message);
  }
}

void midi_future_flush() {
  for (int32_t i = 0; i < g.future_count; ++i) {
    if (status_nibble(g.future[i].message) == kNibbleNoteOff) {
      camd::put_midi(g.future[i].link, g.future[i].message);
    }
  }
  g.future_count = 0;
}

void midi_future_dispatch() {
  int32_t kept = 0;
  for (int32_t i = 0; i < g.future_count; ++i) {
    const TimedMidiEvent& ev = g.future[i];
    if (ev.time <= g.now) {
      camd::put_midi(ev.link, ev.message);
    } else {
      g.future[kept++] = ev;
    }
  }
  g.future_count = kept;
  if (g.ztk && g.ztk->event_count > 0) midex_batch_send();
}

void midi_all_notes_off() {
  midi_future_flush();
  for (int32_t i = 0; i < g.port_count; ++i) {
    for (uint32_t ch = 0; ch < kChannels; ++ch) {
      camd::put_midi(g.ports[i].link, kSustainOff | ch << 24);
      camd::put_midi(g.ports[i].link, kAllSoundOff | ch << 24);
    }
  }
}

void midi_midex_held_flush() {
  for (int32_t i = 0; i < g.held_count; ++i) camd::put_midi(g.held[i].link, g.held[i].message);
  g.held_count = 0;
}

void midi_input_reopen() {
  if (g.input_link) {
    camd::remove_midi_link(g.input_link);
    g.input_link = nullptr;
  }
  if (!g.node) return;
  char name[sizeof g_live.midi_in] = {};
  std::memcpy(name, g_live.midi_in, sizeof name - 1);
  if (!name[0]) return;
  g.input_link = camd::add_midi_link(g.node, camd::LinkType::receiver, name, kInLinkName, 0,
                                     kInputEventMask);
}

// ---- Midex path ----

uint32_t ztk_request(uint32_t command) {
  if (!g.ztk || !g.ztk_reply) return 0;
  g.ztk->command = command;
  g.ztk->result = 0;
  // Under Forbid the driver cannot remove its port between the look-up and
  // the put (it ends by replying every waiting request with 0).
  exec::forbid();
  exec::MsgPort* port = exec::find_port(kZtkPortName);
  if (!port) {
    exec::permit();
    return 0;
  }
  exec::put_msg(port, &g.ztk->msg);
  exec::permit();
  exec::wait_port(g.ztk_reply);
  exec::get_msg(g.ztk_reply);
  return g.ztk->result;
}

RecordedMidiEvent* midi_recording_buffer() { return g.recording; }

int64_t midi_now_frames() { return g.now; }
void midi_now_set(int64_t now) { g.now = now; }
bool midi_midex_path() { return g.midex_path; }
void midi_midex_path_set(bool on) { g.midex_path = on; }
void midi_midex_batch_clear() {
  if (g.ztk) g.ztk->event_count = 0;
}
void midi_midex_held_clear() { g.held_count = 0; }
bool midi_ztk_request_exists() { return g.ztk != nullptr; }
bool midi_ztk_disabled() { return g.ztk_disabled; }

// ---- process passes ----

namespace {

void command_perform(const MidiTaskCommand& c) {
  switch (c.kind) {
    case kMidiCommandSend:
      if (camd::MidiLink* link = midi_port_link(c.port)) camd::put_midi(link, c.message);
      break;
    case kMidiCommandNoteFor:
      if (camd::MidiLink* link = midi_port_link(c.port)) {
        camd::put_midi(link, c.message);
        auto_note_off_add(link, (c.message & kChannelNoteMask) | kNoteOffStatus, c.duration);
      }
      break;
    case kMidiCommandAllNotesOff:
      midi_all_notes_off();
      break;
    case kMidiCommandReopenInput:
      midi_input_reopen();
      break;
    default:
      break;
  }
}

void command_ring_drain() {
  uint32_t r = g.ring_read;
  const uint32_t w = word_load_acquire(g.ring_write);
  while (r != w) {
    const MidiTaskCommand c = g.ring[r % kMidiRing];
    ++r;
    // The slot may be reused once the index has moved on.
    word_store_release(g.ring_read, r);
    command_perform(c);
  }
}

void auto_note_offs_due() {
  if (g.auto_count == 0) return;
  const uint64_t now = timer::eclock_now();
  for (int32_t i = 0; i < g.auto_count;) {
    if (g.autos[i].due <= now) {
      camd::put_midi(g.autos[i].link, g.autos[i].message);
      g.autos[i] = g.autos[--g.auto_count];
    } else {
      ++i;
    }
  }
}

void services(bool from_clock, int64_t now) {
  command_ring_drain();
  midi_live_step(g.node);
  auto_note_offs_due();
  midi_countin_preview_step();
  if (clock_wakeup_check()) midi_main_signal();
  if (from_clock) {
    midi_transport_step();
  } else {
    midi_transport_step_at(now);
  }
}

}  // namespace

void midi_process_pass() {
  exec::SharedLock hold(g_project.semaphore);
  services(true, 0);
}

void midi_process_pass_at(int64_t now) {
  exec::SharedLock hold(g_project.semaphore);
  services(false, now);
}

uint32_t midi_process_period_us() {
  if (word_load(g_transport.playing)) return kPeriodPlayingUs;
  if (midi_live_fast_tick() || midi_countin_preview_fast_tick() || clock_wakeup_pending()) {
    return kPeriodPendingUs;
  }
  return kPeriodIdleUs;
}

// ---- set-up and end ----

namespace {

bool env_switch_off(const char* name) {
  char value[kEnvSwitchSize] = {};
  if (dos::get_var(name, value, sizeof value) < 2) return false;
  return (value[0] == 'O' || value[0] == 'o') && (value[1] == 'F' || value[1] == 'f');
}

}  // namespace

bool midi_process_open() {
  g.camd_signal = exec::alloc_signal();
  g.timer_signal = exec::alloc_signal();
  clock_process_start();  // reads "BV_MIDICLOCK"
  // Read here, not at every play start: the loop never touches ENV:.
  g.ztk_disabled = env_switch_off("BV_ZTK");
  g.ztk_reply = exec::create_port();
  g.ztk = static_cast<ZtkRequest*>(exec::alloc_vec(sizeof(ZtkRequest)));
  if (g.ztk && g.ztk_reply) {
    g.ztk->msg.reply_port = g.ztk_reply;
    g.ztk->msg.length = sizeof(ZtkRequest);
  } else {
    exec::free_vec(g.ztk);
    g.ztk = nullptr;
    if (g.ztk_reply) exec::delete_port(g.ztk_reply);
    g.ztk_reply = nullptr;
  }
  g.node = camd::create_midi(kNodeName, g.camd_signal, kNodeQueue);
  g.recording = static_cast<RecordedMidiEvent*>(
      exec::alloc_vec(sizeof(RecordedMidiEvent) * lim::kMaxRecordedEvents));
  g.port_count = 0;
  g.future_count = 0;
  g.held_count = 0;
  g.auto_count = 0;
  g.midex_path = false;
  g.now = 0;
  midi_scheduler_reset();
  midi_live_reset();
  midi_countin_preview_reset();
  // The exec layer makes its process-wide tables (Forbid, the port names) on
  // first use: let that happen here rather than in the first pass.
  exec::forbid();
  exec::find_port(kZtkPortName);
  exec::permit();
  const bool ok = g.timer_signal >= 0 && g.node && g.recording;
  if (ok) midi_input_reopen();
  return ok;
}

void midi_process_close() {
  if (g.timer_handle >= 0) timer::timer_remove(g.timer_handle);
  g.timer_handle = -1;
  g.timer_period = 0;
  if (g.input_link) camd::remove_midi_link(g.input_link);
  g.input_link = nullptr;
  if (g.node) {
    camd::MidiMsg m;
    while (camd::get_midi(g.node, &m)) {
    }
  }
  midi_live_release_all();
  midi_all_notes_off();
  for (int32_t i = 0; i < g.port_count; ++i) camd::remove_midi_link(g.ports[i].link);
  g.port_count = 0;
  g.auto_count = 0;
  g.future_count = 0;
  g.held_count = 0;
  if (g.node) {
    dos::delay(kEndDelayTicks);
    camd::delete_midi(g.node);
    g.node = nullptr;
  }
  g.midex_path = false;
  exec::free_vec(g.ztk);
  g.ztk = nullptr;
  if (g.ztk_reply) exec::delete_port(g.ztk_reply);
  g.ztk_reply = nullptr;
  if (g.timer_signal >= 0) exec::free_signal(g.timer_signal);
  g.timer_signal = -1;
  if (g.camd_signal >= 0) exec::free_signal(g.camd_signal);
  g.camd_signal = -1;
  exec::free_vec(g.recording);
  g.recording = nullptr;
  clock_process_end();
}

// ---- the process body ----

namespace {

// Keeps one periodic request at the period the pass asks for; a wake-up by
// another signal leaves the cadence alone.
void timer_arm() {
  const uint32_t period = midi_process_period_us();
  if (g.timer_handle >= 0 && period == g.timer_period && timer::timer_pending(g.timer_handle)) {
    return;
  }
  if (g.timer_handle >= 0) timer::timer_remove(g.timer_handle);
  g.timer_handle = timer::timer_add(exec::find_task(), 1u << g.timer_signal, period, period);
  g.timer_period = period;
}

void process_body() {
  if (!midi_process_open()) {
    word_store_release(g.state, kMidiStateFailed);
    midi_main_signal();
    midi_process_close();
    return;
  }
  timer_arm();  // the timer service, too, is made on first use
  // The default output exists from the start, so that the port list read
  // at start-up already names it (a cluster lives while a link names it).
  midi_port_link(default_midi_port);
  word_store_release(g.state, kMidiStateRunning);
  midi_main_signal();

  const uint32_t wake = (1u << g.timer_signal) |
                        (g.camd_signal >= 0 ? 1u << g.camd_signal : 0u) |
                        exec::SIGBREAKF_CTRL_C | exec::SIGBREAKF_CTRL_F;
  for (;;) {
    timer_arm();
    const uint32_t got = exec::wait(wake);
    if (got & exec::SIGBREAKF_CTRL_C) break;
    midi_process_pass();
  }

  midi_process_close();
  // Ends under Forbid, lifted as the thread ends, so the main task cannot
  // free the engine before the process is gone.
  exec::forbid();
  word_store_release(g.state, kMidiStateOff);
  midi_main_signal();
}

}  // namespace

// ---- inspection ----

MidiEngineView midi_engine_view() {
  MidiEngineView v{};
  v.port_count = g.port_count;
  v.ports = g.ports;
  v.future_count = g.future_count;
  v.future = g.future;
  v.held_count = g.held_count;
  v.held = g.held;
  v.auto_count = g.auto_count;
  v.auto_offs = g.autos;
  v.ring_write = word_load(g.ring_write);
  v.ring_read = word_load(g.ring_read);
  v.node = g.node;
  v.batch_count = g.ztk ? static_cast<int32_t>(g.ztk->event_count) : 0;
  return v;
}

void midi_send_observer_set(MidiSendObserver observer, void* user) {
  g.observer = observer;
  g.observer_user = user;
}
