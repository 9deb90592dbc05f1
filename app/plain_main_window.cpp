// The plain main window: canvas, background, bottom strip and the start-up
// picture, drawn with the interface's drawing primitives.
#include "app/plain_main_window.h"

#include "app/startup.h"
#include "core/live_settings.h"
#include "core/startup_picture.h"
#include "core/status.h"
#include "core/subsystem_hooks.h"
#include "platform/graphics/graphics.h"
#include "platform/screen/gadgets.h"
#include "platform/screen/screen.h"
#include "ui/draw.h"
#include "ui/text_cache.h"
#include "ui/theme.h"

namespace {

// Draws into the shared g_arrange_canvas first and then copies the result to the window with
// arrange_blit. plain_relayout has to supply the bitmap before anything shows: without one,
// redrawing and the status line return at once. The strip's height follows the canvas font, and
// layout, drawing and the status copy all ask bottom_strip_height for it so that they agree.
constexpr int32_t kMinCanvasSide = 64;
constexpr int32_t kMinCanvasRows = 77;  // below this the canvas keeps kMinCanvasSide rows
constexpr int32_t kStripFontLimit = 9;  // fonts up to this height get the fixed strip
constexpr int32_t kStripExtra = 10;
constexpr int32_t kStripFixed = 20;
constexpr int32_t kStatusX = 8;
constexpr uint32_t kBackground = 0x202226;
constexpr uint32_t kStripColour = 0x2C2F35;
constexpr uint32_t kStatusColour = 0x9AA0A8;
constexpr int32_t kMarginThemeEntry = 1;  // 0x2C2F35 in the Dark theme

ArrangeCanvas& canvas() { return g_arrange_canvas; }

// Changes the canvas only; the caller copies it to the window. Null or empty text leaves a cleared
// strip.
void strip_draw(const char* text) {
  ArrangeCanvas& c = canvas();
  // First row of the strip: with 600 rows and a 13 pixel font the strip is 23 high, b is 577 and
  // the text starts at 577 + (23 - 13) / 2 = 582.
  const int32_t b = c.height - bottom_strip_height();
  fill_rect(0, b, c.width - 1, c.height - 1, kStripColour);
  fill_rect(0, b, c.width - 1, b, kBackground);
  if (text && text[0]) {
    const int32_t fh = graphics::font_height(c.rp.font);
    text_draw_cached(&c.rp, kStatusX, b + (c.height - b - fh) / 2, kStatusColour, text);
  }
}

}  // namespace

// Has to run after the views are installed: views_install takes a replaced arrange_relayout as a
// sign that the arrange is not wanted. Each member is compared on its own, so a partly filled
// group is completed.
void plain_main_window_install() {
  const SubsystemHooks& standin = subsystem_hooks_standins();
  SubsystemHooks& h = g_hooks;
  if (h.arrange_relayout == standin.arrange_relayout) h.arrange_relayout = plain_relayout;
  if (h.arrange_redraw_all == standin.arrange_redraw_all) h.arrange_redraw_all = plain_redraw_all;
  if (h.arrange_present_all == standin.arrange_present_all) h.arrange_present_all = plain_present_all;
  if (h.arrange_draw_frame == standin.arrange_draw_frame) h.arrange_draw_frame = plain_draw_frame;
  if (h.arrange_free == standin.arrange_free) h.arrange_free = plain_free;
}

int32_t bottom_strip_height() {
  const int32_t fh = graphics::font_height(canvas().rp.font);
  return fh > kStripFontLimit ? fh + kStripExtra : kStripFixed;
}

int32_t plain_relayout() {
  screen::Window* w = g_main.window;
  if (!w) return 0;
  int32_t width = w->width - w->border_left - w->border_right - g_main.scroller_margin;
  if (width < kMinCanvasSide) width = kMinCanvasSide;
  // The full kScrollerMargin comes off even where g_main.scroller_margin is 0, because the
  // timeline scroller takes these rows on both kinds of screen.
  int32_t height = w->height - w->border_top - w->border_bottom - kScrollerMargin;
  // 78 rows stay 78 but 77 become 64, so heights from 65 to 77 never occur.
  if (height <= kMinCanvasRows) height = kMinCanvasSide;
  ArrangeCanvas& c = canvas();
  c.window = w;
  if (!c.rp.bitmap || c.width != width || c.height != height) {
    // Allocated before the old bitmap is freed, so that a failure leaves the old canvas usable.
    graphics::BitMap* bm = bitmap_alloc32(width, height);
    if (!bm) return 0;
    graphics::free_bitmap(c.rp.bitmap);
    arrange_canvas_set(bm, w->rport->font);
    // Cached texts were rendered in the old canvas's font.
    text_cache_clear();
  }
  // Comes after arrange_canvas_set, since the strip's height depends on the font set there.
  c.lanes_bottom = c.height - bottom_strip_height() - kTransportStripHeight;
  return 1;
}

void plain_redraw_all() {
  ArrangeCanvas& c = canvas();
  if (!c.rp.bitmap) return;
  drawing_clip_reset();
  fill_rect(0, 0, c.width - 1, c.height - 1, kBackground);
  strip_draw(status_message());
  if (startup_picture_draw(&c.rp, c.width, c.height)) {
    StartupPictureBox b;
    startup_picture_box(c.width, c.height, &b);
    // Takes in the one-pixel frame: from one before the picture to the first column and row past
    // it.
    grain_overlay(b.x - 1, b.y - 1, b.x + kStartupPictureWidth, b.y + kStartupPictureHeight);
  }
  plain_present_all();
  plain_draw_frame();
}

void plain_present_all() {
  ArrangeCanvas& c = canvas();
  arrange_blit(0, 0, c.width, c.height);
}

void plain_draw_frame() {
  screen::Window* w = g_main.window;
  if (!w) return;
  const ArrangeCanvas& c = canvas();
  if (g_main.scroller_margin > 0 && c.rp.bitmap) {
    // theme_entry gives a colour without alpha, and the ARGB fill needs it opaque.
    const uint32_t margin = 0xFF000000u | theme_entry(g_live.theme, kMarginThemeEntry);
    const int32_t right = w->border_left + c.width, below = w->border_top + c.height;
    // This strip includes the bottom right corner; the one beside the canvas stops at below - 1,
    // so they do not overlap.
    graphics::rp_fill_rect_argb(w->rport, w->border_left, below, w->width - w->border_right - 1,
                                w->height - w->border_bottom - 1, margin);
    graphics::rp_fill_rect_argb(w->rport, right, w->border_top, w->width - w->border_right - 1, below - 1, margin);
  }
  // Last, because the fills above cover the margins in which the scrollers lie.
  screen::refresh_gadgets(w);
}

void plain_free() {
  ArrangeCanvas& c = canvas();
  graphics::BitMap* bm = c.rp.bitmap;
  // Detached before the bitmap is freed, so the canvas never points at released memory.
  arrange_canvas_set(nullptr, nullptr);
  graphics::free_bitmap(bm);
  c.window = nullptr;
  c.lanes_bottom = 0;
}

void plain_status_show(const char* text) {
  ArrangeCanvas& c = canvas();
  // A message can arrive before the first layout; plain_redraw_all draws the current one later.
  if (!c.rp.bitmap || !c.window) return;
  strip_draw(text);
  const int32_t strip = bottom_strip_height();
  arrange_blit(0, c.height - strip, c.width, strip);
}

void plain_title_show(const char* title) {
  if (g_main.window) screen::set_window_titles(g_main.window, title, screen::kTitleUnchanged);
}
