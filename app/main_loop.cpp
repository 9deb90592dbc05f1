// The main loop and its periodic services.
//
// Sections: state; the wait mask; one pass; display refresh; the 500 ms
// services and autosave; the main window's messages; waiting for another
// task.
#include "app/main_loop.h"

#include <cstdio>
#include <cstring>

#include "app/arexx.h"
#include "app/menu_table.h"
#include "app/startup.h"
#include "audio/engine.h"
#include "core/live_settings.h"
#include "core/log.h"
#include "core/sample_clock.h"
#include "core/shared_word.h"
#include "core/startup_picture.h"
#include "core/status.h"
#include "core/subsystem_hooks.h"
#include "core/transport.h"
#include "instruments/instrument.h"
#include "midi/midi_process.h"
#include "platform/dos/dos.h"
#include "platform/exec/exec.h"
#include "platform/exec/exec_host_signals.h"
#include "platform/screen/menus.h"
#include "platform/screen/screen.h"
#include "platform/timer/timer.h"
#include "prefs/prefs.h"
#include "project/drawer.h"
#include "project/project.h"
#include "project/project_file.h"
#include "project/track_ops.h"
#include "project/track_slots.h"
#include "ui/draw.h"
#include "ui/notice.h"
#include "ui/transport_bar.h"

// ---------------------------------------------------------------------------
// State

namespace {

// Three clocks drive the loop's work: this period, the display timer's one-shot requests, and
// deadlines such as the notice's or the audition note's, which are compared with the current time
// in each pass.
constexpr uint32_t kServicePeriodMs = 500;  // autosave rule and engine status panel
constexpr int32_t kMeterWakeMs = 25;        // falling master meters
constexpr int32_t kCableHintMs = 4000;
constexpr uint32_t kPerfPeriodMs = 1000;
constexpr uint32_t kMsPerMinute = 60000;
constexpr int32_t kNoteOff = 0x80;
// Display timer periods by "ui_fps".
constexpr int32_t kSlowFps = 12;
constexpr int32_t kMediumFps = 25;
constexpr uint32_t kSlowPeriodUs = 83333;
constexpr uint32_t kMediumPeriodUs = 40000;
constexpr uint32_t kFastPeriodUs = 20000;

bool g_quit = false;

bool playing() { return word_load(g_transport.playing) != 0; }
// The signed difference keeps the comparison right when the millisecond counter wraps: with now =
// 5 and deadline = 0xFFFFFFF0 the difference is 21, so it is due. It holds only for deadlines less
// than 2^31 ms away.
bool due(uint32_t now, uint32_t deadline) { return static_cast<int32_t>(now - deadline) >= 0; }

// A tool without a port adds no bits, so callers can OR the result into a wait mask or test it for
// zero.
uint32_t tool_mask(int32_t tool) {
  exec::MsgPort* p = g_hooks.tools[tool].port();
  return p ? exec::port_signal_mask(p) : 0;
}

// A negative timer_signal means that the display timer is not open. It must not reach the shift,
// so the mask is then 0.
uint32_t timer_mask() { return g_main.timer_signal >= 0 ? 1u << g_main.timer_signal : 0; }

}  // namespace

void main_loop_request_quit() { g_quit = true; }

void main_loop_reset() {
  g_quit = false;
  quit_requested = 0;
}

// Only the two exact values select a slower rate. Anything else, including 0 and negative
// settings, gives 20000 us, which is 50 refreshes a second.
uint32_t display_timer_period_us(int32_t ui_fps) {
  if (ui_fps == kSlowFps) return kSlowPeriodUs;
  if (ui_fps == kMediumFps) return kMediumPeriodUs;
  return kFastPeriodUs;
}

// ---------------------------------------------------------------------------
// The wait mask

uint32_t main_loop_wait_mask() {
  // The mask is built from the ports that exist at this moment and never cached, because a pass
  // can open or close tool windows or switch sync on or off. A source left out here would not wake
  // the loop.
  uint32_t mask = timer_mask();
  for (int32_t t = 0; t < kToolWindowCount; ++t) mask |= tool_mask(t);
  if (g_main.arexx_port) mask |= exec::port_signal_mask(g_main.arexx_port);
  mask |= midi_main_signal_mask();
  if (g_main.window && g_main.window->user_port) mask |= exec::port_signal_mask(g_main.window->user_port);
  mask |= audio_engine_signal_mask();
  if (sync_enabled) mask |= g_hooks.sync_signal_mask();
  return mask | exec::SIGBREAKF_CTRL_C;
}

void main_loop_run() {
  for (;;) {
    // The mask is worked out again before each wait, so that the changes the last pass made to
    // ports and sync count at once.
    const uint32_t mask = main_loop_wait_mask();
    live_midi_track_update();
    const uint32_t got = screen::wait(mask);
    if (main_loop_pass(got)) break;
  }
}

// ---------------------------------------------------------------------------
// One pass

namespace {

void display_refresh() {
  const bool play = playing();
  // The view does not follow the playhead during an arrange drag, as scrolling would move the
  // contents under the pointer.
  if (play && !g_hooks.arrange_drag_active()) g_hooks.arrange_follow_display();
  g_hooks.transport_refresh_position(play ? 0 : 1);
  if (g_hooks.tools[kToolInsertEffect].port()) g_hooks.insert_gain_reduction_display();
  if (play) g_hooks.piano_roll_playhead();
}

// The port is looked up again at the moment of serving. If an earlier step of the same pass closed
// the window, the mask is 0 and its old signal bit is ignored.
void serve_tool(int32_t tool, uint32_t got) {
  const uint32_t m = tool_mask(tool);
  if (m && (got & m)) g_hooks.tools[tool].serve();
}

// Ends the one pending audition note once its time has come. A negative note means that none is
// pending.
void audition_service(uint32_t now) {
  AuditionNote& a = audition_note;
  if (a.note < 0 || !due(now, a.off_ms)) return;
  const int32_t t = a.track;
  // The track number was stored when the note began, so it is checked against the present project:
  // the track may be gone or of another kind by now.
  if (t >= 0 && t < g_project.track_count && g_project.tracks[t].kind == kTrackInstrument) {
    instrument_event_queue(&g_project.tracks[t], kNoteOff, a.note, 0);
  }
  // Cleared even when no note-off could be queued, so that a vanished track is not tried again in
  // each pass.
  a.note = -1;
}

void periodic_services(uint32_t now) {
  if (!camd_available() || !due(now, g_main.next_service_ms)) return;
  autosave_rule_run(now);
  g_hooks.engine_status_service();
  // Counted from now and not from the old deadline, so a late pass causes no burst of catching up:
  // a deadline of 1500 served at 1730 gives 2230.
  g_main.next_service_ms = now + kServicePeriodMs;
  clock_wakeup_main_after(static_cast<int32_t>(kServicePeriodMs));
}

// Both counters are compared for a difference, not for order. Several changes between two passes
// therefore give one message, and a wrapped counter still counts as a change.
void midex_messages() {
  const uint32_t status = g_hooks.midex_status_counter();
  if (status != g_main.midex_status_seen) {
    g_main.midex_status_seen = status;
    status_set_message(g_hooks.midex_status_text());
  }
  const uint32_t hint = g_hooks.midex_cable_hint_counter();
  if (hint != g_main.midex_hint_seen) {
    g_main.midex_hint_seen = hint;
    notice_show("Connect a MIDI cable from OUT 7 to IN 7 on the Midex", kCableHintMs);
  }
}

void count_in_end() {
  if (!word_load(g_transport.countin_finished)) return;
  // The flag is taken down before the conditions are tested, so a count-in whose recording was
  // cancelled cannot start one later.
  word_store(g_transport.countin_finished, 0);
  // The hook is a toggle, so calling it while the transport already plays would stop it.
  if (word_load(g_transport.recording) && !playing()) {
    g_hooks.transport_toggle_play();
    status_set_message("Recording...");
  }
}

void perf_line(uint32_t now) {
  if (!perf_flag || now - g_main.last_perf_ms < kPerfPeriodMs) return;
  const PerfCounters& p = perf_counters;
  // With nothing drawn, last_perf_ms stays as it is. The first drawing after an idle second is
  // therefore logged by the next call instead of waiting for another full period.
  if (!p.fill.total_us && !p.text.total_us && !p.grain.total_us && !p.blit.total_us) return;
  log_printf("perf 1s: fill %lu/%lu us  text %lu/%lu us  grain %lu/%lu us  blit %lu/%lu us",
             static_cast<unsigned long>(p.fill.total_us), static_cast<unsigned long>(p.fill.max_us),
             static_cast<unsigned long>(p.text.total_us), static_cast<unsigned long>(p.text.max_us),
             static_cast<unsigned long>(p.grain.total_us), static_cast<unsigned long>(p.grain.max_us),
             static_cast<unsigned long>(p.blit.total_us), static_cast<unsigned long>(p.blit.max_us));
  perf_counters_reset();
  g_main.last_perf_ms = now;
}

}  // namespace

// The signal bits decide which ports are served, while the time-based services run in each pass
// whatever woke it. The quit flags are read last, so a quit raised by a menu or message handler
// ends the loop after this same pass.
bool main_loop_pass(uint32_t got) {
  // Sync events.
  const uint32_t sync_mask = sync_enabled ? g_hooks.sync_signal_mask() : 0;
  if (sync_mask && (got & sync_mask)) g_hooks.sync_poll_events();

  // The display timer runs only while playing: one request at a time.
  bool display_tick = false;
  const bool timer_open = g_main.timer_signal >= 0;
  // The signal alone is not proof that the request is finished, so timer_pending is asked as well.
  // Setting the request to -1 frees the single slot for the next one.
  if (timer_open && (got & timer_mask()) && g_main.timer_request >= 0 && !timer::timer_pending(g_main.timer_request)) {
    g_main.timer_request = -1;
    // If playing stopped while the request was out, its end causes no refresh and no new request
    // follows.
    display_tick = playing();
  }
  // Each request is one-shot and reads the setting again, so a changed "ui_fps" takes effect from
  // the next one.
  if (timer_open && playing() && g_main.timer_request < 0) {
    g_main.timer_request =
        timer::timer_add(exec::find_task(), timer_mask(), display_timer_period_us(g_prefs.ui_fps), 0);
  }
  const uint32_t engine_mask = audio_engine_signal_mask();
  // The engine's signal refreshes the display only when the timer does not: while stopped, or when
  // no timer could be opened. Otherwise "ui_fps" alone sets the pace.
  if (display_tick || (engine_mask && (got & engine_mask) && (!playing() || !timer_open))) display_refresh();

  serve_tool(kToolInsertEffect, got);
  serve_tool(kToolSettings, got);
  serve_tool(kToolMastering, got);
  // The port is tested after the tool was served, because serving may have closed the window.
  if (g_hooks.tools[kToolMastering].port()) {
    // The Mastering Assistant plays its take alone.
    if (playing()) g_hooks.transport_toggle_play();
    g_hooks.mastering_service();
  }
  serve_tool(kToolPianoRoll, got);
  serve_tool(kToolMidiEffects, got);
  serve_tool(kToolRhythm, got);
  serve_tool(kToolInstrument, got);

  const uint32_t midi_mask = midi_main_signal_mask();
  if (midi_mask && (got & midi_mask)) {
    g_hooks.midi_effects_chord_keys();
    g_hooks.piano_roll_live_keys();
  }

  const uint32_t now = clock_now_ms();
  notice_expire(now);
  if (g_startup_picture.shown && due(now, g_startup_picture.expiry_ms)) {
    g_startup_picture.shown = 0;
    g_hooks.arrange_redraw_all();
  }
  audition_service(now);
  g_hooks.instrument_step_display();
  // Falling meters raise no signal themselves, so while the service reports more to do, another
  // pass is requested 25 ms ahead.
  if (!playing() && g_hooks.master_meters_service()) clock_wakeup_main_after(kMeterWakeMs);
  periodic_services(now);
  midex_messages();
  count_in_end();

  bool quit = (got & exec::SIGBREAKF_CTRL_C) != 0;
  // The desktop or the terminal asked us to end: keep the work first.
  if (quit && exec::host_signal_received()) end_on_host_signal();
  if (g_main.arexx_port) arexx_service(g_main.arexx_port);
  main_window_messages();
  g_hooks.arrange_redraw_service();
  // The clock is read afresh, since handling the messages may have run a requester for a long time
  // after `now` was taken.
  perf_line(clock_now_ms());
  return quit || quit_requested || g_quit;
}

// ---------------------------------------------------------------------------
// The 500 ms services: autosave

int32_t autosave_rule_run(uint32_t now_ms) {
  const int32_t minutes = g_prefs.autosave;
  if (minutes <= 0 || !project_modified || !g_project.drawer_path[0]) return 0;
  // These cases only postpone the save: autosave_last_ms is not touched, so an overdue autosave
  // runs at the first call after the recording or drag ends.
  if (word_load(g_transport.recording) || g_hooks.arrange_drag_active()) return 0;
  // The unsigned difference survives a wrap of the clock. With a setting of 2 the limit is 120000
  // ms: 119999 is refused and 120000 saves.
  if (now_ms - autosave_last_ms < static_cast<uint32_t>(minutes) * kMsPerMinute) return 0;
  autosave_now();
  // Set after a failed try too, so the next one waits a full interval instead of coming back every
  // 500 ms.
  autosave_last_ms = now_ms;
  return 1;
}

int32_t autosave_now() {
  // The sizeof counts the extension together with its closing zero.
  char file[lim::kProjectName + sizeof ".bvp"];
  std::snprintf(file, sizeof file, "%s.bvp", g_project.project_name);
  char path[kProjectPathSize];
  char backup[kProjectPathSize];
  std::snprintf(path, sizeof path, "%s", g_project.drawer_path);
  // snprintf returns the length the full text would have had, so a result below the buffer size
  // proves that nothing was cut.
  const bool fits = dos::add_part(path, file, sizeof path) &&
                    std::snprintf(backup, sizeof backup, "%s.bak", path) < static_cast<int>(sizeof backup);
  // A path that does not fit is not cut: it would name another file.
  if (!fits) return 0;
  // The old backup goes first to free its name for the rename. Neither result is checked, as a
  // project may have no backup or no file yet.
  dos::delete_file(backup);
  dos::rename(path, backup);
  if (!project_save()) return 0;
  status_set_message("Autosaved (previous version: .bak)");
  return 1;
}

// Unlike the autosave rule this looks at neither the interval nor the setting, nor at recording or
// dragging, as no later pass will follow.
void end_on_host_signal() {
  if (!project_modified) return;
  if (!g_project.drawer_path[0]) {
    log_printf("Ending on a signal: the modified project was not saved (it has no drawer)");
  } else if (!autosave_now()) {
    log_printf("Ending on a signal: the modified project could not be saved");
  }
}

// ---------------------------------------------------------------------------
// The main window's messages

namespace {

bool picture_shown() { return g_startup_picture.shown != 0; }

void picture_remove() {
  g_startup_picture.shown = 0;
  g_hooks.arrange_redraw_all();
}

void menu_pick(uint16_t code) {
  // One menu event can carry several picked items, chained through next_select up to MENUNULL. The
  // strip is tested again for each item, since a command may have removed it.
  while (code != screen::MENUNULL && g_main.menus) {
    const screen::MenuItem* item = screen::item_address(g_main.menus, code);
    if (!item) break;
    const int32_t command = static_cast<int32_t>(item->user_data);
    // Read before the command runs, because a command that rebuilds the menus would leave `item`
    // pointing at an old strip.
    const uint16_t next = item->next_select;
    if (command == kCommandQuit) {
      if (unsaved_changes_confirm("Quit")) main_loop_request_quit();
    } else if (command != 0) {
      g_hooks.menu_command(command);
    }
    code = next;
  }
}

}  // namespace

// A return means that the message was used up here; a break passes it on to the arrange's hook.
// Raw keys take the default way, so cursor keys work while the picture stays.
void main_window_message(const screen::IntuiMessage& m) {
  screen::Window* w = g_main.window;
  switch (m.cls) {
    case screen::IDCMP_VANILLAKEY:
      // While the start-up picture is shown a character key only removes it.
      if (picture_shown()) {
        picture_remove();
        return;
      }
      break;
    case screen::IDCMP_MOUSEBUTTONS:
      // Only the press is swallowed. Its release finds the picture gone and goes on to the hook.
      if (m.code == screen::SELECTDOWN && picture_shown()) {
        picture_remove();
        return;
      }
      break;
    case screen::IDCMP_CLOSEWINDOW:
      if (unsaved_changes_confirm("Quit")) main_loop_request_quit();
      return;
    case screen::IDCMP_NEWSIZE:
      if (g_hooks.arrange_relayout()) g_hooks.arrange_redraw_all();
      return;
    case screen::IDCMP_REFRESHWINDOW:
      // Drawing between begin_refresh and end_refresh is limited to the damaged region. The frame
      // and playhead follow after it, so that they are drawn over the restored canvas without that
      // limit.
      screen::begin_refresh(w);
      g_hooks.arrange_present_all();
      screen::end_refresh(w, true);
      g_hooks.arrange_draw_frame();
      g_hooks.arrange_draw_playhead();
      return;
    case screen::IDCMP_MENUPICK:
      menu_pick(m.code);
      return;
    default:
      break;
  }
  g_hooks.main_window_message(&m);
}

void main_window_messages() {
  screen::Window* w = g_main.window;
  if (!w || !w->user_port) return;
  bool move_pending = false;
  screen::IntuiMessage move{};
  while (screen::IntuiMessage* in = screen::get_imsg(w->user_port)) {
    // A copy, replied at once: handling may run a requester's own loop.
    const screen::IntuiMessage m = *in;
    screen::reply_imsg(in);
    if (m.cls == screen::IDCMP_MOUSEMOVE) {
      move = m;
      move_pending = true;
      continue;
    }
    // The held move goes out before the other message, so a click or key is handled at the right
    // pointer position. Moves to 100, 110 and 120 followed by a key give one move to 120, then the
    // key.
    if (move_pending) {
      g_hooks.main_window_mouse_move(move.mouse_x, move.mouse_y, move.qualifier);
      move_pending = false;
    }
    main_window_message(m);
    // The window may have gone with a quit in the same pass.
    if (g_quit || !g_main.window) return;
  }
  if (move_pending) g_hooks.main_window_mouse_move(move.mouse_x, move.mouse_y, move.qualifier);
}

void main_window_set_drag(bool active) {
  if (g_main.window) screen::set_rmb_trap(g_main.window, active);
}

// ---------------------------------------------------------------------------
// Waiting for another task

bool main_wait_until(bool (*done)(void* user), void* user, int32_t limit_ticks, const char* what) {
  // The test comes before each delay, so an answer already there costs no wait. A limit of 3 gives
  // three delays and up to four tests, the last one catching an answer that came during the final
  // tick.
  for (int32_t i = 0; i < limit_ticks; ++i) {
    if (done(user)) return true;
    dos::delay(1);
  }
  if (done(user)) return true;
  char text[lim::kStatusMessage];
  std::snprintf(text, sizeof text, "%s: no answer, given up", what ? what : "?");
  status_set_message(text);
  return false;
}
