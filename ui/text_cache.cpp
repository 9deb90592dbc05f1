// The text cache. A miss renders the text white on black into the scratch
// area, reads it back, turns the grey coverage into premultiplied alpha in
// the wanted colour and keeps the image; every later draw of the same text
// in the same colour is one composite onto the canvas. The cache switches
// itself off for the run when its scratch area cannot be had or a composite
// fails; drawing then goes on with plain text.

#include "ui/text_cache.h"

#include <algorithm>
#include <cstring>

#include "platform/exec/exec.h"
#include "ui/draw.h"
#include "ui/theme.h"

namespace {

constexpr uint32_t kFnvOffsetBasis = 0x811C9DC5u;
constexpr uint32_t kFnvPrime = 16777619u;
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kSlotMask = kTextCacheEntries - 1;
static_assert((kTextCacheEntries & kSlotMask) == 0, "the probe wraps with a mask");

TextCacheEntry g_entries[kTextCacheEntries];
int32_t g_state = 0;
bool g_suspended = false;
uint32_t g_use_counter = 0;
graphics::RastPort g_scratch_rp;
graphics::BitMap* g_scratch = nullptr;
uint32_t* g_scratch_pixels = nullptr;  // kTextScratchWidth x kTextScratchHeight words

void entry_free(TextCacheEntry* e) {
  graphics::free_bitmap(e->bitmap);
  *e = TextCacheEntry{};
}

bool set_up() {
  g_state = -1;
  g_scratch = bitmap_alloc32(kTextScratchWidth, kTextScratchHeight);
  g_scratch_pixels = static_cast<uint32_t*>(
      exec::alloc_vec(static_cast<size_t>(kTextScratchWidth) * kTextScratchHeight * sizeof(uint32_t)));
  if (!g_scratch || !g_scratch_pixels) {
    graphics::free_bitmap(g_scratch);
    g_scratch = nullptr;
    exec::free_vec(g_scratch_pixels);
    g_scratch_pixels = nullptr;
    return false;
  }
  graphics::init_rastport(&g_scratch_rp, g_scratch);
  graphics::rp_set_font(&g_scratch_rp, g_arrange_canvas.rp.font);
  g_state = 1;
  return true;
}

// channel x coverage / 255, rounded: the premultiplied channel.
int32_t channel_scale(uint32_t channel, uint32_t m) { return static_cast<int32_t>((channel * m + 127) / 255); }

// Renders the text into the free entry; false (entry left free) when the text
// does not fit the scratch area or its image cannot be allocated.
bool entry_fill(TextCacheEntry* e, uint32_t hash, uint32_t argb, const char* text, int32_t len) {
  graphics::TextExtent ext;
  graphics::text_extent(&g_scratch_rp, text, len, &ext);
  const int32_t w = ext.max_x - ext.min_x + 1;
  const int32_t h = ext.max_y - ext.min_y + 1;
  if (w >= kTextScratchWidth || h >= kTextScratchHeight || w <= 0 || h <= 0) return false;
  graphics::rp_fill_rect_argb(&g_scratch_rp, 0, 0, w - 1, h - 1, kOpaque);
  graphics::rp_set_pen(&g_scratch_rp, 0xFFFFFFFFu);
  graphics::rp_set_draw_mode(&g_scratch_rp, graphics::JAM1);
  graphics::rp_move(&g_scratch_rp, -ext.min_x, -ext.min_y);
  graphics::rp_text(&g_scratch_rp, text, len);
  graphics::read_pixel_array(g_scratch_pixels, 0, 0, w * 4, &g_scratch_rp, 0, 0, w, h);
  const uint32_t cr = (argb >> 16) & 0xFF, cg = (argb >> 8) & 0xFF, cb = argb & 0xFF;
  for (int32_t i = 0; i < w * h; ++i) {
    const uint32_t p = g_scratch_pixels[i];
    const uint32_t m = std::max({(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF});
    g_scratch_pixels[i] = m << 24 | static_cast<uint32_t>(channel_scale(cr, m)) << 16 |
                          static_cast<uint32_t>(channel_scale(cg, m)) << 8 |
                          static_cast<uint32_t>(channel_scale(cb, m));
  }
  graphics::BitMap* bm = bitmap_alloc32(w, h);
  if (!bm) return false;
  graphics::RastPort rp;
  graphics::init_rastport(&rp, bm);
  graphics::write_pixel_array(g_scratch_pixels, 0, 0, w * 4, &rp, 0, 0, w, h);
  e->hash = hash;
  e->colour = argb;
  e->width = static_cast<int16_t>(w);
  e->height = static_cast<int16_t>(h);
  e->dx = static_cast<int16_t>(ext.min_x);
  e->dy = static_cast<int16_t>(ext.min_y);
  e->bitmap = bm;
  std::memcpy(e->text, text, static_cast<size_t>(len));
  e->text[len] = '\0';
  return true;
}

// Composites the entry at the pen; false when the composite failed.
bool entry_draw(TextCacheEntry* e, int32_t x, int32_t y_pen) {
  const ArrangeCanvas& c = g_arrange_canvas;
  e->stamp = ++g_use_counter;
  const int64_t ox = static_cast<int64_t>(x) + e->dx, oy = static_cast<int64_t>(y_pen) + e->dy;
  const int64_t x0 = std::max<int64_t>({ox, c.clip_left, 0});
  const int64_t x1 = std::min<int64_t>({ox + e->width - 1, c.clip_right, c.width - 1});
  const int64_t y0 = std::max<int64_t>(oy, 0);
  const int64_t y1 = std::min<int64_t>(oy + e->height - 1, c.height - 1);
  if (x1 < x0 || y1 < y0) return true;
  PerfScope t(&perf_counters.text);
  return graphics::composite(e->bitmap, static_cast<int32_t>(x0 - ox), static_cast<int32_t>(y0 - oy),
                             static_cast<int32_t>(x1 - x0 + 1), static_cast<int32_t>(y1 - y0 + 1), c.rp.bitmap,
                             static_cast<int32_t>(x0), static_cast<int32_t>(y0));
}

// Plain text in the themed colour with the cell's top at y.
void plain_text(graphics::RastPort* rp, int32_t x, int32_t y, uint32_t argb, const char* text, int32_t len) {
  graphics::rp_set_pen(rp, argb);
  graphics::rp_set_draw_mode(rp, graphics::JAM1);
  graphics::rp_move(rp, x, y + graphics::font_baseline(rp->font));
  graphics::rp_text(rp, text, len);
}

// Looks the text up at its eight probe slots; on a miss renders it into
// the victim slot. Null when the text must be drawn plainly.
TextCacheEntry* lookup(uint32_t hash, uint32_t argb, const char* text, int32_t len) {
  TextCacheEntry* victim = nullptr;
  for (uint32_t k = 0; k < kTextCacheProbes; ++k) {
    TextCacheEntry* e = &g_entries[(hash + k) & kSlotMask];
    if (e->bitmap && e->hash == hash && e->colour == argb && std::strcmp(e->text, text) == 0) return e;
    // The first free slot in probe order wins; among taken ones the least
    // recently drawn, the earlier one on equal stamps.
    if (!victim || (victim->bitmap && (!e->bitmap || e->stamp < victim->stamp))) victim = e;
  }
  entry_free(victim);
  return entry_fill(victim, hash, argb, text, len) ? victim : nullptr;
}

}  // namespace

uint32_t text_cache_hash(uint32_t argb, const char* text, int32_t* length) {
  uint32_t h = argb ^ kFnvOffsetBasis;
  int32_t n = 0;
  for (const char* p = text; *p; ++p, ++n) h = (h ^ static_cast<uint8_t>(*p)) * kFnvPrime;
  if (length) *length = n;
  return h;
}

void text_draw_cached(graphics::RastPort* rp, int32_t x, int32_t y, uint32_t colour, const char* text) {
  if (!rp) return;
  if (!text) text = "";
  const uint32_t argb = theme_map_colour(colour) | kOpaque;
  if (rp != &g_arrange_canvas.rp) {
    plain_text(rp, x, y, argb, text, static_cast<int32_t>(std::strlen(text)));
    return;
  }
  if (!g_arrange_canvas.rp.bitmap) return;  // no canvas yet: nothing to draw on
  int32_t len = 0;
  const uint32_t hash = text_cache_hash(argb, text, &len);
  if (len > 0 && len <= kTextCacheMaxChars && g_state != -1 && !g_suspended && (g_state == 1 || set_up())) {
    TextCacheEntry* e = lookup(hash, argb, text, len);
    if (e && entry_draw(e, x, y + graphics::font_baseline(rp->font))) return;
    if (e) g_state = -1;  // a composite failed: plain text from now on
  }
  // Plain text, unless it lies wholly outside the drawing clip.
  const ArrangeCanvas& c = g_arrange_canvas;
  if (x > c.clip_right) return;
  PerfScope t(&perf_counters.text);
  if (static_cast<int64_t>(x) + graphics::text_length(rp, text, len) < c.clip_left) return;
  plain_text(rp, x, y, argb, text, len);
}

void text_cache_clear() {
  for (TextCacheEntry& e : g_entries) entry_free(&e);
  if (g_state == 1) graphics::rp_set_font(&g_scratch_rp, g_arrange_canvas.rp.font);
}

void text_cache_shutdown() {
  for (TextCacheEntry& e : g_entries) entry_free(&e);
  graphics::free_bitmap(g_scratch);
  g_scratch = nullptr;
  exec::free_vec(g_scratch_pixels);
  g_scratch_pixels = nullptr;
  g_scratch_rp = graphics::RastPort{};
  g_state = 0;
  g_suspended = false;
  g_use_counter = 0;
}

void text_cache_set_suspended(bool suspended) { g_suspended = suspended; }

int32_t text_cache_state() { return g_state; }

const TextCacheEntry* text_cache_entries() { return g_entries; }
