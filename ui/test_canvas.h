// Tests only: an arrange canvas in plain memory, filled with one colour,
// with the default font; the drawing caches start empty and the theme is
// Dark. Restores the empty canvas afterwards.
#pragma once

#include <cstdint>

#include "core/live_settings.h"
#include "platform/exec/exec.h"
#include "platform/graphics/graphics.h"
#include "ui/draw.h"
#include "ui/text_cache.h"
#include "ui/waveform_cache.h"

struct TestCanvas {
  static constexpr uint32_t kBackground = 0xFF101214u;  // no theme's base colour

  TestCanvas(int32_t w, int32_t h) : bm(graphics::alloc_bitmap(w, h)) {
    exec::alloc_fail_after(-1);
    g_live.theme = 0;
    g_live.grain = 1;
    perf_flag = 0;
    text_cache_shutdown();
    waveform_cache_free_all();
    grain_tile_free();
    arrange_canvas_set(bm, graphics::default_font());
    clear();
  }
  ~TestCanvas() {
    exec::alloc_fail_after(-1);
    text_cache_shutdown();
    waveform_cache_free_all();
    grain_tile_free();
    arrange_canvas_set(nullptr, nullptr);
    g_arrange_canvas.window = nullptr;
    g_live.theme = 0;
    graphics::free_bitmap(bm);
  }
  TestCanvas(const TestCanvas&) = delete;
  TestCanvas& operator=(const TestCanvas&) = delete;

  void clear(uint32_t argb = kBackground) {
    for (int32_t i = 0; i < bm->stride * bm->height; ++i) bm->pixels[i] = argb;
  }
  uint32_t at(int32_t x, int32_t y) const { return bm->pixels[y * bm->stride + x]; }
  // Pixels of the whole canvas that differ from the background.
  int32_t changed() const {
    int32_t n = 0;
    for (int32_t i = 0; i < bm->stride * bm->height; ++i) n += bm->pixels[i] != kBackground;
    return n;
  }
  // The bounding box of changed pixels; x1 < x0 when none.
  void changed_box(int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) const {
    *x0 = bm->width, *y0 = bm->height, *x1 = -1, *y1 = -1;
    for (int32_t y = 0; y < bm->height; ++y)
      for (int32_t x = 0; x < bm->width; ++x)
        if (at(x, y) != kBackground) {
          if (x < *x0) *x0 = x;
          if (y < *y0) *y0 = y;
          if (x > *x1) *x1 = x;
          if (y > *y1) *y1 = y;
        }
  }

  graphics::BitMap* bm;
};
