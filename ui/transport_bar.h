// Main task only: the transport bar (the 76-pixel strip above the bottom
// strip of the main window's canvas), the status line's message area and
// the bottom strip.
//
// The bar shows the buttons CLICK, SNAP, LOOP, rewind, play/stop, record
// and SYNC, the position display (seven-segment time, bar/beat/tick, tempo
// and signature), the engine status panel (AUDIO and MIDEX figures) and the
// master meters with their dB scale. Element x ranges come from
// transport_layout (ui/arrange.h); rows count from B, the top row of the
// bottom strip (B - 76 is g_arrange_canvas.lanes_bottom).
//
// Everything draws into the arrange canvas; the functions named "present"
// or "refresh" also copy what changed to the window. The shared words below
// are read by the arrange, the piano roll and the commands.
//
// Start-up calls transport_bar_install() after the arrange view's
// arrange_install() and after the screen's own status hook is set, so the
// status line, the display refresh, the engine panel service, the sync poll
// and the tempo and sync-offset refreshes reach this bar.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Shared transport words

// Snap on (key M, the SNAP button).
extern int32_t snap_enabled;
// Incoming sync events are dropped before this DOS-tick time.
extern uint32_t sync_holdoff_until;
inline constexpr uint32_t kSyncHoldoffTicks = 20;  // 400 ms after the system moved the partners
// Result of the last audio engine start (the AUDIO lamp); start-up writes it.
extern int32_t audio_engine_running;
// 1 while the sync-library client is connected (mirrors the client).
extern int32_t sync_enabled;

// DOS-tick time now: days x 4320000 + minutes x 3000 + ticks (50 a second),
// kept to its low 32 bits, so times compare as wrapping differences.
uint32_t dos_ticks_now();
// sync_holdoff_until := now + kSyncHoldoffTicks.
void sync_holdoff_start();
// True while `now` lies 1..kSyncHoldoffTicks ticks before the hold-off's
// end: a hold-off never set, long past, or left behind by a step of the
// clock never blocks events.
bool sync_holdoff_active(uint32_t now);

// ---------------------------------------------------------------------------
// Position display

inline constexpr int32_t kPositionDigits = 6;  // mm:ss.cc
inline constexpr size_t kBarTextSize = 48;

struct PositionDisplayCache {
  int32_t valid;
  int32_t digits[kPositionDigits];
  char bar_text[kBarTextSize];
  int32_t tempo;
  int32_t beats_per_bar;
  int32_t beat_unit;
};
extern PositionDisplayCache g_position_cache;

// The six time digits of frame p (minutes tens and units, seconds tens and
// units, centiseconds tens and units); minutes show 99 from 100 minutes on.
void position_time_digits(uint32_t p, int32_t digits[kPositionDigits]);
// "Bar %ld . %ld . %03ld" of tick t in the given signature.
void position_bar_text(int64_t t, int32_t beats_per_bar, int32_t beat_unit, char* buf, size_t size);

// ---------------------------------------------------------------------------
// Drawing

// The whole bar into the canvas (no presentation).
void transport_draw_bar();
// The whole bar into the canvas, then to the window with its gadget.
void transport_bar_redraw_present();
// Full draw of the position display; fills the cache.
void transport_draw_position();
// Changed digits, bar text, master and track meters and the header faders
// that automation moved, with presentation; ends with the playhead.
void transport_refresh_position();
// The engine status panel into the canvas.
void transport_draw_engine_status();
// The message area of the status line and the bottom strip, into the canvas.
void status_area_draw();
void bottom_strip_draw();
// The H and V knobs of the bottom strip moved since it was drawn (a zoom or
// track height change without a full redraw): their sliders are drawn again
// and presented.
void bottom_strip_sliders_refresh();

// The word-wrap of the message area: at most three lines, each as wide as
// `room` pixels of the canvas font at most, blanks between lines dropped.
inline constexpr int32_t kStatusLines = 3;
struct StatusLineSpan {
  int32_t start;  // index in the text
  int32_t length;
};
int32_t status_text_wrap(const char* text, int32_t room, StatusLineSpan lines[kStatusLines]);

// The status line's display: the message area when it is at least 140
// pixels wide, else the bottom strip, drawn and presented (the hook of
// core/status.h).
void status_line_show(const char* text);

// What the panel remembers between draws (once-a-second memory figures and
// the red-lamp times, milliseconds of clock_now_ms).
struct EnginePanelCounters {
  int32_t memory_known;
  uint32_t next_memory_ms;
  uint32_t free_bytes;
  uint32_t sound_bytes;
  uint32_t dropouts_seen;
  int32_t dropout_red;
  uint32_t dropout_red_until_ms;
  uint32_t late_seen;
  int32_t late_red;
  uint32_t late_red_until_ms;
};
extern EnginePanelCounters g_engine_panel;

// Forgets the cache, the panel counters and the drawn play state (start-up
// and tests).
void transport_bar_reset();

// Points the status display, the arrange's bar and strip calls, the
// display-refresh, engine-panel, meter and sync-poll hooks of the main loop
// and the tempo and sync-offset refreshes of g_ui at this bar.
void transport_bar_install();

// The hooks as the main loop calls them: the display refresh (with the bar
// when stopped, or when the play state changed since the bar was drawn),
// the 500 ms engine panel (drawn and presented) and the falling master
// meters after a stop (1 while still active).
void transport_display_refresh(int32_t stopped);
void transport_engine_status_service();
int32_t transport_master_meters_service();
