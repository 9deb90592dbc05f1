// Main task only: the large centred notice over the main window ("TRIM",
// cable hints...). notice_show draws it straight into the window; the main
// loop removes it when its time is up by repainting its area from the
// arrange canvas (notice_expire).
#pragma once

#include <cstdint>

namespace screen { struct Window; }

// The main window's side, set by start-up once the window and its canvas
// exist (and by tests). Coordinates are canvas pixels: inside the window's
// borders.
struct NoticeHost {
  screen::Window* window;  // null: no notice is shown
  // The arrange canvas's width and height and the bottom strip's height now.
  void (*geometry)(int32_t* arrange_width, int32_t* arrange_height, int32_t* bottom_strip_height);
  // Copies a canvas rectangle back into the window.
  void (*repaint)(int32_t x, int32_t y, int32_t width, int32_t height);
  void (*draw_playhead)();
};
void notice_set_host(const NoticeHost* host);  // null detaches

struct NoticeState {
  int32_t shown;
  int32_t x;  // the box in canvas pixels
  int32_t y;
  int32_t width;
  int32_t height;
  uint32_t expiry_ms;  // clock_now_ms time
};
const NoticeState& notice_state();

// The box of a text `text_width` pixels wide in a font `font_height` high:
// centred on the timeline and on the rows above the transport strip.
struct NoticeBox {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};
NoticeBox notice_box(int32_t text_width, int32_t font_height, int32_t arrange_width, int32_t arrange_height,
                     int32_t bottom_strip_height);

// Shows `text` for `ms` milliseconds, replacing a notice still shown. With
// CAMD the MIDI process wakes the main loop when it is due; without it the
// call waits the time out and removes the notice at once.
void notice_show(const char* text, int32_t ms);
// Main loop: removes the notice once `now_ms` reached its expiry.
void notice_expire(uint32_t now_ms);
// Repaints the notice's area and redraws the playhead (nothing when none).
void notice_remove();
// Shutdown: the notice font is closed; the notice is forgotten.
void notice_shutdown();
