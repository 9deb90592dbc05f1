// Stand-ins for the subsystems that are not built yet. Each stand-in is the
// answer of an absent subsystem: nothing started, nothing open, nothing to
// serve, no canvas. This file depends on nothing, so that every library may
// call through g_hooks.
#include "core/subsystem_hooks.h"

SubsystemHooks g_hooks;

namespace {

int32_t no_midex(char* error, size_t error_size) {
  if (error && error_size > 0) error[0] = '\0';
  return 0;
}
uint32_t no_counter() { return 0; }
const char* no_text() { return ""; }
int32_t not_connected() { return 0; }
uint32_t no_mask() { return 0; }
void nothing() {}
int32_t no_drag() { return 0; }
int32_t no_canvas() { return 0; }
void no_position(int32_t) {}
int32_t meters_idle() { return 0; }
void no_message(const screen::IntuiMessage*) {}
void no_move(int32_t, int32_t, uint16_t) {}
void no_command(int32_t) {}
exec::MsgPort* window_closed() { return nullptr; }

SubsystemHooks standins() {
  SubsystemHooks h{};
  // Audio engine.
  h.playback_stop_wait = nothing;
  // Midex driver.
  h.midex_start = no_midex;
  h.midex_quit = nothing;
  h.midex_status_counter = no_counter;
  h.midex_status_text = no_text;
  h.midex_cable_hint_counter = no_counter;
  // Sync client.
  h.sync_connect = not_connected;
  h.sync_disconnect = nothing;
  h.sync_signal_mask = no_mask;
  h.sync_poll_events = nothing;
  // Arrange view and transport bar.
  h.arrange_relayout = no_canvas;
  h.arrange_redraw_all = nothing;
  h.arrange_redraw_service = nothing;
  h.arrange_draw_playhead = nothing;
  h.arrange_present_all = nothing;
  h.arrange_draw_frame = nothing;
  h.arrange_follow_display = nothing;
  h.arrange_drag_active = no_drag;
  h.arrange_drag_end = nothing;
  h.arrange_free = nothing;
  h.transport_layout = nothing;
  h.transport_refresh_position = no_position;
  h.transport_toggle_play = nothing;
  h.master_meters_service = meters_idle;
  h.engine_status_service = nothing;
  // Main window commands.
  h.main_window_message = no_message;
  h.main_window_mouse_move = no_move;
  h.menu_command = no_command;
  // Tool windows: none can open yet.
  for (ToolWindowHooks& t : h.tools) t = ToolWindowHooks{window_closed, nothing, nothing};
  h.insert_gain_reduction_display = nothing;
  h.piano_roll_playhead = nothing;
  h.midi_effects_chord_keys = nothing;
  h.piano_roll_live_keys = nothing;
  h.instrument_step_display = nothing;
  // Mastering Assistant.
  h.mastering_service = nothing;
  return h;
}

const SubsystemHooks g_standins = standins();
// After g_standins: both are in this file, initialised in order.
struct InitHooks {
  InitHooks() { subsystem_hooks_reset(); }
} g_init_hooks;

}  // namespace

const SubsystemHooks& subsystem_hooks_standins() { return g_standins; }

void subsystem_hooks_reset() { g_hooks = g_standins; }
