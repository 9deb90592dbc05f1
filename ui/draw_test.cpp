// The drawing primitives on a memory canvas, read back as pixels.

#include "ui/draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "ui/test_canvas.h"
#include "ui/theme.h"

namespace {

// Draws on a small memory canvas and compares chosen pixels, the bounding box of the change and
// the count of changed pixels with values worked out by hand. The count catches stray pixels that
// the single probes would miss. Theme, grain switch, drawing clip, piano canvas, refresh hook and
// timing flag are globals shared by the primitives, so a test sets what it needs before drawing.
// The grain and timing tests also count on starting with no grain tile built and the timing flag
// at 0.
constexpr uint32_t kBg = TestCanvas::kBackground;
constexpr uint32_t argb(uint32_t rgb) { return 0xFF000000u | rgb; }

// Both directions truncate the amount added or removed, not the result. For 0xE4E6EA at -35 the
// red channel is 228 - 79 (79.8 truncated) = 149 = 0x95. At 300 percent red 16 would reach 16 +
// 717, so it has to stop at 255; at -300 it would be 16 - 48 and has to stop at 0.
TEST(ColourShade, DarkensTowardZeroAndLightensTowardWhite) {
  struct Case {
    uint32_t colour;
    int32_t percent;
    uint32_t expected;
  };
  const Case cases[] = {
      {0x2C2F35, 25, 0x606367},   // 44 + 211 x 25 / 100 = 96 ...
      {0x2C2F35, 18, 0x515459},   // 44 + 37, 47 + 37, 53 + 36
      {0x808080, -45, 0x474747},  // 128 - 57 (57.6 truncated)
      {0xE4E6EA, -35, 0x959699},
      {0x123456, 0, 0x123456},
      {0x000000, 100, 0xFFFFFF},
      {0xFFFFFF, -100, 0x000000},
      {0x01FF00, -50, 0x018000},  // 1 - 0 (0.5 truncated), 255 - 127
      {0x102030, 300, 0xFFFFFF},  // out-of-range percentages stay in the byte
      {0x102030, -300, 0x000000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(colour_shade(c.colour, c.percent), c.expected) << std::hex << c.colour << " " << std::dec << c.percent;
}

TEST(Fill, ArrangeFillsHonourTheDrawingClipAndTheCanvas) {
  TestCanvas c(40, 20);
  struct Case {
    // The clip bounds are inclusive columns, like the rectangle, so 10 to 19 leaves a stripe ten
    // pixels wide.
    int32_t clip_l, clip_r;
    int32_t x0, y0, x1, y1;
    int32_t ex0, ey0, ex1, ey1;  // expected box, ex1 < ex0 for nothing
  };
  const Case cases[] = {
      {0, 39, 2, 3, 5, 6, 2, 3, 5, 6},
      {0, 39, -10, -10, 100, 100, 0, 0, 39, 19},
      {10, 19, 0, 0, 39, 1, 10, 0, 19, 1},     // narrowed to the stripe
      {10, 19, 20, 0, 30, 1, 0, 0, -1, -1},    // wholly right of the stripe
      {0, 39, 5, 5, 4, 6, 0, 0, -1, -1},       // x1 < x0
      {0, 39, 5, 5, 6, 4, 0, 0, -1, -1},       // y1 < y0
      {-5, 100, -3, 19, 2, 30, 0, 19, 2, 19},  // a clip beyond the canvas
  };
  for (const Case& k : cases) {
    c.clear();
    drawing_clip_set(k.clip_l, k.clip_r);
    fill_rect(k.x0, k.y0, k.x1, k.y1, 0x445566);
    int32_t x0, y0, x1, y1;
    c.changed_box(&x0, &y0, &x1, &y1);
    // An empty result has no box to compare, so only the count of changed pixels is checked.
    if (k.ex1 < k.ex0) {
      EXPECT_EQ(c.changed(), 0) << k.x0 << "," << k.y0;
      continue;
    }
    EXPECT_EQ(x0, k.ex0);
    EXPECT_EQ(y0, k.ey0);
    EXPECT_EQ(x1, k.ex1);
    EXPECT_EQ(y1, k.ey1);
    // Matching corners alone would accept a box with holes; the count proves it solid. For the
    // stripe case it is 10 x 2 = 20 pixels.
    EXPECT_EQ(c.changed(), (k.ex1 - k.ex0 + 1) * (k.ey1 - k.ey0 + 1));
    EXPECT_EQ(c.at(k.ex0, k.ey0), argb(0x445566));
  }
  drawing_clip_reset();
  // The bounds are inclusive, so a canvas 40 wide resets to 0 and 39.
  EXPECT_EQ(g_arrange_canvas.clip_left, 0);
  EXPECT_EQ(g_arrange_canvas.clip_right, 39);
}

TEST(Fill, RastportFillsClipByWhatTheRastportIs) {
  TestCanvas c(30, 10);
  // Under this theme 0x202226 turns into 0xC8CCD2, so the pixels show the theme mapping as well as
  // the clipping.
  g_live.theme = 1;
  // The piano roll's canvas: a larger bitmap of which the roll uses 10 x 5.
  graphics::BitMap* piano = graphics::alloc_bitmap(20, 10);
  graphics::RastPort piano_rp;
  graphics::init_rastport(&piano_rp, piano);
  g_piano_canvas = PianoCanvas{&piano_rp, 10, 5};
  fill_rect_rp(&piano_rp, -2, -2, 50, 50, 0x202226);
  // Pixels are indexed by the bitmap's width of 20, not the roll's 10. Row 4, column 9 is the last
  // pixel inside the 10 x 5 area; the next two probes lie one column and one row beyond it and
  // must still be 0.
  EXPECT_EQ(piano->pixels[4 * 20 + 9], argb(0xC8CCD2));  // themed
  EXPECT_EQ(piano->pixels[4 * 20 + 10], 0u);
  EXPECT_EQ(piano->pixels[5 * 20 + 9], 0u);
  // Any other rastport: only its bitmap limits the fill.
  graphics::BitMap* other = graphics::alloc_bitmap(20, 10);
  graphics::RastPort other_rp;
  graphics::init_rastport(&other_rp, other);
  fill_rect_rp(&other_rp, -2, -2, 50, 50, 0x202226);
  EXPECT_EQ(other->pixels[9 * 20 + 19], argb(0xC8CCD2));
  // The canvas rastport goes through the arrange clipping.
  drawing_clip_set(5, 9);
  fill_rect_rp(&g_arrange_canvas.rp, 0, 0, 29, 0, 0x202226);
  EXPECT_EQ(c.at(4, 0), kBg);
  EXPECT_EQ(c.at(5, 0), argb(0xC8CCD2));
  EXPECT_EQ(c.at(10, 0), kBg);
  // A null rastport must be ignored; reaching the next line is the whole check.
  fill_rect_rp(nullptr, 0, 0, 1, 1, 0);
  // The global points at a rastport local to this test, so it is cleared before that goes out of
  // scope.
  g_piano_canvas = PianoCanvas{};
  graphics::free_bitmap(piano);
  graphics::free_bitmap(other);
}

TEST(Fill, FrameIsAOnePixelOutline) {
  TestCanvas c(12, 12);
  frame_rect_rp(&g_arrange_canvas.rp, 2, 3, 8, 9, 0x123456);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 12; ++x) {
      // The corners belong to the outline, and both bounds are inclusive: columns 2 and 8, rows 3
      // and 9.
      const bool edge = (x >= 2 && x <= 8 && (y == 3 || y == 9)) || (y >= 3 && y <= 9 && (x == 2 || x == 8));
      EXPECT_EQ(c.at(x, y), edge ? argb(0x123456) : kBg) << x << "," << y;
    }
}

// The four lines of a sunken bevel around (4, 4)..(9, 7): top, left, bottom,
// right, later lines winning the corners.
void expect_bevel(const TestCanvas& c, uint32_t top, uint32_t left, uint32_t bottom, uint32_t right) {
  EXPECT_EQ(c.at(5, 3), argb(top));
  EXPECT_EQ(c.at(3, 5), argb(left));
  EXPECT_EQ(c.at(3, 3), argb(left));
  EXPECT_EQ(c.at(5, 8), argb(bottom));
  EXPECT_EQ(c.at(3, 8), argb(bottom));
  EXPECT_EQ(c.at(10, 5), argb(right));
  EXPECT_EQ(c.at(10, 3), argb(right));
  EXPECT_EQ(c.at(10, 8), argb(right));
  EXPECT_EQ(c.at(5, 5), kBg);  // inside stays
  // The outline covers columns 3 to 10 and rows 3 to 8: two rows of 8 plus two columns of the 4
  // rows between them, 24 pixels.
  EXPECT_EQ(c.changed(), 8 * 2 + 4 * 2);
}

// The Light values are the panel colour shaded by -45, -35, 25 and 18 percent, for example 228 -
// 102 = 126 = 0x7E for the red of the top line. In Dark the top line is 0x19191E, while shading
// 0x2C2F35 by -45 would give 0x191A1E, so the Dark shades can't simply be replaced by the formula.
TEST(Bevel, DarkUsesItsOwnShadesOtherThemesDeriveThem) {
  TestCanvas c(16, 12);
  bevel_sunken(4, 4, 9, 7);
  expect_bevel(c, 0x19191E, 0x1D1F23, 0x606367, 0x515459);
  c.clear();
  g_live.theme = 1;  // Light: panel colour 0xE4E6EA
  bevel_sunken(4, 4, 9, 7);
  expect_bevel(c, 0x7E7F81, 0x959699, 0xEAECEF, 0xE8EAED);
}

TEST(Button, HalvesAndEdges) {
  TestCanvas c(20, 20);
  g_live.theme = 2;  // the colour is themed first: 0x454A53 is 0x002A66 here
  button_face_draw(2, 2, 12, 11, 0x454A53);
  // The shades are taken from the themed colour, not from the argument. At 7 percent the upper
  // half becomes 0x113870: 0 + 17, 42 + 14, 102 + 10.
  const uint32_t k = 0x002A66;
  EXPECT_EQ(c.at(5, 4), argb(colour_shade(k, 7)));   // upper half: rows 2..6
  EXPECT_EQ(c.at(5, 6), argb(colour_shade(k, 7)));
  EXPECT_EQ(c.at(5, 7), argb(colour_shade(k, -6)));  // lower half: rows 7..11
  EXPECT_EQ(c.at(5, 2), argb(colour_shade(k, 28)));  // top line
  EXPECT_EQ(c.at(2, 5), argb(colour_shade(k, 16)));  // left line
  EXPECT_EQ(c.at(5, 11), argb(colour_shade(k, -38)));
  EXPECT_EQ(c.at(12, 5), argb(colour_shade(k, -26)));
  EXPECT_EQ(c.at(12, 11), argb(colour_shade(k, -26)));  // right drawn last
  // The edge lines lie inside the rectangle, unlike those of the bevel, so exactly 11 x 10 pixels
  // change.
  EXPECT_EQ(c.changed(), 11 * 10);
}

TEST(SegmentDigit, EveryValueLightsItsSegments) {
  // Segments a..g: top, upper right, lower right, bottom, lower left, upper
  // left, middle; a probe pixel inside each.
  const int32_t probe[7][2] = {{7, 1}, {14, 8}, {14, 20}, {7, 27}, {1, 20}, {1, 8}, {7, 14}};
  // Indexed by the digit value. The empty last entry stands for 10, the first value above the
  // range, where no segment may be lit.
  const char* lit[11] = {"abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "abcdfg", ""};
  TestCanvas c(40, 40);
  for (int32_t v = 0; v <= 10; ++v) {
    c.clear();
    segment_digit_draw(5, 6, v, 0xFF3B30, 0x3A1A1A);
    for (int s = 0; s < 7; ++s) {
      const bool on = std::string(lit[v]).find(static_cast<char>('a' + s)) != std::string::npos;
      EXPECT_EQ(c.at(5 + probe[s][0], 6 + probe[s][1]), argb(on ? 0xFF3B30 : 0x3A1A1A)) << v << " " << s;
    }
    // The digit is 16 x 29 with open corners and gaps between the bars.
    int32_t x0, y0, x1, y1;
    c.changed_box(&x0, &y0, &x1, &y1);
    // Unlit segments are painted too, so the box has the full digit size for every value, even for
    // 1 with its two lit bars.
    EXPECT_EQ(x0, 5);
    EXPECT_EQ(y0, 6);
    EXPECT_EQ(x1 - x0 + 1, kSegmentDigitWidth);
    EXPECT_EQ(y1 - y0 + 1, kSegmentDigitHeight);
    EXPECT_EQ(c.at(5, 6), kBg);
    EXPECT_EQ(c.at(5 + 15, 6 + 28), kBg);
    EXPECT_EQ(c.at(5 + 1, 6 + 14), kBg);
  }
  // 10 or more, and nonsense below 0: every segment unlit.
  c.clear();
  segment_digit_draw(5, 6, -3, 0xFF3B30, 0x3A1A1A);
  EXPECT_EQ(c.at(5 + 7, 6 + 14), argb(0x3A1A1A));
}

TEST(Led, SevenRowsOfADiscWithAHighlight) {
  TestCanvas c(12, 12);
  led_draw(2, 3, 0x208020);
  const int32_t widths[7] = {3, 5, 7, 7, 7, 5, 3};
  for (int32_t i = 0; i < 7; ++i) {
    int32_t n = 0;
    // The comparison counts as 0 or 1, which makes n the number of painted pixels in this row.
    for (int32_t x = 0; x < 12; ++x) n += c.at(x, 3 + i) != kBg;
    EXPECT_EQ(n, widths[i]) << i;
    EXPECT_NE(c.at(2 + 3, 3 + i), kBg);  // centred on x + 3
  }
  // The highlight is a 2 x 2 block, two columns right of and one row below the lamp's top left
  // corner.
  for (int32_t y = 4; y <= 5; ++y)
    for (int32_t x = 4; x <= 5; ++x) EXPECT_EQ(c.at(x, y), argb(0x60C060)) << x << "," << y;
  EXPECT_EQ(c.at(2 + 3, 3), argb(0x208020));
  EXPECT_EQ(c.changed(), 3 + 5 + 7 + 7 + 7 + 5 + 3);
}

TEST(BarMeter, SegmentCountsAndColours) {
  TestCanvas c(80, 20);
  // Too narrow: nothing.
  bar_meter_draw(10, 12, 5, 1000, 500, 800);
  EXPECT_EQ(c.changed(), 0);
  // 40 pixels (width 39): ten segments 4 apart.
  struct Case {
    int32_t level;
    int32_t lit;
  };
  // Lit segments round up: with ten segments one stands for 100 per mille, so 1 to 100 light one
  // and 101 lights a second. Levels below 0 light none, and levels above 1000 stop at ten.
  const Case cases[] = {{0, 0}, {-5, 0}, {1, 1}, {100, 1}, {101, 2}, {999, 10}, {1000, 10}, {5000, 10}};
  for (const Case& k : cases) {
    c.clear();
    bar_meter_draw(10, 49, 5, k.level, 500, 800);
    int32_t lit = 0;
    for (int32_t i = 0; i < 10; ++i) {
      const uint32_t face = c.at(10 + 4 * i, 5);
      // Lit faces differ in colour along the meter, so a segment counts as lit when its face is
      // not the unlit colour.
      if (face != argb(0x14203A)) ++lit;
    }
    EXPECT_EQ(lit, k.lit) << k.level;
  }
  // All lit, thresholds 500 and 800: segment 0 green, 6 amber, 8 and 9 hot.
  c.clear();
  bar_meter_draw(10, 49, 5, 1000, 500, 800);
  EXPECT_EQ(c.at(10, 5), argb(0x2FF0FF));   // face at v = 0: R 47, G 240
  // A lit segment has a frame one pixel outside its 3 x 7 face, here at column 9 and row 4. The
  // highlight probes lie in the face's middle column at rows 6 and 10, inside the outer ring of
  // the face.
  EXPECT_EQ(c.at(9, 4), argb(0x17585E));    // its frame
  EXPECT_EQ(c.at(11, 6), argb(0x97F7FF));   // its highlight
  EXPECT_EQ(c.at(11, 10), argb(0x97F7FF));
  EXPECT_EQ(c.at(12, 11), argb(0x2FF0FF));
  EXPECT_EQ(c.at(10 + 24, 5), argb(0xB966FF));  // v = 600: R 165 + 20, G 107 - 5
  // Segment 8 stands exactly on the second threshold and already has the last colour, so that
  // comparison is inclusive.
  EXPECT_EQ(c.at(10 + 32, 5), argb(0xFF4FD8));  // v = 800
  EXPECT_EQ(c.at(10 + 31, 4), argb(0x5C2251));
  EXPECT_EQ(c.at(10 + 33, 6), argb(0xFFA8EB));
  // An unlit segment is exactly 3 x 7.
  c.clear();
  bar_meter_draw(10, 49, 5, 0, 500, 800);
  int32_t x0, y0, x1, y1;
  c.changed_box(&x0, &y0, &x1, &y1);
  EXPECT_EQ(x0, 10);
  EXPECT_EQ(y0, 5);
  EXPECT_EQ(x1, 10 + 36 + 2);
  EXPECT_EQ(y1, 5 + 6);
  // The exact count shows that unlit segments get no frame. The last one starts at 10 + 36 and
  // ends at column 48, leaving column 49 empty.
  EXPECT_EQ(c.changed(), 10 * 3 * 7);
}

// The tile the grain lays down, built here from the same sequence.
std::vector<uint32_t> grain_reference_tile() {
  std::vector<uint32_t> t(128 * 128);
  uint32_t s = 610839777u;
  for (uint32_t& w : t) {
    // The multiplication relies on unsigned 32-bit wraparound; another width would give another
    // sequence and a different tile.
    s = s * 1103515245u + 12345u;
    const uint32_t v = s >> 24;
    // The top byte picks the kind of speck: 70 of 256 values give black with alpha 10 to 17, and
    // the next 60 give a light one.
    if (v <= 69) {
      w = (0x0Au + ((s >> 16) & 7)) << 24;
    } else if (v <= 129) {
      // The mask 5 keeps bits 0 and 2, so the sum is 7, 8, 11 or 12. Multiplying copies it into
      // all four bytes, which is white premultiplied by its own alpha: 11 gives 0x0B0B0B0B.
      w = (((s >> 16) & 5) + 7) * 0x01010101u;
    } else {
      w = 0;
    }
  }
  return t;
}

TEST(Grain, CompositesTheTileOnTheCanvasGridWithinOneOfExact) {
  TestCanvas c(300, 260);
  g_live.grain = 0;
  grain_overlay(0, 0, 299, 259);
  EXPECT_EQ(c.changed(), 0);
  EXPECT_EQ(grain_state(), 0);  // not even built
  g_live.grain = 1;
  // The clip cuts the request at column 250, so columns 100 to 250 are grained, 151 of them.
  drawing_clip_set(0, 250);
  grain_overlay(100, 50, 280, 200);
  EXPECT_EQ(grain_state(), 1);
  const std::vector<uint32_t> tile = grain_reference_tile();
  int32_t dark = 0, light = 0;
  for (int32_t y = 0; y < 260; ++y)
    for (int32_t x = 0; x < 300; ++x) {
      const uint32_t got = c.at(x, y);
      if (x < 100 || x > 250 || y < 50 || y > 200) {
        ASSERT_EQ(got, kBg) << x << "," << y;
        continue;
      }
      // The tile is looked up by canvas position, not by distance from the rectangle's corner, so
      // adjoining grain areas join without a seam. Column 130 reads tile column 2.
      const uint32_t s = tile[(y % 128) * 128 + (x % 128)];
      const double a = (s >> 24) / 255.0;
      dark += (s >> 24) != 0 && (s & 0xFFFFFF) == 0;
      light += (s & 0xFFFFFF) != 0;
      for (int sh = 0; sh <= 24; sh += 8) {
        // The source is already multiplied by its alpha, so it is added as it is and only the
        // background is scaled. A black speck of alpha 10 over 100 gives about 96.1, so 96 and 97
        // pass.
        const double exact = ((s >> sh) & 0xFF) + ((kBg >> sh) & 0xFF) * (1.0 - a);
        ASSERT_LE(std::fabs(((got >> sh) & 0xFF) - exact), 1.0) << x << "," << y << " channel " << sh;
      }
    }
  // About 27 % dark and 23 % light specks.
  const int32_t area = 151 * 151;
  EXPECT_NEAR(dark * 100.0 / area, 27.3, 2.0);
  EXPECT_NEAR(light * 100.0 / area, 23.4, 2.0);
}

TEST(Grain, AFailedTileSwitchesGrainOffForTheRun) {
  TestCanvas c(64, 64);
  // The failure only reaches the grain if no tile exists yet, because a ready tile needs no
  // allocation.
  exec::alloc_fail_after(0);
  grain_overlay(0, 0, 63, 63);
  // Allocation works again before the second call, so a state still at -1 shows that the build is
  // not retried.
  exec::alloc_fail_after(-1);
  EXPECT_EQ(grain_state(), -1);
  grain_overlay(0, 0, 63, 63);
  EXPECT_EQ(grain_state(), -1);
  EXPECT_EQ(c.changed(), 0);
}

TEST(Blit, CanvasRectanglesGoInsideTheWindowBorders) {
  TestCanvas c(100, 200);
  graphics::BitMap* win_bm = graphics::alloc_bitmap(120, 240);
  graphics::RastPort win_rp;
  graphics::init_rastport(&win_rp, win_bm);
  screen::Window win;
  win.rport = &win_rp;
  win.border_left = 4;
  win.border_top = 21;
  g_arrange_canvas.window = &win;
  g_arrange_canvas.lanes_bottom = 100;
  // A pixel holds its own row and column, so a copied pixel tells where it came from. The opaque
  // top byte keeps it nonzero even at (0, 0), apart from the window's untouched zeros.
  for (int32_t y = 0; y < 200; ++y)
    for (int32_t x = 0; x < 100; ++x) c.bm->pixels[y * 100 + x] = 0xFF000000u | (y << 8) | x;
  arrange_blit(10, 20, 5, 3);
  int32_t copied = 0;
  for (int32_t i = 0; i < 120 * 240; ++i) copied += win_bm->pixels[i] != 0;
  EXPECT_EQ(copied, 15);
  EXPECT_EQ(win_bm->pixels[(21 + 20) * 120 + 4 + 10], 0xFF000000u | (20 << 8) | 10);
  EXPECT_EQ(win_bm->pixels[(21 + 22) * 120 + 4 + 14], 0xFF000000u | (22 << 8) | 14);

  // Static, because a lambda stored in a plain function pointer cannot capture a local variable.
  static int refreshed = 0;
  transport_gadgets_refresh_hook = [] { ++refreshed; };
  transport_strip_blit();
  EXPECT_EQ(refreshed, 1);
  // The strip starts at lanes_bottom and is 76 rows high, so rows 100 to 175 arrive and rows 99
  // and 176 stay empty.
  EXPECT_EQ(win_bm->pixels[(21 + 100) * 120 + 4], 0xFF000000u | (100 << 8));
  EXPECT_EQ(win_bm->pixels[(21 + 175) * 120 + 4 + 99], 0xFF000000u | (175 << 8) | 99);
  EXPECT_EQ(win_bm->pixels[(21 + 176) * 120 + 4], 0u);
  EXPECT_EQ(win_bm->pixels[(21 + 99) * 120 + 4], 0u);
  transport_gadgets_refresh_hook = nullptr;
  graphics::free_bitmap(win_bm);
}

TEST(Perf, CountsOnlyWhileTheSwitchIsOn) {
  TestCanvas c(64, 64);
  perf_counters_reset();
  fill_rect(0, 0, 5, 5, 0x202226);
  EXPECT_EQ(perf_counters.fill.calls, 0u);
  perf_flag = 1;
  fill_rect(0, 0, 5, 5, 0x202226);
  fill_rect(10, 10, 5, 5, 0x202226);  // clipped away: no library call
  // The 64 x 64 area fits into one cell of the 128-pixel grain grid, and one call is counted.
  grain_overlay(0, 0, 63, 63);
  EXPECT_EQ(perf_counters.fill.calls, 1u);
  EXPECT_EQ(perf_counters.grain.calls, 1u);
  perf_counters_reset();
  EXPECT_EQ(perf_counters.fill.calls, 0u);
  // The flag is global; left on, it would make later tests read the clock.
  perf_flag = 0;
}

}  // namespace
