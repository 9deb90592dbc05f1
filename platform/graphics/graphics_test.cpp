// Bitmaps, fills, pixel arrays, blits and compositing on memory bitmaps,
// checked against plain reference loops.

#include "platform/graphics/graphics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/exec/exec.h"

namespace {

using graphics::BitMap;
using graphics::RastPort;

struct Bm {
  explicit Bm(int w, int h) : bm(graphics::alloc_bitmap(w, h)) { graphics::init_rastport(&rp, bm); }
  ~Bm() { graphics::free_bitmap(bm); }
  uint32_t at(int x, int y) const { return bm->pixels[y * bm->stride + x]; }
  void fill_pattern(uint32_t seed) {
    for (int y = 0; y < bm->height; ++y)
      for (int x = 0; x < bm->width; ++x) bm->pixels[y * bm->stride + x] = seed ^ (y * 1000u + x);
  }
  BitMap* bm;
  RastPort rp;
};

TEST(Bitmap, AllocatesZeroedAndRefusesBadSizes) {
  Bm b(7, 5);
  ASSERT_NE(b.bm, nullptr);
  EXPECT_EQ(b.bm->stride, 7);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(b.at(x, y), 0u);
  EXPECT_EQ(graphics::alloc_bitmap(0, 5), nullptr);
  EXPECT_EQ(graphics::alloc_bitmap(5, -1), nullptr);
  EXPECT_EQ(graphics::alloc_bitmap(graphics::kMaxBitmapSide + 1, 1), nullptr);
  graphics::free_bitmap(nullptr);
}

TEST(Bitmap, ShortMemoryGivesNull) {
  // The record succeeds, the pixels fail.
  exec::alloc_fail_after(1);
  EXPECT_EQ(graphics::alloc_bitmap(16, 16), nullptr);
  exec::alloc_fail_after(0);
  EXPECT_EQ(graphics::alloc_bitmap(16, 16), nullptr);
  exec::alloc_fail_after(-1);
  BitMap* ok = graphics::alloc_bitmap(16, 16);
  EXPECT_NE(ok, nullptr);
  graphics::free_bitmap(ok);
}

TEST(Fill, ClipsToTheBitmapAndReportsWhatItWrote) {
  struct Case {
    int x0, y0, x1, y1;
    int ex0, ey0, ex1, ey1;  // expected written rectangle, ex1 < ex0 for none
  };
  const Case cases[] = {
      {2, 1, 4, 3, 2, 1, 4, 3},        // inside
      {-5, -5, 1, 1, 0, 0, 1, 1},      // top-left corner cut
      {8, 6, 20, 20, 8, 6, 9, 7},      // bottom-right corner cut
      {5, 5, 4, 5, 0, 0, -1, -1},      // x1 < x0: nothing
      {-10, 2, -1, 3, 0, 0, -1, -1},   // wholly left
      {3, 3, 3, 3, 3, 3, 3, 3},        // one pixel
  };
  for (const Case& c : cases) {
    Bm b(10, 8);
    struct Seen {
      int n = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    } seen;
    b.bm->on_write = [](void* u, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
      auto* s = static_cast<Seen*>(u);
      ++s->n;
      s->x0 = x0, s->y0 = y0, s->x1 = x1, s->y1 = y1;
    };
    b.bm->on_write_user = &seen;
    graphics::rp_set_pen(&b.rp, 0xFF112233u);
    graphics::rp_fill_rect(&b.rp, c.x0, c.y0, c.x1, c.y1);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 10; ++x) {
        const bool in = x >= c.ex0 && x <= c.ex1 && y >= c.ey0 && y <= c.ey1;
        EXPECT_EQ(b.at(x, y), in ? 0xFF112233u : 0u) << x << "," << y;
      }
    if (c.ex1 < c.ex0) {
      EXPECT_EQ(seen.n, 0);
    } else {
      EXPECT_EQ(seen.n, 1);
      EXPECT_EQ(seen.x0, c.ex0);
      EXPECT_EQ(seen.y0, c.ey0);
      EXPECT_EQ(seen.x1, c.ex1);
      EXPECT_EQ(seen.y1, c.ey1);
    }
  }
}

TEST(PixelArray, WritesAndReadsBackWithStridesAndClipping) {
  Bm b(12, 9);
  // A 20-word-wide array; its rectangle at (3, 2) of 6 x 4 goes to (8, 7),
  // so 4 columns and 2 rows fit.
  std::vector<uint32_t> arr(20 * 8);
  for (size_t i = 0; i < arr.size(); ++i) arr[i] = 0xFF000000u | static_cast<uint32_t>(i);
  graphics::write_pixel_array(arr.data(), 3, 2, 20 * 4, &b.rp, 8, 7, 6, 4);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 12; ++x) {
      const bool in = x >= 8 && y >= 7;
      const uint32_t want = in ? arr[(2 + y - 7) * 20 + 3 + x - 8] : 0u;
      EXPECT_EQ(b.at(x, y), want) << x << "," << y;
    }
  // Negative destination: the array's hidden part is skipped.
  Bm c(4, 4);
  graphics::write_pixel_array(arr.data(), 0, 0, 20 * 4, &c.rp, -2, -1, 4, 4);
  EXPECT_EQ(c.at(0, 0), arr[1 * 20 + 2]);
  EXPECT_EQ(c.at(1, 2), arr[3 * 20 + 3]);
  // Read back the whole bitmap into a wider array.
  std::vector<uint32_t> back(16 * 9, 0xDEADBEEFu);
  graphics::read_pixel_array(back.data(), 1, 0, 16 * 4, &b.rp, 0, 0, 12, 9);
  for (int y = 0; y < 9; ++y) {
    EXPECT_EQ(back[y * 16], 0xDEADBEEFu);
    for (int x = 0; x < 12; ++x) EXPECT_EQ(back[y * 16 + 1 + x], b.at(x, y));
  }
}

// Copies with a separate buffer: what an overlapping blit must equal.
void reference_blit(const std::vector<uint32_t>& before, int w, int h, int sx, int sy, int dx, int dy, int bw,
                    int bh, std::vector<uint32_t>* after) {
  *after = before;
  for (int y = 0; y < bh; ++y)
    for (int x = 0; x < bw; ++x) {
      const int fx = sx + x, fy = sy + y, tx = dx + x, ty = dy + y;
      if (fx < 0 || fy < 0 || fx >= w || fy >= h || tx < 0 || ty < 0 || tx >= w || ty >= h) continue;
      (*after)[ty * w + tx] = before[fy * w + fx];
    }
}

TEST(Blit, OverlappingCopiesWithinOneBitmapMatchACopyAside) {
  constexpr int W = 23, H = 17;
  struct Case {
    int sx, sy, dx, dy, w, h;
  };
  const Case cases[] = {
      {0, 0, 3, 0, 20, 17},    // right by 3 (the blit-scroll's case)
      {3, 0, 0, 0, 20, 17},    // left by 3
      {0, 0, 0, 4, 23, 13},    // down
      {0, 4, 0, 0, 23, 13},    // up
      {2, 3, 5, 7, 10, 8},     // down-right
      {5, 7, 2, 3, 10, 8},     // up-left
      {4, 2, 1, 6, 9, 9},      // down-left
      {-3, -2, 4, 5, 12, 9},   // source partly outside
      {1, 1, 18, 14, 10, 10},  // destination partly outside
      {0, 0, 0, 0, 23, 17},    // onto itself
      {5, 5, 30, 30, 4, 4},    // wholly outside: nothing
  };
  for (const Case& c : cases) {
    Bm b(W, H);
    b.fill_pattern(0x5A000000u);
    std::vector<uint32_t> before(b.bm->pixels, b.bm->pixels + W * H), want;
    reference_blit(before, W, H, c.sx, c.sy, c.dx, c.dy, c.w, c.h, &want);
    graphics::blt_bitmap(b.bm, c.sx, c.sy, b.bm, c.dx, c.dy, c.w, c.h);
    std::vector<uint32_t> got(b.bm->pixels, b.bm->pixels + W * H);
    EXPECT_EQ(got, want) << c.sx << "," << c.sy << " -> " << c.dx << "," << c.dy;
  }
}

TEST(Blit, BetweenBitmapsClipsBothSides) {
  Bm src(8, 8), dst(5, 5);
  src.fill_pattern(0x11000000u);
  graphics::blt_bitmap_rastport(src.bm, 6, -1, &dst.rp, -1, 1, 4, 4);
  // Source columns 6..7 (x clipped at 8), rows 0..2 (row -1 dropped, so the
  // destination starts one row lower); destination column -1 dropped.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) {
      uint32_t want = 0;
      if (x == 0 && y >= 2 && y <= 4) want = src.at(7, y - 2);
      EXPECT_EQ(dst.at(x, y), want) << x << "," << y;
    }
}

// The exact source-over of premultiplied pixels, in floating point.
double exact_channel(int s, int d, int sa) { return s + d * (255.0 - sa) / 255.0; }

TEST(Composite, SourceOverIsWithinOneOfTheExactValue) {
  std::mt19937 rng(12345);
  constexpr int W = 64, H = 32;
  Bm src(W, H), dst(W, H);
  std::vector<uint32_t> dst_before(W * H);
  for (int i = 0; i < W * H; ++i) {
    const uint32_t a = rng() & 0xFF;
    // Premultiplied: no colour channel above the alpha.
    const uint32_t r = a ? rng() % (a + 1) : 0, g = a ? rng() % (a + 1) : 0, b = a ? rng() % (a + 1) : 0;
    src.bm->pixels[i] = a << 24 | r << 16 | g << 8 | b;
    dst.bm->pixels[i] = dst_before[i] = static_cast<uint32_t>(rng());
  }
  // Edge alphas: fully transparent and fully opaque sources.
  src.bm->pixels[0] = 0;
  src.bm->pixels[1] = 0xFF336699u;
  ASSERT_TRUE(graphics::composite(src.bm, 0, 0, W, H, dst.bm, 0, 0));
  int worst = 0;
  for (int i = 0; i < W * H; ++i) {
    const uint32_t s = src.bm->pixels[i], d = dst_before[i], o = dst.bm->pixels[i];
    const int sa = static_cast<int>(s >> 24);
    for (int shift = 0; shift <= 24; shift += 8) {
      const double want = exact_channel((s >> shift) & 0xFF, (d >> shift) & 0xFF, sa);
      const int got = static_cast<int>((o >> shift) & 0xFF);
      worst = std::max(worst, static_cast<int>(std::lround(std::fabs(got - want) + 0.4999)));
      EXPECT_LE(std::fabs(got - want), 1.0) << "pixel " << i << " shift " << shift;
    }
  }
  EXPECT_LE(worst, 1);
  EXPECT_EQ(dst.bm->pixels[0], dst_before[0]);  // transparent leaves it
  EXPECT_EQ(dst.bm->pixels[1], 0xFF336699u);    // opaque replaces it
}

TEST(Composite, ClipsAndRefusesBadArguments) {
  Bm src(4, 4), dst(6, 6);
  for (int i = 0; i < 16; ++i) src.bm->pixels[i] = 0xFF00FF00u;
  EXPECT_TRUE(graphics::composite(src.bm, 0, 0, 4, 4, dst.bm, 4, -2));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(dst.at(x, y), (x >= 4 && y <= 1) ? 0xFF00FF00u : 0u);
  EXPECT_TRUE(graphics::composite(src.bm, 0, 0, 4, 4, dst.bm, 10, 10));  // clipped away: no failure
  EXPECT_FALSE(graphics::composite(nullptr, 0, 0, 4, 4, dst.bm, 0, 0));
  EXPECT_FALSE(graphics::composite(dst.bm, 0, 0, 4, 4, dst.bm, 1, 1));
}

}  // namespace
