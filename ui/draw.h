// Main task only: the drawing primitives every window of the interface uses.
//
// The main window draws into one 32-bit offscreen bitmap, the arrange canvas
// (g_arrange_canvas, laid out by the arrange view), and copies finished
// rectangles to the window. The operations here fill rectangles in
// theme-mapped colours, draw bevels, buttons, seven-segment digits, lamps and
// bar meters, lay a film grain over an area, and copy canvas rectangles to
// the window. Cached text is in ui/text_cache.h, waveform pictures in
// ui/waveform_cache.h.
//
// Colours are 0xRRGGBB (top byte ignored) named by their Dark theme value;
// rectangles are inclusive (x0, y0, x1, y1) in pixels of the target.
#pragma once

#include <cstdint>

#include "platform/graphics/graphics.h"
#include "platform/screen/screen.h"

// ---------------------------------------------------------------------------
// Canvases

struct ArrangeCanvas {
  graphics::RastPort rp;  // bitmap null until the layout allocated one
  int32_t width = 0;
  int32_t height = 0;
  // drawing_clip: inclusive x bounds every arrange drawing honours besides
  // the canvas bounds; narrowed to the exposed stripe while a scroll draws.
  int32_t clip_left = 0;
  int32_t clip_right = -1;
  int32_t lanes_bottom = 0;           // first row of the transport strip
  screen::Window* window = nullptr;   // the main window the canvas is copied to
};
extern ArrangeCanvas g_arrange_canvas;

// Puts a (new) bitmap under the canvas rastport with the font, takes its
// size and resets the drawing clip. A null bitmap leaves a canvas that draws
// nothing.
void arrange_canvas_set(graphics::BitMap* bm, graphics::Font* font);
void drawing_clip_set(int32_t left, int32_t right);
void drawing_clip_reset();  // the whole canvas width

// The piano roll's canvas: fills on it are clipped to its size.
struct PianoCanvas {
  graphics::RastPort* rp = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};
extern PianoCanvas g_piano_canvas;

// Refreshes the transport bar's gadgets after its strip was copied to the
// window; set by the transport bar, null before it exists.
extern void (*transport_gadgets_refresh_hook)();

// ---------------------------------------------------------------------------
// Drawing times ("QV_PERF")

struct PerfPair {
  uint32_t total_us = 0;
  uint32_t calls = 0;
  uint32_t max_us = 0;  // the longest single call
};
struct PerfCounters {
  PerfPair fill;
  PerfPair text;
  PerfPair grain;
  PerfPair blit;
};
extern PerfCounters perf_counters;
// Set by start-up from "QV_PERF"; while 0 the drawing reads no clock.
extern int32_t perf_flag;
void perf_counters_reset();

// Times one graphics call into a pair while perf_flag is set.
class PerfScope {
 public:
  explicit PerfScope(PerfPair* pair);
  ~PerfScope();
  PerfScope(const PerfScope&) = delete;
  PerfScope& operator=(const PerfScope&) = delete;

 private:
  PerfPair* pair_;
  uint32_t start_ = 0;
};

// ---------------------------------------------------------------------------
// Bitmaps and colours

// A 32-bit ARGB bitmap, not displayable; null on failure. The "ram_buf"
// setting chooses between video and plain memory on the original; here
// every bitmap is plain memory either way.
graphics::BitMap* bitmap_alloc32(int32_t width, int32_t height);

// Per channel c: percent < 0 darkens by percent x c / 100 (truncated
// toward zero), percent >= 0 lightens by (255 - c) x percent / 100.
uint32_t colour_shade(uint32_t colour, int32_t percent);

// ---------------------------------------------------------------------------
// Fills

// Themed fill on the arrange canvas, clipped to the drawing clip and canvas.
void fill_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
// The same without theme mapping.
void fill_rect_argb(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
// Themed fill on any rastport: the arrange canvas as fill_rect, the piano
// roll's canvas clipped to its size, any other only to its bitmap.
void fill_rect_rp(graphics::RastPort* rp, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
// One-pixel outline through fill_rect_rp.
void frame_rect_rp(graphics::RastPort* rp, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);

// ---------------------------------------------------------------------------
// Decorations, all on the arrange canvas

// A sunken frame one pixel outside the rectangle.
void bevel_sunken(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// A raised button face in the (themed) colour.
void button_face_draw(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);

inline constexpr int32_t kSegmentDigitWidth = 16;
inline constexpr int32_t kSegmentDigitHeight = 29;
// A seven-segment digit at (x, y); values outside 0..9 draw every segment
// unlit.
void segment_digit_draw(int32_t x, int32_t y, int32_t value, uint32_t lit, uint32_t unlit);

inline constexpr int32_t kLedSize = 7;
// A round lamp of 7 x 7 pixels at (x, y).
void led_draw(int32_t x, int32_t y, uint32_t colour);

// A segmented meter from x0 to x1 at y (segments 3 x 7, 4 apart); level and
// the two colour thresholds in per mille of full scale.
void bar_meter_draw(int32_t x0, int32_t x1, int32_t y, int32_t level, int32_t threshold1, int32_t threshold2);

// Film grain over the rectangle (the "grain" setting), on a fixed
// 128-pixel grid of the canvas.
void grain_overlay(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Frees the grain tile (shutdown); the next grain builds it again.
void grain_tile_free();
// 0 not built yet, 1 ready, -1 switched off for the run.
int32_t grain_state();

// ---------------------------------------------------------------------------
// Copies to the main window

// The canvas rectangle to the same place inside the window's borders.
void arrange_blit(int32_t x, int32_t y, int32_t width, int32_t height);
inline constexpr int32_t kTransportStripHeight = 76;
// The transport strip (full width, above the bottom strip), then its
// gadgets.
void transport_strip_blit();
