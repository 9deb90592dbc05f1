// Main task only: start-up, the main loop's shared state and shutdown of the
// program (quorvane_main is the whole life of the main task).
#pragma once

#include <cstdint>

namespace exec { struct MsgPort; }
namespace graphics { struct Font; }
namespace screen {
struct Gadget;
struct Menu;
struct Screen;
struct Window;
}  // namespace screen

// The public name of the ARexx port and of the program's own screen.
inline constexpr const char* kPublicName = "RIRIDIZAVOREVA";
inline constexpr const char* kProgramTitle = "Quorvane Studio";
// The version text the log opens with (the version string after "$VER: ").
extern const char* const kVersionString;
const char* version_text();

// Process results of quorvane_main.
inline constexpr int kResultOk = 0;
inline constexpr int kResultNoScreen = 20;  // no screen, window or arrange layout

// Gadget ids of the main window.
inline constexpr int32_t kTimelineScrollerId = 2;
inline constexpr int32_t kTrackScrollerId = 3;
inline constexpr int32_t kSyncOffsetFieldId = 4;

// Width kept free at the main window's right edge for the track scroller on
// the program's own screen; the timeline scroller always has this height
// below the canvas.
inline constexpr int32_t kScrollerMargin = 14;

struct MainTaskState {
  screen::Screen* screen;  // the own screen, or the default one (unlocked once the window is open)
  int32_t own_screen;
  screen::Window* window;
  int32_t scroller_margin;  // kScrollerMargin on the own screen, 0 on the default one
  screen::Menu* menus;
  screen::Gadget* timeline_scroller;
  screen::Gadget* track_scroller;
  screen::Gadget* sync_offset_field;
  graphics::Font* interface_font;  // "helvetica.font" 13 when "ttf" is off
  exec::MsgPort* arexx_port;
  int32_t timer_signal;  // -1: the timer is not open
  int32_t timer_request;  // handle of the pending request, -1 none
  int32_t audio_engine_running;  // result of the audio engine start
  uint32_t next_service_ms;      // the 500 ms services
  uint32_t last_perf_ms;
  uint32_t midex_status_seen;
  uint32_t midex_hint_seen;
};

extern MainTaskState g_main;

int quorvane_main(int argc, char** argv);

// The three phases of quorvane_main, for tests.
// Start-up: kStartupRunning when the main loop is to run, else the process
// result (0: another instance runs; 20: no screen, window or layout).
inline constexpr int kStartupRunning = -1;
int startup_run(int argc, char** argv);
// Shutdown after the main loop ended: every resource in its order; 0.
int shutdown_run();
