// Main task only: the calls the transport bar and the transport operations
// make into the audio engine and into subsystems that are not built yet
// (MIDI recording, the rhythm window's preview, the piano roll, the Midex
// driver's figures, the sync-library client).
//
// Each member starts at the real operation where it exists (engine play and
// stop, Delay) and otherwise at the answer of an absent subsystem: nothing
// recorded, no window open, no driver running, the sync library not
// connected. A subsystem that lands points its member at its own function
// (in its install function); tests replace members to watch the calls.
#pragma once

#include <cstdint>

#include "audio/sync_client.h"  // SyncEvent

// What the engine status panel shows of the Midex driver.
struct MidexPanelFigures {
  int32_t synced;          // the device clock is locked
  uint32_t sync_us;        // smoothed absolute clock error
  uint32_t turnaround_us;  // smallest status turnaround ("ping")
  int32_t drift_ppm;
  int32_t loop_present;    // the OUT 7 -> IN 7 measuring loop answers
  int32_t loop_jitter_us;  // -1 without samples
  uint32_t late;           // events the device reported late, accumulated
  uint32_t events_out;     // per second
  uint32_t input_bytes;    // per second
  int32_t queue_fill;      // device queue fill, 0..64
};

struct TransportCalls {
  // Audio engine (audio/engine.h).
  void (*engine_play)(uint32_t frame);
  void (*engine_stop)();
  // Delay(ticks) of 20 ms (platform/dos).
  void (*delay)(int32_t ticks);

  // MIDI recording: keypad * starts one; a stop finishes a running one.
  void (*recording_start)();
  void (*recording_finish)();
  // The rhythm window: its stopped-transport preview ends when playback
  // starts; the window is redrawn (when open) after a start.
  void (*rhythm_preview_stop)();
  void (*rhythm_window_redraw)();
  // The piano roll redraws (when open) after the snap switch changed.
  void (*piano_roll_redraw)();

  // The Midex driver: 1 and its figures while it runs, else 0.
  int32_t (*midex_figures)(MidexPanelFigures* out);

  // The sync-library client (used only while `sync_enabled`): reads up to
  // `capacity` waiting messages, sends a position in ms, starts and stops
  // the partners.
  int32_t (*sync_read_messages)(SyncEvent* events, int32_t capacity);
  void (*sync_send_position)(int32_t ms);
  void (*sync_send_start)();
  void (*sync_send_stop)();
};

extern TransportCalls g_transport_calls;

// Every member back to its start value (tests call it in SetUp).
void transport_calls_reset();
