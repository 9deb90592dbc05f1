// The drawing primitives: clipped themed fills, bevels, buttons, seven-segment
// digits, lamps, bar meters, the film grain and the copies of the canvas to
// the main window.
//
// Sections: canvases and times; colours; fills; decorations; grain; blits.
// Arrange fills are clipped here, before the library call, so that work
// clipped away costs nothing.

#include "ui/draw.h"

#include <algorithm>

#include "core/fixed.h"
#include "core/live_settings.h"
#include "core/sample_clock.h"
#include "platform/exec/exec.h"
#include "ui/theme.h"

// ---------------------------------------------------------------------------
// Canvases and times

ArrangeCanvas g_arrange_canvas;
PianoCanvas g_piano_canvas;
// Optional; transport_strip_blit calls it after its copy when it is set.
void (*transport_gadgets_refresh_hook)() = nullptr;
PerfCounters perf_counters;
// Nonzero turns the time measurement of PerfScope on.
int32_t perf_flag = 0;

// A null bitmap gives a size of 0 x 0, which puts the right and lower limits at -1, so arrange
// fills and the grain are clipped away entirely.
void arrange_canvas_set(graphics::BitMap* bm, graphics::Font* font) {
  graphics::init_rastport(&g_arrange_canvas.rp, bm);
  graphics::rp_set_font(&g_arrange_canvas.rp, font);
  g_arrange_canvas.width = bm ? bm->width : 0;
  g_arrange_canvas.height = bm ? bm->height : 0;
  // Needs the new width, so it comes after the size is stored; a clip from the former bitmap would
  // no longer fit.
  drawing_clip_reset();
}

// Both columns belong to the clip, and only the horizontal direction is limited. The values are
// stored unchecked; the fills limit them to the canvas, and a right edge left of the left one
// draws nothing.
void drawing_clip_set(int32_t left, int32_t right) {
  g_arrange_canvas.clip_left = left;
  g_arrange_canvas.clip_right = right;
}

void drawing_clip_reset() { drawing_clip_set(0, g_arrange_canvas.width - 1); }

void perf_counters_reset() { perf_counters = PerfCounters{}; }

// The flag is looked at only here. If it changes while the scope is open, the destructor still
// acts in step with the constructor, because both go by pair_.
PerfScope::PerfScope(PerfPair* pair) : pair_(perf_flag ? pair : nullptr) {
  if (pair_) start_ = clock_now_us();
}

PerfScope::~PerfScope() {
  if (!pair_) return;
  // Unsigned subtraction stays right when the clock wraps once: from 0xFFFFFFF0 to 0x10 is 32.
  const uint32_t us = clock_now_us() - start_;
  pair_->total_us += us;
  pair_->calls += 1;
  pair_->max_us = std::max(pair_->max_us, us);
}

// ---------------------------------------------------------------------------
// Colours

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kRgbMask = 0xFFFFFFu;

constexpr uint32_t argb(uint32_t rgb) { return kOpaque | (rgb & kRgbMask); }

}  // namespace

graphics::BitMap* bitmap_alloc32(int32_t width, int32_t height) { return graphics::alloc_bitmap(width, height); }

// A negative percentage moves each channel towards black and a positive one towards white. Channel
// value 100 becomes 55 at -45 and 100 + 155 * 20 / 100 = 131 at 20. The top byte of the result is
// 0, so callers add the alpha.
uint32_t colour_shade(uint32_t colour, int32_t percent) {
  constexpr int32_t kFull = 100;  // percent
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int64_t c = (colour >> shift) & 0xFF;
    const int64_t v = percent < 0 ? c + percent * c / kFull : c + (0xFF - c) * percent / kFull;
    // Percentages beyond 100 either way end at black or white and do not spill into the next
    // channel.
    out |= static_cast<uint32_t>(fx::clamp(v, 0, 0xFF)) << shift;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Fills

namespace {

// Compares addresses: only the canvas's own RastPort counts, not another one on the same bitmap.
bool is_arrange(const graphics::RastPort* rp) { return rp == &g_arrange_canvas.rp; }

// The arrange fill: clipped to the drawing clip and the canvas, then one
// library fill.
void arrange_fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t argb_colour) {
  const ArrangeCanvas& c = g_arrange_canvas;
  // Both corners belong to the rectangle, so the last column is width - 1 and a rectangle is empty
  // only when x1 < x0.
  x0 = std::max({x0, c.clip_left, 0});
  x1 = std::min({x1, c.clip_right, c.width - 1});
  y0 = std::max(y0, 0);
  y1 = std::min(y1, c.height - 1);
  if (x1 < x0 || y1 < y0) return;
  // Starts after the clipping, so calls that draw nothing are not counted.
  PerfScope t(&perf_counters.fill);
  graphics::rp_fill_rect_argb(&g_arrange_canvas.rp, x0, y0, x1, y1, argb_colour);
}

}  // namespace

// For colours that still have to go through the theme; fill_rect_argb takes colours that are
// final, such as shades of a mapped one.
void fill_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
  arrange_fill(x0, y0, x1, y1, argb(theme_map_colour(colour)));
}

void fill_rect_argb(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
  arrange_fill(x0, y0, x1, y1, argb(colour));
}

// The arrange canvas goes the fill_rect way with its drawing clip and the piano canvas is limited
// to its size. For any other RastPort the coordinates are passed on as given.
void fill_rect_rp(graphics::RastPort* rp, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
  if (!rp) return;
  if (is_arrange(rp)) {
    fill_rect(x0, y0, x1, y1, colour);
    return;
  }
  if (rp == g_piano_canvas.rp) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, g_piano_canvas.width - 1);
    y1 = std::min(y1, g_piano_canvas.height - 1);
  }
  if (x1 < x0 || y1 < y0) return;
  PerfScope t(&perf_counters.fill);
  graphics::rp_fill_rect_argb(rp, x0, y0, x1, y1, argb(theme_map_colour(colour)));
}

// The four edges lie inside the rectangle, and the corners are painted twice in the same colour.
void frame_rect_rp(graphics::RastPort* rp, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
  fill_rect_rp(rp, x0, y0, x1, y0, colour);
  fill_rect_rp(rp, x0, y1, x1, y1, colour);
  fill_rect_rp(rp, x0, y0, x0, y1, colour);
  fill_rect_rp(rp, x1, y0, x1, y1, colour);
}

// ---------------------------------------------------------------------------
// Decorations

void bevel_sunken(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // The Dark theme's frame was tuned by hand; the other themes derive it
  // from their panel colour (entry 1).
  constexpr int32_t kPanelEntry = 1;
  uint32_t base = 0x2C2F35, top = 0x19191E, left = 0x1D1F23;
  // Read once, so the range test and the table lookup see the same value.
  const int32_t theme = g_live.theme;
  if (theme > kThemeDark && theme < kThemeCount) {
    base = theme_entry(theme, kPanelEntry);
    top = colour_shade(base, -45);
    left = colour_shade(base, -35);
  }
  // The frame lies one pixel outside the given rectangle, so the content is not painted over:
  // 10..20 gets its edges at 9 and 21.
  --x0;
  --y0;
  ++x1;
  ++y1;
  // Later edges take the corners they share: the left edge gets the upper left one, the bottom
  // edge the lower left one and the right edge both on its side.
  fill_rect_argb(x0, y0, x1, y0, top);
  fill_rect_argb(x0, y0, x0, y1, left);
  fill_rect_argb(x0, y1, x1, y1, colour_shade(base, 25));
  fill_rect_argb(x1, y0, x1, y1, colour_shade(base, 18));
}

// Lit from the top left: a lighter upper half and edges, darker lower half
// and edges.
void button_face_draw(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
  // Mapped once here; the shades made from it go through fill_rect_argb, so the theme is not
  // applied a second time.
  const uint32_t c = theme_map_colour(colour) & kRgbMask;
  // Rows 0..9 split into 0..4 and 5..9. For a single row the lower half is empty and the fill
  // drops it.
  const int32_t mid = (y0 + y1) / 2;
  fill_rect_argb(x0, y0, x1, mid, colour_shade(c, 7));
  fill_rect_argb(x0, mid + 1, x1, y1, colour_shade(c, -6));
  // The edges come after the two halves, which cover the full rectangle and would hide them.
  fill_rect_argb(x0, y0, x1, y0, colour_shade(c, 28));
  fill_rect_argb(x0, y0, x0, y1, colour_shade(c, 16));
  fill_rect_argb(x0, y1, x1, y1, colour_shade(c, -38));
  fill_rect_argb(x1, y0, x1, y1, colour_shade(c, -26));
}

namespace {

// Segment bits of 0..9: bit 0 top, 1 upper right, 2 lower right, 3 bottom,
// 4 lower left, 5 upper left, 6 middle.
constexpr uint8_t kDigitSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// Offsets from the digit's upper left corner, with both ends belonging to the bar.
struct SegmentBox {
  int8_t x0, x1, y0, y1;
};
// The seven bars of a 16 x 29 digit, in bit order.
constexpr SegmentBox kSegmentBoxes[7] = {
    {3, 12, 0, 2},    // top
    {13, 15, 3, 13},  // upper right
    {13, 15, 15, 25}, // lower right
    {3, 12, 26, 28},  // bottom
    {0, 2, 15, 25},   // lower left
    {0, 2, 3, 13},    // upper left
    {3, 12, 13, 15},  // middle
};

}  // namespace

// A value outside 0..9 shows all seven bars unlit, which gives a blank place. Digit 2 is 0x5B,
// bits 0, 1, 3, 4 and 6: top, upper right, bottom, lower left and middle.
void segment_digit_draw(int32_t x, int32_t y, int32_t value, uint32_t lit, uint32_t unlit) {
  const uint8_t bits = value >= 0 && value < 10 ? kDigitSegments[value] : 0;
  for (int i = 0; i < 7; ++i) {
    const SegmentBox& b = kSegmentBoxes[i];
    // Unlit bars are painted as well, so a new digit covers the one before it without clearing.
    fill_rect(x + b.x0, y + b.y0, x + b.x1, y + b.y1, (bits >> i) & 1 ? lit : unlit);
  }
}

void led_draw(int32_t x, int32_t y, uint32_t colour) {
  // Half-widths of the seven rows of the disc, centred on x + 3.
  constexpr int32_t kHalfWidths[kLedSize] = {1, 2, 3, 3, 3, 2, 1};
  // Row 0 covers x + 2 to x + 4 and row 3 the full width, x to x + 6.
  constexpr int32_t kCentre = 3;
  constexpr uint32_t kHighlight = 0x404040;
  for (int32_t i = 0; i < kLedSize; ++i)
    fill_rect(x + kCentre - kHalfWidths[i], y + i, x + kCentre + kHalfWidths[i], y + i, colour);
  // A lighter spot of 2 x 2 pixels at the upper left. The OR sets one bit in each channel, so
  // nothing carries over into the next one.
  fill_rect(x + 2, y + 1, x + 3, y + 2, colour | kHighlight);
}

// Level and thresholds are in thousandths of the full length.
void bar_meter_draw(int32_t x0, int32_t x1, int32_t y, int32_t level, int32_t threshold1, int32_t threshold2) {
  constexpr int32_t kPitch = 4;      // pixels from one segment to the next
  constexpr int32_t kPerMille = 1000;
  constexpr uint32_t kUnlit = 0x14203A;
  constexpr uint32_t kHotFace = 0xFF4FD8, kHotFrame = 0x5C2251, kHotLight = 0xFFA8EB;
  const int32_t width = x1 - x0;
  // From 3 on there is at least one segment, (3 + 1) / 4 = 1, so the divisions by n below are
  // never by zero.
  if (width < 3) return;
  // The last segment needs no gap after it, hence the + 1: a width of 39 holds 10 segments, the
  // last at 36..38.
  const int32_t n = (width + 1) / kPitch;
  // Rounded up, so the smallest level above 0 lights one segment: with n = 10, level 1 gives 1009
  // / 1000 = 1 and level 500 gives 5. Levels above 1000 stop at n, negative ones count as 0.
  const int64_t lit = std::min<int64_t>(n, (static_cast<int64_t>(std::max(level, 0)) * n + kPerMille - 1) / kPerMille);
  const int64_t t1 = threshold1, t2 = threshold2;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t x = x0 + i * kPitch;
    if (i >= lit) {
      fill_rect(x, y, x + 2, y + 6, kUnlit);
      continue;
    }
    // The segment's own place on the scale, so its colour depends on where it stands and not on
    // the level.
    const int64_t v = static_cast<int64_t>(i) * kPerMille / n;
    uint32_t face = kHotFace, frame = kHotFrame, light = kHotLight;
    // Segments past both thresholds keep the hot colours. Inside, neither divisor can be zero: v <
    // t1 with v from 0 up means t1 > 0, and the other branch has t1 <= v < t2.
    if (v < t2 || v < t1) {
      // Green towards yellow below the first threshold, amber towards red
      // between the two.
      int64_t r, g;
      if (v < t1) {
        // From the bottom to the first threshold red runs from 47 towards 142 and green from 240
        // towards 123.
        r = v * 95 / t1 + 47;
        g = 240 - v * 117 / t1;
      } else {
        // Starts at red 165 and green 107 and runs towards 226 and 92 at the second threshold.
        r = 165 + 61 * (v - t1) / (t2 - t1);
        g = 107 - 15 * (v - t1) / (t2 - t1);
      }
      face = static_cast<uint32_t>(r << 16 | g << 8 | 0xFF);
      // The frame is the face darkened to about a third and the light is halfway to white: a red
      // of 47 gives 23 and 151.
      frame = static_cast<uint32_t>(((r - 11) / 3 + 11) << 16 | ((g - 12) / 3 + 12) << 8 | 0x5E);
      light = static_cast<uint32_t>((r + (255 - r) / 2) << 16 | (g + (255 - g) / 2) << 8 | 0xFF);
    }
    // Painted from the outside in, each part over the one before. With a pitch of 4, neighbouring
    // frames share the column between the faces.
    fill_rect(x - 1, y - 1, x + 3, y + 7, frame);
    fill_rect(x, y, x + 2, y + 6, face);
    fill_rect(x + 1, y + 1, x + 1, y + 5, light);
  }
}

// ---------------------------------------------------------------------------
// Grain

namespace {

constexpr int32_t kGrainTile = 128;  // pixels per side of the repeating tile
// A fixed start makes each build give the same pattern.
constexpr uint32_t kGrainSeed = 610839777u;

// 0 is not built yet, 1 is ready and -1 is failed; after a failure there is no new attempt until
// grain_tile_free sets it back to 0.
int32_t g_grain_state = 0;
graphics::BitMap* g_grain_tile = nullptr;

// Specks from a linear congruential sequence: about 27 % dark (black,
// alpha 10..17), 23 % light (premultiplied grey of alpha 7..12), the rest
// clear.
void grain_tile_build() {
  constexpr int32_t kWords = kGrainTile * kGrainTile;
  constexpr uint32_t kDarkMax = 69, kLightMax = 129;
  // Set to failed first, so that both a missing buffer and a missing bitmap leave the right state
  // without further code.
  g_grain_state = -1;
  auto* words = static_cast<uint32_t*>(exec::alloc_vec(kWords * sizeof(uint32_t)));
  if (!words) return;
  uint32_t s = kGrainSeed;
  for (int32_t i = 0; i < kWords; ++i) {
    // The wrap-around of the unsigned product is part of the sequence.
    s = s * 1103515245u + 12345u;
    // The top byte decides the kind of speck, because the low bits of such a sequence repeat after
    // a short period.
    const uint32_t v = s >> 24;
    if (v <= kDarkMax) {
      // Moves bits 16..18 into the alpha byte and adds 10; the colour bytes stay 0, which is
      // black.
      words[i] = ((s << 8) & 0x07000000u) + 0x0A000000u;
    } else if (v <= kLightMax) {
      // The mask 5 lets through 0, 1, 4 and 5, so b is 7, 8, 11 or 12.
      const uint32_t b = ((s >> 16) & 5) + 7;
      words[i] = b * 0x01010101u;
    } else {
      words[i] = 0;
    }
  }
  g_grain_tile = bitmap_alloc32(kGrainTile, kGrainTile);
  if (g_grain_tile) {
    graphics::RastPort rp;
    graphics::init_rastport(&rp, g_grain_tile);
    graphics::write_pixel_array(words, 0, 0, kGrainTile * 4, &rp, 0, 0, kGrainTile, kGrainTile);
    g_grain_state = 1;
  }
  // Only the bitmap is kept; the buffer is released whether or not it could be made.
  exec::free_vec(words);
}

}  // namespace

int32_t grain_state() { return g_grain_state; }

void grain_tile_free() {
  graphics::free_bitmap(g_grain_tile);
  g_grain_tile = nullptr;
  // Back to "not built", so the next overlay builds the tile again, also after an earlier failure.
  g_grain_state = 0;
}

void grain_overlay(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (!g_live.grain) return;
  const ArrangeCanvas& c = g_arrange_canvas;
  x0 = std::max({x0, c.clip_left, 0});
  x1 = std::min({x1, c.clip_right, c.width - 1});
  y0 = std::max(y0, 0);
  y1 = std::min(y1, c.height - 1);
  if (x1 < x0 || y1 < y0) return;
  // Built on first use, and only once some area is left after clipping.
  if (g_grain_state == 0) grain_tile_build();
  if (g_grain_state != 1) return;
  PerfScope t(&perf_counters.grain);
  // The tile grid starts at the canvas origin and not at the rectangle, so areas drawn at
  // different times join without a seam. An x0 of 300 starts with the tile at 256, from its column
  // 44.
  const int32_t tx_first = static_cast<int32_t>(fx::floor_div(x0, kGrainTile) * kGrainTile);
  const int32_t ty_first = static_cast<int32_t>(fx::floor_div(y0, kGrainTile) * kGrainTile);
  for (int32_t ty = ty_first; ty <= y1; ty += kGrainTile) {
    // The part of this tile row inside the rectangle; the first and last rows are usually cut.
    const int32_t ry0 = std::max(ty, y0), ry1 = std::min(ty + kGrainTile - 1, y1);
    for (int32_t tx = tx_first; tx <= x1; tx += kGrainTile) {
      const int32_t rx0 = std::max(tx, x0), rx1 = std::min(tx + kGrainTile - 1, x1);
      if (!graphics::composite(g_grain_tile, rx0 - tx, ry0 - ty, rx1 - rx0 + 1, ry1 - ry0 + 1, c.rp.bitmap, rx0,
                               ry0)) {
        // One failed composite turns the grain off for later calls too, instead of trying again at
        // each redraw.
        g_grain_state = -1;
        return;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Blits

void arrange_blit(int32_t x, int32_t y, int32_t width, int32_t height) {
  const ArrangeCanvas& c = g_arrange_canvas;
  screen::Window* w = c.window;
  if (!w || !w->rport || !c.rp.bitmap || width <= 0 || height <= 0) return;
  PerfScope t(&perf_counters.blit);
  // Canvas and window share their coordinates except for the borders, which the window's RastPort
  // includes and the canvas does not.
  graphics::blt_bitmap_rastport(c.rp.bitmap, x, y, w->rport, x + w->border_left, y + w->border_top, width, height);
}

void transport_strip_blit() {
  arrange_blit(0, g_arrange_canvas.lanes_bottom, g_arrange_canvas.width, kTransportStripHeight);
  // Comes after the copy, which would otherwise cover what the hook draws in the strip.
  if (transport_gadgets_refresh_hook) transport_gadgets_refresh_hook();
}
