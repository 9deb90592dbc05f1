// Main task only: the calls that start-up, the main loop, shutdown and the
// model make into the subsystems above them (the audio engine, the Midex
// driver, the sync client, the arrange view and transport bar, the main
// window's commands, the tool windows, the Mastering Assistant).
//
// Each member starts as a stand-in (subsystem_hooks.cpp): the absent
// subsystem does nothing and reports "not there". A subsystem installs its
// own functions at start-up (before the step that first calls them); the
// main window's members that nobody installed get the plain main window
// (app/plain_main_window.h). Tests replace members to watch the order of
// calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace exec { struct MsgPort; }
namespace screen { struct IntuiMessage; }

// Tool windows in the order the main loop serves their messages.
enum ToolWindow : int32_t {
  kToolInsertEffect = 0,
  kToolSettings,
  kToolMastering,
  kToolPianoRoll,
  kToolMidiEffects,
  kToolRhythm,
  kToolInstrument,
  kToolWindowCount
};

struct ToolWindowHooks {
  exec::MsgPort* (*port)();  // the window's user port, null while it is closed
  void (*serve)();           // handles every waiting message
  void (*close)();           // shutdown: closes it when open (settings: as Use)
};

struct SubsystemHooks {
  // Audio engine: stops playback and waits for the process to report it
  // (emptying the project).
  void (*playback_stop_wait)();

  // Midex driver. midex_start gives 1 when the driver runs; otherwise it may
  // leave a reason in `error`.
  int32_t (*midex_start)(char* error, size_t error_size);
  void (*midex_quit)();
  uint32_t (*midex_status_counter)();  // changes when the status text changed
  const char* (*midex_status_text)();
  uint32_t (*midex_cable_hint_counter)();

  // Sync-library client: 1 when connected.
  int32_t (*sync_connect)();
  void (*sync_disconnect)();
  uint32_t (*sync_signal_mask)();  // 0 while not connected
  void (*sync_poll_events)();

  // Arrange view and transport bar (the main window's contents).
  int32_t (*arrange_relayout)();  // 1 when a canvas exists for the window's size
  void (*arrange_redraw_all)();
  void (*arrange_redraw_service)();  // last in every main-loop pass
  void (*arrange_draw_playhead)();
  void (*arrange_present_all)();  // the whole canvas back into the window (refresh)
  void (*arrange_draw_frame)();
  void (*arrange_follow_display)();  // the playhead follow of a display refresh
  int32_t (*arrange_drag_active)();
  void (*arrange_drag_end)();
  void (*arrange_free)();  // shutdown: the canvas and its bitmaps
  void (*transport_layout)();
  void (*transport_refresh_position)(int32_t stopped);  // stopped: also the bar
  void (*transport_toggle_play)();
  int32_t (*master_meters_service)();  // redraws falling meters; 1 while active
  void (*engine_status_service)();     // redraws and presents the status panel

  // The main window's own commands (keys, mouse, wheel, scrollers, gadgets)
  // for every message start-up and the loop do not handle themselves, the
  // merged mouse move, and the menu commands by number.
  void (*main_window_message)(const screen::IntuiMessage* message);
  void (*main_window_mouse_move)(int32_t x, int32_t y, uint16_t qualifier);
  void (*menu_command)(int32_t command);

  // Tool windows and their displays that the loop refreshes.
  ToolWindowHooks tools[kToolWindowCount];
  void (*insert_gain_reduction_display)();  // when the slot holds a compressor
  void (*piano_roll_playhead)();
  void (*midi_effects_chord_keys)();
  void (*piano_roll_live_keys)();
  void (*instrument_step_display)();  // Zevo Zivu steps; asks for its own wake-ups

  // The Mastering Assistant's service while its window is open.
  void (*mastering_service)();
};

extern SubsystemHooks g_hooks;

// Every member back to its stand-in.
void subsystem_hooks_reset();
// The stand-ins, to tell which members were installed.
const SubsystemHooks& subsystem_hooks_standins();
