// The MIDI engine: the "Quorvane Studio MIDI" process, the command ring from
// the main task, the output port table and the three ways a message leaves
// (at once on the bus, later through the future queue, or timestamped for the
// Midex driver), automatic note-offs and "all notes off". Message words are
// status << 24 | data1 << 16 | data2 << 8, the low byte 0.
//
// Who may call:
//   main task: midi_engine_start, midi_engine_quit, midi_command_push and its
//     wrappers (midi_send_now, midi_note_play_for, midi_all_notes_off_request,
//     midi_input_reopen_request), midi_clusters_list, midi_main_signal_mask;
//   any task: midi_main_signal, midi_engine_state, camd_available;
//   the MIDI process only, under the project semaphore held shared (or a test
//     standing in for it on its own thread between midi_process_open and
//     midi_process_close): everything in the process-side section.
#pragma once

#include <cstdint>

#include "core/limits.h"

namespace camd {
struct MidiLink;
struct MidiNode;
}  // namespace camd

inline constexpr const char* kMidiProcessName = "Quorvane Studio MIDI";
inline constexpr int kMidiProcessPriority = 20;  // above the audio process (10), below the Midex driver (21)

inline constexpr int kMidiPortTable = 32;        // output clusters open at once
inline constexpr int kMidiFutureQueue = 1024;    // bus messages waiting for their frame
inline constexpr int kMidiHeldNoteOffs = 512;    // Midex note-offs remembered for a locate
inline constexpr int kMidiAutoNoteOffs = 32;     // note-offs of auditioned notes
inline constexpr int kMidiRing = lim::kMidiCommandRing;
static_assert((kMidiRing & (kMidiRing - 1)) == 0, "ring entries are index mod size");

// Engine state word.
inline constexpr int32_t kMidiStateOff = 0;  // starting, or ended
inline constexpr int32_t kMidiStateRunning = 1;
inline constexpr int32_t kMidiStateFailed = -1;

// Ring entry kinds.
enum MidiCommandKind : uint32_t {
  kMidiCommandSend = 0,         // a message now
  kMidiCommandNoteFor = 1,      // a note-on now and its note-off after `duration` ms
  kMidiCommandAllNotesOff = 2,
  kMidiCommandReopenInput = 3,
};

struct MidiTaskCommand {
  uint32_t kind;                 // MidiCommandKind
  char port[lim::kPortName];     // output cluster (empty for kinds 2 and 3)
  uint32_t message;              // bus message word (kinds 0 and 1)
  uint32_t duration;             // ms until the automatic note-off (kind 1)
};

struct MidiPortEntry {
  char name[lim::kPortName];
  camd::MidiLink* link;
  int32_t midex_port;  // 0..7, or -1: not a timestamped Midex output
};

struct TimedMidiEvent {
  camd::MidiLink* link;
  uint32_t message;
  int64_t time;  // frames of the MIDI timeline
};

struct AutoNoteOff {
  camd::MidiLink* link;
  uint32_t message;
  uint64_t due;  // E-clock
};

// ---- main task side ----

// Starts the process and waits for its set-up; true when it runs.
bool midi_engine_start();
// Ends the process (after the Midex driver has stopped): 1 when it ended (or
// none ran); 0 when it did not answer within two seconds: it is then left
// running and nothing it uses may be freed.
int32_t midi_engine_quit();
// True exactly when the last midi_engine_start returned true (and no quit
// since).
bool camd_available();
int32_t midi_engine_state();

// Writes one ring entry and wakes the process; dropped without notice when
// the engine does not run or the ring is full.
void midi_command_push(uint32_t kind, const char* port, uint32_t message, uint32_t duration);
void midi_send_now(const char* port, int32_t status, int32_t data1, int32_t data2);
void midi_note_play_for(const char* port, int32_t channel, int32_t note, int32_t velocity,
                        int32_t ms);
void midi_all_notes_off_request();
void midi_input_reopen_request();

// Copies up to n cluster names into consecutive 48-byte slots of `names`
// (47 characters and a zero); returns how many it filled.
int32_t midi_clusters_list(char* names, int32_t n);

// 1 << the main task's MIDI signal, 0 when there is none.
uint32_t midi_main_signal_mask();
// Signals the main task with its MIDI signal when both exist.
void midi_main_signal();

// ---- process side ----

// The sender link of an output cluster name, opened on first use; null
// without a node, for an empty name, with the table full or when the bus
// refuses.
camd::MidiLink* midi_port_link(const char* name);
// Sends at once on the bus (does nothing for a null link).
void midi_put_now(camd::MidiLink* link, uint32_t message);
// Sends a message so that it sounds at `time` (frames of the MIDI timeline).
void midi_send_at(camd::MidiLink* link, uint32_t message, int64_t time);
// A note-off into the automatic note-off table, due at the E-clock `due`;
// sent at once when the table is full.
void midi_auto_note_off_at(camd::MidiLink* link, uint32_t message, uint64_t due);
// Queued note-offs go out at once, everything else queued is dropped.
void midi_future_flush();
// End of a playing pass: due queued messages go out, then a partial Midex
// batch is sent.
void midi_future_dispatch();
void midi_all_notes_off();
void midi_midex_held_flush();
void midi_input_reopen();
// The request exchange with the Midex driver; the driver's result word, 0
// without a request or without a "ZTK" port.
uint32_t ztk_request(uint32_t command);

// The recording buffer (lim::kMaxRecordedEvents events), null while the
// process is not set up.
struct RecordedMidiEvent;
RecordedMidiEvent* midi_recording_buffer();

// The process's "now" (frames of the MIDI timeline), refreshed by the
// playback scheduler once per playing pass.
int64_t midi_now_frames();
void midi_now_set(int64_t now);
// The Midex path: timestamped output for the current playback.
bool midi_midex_path();
void midi_midex_path_set(bool on);
// Empties the request's event list / the held Midex note-offs without
// sending anything.
void midi_midex_batch_clear();
void midi_midex_held_clear();
// The ZtkRequest exists (the Midex path can be decided on).
bool midi_ztk_request_exists();
// The "BV_ZTK" switch read at set-up: true when it turns the Midex path off.
bool midi_ztk_disabled();

// ---- the process's passes, run by its body; tests run them on their own
// thread in place of the process ----

// Set-up: signals, node, request, recording buffer. True when the engine can
// run (the state word is left to the caller).
bool midi_process_open();
// One pass of services after a wake-up, under the project semaphore held
// shared: command ring, live input, automatic note-offs, count-in and
// previews, wake-up deadline, transport.
void midi_process_pass();
// The same services with a given "now" for the transport step instead of the
// sample clock's (tests and benchmarks).
void midi_process_pass_at(int64_t now);
// Releases everything midi_process_open acquired, silencing the outputs.
void midi_process_close();
// Timer period for the next wait, microseconds (250 playing, 1000 with
// something pending, else 5000).
uint32_t midi_process_period_us();

// ---- inspection (tests) ----

struct MidiEngineView {
  int32_t port_count;
  const MidiPortEntry* ports;
  int32_t future_count;
  const TimedMidiEvent* future;
  int32_t held_count;
  const TimedMidiEvent* held;
  int32_t auto_count;
  const AutoNoteOff* auto_offs;
  uint32_t ring_write;
  uint32_t ring_read;
  camd::MidiNode* node;
  int32_t batch_count;
};
MidiEngineView midi_engine_view();

// Tests: every call of midi_send_at is first reported here (null: none).
using MidiSendObserver = void (*)(void* user, camd::MidiLink* link, uint32_t message,
                                  int64_t time);
void midi_send_observer_set(MidiSendObserver observer, void* user);
