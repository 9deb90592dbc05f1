// Start-up and shutdown of the main task, each in its fixed order, around the
// main loop (app/main_loop.cpp).
//
// Sections: shared state; calls into the interface; start-up; shutdown.
#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/arexx.h"
#include "app/command_line.h"
#include "app/commands.h"
#include "app/main_loop.h"
#include "app/menu_table.h"
#include "app/plain_main_window.h"
#include "audio/engine.h"
#include "audio/sync_client.h"
#include "core/limits.h"
#include "core/live_settings.h"
#include "core/log.h"
#include "core/sample_clock.h"
#include "core/shared_word.h"
#include "core/startup_picture.h"
#include "core/status.h"
#include "core/subsystem_hooks.h"
#include "core/transport.h"
#include "core/ui_calls.h"
#include "effects/insert_slot.h"
#include "instruments/instrument_patch.h"
#include "midex/ztk_driver.h"
#include "midi/midi_process.h"
#include "midi/track_engine_ops.h"
#include "platform/dos/dos.h"
#include "platform/exec/exec.h"
#include "platform/exec/exec_host_signals.h"
#include "platform/graphics/graphics.h"
#include "platform/rexx/rexx.h"
#include "platform/screen/gadgets.h"
#include "platform/screen/menus.h"
#include "platform/screen/requester.h"
#include "platform/screen/screen.h"
#include "platform/timer/timer.h"
#include "prefs/prefs.h"
#include "prefs/recent.h"
#include "project/midi_clip.h"
#include "project/project.h"
#include "project/sound_file.h"
#include "project/title.h"
#include "project/track_ops.h"
#include "project/undo.h"
#include "ui/arrange.h"
#include "ui/arrange_input.h"
#include "ui/draw.h"
#include "ui/notice.h"
#include "ui/popup_list.h"
#include "ui/text_cache.h"
#include "ui/transport_calls.h"
#include "ui/transport_bar.h"
#include "ui/waveform_cache.h"

// ---------------------------------------------------------------------------
// Shared state

const char* const kVersionString = "$VER: Quorvane Studio 2.4 (13.12.2026)";
MainTaskState g_main;

const char* version_text() {
  constexpr size_t kVerPrefix = sizeof "$VER: " - 1;
  return kVersionString + kVerPrefix;
}

namespace {

int32_t midex_panel_figures(MidexPanelFigures* out) {
  const ZtkStatus& s = g_ztk_status;
  if (!s.running) return 0;
  *out = {s.synced, s.sync_us, s.turnaround_us, s.drift_ppm, s.loop_present, s.loop_jitter_us,
          s.late, s.events_out, s.input_bytes, static_cast<int32_t>(s.queue_fill)};
  return 1;
}

// How long a second start waits for the first one's port to open.
constexpr int32_t kInstanceWaitMs = 10000;

constexpr size_t kPerfVarBuffer = 8;
constexpr int32_t kPictureWakeMs = 2600;  // a little after the picture's expiry
constexpr int32_t kWorkbenchWidth = 1100;
constexpr int32_t kWorkbenchHeight = 640;
constexpr int32_t kWorkbenchMinWidth = 640;
constexpr int32_t kWorkbenchMinHeight = 420;
constexpr int32_t kClassicBuffers = 2;  // the classic back end keeps two buffers
constexpr int32_t kFramesPerMs = 48;
constexpr int32_t kInterfaceFontSize = 13;
constexpr int32_t kCloseScreenTries = 40;
constexpr int32_t kCloseScreenTicks = 12;
constexpr int32_t kAllNotesOffTicks = 15;
constexpr int32_t kErrorText = 80;
constexpr size_t kMaxPathText = 1024;  // a chosen file's whole path
// The sync-offset field under the SYNC button of the transport strip.
constexpr int32_t kSyncFieldFromRight = 240;  // canvas x = width - 240
constexpr int32_t kSyncFieldAboveStrip = 40;  // its top 40 rows above the bottom strip
constexpr int32_t kSyncFieldWidth = 60;
constexpr int32_t kSyncFieldHeight = 18;
constexpr int32_t kSyncFieldChars = 8;  // "-600000" and the terminator
// The track scroller inside the Workbench window's right border.
constexpr int32_t kBorderScrollerInset = 3;

constexpr uint32_t kMainIdcmp = screen::IDCMP_NEWSIZE | screen::IDCMP_REFRESHWINDOW | screen::IDCMP_MOUSEBUTTONS |
                                screen::IDCMP_MOUSEMOVE | screen::IDCMP_GADGETUP | screen::IDCMP_MENUPICK |
                                screen::IDCMP_RAWKEY | screen::IDCMP_VANILLAKEY | screen::IDCMP_INACTIVEWINDOW |
                                screen::IDCMP_IDCMPUPDATE | screen::IDCMP_EXTENDEDMOUSE;

// Whether the engines ended when asked; what they may still use is kept
// otherwise.
bool g_audio_ended = true;
bool g_midi_ended = true;
// The default screen stays locked until the main window holds it.
bool g_screen_locked = false;

void log_sink(const char* line) { log_printf("%s", line); }

}  // namespace

// ---------------------------------------------------------------------------
// Calls into the interface (g_ui, the title and the status line)

namespace {

int32_t ui_easy_request(const char* title, const char* body, const char* gadgets) {
  const int32_t answer = screen::easy_request(g_main.window, title, body, gadgets);
  return answer < 0 ? 0 : answer;  // no requester: as if cancelled
}

bool ui_file_request(const FileRequest* req, FileRequestSink sink, void* user) {
  screen::FileRequest r;
  r.title = req->title ? req->title : "";
  r.drawer = req->drawer ? req->drawer : "";
  r.file = req->file ? req->file : "";
  r.pattern = req->pattern;
  r.positive_text = req->button;
  r.save_mode = req->save_mode != 0;
  r.drawers_only = req->drawers_only != 0;
  r.multi_select = req->multi_select != 0;
  screen::FileResult out;
  if (!screen::file_request(g_main.window, r, &out)) return false;
  if (r.drawers_only) {
    sink(out.drawer.c_str(), user);
    return true;
  }
  auto give = [&](const std::string& name) {
    char path[kMaxPathText];
    std::snprintf(path, sizeof path, "%s", out.drawer.c_str());
    // A path that does not fit is left out rather than cut.
    if (out.drawer.size() < sizeof path && dos::add_part(path, name.c_str(), sizeof path)) sink(path, user);
  };
  if (r.multi_select && !out.files.empty()) {
    for (const std::string& f : out.files) give(f);
  } else {
    give(out.file);
  }
  return true;
}

void ui_busy_pointer(bool on) {
  if (g_main.window)
    screen::set_window_pointer(g_main.window, on ? screen::POINTERTYPE_BUSY : screen::POINTERTYPE_NORMAL);
}

void ui_redraw_all() { g_hooks.arrange_redraw_all(); }

void notice_geometry(int32_t* width, int32_t* height, int32_t* strip) {
  *width = g_arrange_canvas.width;
  *height = g_arrange_canvas.height;
  *strip = g_arrange_canvas.rp.bitmap ? bottom_strip_height() : 0;
}

void notice_playhead() { g_hooks.arrange_draw_playhead(); }

void interface_install() {
  g_ui.easy_request = ui_easy_request;
  g_ui.file_request = ui_file_request;
  g_ui.busy_pointer = ui_busy_pointer;
  g_ui.arrange_redraw_all = ui_redraw_all;
  window_title_set_hook(plain_title_show);
  status_set_display_hook(plain_status_show);
  const NoticeHost host{g_main.window, notice_geometry, arrange_blit, notice_playhead};
  notice_set_host(&host);
}

// The main window's views: the arrange with its mouse input, the transport
// bar, the chooser and the commands. A group whose first hook a test set
// before start-up stays the test's; the plain window fills what is left.
bool g_arrange_installed = false;

void views_install() {
  const SubsystemHooks& standin = subsystem_hooks_standins();
  popup_list_install();
  g_arrange_installed = g_hooks.arrange_relayout == standin.arrange_relayout;
  if (g_arrange_installed) {
    arrange_state_init();
    arrange_input_reset();
    arrange_attach(g_main.window, g_main.scroller_margin, g_main.timeline_scroller, nullptr, nullptr);
    arrange_install();
    arrange_input_install();
  }
  // The bar draws into the arrange's canvas, laid out by the arrange.
  if (g_arrange_installed && g_hooks.transport_refresh_position == standin.transport_refresh_position) {
    transport_bar_reset();
    transport_bar_install();
  }
  if (g_hooks.main_window_message == standin.main_window_message) {
    commands_reset();
    commands_install();
  }
  plain_main_window_install();
}

void interface_remove() {
  notice_set_host(nullptr);
  status_set_display_hook(nullptr);
  window_title_set_hook(nullptr);
  ui_calls_reset();
}

}  // namespace

// ---------------------------------------------------------------------------
// Start-up

namespace {

// Another instance holds the port: its screen comes to the front.
bool other_instance_front() {
  exec::forbid();
  exec::MsgPort* port = exec::find_port(kPublicName);
  exec::permit();
  if (port) {
    if (screen::Screen* s = screen::lock_pub_screen(kPublicName)) {
      screen::screen_to_front(s);
      screen::unlock_pub_screen(s);
    }
    return true;
  }
  if (!rexx::port_exists(kPublicName)) return false;
  rexx::request_front(kPublicName);
  return true;
}

void midi_start_and_log() {
  midi_engine_start();
  if (camd_available()) {
    char error[kErrorText] = "";
    if (!g_hooks.midex_start(error, sizeof error)) {
      log_printf("ZTK: Midex driver not started (%s)", error[0] ? error : "?");
    }
  }
  midi_default_out_port_pick();
  const int32_t ports = midi_port_count < 0 ? 0 : midi_port_count;
  log_printf("MIDI: %s, %ld port(s), input %s, default port %s", camd_available() ? "camd OK" : "camd MISSING",
             static_cast<long>(ports), g_live.midi_in, default_midi_port);
  for (int32_t i = 0; i < ports && i < kMidiPortNames; ++i) log_printf("  CAMD port: %s", midi_port_names[i]);
}

bool screen_open() {
  if (g_live.screen) {
    screen::NewScreen ns;
    ns.title = kProgramTitle;
    ns.pub_name = kPublicName;
    ns.title_bar = false;
    g_main.screen = screen::open_screen(ns);
    g_main.own_screen = g_main.screen ? 1 : 0;
  }
  if (!g_main.screen) {
    g_main.screen = screen::lock_pub_screen(nullptr);
    g_screen_locked = g_main.screen != nullptr;
  }
  g_main.scroller_margin = g_main.own_screen ? kScrollerMargin : 0;
  return g_main.screen != nullptr;
}

void screen_release() {
  if (!g_main.screen) return;
  if (g_main.own_screen) {
    // Other windows (a requester closing) may still hold it for a moment.
    for (int32_t i = 0; i < kCloseScreenTries && !screen::close_screen(g_main.screen); ++i)
      dos::delay(kCloseScreenTicks);
  } else if (g_screen_locked) {
    screen::unlock_pub_screen(g_main.screen);
    g_screen_locked = false;
  }
  g_main.screen = nullptr;
  g_main.own_screen = 0;
}

bool main_window_open() {
  screen::NewWindow nw;
  nw.screen = g_main.screen;
  // The right mouse button is trapped only while an arrange drag runs, so
  // that it opens the menu strip otherwise (main_window_set_drag).
  nw.flags = screen::WFLG_SMART_REFRESH | screen::WFLG_ACTIVATE | screen::WFLG_NEWLOOKMENUS | screen::WFLG_REPORTMOUSE;
  nw.idcmp = kMainIdcmp;
  if (g_main.own_screen) {
    nw.width = g_main.screen->width;
    nw.height = g_main.screen->height;
    nw.flags |= screen::WFLG_BORDERLESS;
  } else {
    nw.width = kWorkbenchWidth;
    nw.height = kWorkbenchHeight;
    nw.title = kProgramTitle;
    nw.min_width = kWorkbenchMinWidth;
    nw.min_height = kWorkbenchMinHeight;
    nw.flags |= screen::WFLG_DRAGBAR | screen::WFLG_DEPTHGADGET | screen::WFLG_CLOSEGADGET | screen::WFLG_SIZEGADGET |
                screen::WFLG_SIZEBRIGHT;
    nw.idcmp |= screen::IDCMP_CLOSEWINDOW;
  }
  g_main.window = screen::open_window(nw);
  if (!g_main.window) return false;
  if (g_screen_locked) {
    screen::unlock_pub_screen(g_main.screen);  // the window holds the default screen from here
    g_screen_locked = false;
  }
  // The timeline scroller, in the rows kept free below the canvas.
  screen::Window* w = g_main.window;
  screen::PropSpec timeline;
  timeline.id = kTimelineScrollerId;
  timeline.left = w->border_left;
  timeline.top = -(w->border_bottom + kScrollerMargin);
  timeline.width = -(w->border_left + w->border_right + g_main.scroller_margin);
  timeline.height = kScrollerMargin;
  timeline.rel = screen::GREL_BOTTOM | screen::GREL_WIDTH;
  g_main.timeline_scroller = screen::new_prop_gadget(timeline);
  if (g_main.timeline_scroller) screen::add_gadget(w, g_main.timeline_scroller);
  return true;
}

void window_gadgets_add() {
  screen::Window* w = g_main.window;
  screen::PropSpec tracks;
  tracks.id = kTrackScrollerId;
  tracks.vertical = true;
  // On the own screen the depth box takes the margin's top corner.
  tracks.top = arrange_track_scroller_top();
  tracks.height = -(tracks.top + w->border_bottom + kScrollerMargin);
  tracks.rel = screen::GREL_RIGHT | screen::GREL_HEIGHT;
  if (g_main.own_screen) {
    tracks.left = -(w->border_right + kScrollerMargin);
    tracks.width = kScrollerMargin;
  } else {
    tracks.left = -(w->border_right - kBorderScrollerInset);
    tracks.width = w->border_right - 2 * kBorderScrollerInset;
  }
  g_main.track_scroller = screen::new_prop_gadget(tracks);

  screen::StringSpec field;
  field.id = kSyncOffsetFieldId;
  field.left = -(w->border_right + g_main.scroller_margin + kSyncFieldFromRight);
  field.top = -(w->border_bottom + kScrollerMargin + bottom_strip_height() + kSyncFieldAboveStrip);
  field.width = kSyncFieldWidth;
  field.height = kSyncFieldHeight;
  field.rel = screen::GREL_RIGHT | screen::GREL_BOTTOM;
  field.max_chars = kSyncFieldChars;
  field.integer = true;
  field.value = g_project.sync_offset_ms;
  g_main.sync_offset_field = screen::new_string_gadget(field);

  if (g_main.sync_offset_field) screen::add_gadget(w, g_main.sync_offset_field);
  if (g_main.track_scroller) screen::add_gadget(w, g_main.track_scroller);
}

// Closes what start-up opened so far when it cannot go on.
void startup_unwind() {
  interface_remove();
  if (g_main.window) {
    screen::clear_menu_strip(g_main.window);
    g_hooks.arrange_free();
    screen::close_window(g_main.window);
    g_main.window = nullptr;
  }
  screen::free_menus(g_main.menus);
  g_main.menus = nullptr;
  for (screen::Gadget** g : {&g_main.timeline_scroller, &g_main.track_scroller, &g_main.sync_offset_field}) {
    screen::dispose_gadget(*g);
    *g = nullptr;
  }
  graphics::close_font(g_main.interface_font);
  g_main.interface_font = nullptr;
  screen_release();
  g_hooks.midex_quit();
  midi_engine_quit();
  exec::set_log_sink(nullptr);
  log_close();
}

void audio_start_and_log() {
  g_main.audio_engine_running = audio_engine_start();
  audio_engine_running = g_main.audio_engine_running;
  if (g_main.audio_engine_running) {
    const bool low = word_load(low_latency_active) != 0;
    log_printf("Audio engine: %s, buffers %ld x %ld frames, driver block %ld, output latency about %ld ms",
               low ? "low latency (AHI low level)" : "classic (ahi.device)",
               static_cast<long>(low ? g_live.nbuf : kClassicBuffers),
               static_cast<long>(word_load(engine_buffer_frames)), static_cast<long>(word_load(engine_block_frames)),
               static_cast<long>(word_load(engine_latency_frames) / kFramesPerMs));
    status_set_message(camd_available() ? "Amiga+I: import a WAV/AIFF - double-click in a MIDI track: new clip"
                                        : "camd.library missing: MIDI disabled");
  } else {
    status_set_message("AHI not available: no sound");
    log_printf("AHI: FAILED");
  }
}

void picture_expiry_restart() {
  g_startup_picture.expiry_ms = clock_now_ms() + kStartupPictureShowMs;
  clock_wakeup_main_after(kPictureWakeMs);
}

}  // namespace

int startup_run(int argc, char** argv) {
  g_main = MainTaskState{};
  g_main.timer_signal = -1;
  g_main.timer_request = -1;
  g_audio_ended = g_midi_ended = true;
  g_screen_locked = false;
  sync_enabled = 0;
  audio_engine_running = 0;
  main_loop_reset();

  // 1. One instance at a time. The lock decides between starts at the same
  // moment; the one that does not hold it asks the other to the front once
  // that one's port is open (it takes over when the other ended first).
  if (rexx::instance_lock_take(kPublicName) == rexx::kInstanceRunning &&
      rexx::instance_front_when_open(kPublicName, kInstanceWaitMs) != rexx::kFrontTookOver) {
    return kResultOk;
  }
  if (other_instance_front()) return kResultOk;

  // 2. The model and the transport; the model stops playback through the
  // engine.
  g_hooks.playback_stop_wait = audio_engine_stop_and_wait;
  if (g_hooks.midex_start == subsystem_hooks_standins().midex_start) {  // tests may set their own
    ztk_hooks_install();
    g_transport_calls.midex_figures = midex_panel_figures;
  }
  project_state_zero();
  g_transport = Transport{};

  // 3. Preferences and the first live settings.
  prefs_read_at_start();
  live_settings_copy_after_read();

  // 4. The log.
  log_open();
  exec::set_log_sink(log_sink);
  log_printf("=== %s ===", version_text());
  // What the volumes and the port's drawer chose before the log was open.
  for (const std::string& note : dos::take_notes()) log_printf("%s", note.c_str());
  if (settings_file_read_note()[0]) log_printf("%s", settings_file_read_note());

  // 5. Drawing times.
  char perf[kPerfVarBuffer];
  perf_flag = dos::get_var("QV_PERF", perf, sizeof perf) > 0 ? 1 : 0;

  // 6, 7. MIDI engine, Midex driver, ports.
  midi_start_and_log();

  // 8. The new project.
  project_init_defaults();
  live_settings_copy_after_project_defaults();

  // Nothing can be drawn without a face: say so where the user sees it.
  if (!graphics::fonts_ready()) {
    std::fprintf(stderr, "quorvane-studio: %s\n", graphics::fonts_error());
    log_printf("No font: %s", graphics::fonts_error());
    startup_unwind();
    return kResultNoScreen;
  }

  // 9, 10. Screen and main window.
  if (!screen_open()) {
    log_printf("No screen");
    std::fprintf(stderr, "quorvane-studio: %s\n", screen::open_error());
    startup_unwind();
    return kResultNoScreen;
  }
  if (!main_window_open()) {
    log_printf("No window");
    startup_unwind();
    return kResultNoScreen;
  }
  interface_install();
  views_install();

  // 11. Menus and the last live settings.
  g_main.menus = screen::create_menus(kMenuTable);
  if (g_main.menus && screen::layout_menus(g_main.menus, g_main.window->screen)) {
    screen::set_menu_strip(g_main.window, g_main.menus);
  }
  live_settings_copy_after_menus();

  // 12. The interface font.
  if (!g_prefs.ttf) {
    g_main.interface_font = graphics::open_font("helvetica.font", kInterfaceFontSize);
    if (g_main.interface_font) graphics::rp_set_font(g_main.window->rport, g_main.interface_font);
  }

  // 13. Arrange view, transport bar, the sync-offset field and the track
  // scroller.
  if (!g_hooks.arrange_relayout()) {
    log_printf("No arrange layout");
    startup_unwind();
    return kResultNoScreen;
  }
  g_hooks.transport_layout();
  window_gadgets_add();
  if (g_arrange_installed)
    arrange_attach(g_main.window, g_main.scroller_margin, g_main.timeline_scroller, g_main.track_scroller,
                   g_main.sync_offset_field);

  // 14. Sync partners (the client, unless a test put its own in).
  if (g_hooks.sync_connect == subsystem_hooks_standins().sync_connect) {
    g_hooks.sync_connect = sync_open;
    g_hooks.sync_disconnect = sync_disconnect;
    g_hooks.sync_signal_mask = sync_signal_mask;
  }
  sync_enabled = g_prefs.sync_auto && g_hooks.sync_connect() ? 1 : 0;

  // 15. The ARexx port.
  exec::forbid();
  const bool taken = exec::find_port(kPublicName) != nullptr;
  exec::permit();
  if (!taken) {
    // Test runs may give a client longer for its line (QV_TEST_REXX_DEADLINE
    // in ms), so that a slow client is certain to be still sending.
    char deadline[kPerfVarBuffer * 2];
    if (dos::get_var("QV_TEST_REXX_DEADLINE", deadline, sizeof deadline) > 0) {
      rexx::set_line_deadline_ms(static_cast<int32_t>(std::strtol(deadline, nullptr, 10)));
    }
    g_main.arexx_port = rexx::port_open(kPublicName);
    if (g_main.arexx_port) exec::add_port(g_main.arexx_port, kPublicName);
  }

  // 16.
  log_printf("Screen %s, window %ldx%ld, AHI unit %ld, buffer %ld", g_main.own_screen ? "own" : "Workbench",
             static_cast<long>(g_main.window->width), static_cast<long>(g_main.window->height),
             static_cast<long>(g_live.ahi_unit), static_cast<long>(g_live.buffer));

  // 17. Audio engine.
  audio_start_and_log();

  // 18-20. Start-up picture, first drawing, title, recent projects.
  startup_picture_show(clock_now_ms());
  if (g_startup_picture.pixels) clock_wakeup_main_after(kPictureWakeMs);
  g_hooks.arrange_redraw_all();
  window_title_update();
  recent_file_read();

  // 21, 22. The command line; the picture's time starts again after it.
  command_line_run(argc, argv);
  if (g_startup_picture.shown) picture_expiry_restart();

  // 23. The display timer.
  g_main.timer_signal = exec::alloc_signal();
  g_main.next_service_ms = clock_now_ms();
  g_main.last_perf_ms = clock_now_ms();
  return kStartupRunning;
}

// ---------------------------------------------------------------------------
// Shutdown

namespace {

// Runtime objects the audio and MIDI processes read: only once both ended.
void project_runtime_free() {
  for (Track& t : g_project.tracks) {
    for (InsertSlot& s : t.inserts) {
      effect_state_free(s.state);
      s.state = nullptr;
    }
    instrument_slot_free(t.instrument_slot);
    t.instrument_slot = nullptr;
  }
  for (Clip& c : g_project.clip_table) {
    if (c.in_use && c.kind == kClipMidi) {
      midi_clip_data_free(c.midi_data);
      c.midi_data = nullptr;
    }
  }
}

void sounds_free() {
  for (AudioSample*& s : g_project.sound_table) {
    audio_sample_free(s);
    s = nullptr;
  }
  g_project.sound_count = 0;
}

}  // namespace

int shutdown_run() {
  // 1.
  g_hooks.tools[kToolMastering].close();
  log_printf("Closing");

  // 2. Silence.
  if (word_load(g_transport.playing)) audio_engine_stop();
  midi_all_notes_off_request();
  dos::delay(kAllNotesOffTicks);

  // 3, 4.
  if (sync_enabled) {
    g_hooks.sync_disconnect();
    sync_enabled = 0;
  }
  g_audio_ended = audio_engine_quit() != 0;
  if (g_audio_ended) {
    log_printf("Audio stopped");
  } else {
    status_set_message("Audio engine did not stop: its memory is kept");
  }

  // 5. Tool windows.
  g_hooks.tools[kToolInsertEffect].close();
  g_ui.midi_clipboard_free();
  g_hooks.tools[kToolPianoRoll].close();
  g_hooks.tools[kToolMidiEffects].close();
  g_hooks.tools[kToolRhythm].close();
  g_hooks.tools[kToolInstrument].close();

  // 6, 7.
  g_hooks.midex_quit();
  g_midi_ended = midi_engine_quit() != 0;
  if (g_midi_ended) {
    log_printf("MIDI stopped");
  } else {
    status_set_message("MIDI process did not stop: its memory is kept");
  }
  g_hooks.tools[kToolSettings].close();

  // 8. The ARexx port: waiting messages get RC 20.
  if (g_main.arexx_port) {
    exec::forbid();
    exec::rem_port(g_main.arexx_port);
    exec::permit();
    rexx::port_close(g_main.arexx_port);
    g_main.arexx_port = nullptr;
  }

  // 9. Runtime objects and the undo steps.
  if (g_audio_ended && g_midi_ended) project_runtime_free();
  undo_stacks_free();

  // 10. Menus, gadgets, window, interface font.
  interface_remove();
  if (g_main.window) {
    screen::clear_menu_strip(g_main.window);
    if (g_main.sync_offset_field) screen::remove_gadget(g_main.window, g_main.sync_offset_field);
    if (g_main.track_scroller) screen::remove_gadget(g_main.window, g_main.track_scroller);
    if (g_main.timeline_scroller) screen::remove_gadget(g_main.window, g_main.timeline_scroller);
  }
  screen::free_menus(g_main.menus);
  g_main.menus = nullptr;
  if (g_main.window) {
    screen::close_window(g_main.window);
    g_main.window = nullptr;
  }
  graphics::close_font(g_main.interface_font);
  g_main.interface_font = nullptr;
  notice_shutdown();

  // 11. The own screen.
  screen_release();

  // 12. Gadgets, the canvas, the timer.
  for (screen::Gadget** g : {&g_main.timeline_scroller, &g_main.track_scroller, &g_main.sync_offset_field}) {
    screen::dispose_gadget(*g);
    *g = nullptr;
  }
  g_hooks.arrange_free();
  if (g_main.timer_request >= 0) {
    timer::timer_remove(g_main.timer_request);
    g_main.timer_request = -1;
  }
  if (g_main.timer_signal >= 0) {
    exec::free_signal(g_main.timer_signal);
    g_main.timer_signal = -1;
  }

  // 13. Pictures, caches and sounds.
  startup_picture_free();
  text_cache_shutdown();
  waveform_cache_free_all();
  grain_tile_free();
  if (g_audio_ended) sounds_free();

  // 14.
  log_printf("Finished normally");
  exec::set_log_sink(nullptr);
  log_close();
  return kResultOk;
}

int quorvane_main(int argc, char** argv) {
  const int started = startup_run(argc, argv);
  if (started != kStartupRunning) return started;
  // From here a logout, Ctrl+C or a closed terminal ends through the loop.
  exec::host_signals_watch(exec::main_task(), exec::SIGBREAKF_CTRL_C);
  main_loop_run();
  return shutdown_run();
}
