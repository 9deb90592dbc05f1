// Bitmaps, rastports, fills, pixel arrays, blits and compositing on ARGB32
// memory. Every operation clips once per call to the bitmaps involved and
// then works row by row; a bitmap with an `on_write` hook is told each
// rectangle written (the screen uses that to know what to show again).

#include "platform/graphics/graphics.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/exec/exec.h"

namespace graphics {

namespace {

void notify(BitMap* bm, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (bm->on_write) bm->on_write(bm->on_write_user, x0, y0, x1, y1);
}

// Clips the inclusive rectangle to the bitmap; false when nothing is left.
bool clip_rect(const BitMap* bm, int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) {
  if (!bm || !bm->pixels) return false;
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, bm->width - 1);
  y1 = std::min(y1, bm->height - 1);
  return x0 <= x1 && y0 <= y1;
}

// Clips a copy of w x h pixels from (sx, sy) in a space of sw x sh to (dx,
// dy) in a space of dw x dh, moving both corners together. False when
// nothing is left.
bool clip_copy(int32_t sw, int32_t sh, int32_t dw, int32_t dh, int32_t& sx, int32_t& sy, int32_t& dx,
               int32_t& dy, int32_t& w, int32_t& h) {
  if (w <= 0 || h <= 0) return false;
  // Widen before subtracting: callers may pass coordinates near the limits.
  auto cut_low = [](int32_t& a, int32_t& b, int32_t& n) {
    if (a < 0) {
      const int64_t k = -static_cast<int64_t>(a);
      if (k >= n) {
        n = 0;
        return;
      }
      b = static_cast<int32_t>(b + k);
      n = static_cast<int32_t>(n - k);
      a = 0;
    }
  };
  cut_low(sx, dx, w);
  cut_low(dx, sx, w);
  cut_low(sy, dy, h);
  cut_low(dy, sy, h);
  if (w <= 0 || h <= 0) return false;
  w = static_cast<int32_t>(std::min<int64_t>({w, static_cast<int64_t>(sw) - sx, static_cast<int64_t>(dw) - dx}));
  h = static_cast<int32_t>(std::min<int64_t>({h, static_cast<int64_t>(sh) - sy, static_cast<int64_t>(dh) - dy}));
  return w > 0 && h > 0;
}

// Exact round(x / 255) for x in 0..255 x 255.
inline uint32_t div255(uint32_t x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

constexpr uint32_t kLaneMask = 0x00FF00FFu;

// s + round(d x inv / 255) in both 8-bit lanes of a 0x00FF00FF word, with
// div255's rounding. A channel above its alpha is no valid premultiplied
// pixel; such a sum is limited to 0xFF so that it cannot spill into the next
// channel.
inline uint32_t blend_lanes(uint32_t s, uint32_t d, uint32_t inv) {
  uint32_t t = d * inv + 0x00800080u;
  t = ((t + ((t >> 8) & kLaneMask)) >> 8) & kLaneMask;
  uint32_t sum = s + t;  // each lane at most 0x1FE
  const uint32_t over = sum & 0x01000100u;
  sum |= over - (over >> 8);  // a lane that passed 0xFF becomes 0xFF
  return sum & kLaneMask;
}

}  // namespace

// ---------------------------------------------------------------------------
// Bitmaps

BitMap* alloc_bitmap(int32_t width, int32_t height) {
  if (width < 1 || height < 1 || width > kMaxBitmapSide || height > kMaxBitmapSide) return nullptr;
  void* rec = exec::alloc_vec(sizeof(BitMap));
  if (!rec) return nullptr;
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(uint32_t);
  auto* px = static_cast<uint32_t*>(exec::alloc_vec(bytes));
  if (!px) {
    exec::free_vec(rec);
    return nullptr;
  }
  BitMap* bm = new (rec) BitMap;
  bm->width = width;
  bm->height = height;
  bm->stride = width;
  bm->pixels = px;
  bm->owns_pixels = true;
  return bm;
}

BitMap* bitmap_view(uint32_t* pixels, int32_t width, int32_t height, int32_t stride) {
  if (!pixels || width < 1 || height < 1 || width > kMaxBitmapSide || height > kMaxBitmapSide || stride < width)
    return nullptr;
  void* rec = exec::alloc_vec(sizeof(BitMap));
  if (!rec) return nullptr;
  BitMap* bm = new (rec) BitMap;
  bm->width = width;
  bm->height = height;
  bm->stride = stride;
  bm->pixels = pixels;
  bm->owns_pixels = false;
  return bm;
}

void free_bitmap(BitMap* bm) {
  if (!bm) return;
  if (bm->owns_pixels) exec::free_vec(bm->pixels);
  bm->~BitMap();
  exec::free_vec(bm);
}

// ---------------------------------------------------------------------------
// Rastports

void init_rastport(RastPort* rp, BitMap* bm) {
  if (!rp) return;
  *rp = RastPort{};
  rp->bitmap = bm;
}

void rp_set_pen(RastPort* rp, uint32_t argb) { rp->a_pen = argb; }
void rp_set_bpen(RastPort* rp, uint32_t argb) { rp->b_pen = argb; }
void rp_set_draw_mode(RastPort* rp, uint8_t mode) { rp->draw_mode = mode; }
void rp_set_font(RastPort* rp, Font* font) { rp->font = font; }
void rp_move(RastPort* rp, int32_t x, int32_t y) {
  rp->cp_x = x;
  rp->cp_y = y;
}

void rp_fill_rect_argb(RastPort* rp, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t argb) {
  if (!rp) return;
  BitMap* bm = rp->bitmap;
  if (!clip_rect(bm, x0, y0, x1, y1)) return;
  const int32_t n = x1 - x0 + 1;
  uint32_t* row = bm->pixels + static_cast<size_t>(y0) * bm->stride + x0;
  for (int32_t y = y0; y <= y1; ++y, row += bm->stride) std::fill_n(row, n, argb);
  notify(bm, x0, y0, x1, y1);
}

void rp_fill_rect(RastPort* rp, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (rp) rp_fill_rect_argb(rp, x0, y0, x1, y1, rp->a_pen);
}

void rp_write_pixel(RastPort* rp, int32_t x, int32_t y, uint32_t argb) { rp_fill_rect_argb(rp, x, y, x, y, argb); }

uint32_t rp_read_pixel(const RastPort* rp, int32_t x, int32_t y) {
  if (!rp || !rp->bitmap || !rp->bitmap->pixels) return 0;
  const BitMap* bm = rp->bitmap;
  if (x < 0 || y < 0 || x >= bm->width || y >= bm->height) return 0;
  return bm->pixels[static_cast<size_t>(y) * bm->stride + x];
}

// ---------------------------------------------------------------------------
// Pixel arrays

void write_pixel_array(const void* array, int32_t src_x, int32_t src_y, int32_t bytes_per_row, RastPort* rp,
                       int32_t dst_x, int32_t dst_y, int32_t w, int32_t h) {
  if (!array || !rp || !rp->bitmap || !rp->bitmap->pixels || bytes_per_row <= 0 || bytes_per_row % 4 != 0) return;
  if (src_x < 0 || src_y < 0) return;
  BitMap* bm = rp->bitmap;
  const int32_t words = bytes_per_row / 4;
  // The array has no height of its own: it is as tall as the request.
  int32_t sx = src_x, sy = src_y;
  if (!clip_copy(words, src_y + std::max(h, 0), bm->width, bm->height, sx, sy, dst_x, dst_y, w, h)) return;
  const auto* src = static_cast<const uint32_t*>(array) + static_cast<size_t>(sy) * words + sx;
  uint32_t* dst = bm->pixels + static_cast<size_t>(dst_y) * bm->stride + dst_x;
  for (int32_t y = 0; y < h; ++y, src += words, dst += bm->stride) std::memcpy(dst, src, static_cast<size_t>(w) * 4);
  notify(bm, dst_x, dst_y, dst_x + w - 1, dst_y + h - 1);
}

void read_pixel_array(void* array, int32_t dst_x, int32_t dst_y, int32_t bytes_per_row, const RastPort* rp,
                      int32_t src_x, int32_t src_y, int32_t w, int32_t h) {
  if (!array || !rp || !rp->bitmap || !rp->bitmap->pixels || bytes_per_row <= 0 || bytes_per_row % 4 != 0) return;
  if (dst_x < 0 || dst_y < 0) return;
  const BitMap* bm = rp->bitmap;
  const int32_t words = bytes_per_row / 4;
  int32_t dx = dst_x, dy = dst_y;
  if (!clip_copy(bm->width, bm->height, words, dst_y + std::max(h, 0), src_x, src_y, dx, dy, w, h)) return;
  const uint32_t* src = bm->pixels + static_cast<size_t>(src_y) * bm->stride + src_x;
  auto* dst = static_cast<uint32_t*>(array) + static_cast<size_t>(dy) * words + dx;
  for (int32_t y = 0; y < h; ++y, src += bm->stride, dst += words) std::memcpy(dst, src, static_cast<size_t>(w) * 4);
}

// ---------------------------------------------------------------------------
// Blits

void blt_bitmap(const BitMap* src, int32_t sx, int32_t sy, BitMap* dst, int32_t dx, int32_t dy, int32_t w,
                int32_t h) {
  if (!src || !dst || !src->pixels || !dst->pixels) return;
  if (!clip_copy(src->width, src->height, dst->width, dst->height, sx, sy, dx, dy, w, h)) return;
  const uint32_t* s = src->pixels + static_cast<size_t>(sy) * src->stride + sx;
  uint32_t* d = dst->pixels + static_cast<size_t>(dy) * dst->stride + dx;
  const size_t bytes = static_cast<size_t>(w) * 4;
  // A destination after the source in memory is copied from the bottom row
  // up, so overlapping rows are read before they are overwritten; memmove
  // takes care of the overlap inside a row.
  if (d > s) {
    s += static_cast<size_t>(h - 1) * src->stride;
    d += static_cast<size_t>(h - 1) * dst->stride;
    for (int32_t y = 0; y < h; ++y, s -= src->stride, d -= dst->stride) std::memmove(d, s, bytes);
  } else {
    for (int32_t y = 0; y < h; ++y, s += src->stride, d += dst->stride) std::memmove(d, s, bytes);
  }
  notify(dst, dx, dy, dx + w - 1, dy + h - 1);
}

void blt_bitmap_rastport(const BitMap* src, int32_t sx, int32_t sy, RastPort* dst, int32_t dx, int32_t dy,
                         int32_t w, int32_t h) {
  if (dst) blt_bitmap(src, sx, sy, dst->bitmap, dx, dy, w, h);
}

// ---------------------------------------------------------------------------
// Compositing

bool composite(const BitMap* src, int32_t sx, int32_t sy, int32_t w, int32_t h, BitMap* dst, int32_t dx,
               int32_t dy) {
  if (!src || !dst || !src->pixels || !dst->pixels || src == dst) return false;
  if (!clip_copy(src->width, src->height, dst->width, dst->height, sx, sy, dx, dy, w, h)) return true;
  for (int32_t y = 0; y < h; ++y) {
    const uint32_t* s = src->pixels + static_cast<size_t>(sy + y) * src->stride + sx;
    uint32_t* d = dst->pixels + static_cast<size_t>(dy + y) * dst->stride + dx;
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t sp = s[x];
      const uint32_t sa = sp >> 24;
      if (sa == 0 && (sp & 0x00FFFFFFu) == 0) continue;  // nothing to add
      if (sa == 0xFF) {
        d[x] = sp;
        continue;
      }
      const uint32_t dp = d[x];
      const uint32_t inv = 0xFF - sa;
      // Two channels per word: blue and red in one, green and alpha in the
      // other, each in a 16-bit lane wide enough for d x inv + rounding.
      d[x] = blend_lanes(sp & kLaneMask, dp & kLaneMask, inv) |
             (blend_lanes((sp >> 8) & kLaneMask, (dp >> 8) & kLaneMask, inv) << 8);
    }
  }
  notify(dst, dx, dy, dx + w - 1, dy + h - 1);
  return true;
}

}  // namespace graphics
