// The notice box: placement, drawing into the main window, expiry.
#include "ui/notice.h"

#include <cstring>

#include "core/sample_clock.h"
#include "midi/midi_process.h"
#include "platform/dos/dos.h"
#include "platform/graphics/graphics.h"
#include "platform/screen/screen.h"

namespace {

// Shows one short message as a box painted straight into the main window, and takes it away by
// asking the host to repaint what lay beneath. Showing removes an earlier notice, draws the new
// one and records its rectangle and expiry time. The main loop then has to call the expiry check,
// for which a wake-up is requested; without that service the call itself waits and removes the
// box.
constexpr int32_t kHeaderColumn = 236;     // track headers left of the timeline
constexpr int32_t kTransportStrip = 76;    // transport strip above the bottom strip
constexpr int32_t kNoticeFontSize = 56;
constexpr int32_t kPadWidth = 60;          // 30 pixels either side of the text
constexpr int32_t kPadHeight = 30;         // 15 above and below
constexpr int32_t kTextInset = 30;
constexpr int32_t kBaselineInset = 15;
constexpr int32_t kBarHeight = 4;
constexpr uint32_t kBoxColour = 0xFF15171Au;
constexpr uint32_t kBarColour = 0xFFE5A93Au;
constexpr uint32_t kTextColour = 0xFFFFE9A0u;
constexpr int32_t kMsPerTick = 20;  // Delay ticks

NoticeHost g_host{};
NoticeState g_state{};
graphics::Font* g_font = nullptr;
bool g_font_tried = false;

}  // namespace

// The struct is copied, so the caller's may go away, but its window and callbacks must stay valid.
// Null clears the host, and showing then does nothing.
void notice_set_host(const NoticeHost* host) { g_host = host ? *host : NoticeHost{}; }

const NoticeState& notice_state() { return g_state; }

// For text 200 wide, a font 60 high, an area of 1036 x 700 and a bottom strip of 20, the box is
// 260 x 90 at x = 236 + 400 - 130 = 506 and y = 340 - 45 = 295.
NoticeBox notice_box(int32_t text_width, int32_t font_height, int32_t arrange_width, int32_t arrange_height,
                     int32_t bottom_strip_height) {
  NoticeBox b;
  b.width = text_width + kPadWidth;
  b.height = font_height + kPadHeight;
  b.x = kHeaderColumn + (arrange_width - kHeaderColumn) / 2 - b.width / 2;
  b.y = (kTransportStrip + arrange_height - bottom_strip_height - kTransportStrip) / 2 - b.height / 2;
  return b;
}

void notice_remove() {
  if (!g_state.shown) return;
  // Cleared before the callbacks, so a repaint that calls back in here returns at once. The
  // playhead comes last because the repaint may have covered it.
  g_state.shown = 0;
  if (g_host.repaint) g_host.repaint(g_state.x, g_state.y, g_state.width, g_state.height);
  if (g_host.draw_playhead) g_host.draw_playhead();
}

void notice_show(const char* text, int32_t ms) {
  screen::Window* w = g_host.window;
  if (!w || !w->rport || !text) return;
  graphics::RastPort* rp = w->rport;
  graphics::Font* normal = rp->font;
  if (!g_font_tried) {
    // The window font's face, large and bold, opened once for the run.
    g_font_tried = true;
    g_font = graphics::open_font(normal ? graphics::font_name(normal) : "helvetica.font", kNoticeFontSize,
                                 graphics::FSF_BOLD);
  }
  // Must run while the state still holds the old rectangle; a smaller new box would otherwise
  // leave the old one's edges visible.
  notice_remove();

  graphics::Font* font = g_font ? g_font : normal;
  // Set before measuring, since the box width comes from the text length in this font.
  graphics::rp_set_font(rp, font);
  const int32_t len = static_cast<int32_t>(std::strlen(text));
  int32_t aw = 0, ah = 0, strip = 0;
  if (g_host.geometry) g_host.geometry(&aw, &ah, &strip);
  const NoticeBox b = notice_box(graphics::text_length(rp, text, len), graphics::font_height(font), aw, ah, strip);
  // Borders are added only for drawing; the state keeps the position without them, which is what
  // the repaint callback receives.
  const int32_t x0 = w->border_left + b.x, y0 = w->border_top + b.y;
  graphics::rp_fill_rect_argb(rp, x0, y0, x0 + b.width - 1, y0 + b.height - 1, kBoxColour);
  graphics::rp_fill_rect_argb(rp, x0, y0, x0 + b.width - 1, y0 + kBarHeight - 1, kBarColour);
  graphics::rp_set_pen(rp, kTextColour);
  graphics::rp_set_draw_mode(rp, graphics::JAM1);
  graphics::rp_move(rp, x0 + kTextInset, y0 + kBaselineInset + graphics::font_baseline(font));
  graphics::rp_text(rp, text, len);
  graphics::rp_set_font(rp, normal);

  g_state = NoticeState{1, b.x, b.y, b.width, b.height, clock_now_ms() + static_cast<uint32_t>(ms)};
  if (camd_available()) {
    clock_wakeup_main_after(ms);
  } else {
    // Nobody would wake the loop in time: show it for its time, here.
    dos::delay(ms / kMsPerTick);
    notice_remove();
  }
}

void notice_expire(uint32_t now_ms) {
  // The signed difference survives clock wraparound: with expiry 5 and now 0xFFFFFFF0 it is -21,
  // so the notice stays.
  if (g_state.shown && static_cast<int32_t>(now_ms - g_state.expiry_ms) >= 0) notice_remove();
}

void notice_shutdown() {
  // Forgets the notice without repainting, so no host callback runs during shutdown.
  g_state = NoticeState{};
  graphics::close_font(g_font);
  g_font = nullptr;
  g_font_tried = false;
}
