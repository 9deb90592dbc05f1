// The text cache on a memory canvas: hits, keys, the probe and its victim,
// the length limit, clipping, and the composite against an exact reference.

#include "ui/text_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ui/test_canvas.h"
#include "ui/theme.h"

namespace {

// Draws texts onto an in-memory canvas through text_draw_cached, then checks both the resulting
// pixels and the live cache table behind them. Each test that draws builds its own TestCanvas
// first: the constructor shuts the cache down, so the table, the use counter and the state start
// from zero and the tests do not depend on their order. The helpers read the table directly and
// leave the stamps alone, so looking at an entry never changes which one is replaced next.
constexpr uint32_t kBg = TestCanvas::kBackground;

// Returns pointers into the live table, in slot order rather than drawing order. A later draw or
// clear changes what they point at, so values to be compared across draws must be copied first.
std::vector<const TextCacheEntry*> used_entries() {
  std::vector<const TextCacheEntry*> out;
  const TextCacheEntry* t = text_cache_entries();
  for (int32_t i = 0; i < kTextCacheEntries; ++i)
    if (t[i].bitmap) out.push_back(&t[i]);
  return out;
}

// Scans the whole table instead of following the probe sequence, so an entry is found wherever it
// was stored. The colour must be the key as stored: after theme mapping and with alpha 0xFF.
const TextCacheEntry* find_entry(const char* text, uint32_t argb) {
  for (const TextCacheEntry* e : used_entries())
    if (e->colour == argb && std::strcmp(e->text, text) == 0) return e;
  return nullptr;
}

// Copies stride * height words, so a pixel is found at y * stride + x in the copy. The copy
// outlives a clear() of the canvas.
std::vector<uint32_t> snapshot(const TestCanvas& c) {
  return std::vector<uint32_t>(c.bm->pixels, c.bm->pixels + c.bm->stride * c.bm->height);
}

TEST(TextCache, HashIsFnv1aSeededWithTheColour) {
  // Starts at -1 so that the 0 expected for the empty text proves the length was written.
  int32_t n = -1;
  // FNV-1a of "" with basis 0x811C9DC5 is the basis itself; the colour is
  // XORed into it.
  EXPECT_EQ(text_cache_hash(0, "", &n), 0x811C9DC5u);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(text_cache_hash(0, "a", &n), 0xE40C292Cu);  // the published FNV-1a value of "a"
  EXPECT_EQ(n, 1);
  EXPECT_EQ(text_cache_hash(0, "foobar", nullptr), 0xBF9CF968u);
  // The seed becomes 0x811C9DC5 ^ 0xFF000000 = 0x7E1C9DC5, then 0x7E1C9DA4 after XOR with 'a'
  // (0x61); the product wraps at 32 bits just as in the hash loop.
  EXPECT_EQ(text_cache_hash(0xFF000000u, "a", nullptr), ((0x811C9DC5u ^ 0xFF000000u) ^ 'a') * 16777619u);
}

TEST(TextCache, SameTextAndColourHitsOneEntry) {
  TestCanvas c(400, 60);
  text_draw_cached(&g_arrange_canvas.rp, 10, 5, 0xE6E6E6, "Audio 1");
  EXPECT_EQ(text_cache_state(), 1);
  ASSERT_EQ(used_entries().size(), 1u);
  const TextCacheEntry* e = used_entries()[0];
  EXPECT_EQ(e->colour, 0xFFE6E6E6u);
  EXPECT_STREQ(e->text, "Audio 1");
  int32_t len = 0;
  EXPECT_EQ(e->hash, text_cache_hash(0xFFE6E6E6u, "Audio 1", &len));
  const graphics::BitMap* image = e->bitmap;
  // Copied by value because e points at the live slot, whose stamp the second draw overwrites.
  const uint32_t stamp = e->stamp;
  const std::vector<uint32_t> first = snapshot(c);
  EXPECT_GT(c.changed(), 20);

  c.clear();
  text_draw_cached(&g_arrange_canvas.rp, 10, 5, 0xE6E6E6, "Audio 1");
  ASSERT_EQ(used_entries().size(), 1u);
  // A fresh render would free the image and allocate another, so the same pointer together with
  // the higher stamp shows a hit.
  EXPECT_EQ(used_entries()[0]->bitmap, image);  // not rendered again
  EXPECT_GT(used_entries()[0]->stamp, stamp);
  EXPECT_EQ(snapshot(c), first);
}

TEST(TextCache, TwoColoursAreTwoEntriesAndColoursAreThemed) {
  TestCanvas c(400, 60);
  text_draw_cached(&g_arrange_canvas.rp, 10, 5, 0xE6E6E6, "Track");
  text_draw_cached(&g_arrange_canvas.rp, 10, 25, 0x9AA0A8, "Track");
  EXPECT_EQ(used_entries().size(), 2u);
  EXPECT_NE(find_entry("Track", 0xFFE6E6E6u), nullptr);
  EXPECT_NE(find_entry("Track", 0xFF9AA0A8u), nullptr);
  // No text_cache_clear here: the key holds the mapped colour, so the Light text misses and gets a
  // third entry while the two Dark ones stay in place.
  g_live.theme = 1;  // Light: primary text is 0x1A1C20
  text_draw_cached(&g_arrange_canvas.rp, 10, 5, 0xE6E6E6, "Track");
  EXPECT_EQ(used_entries().size(), 3u);
  EXPECT_NE(find_entry("Track", 0xFF1A1C20u), nullptr);
}

TEST(TextCache, CompositeIsWithinOneOfTheExactBlend) {
  TestCanvas c(300, 40);
  const uint32_t colour = 0x3FD27A;  // no base colour: drawn as it stands
  text_draw_cached(&g_arrange_canvas.rp, 7, 9, colour, "Quorvane Wg|_(0)");
  // Makes sure the pixels compared below came from the cached image and not from the plain text
  // fallback.
  ASSERT_EQ(used_entries().size(), 1u);
  // The coverage: the same text white on black, drawn plainly.
  graphics::BitMap* cov = graphics::alloc_bitmap(300, 40);
  graphics::RastPort rp;
  graphics::init_rastport(&rp, cov);
  graphics::rp_set_font(&rp, graphics::default_font());
  graphics::rp_fill_rect_argb(&rp, 0, 0, 299, 39, 0xFF000000u);
  graphics::rp_set_pen(&rp, 0xFFFFFFFFu);
  // The same pen position as the cached draw, y plus the font's baseline, so that coverage and
  // canvas line up pixel by pixel.
  graphics::rp_move(&rp, 7, 9 + graphics::font_baseline(nullptr));
  graphics::rp_text(&rp, "Quorvane Wg|_(0)", 16);
  int32_t inked = 0;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 300; ++x) {
      const uint32_t p = cov->pixels[y * 300 + x];
      const uint32_t m = std::max({(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF});
      inked += m != 0;
      const uint32_t got = c.at(x, y);
      for (int sh = 0; sh <= 16; sh += 8) {
        // Source over background, unrounded. For red (0x3F over 0x10) at coverage 128: 63 * 128 /
        // 255 + 16 * 127 / 255 = 31.62 + 7.97 = 39.59. The cache first rounds the premultiplied
        // part to 32 and the composite then works in whole numbers, hence the tolerance of one.
        const double exact = ((colour >> sh) & 0xFF) * m / 255.0 + ((kBg >> sh) & 0xFF) * (255 - m) / 255.0;
        ASSERT_LE(std::fabs(((got >> sh) & 0xFF) - exact), 1.0) << x << "," << y << " channel " << sh;
      }
    }
  EXPECT_GT(inked, 100);
  graphics::free_bitmap(cov);
}

// Texts whose probe sequences all start at the same slot.
std::vector<std::string> colliding_texts(uint32_t argb, size_t count) {
  std::vector<std::string> out;
  // Only the low nine bits of the hash choose the first slot, so texts with different hashes can
  // share it. Keeping that slot equal makes their eight probe slots identical, which is what
  // forces a replacement.
  const uint32_t home = text_cache_hash(argb, "t0", nullptr) & (kTextCacheEntries - 1);
  out.push_back("t0");
  for (int i = 1; out.size() < count; ++i) {
    const std::string t = "t" + std::to_string(i);
    if ((text_cache_hash(argb, t.c_str(), nullptr) & (kTextCacheEntries - 1)) == home) out.push_back(t);
  }
  return out;
}

TEST(TextCache, AFullProbeSetLosesItsLeastRecentlyDrawn) {
  TestCanvas c(200, 30);
  // Eight texts to fill the probe set and two more to push entries out. The colour has to be the
  // mapped one with alpha, since it seeds the hash that the draws will use.
  const std::vector<std::string> t = colliding_texts(0xFFE6E6E6u, kTextCacheProbes + 2);
  // Eight texts fill the eight slots from their common home, in order.
  for (int i = 0; i < kTextCacheProbes; ++i) text_draw_cached(&g_arrange_canvas.rp, 0, 0, 0xE6E6E6, t[i].c_str());
  ASSERT_EQ(used_entries().size(), static_cast<size_t>(kTextCacheProbes));
  // The slot index is masked here and below because a probe sequence starting near the end of the
  // table wraps round to slot 0.
  const uint32_t home = text_cache_hash(0xFFE6E6E6u, t[0].c_str(), nullptr) & (kTextCacheEntries - 1);
  for (int i = 0; i < kTextCacheProbes; ++i)
    EXPECT_STREQ(text_cache_entries()[(home + i) & (kTextCacheEntries - 1)].text, t[i].c_str());
  // Draw all but t[3] again: t[3] is now the least recently drawn.
  for (int i = 0; i < kTextCacheProbes; ++i)
    if (i != 3) text_draw_cached(&g_arrange_canvas.rp, 0, 0, 0xE6E6E6, t[i].c_str());
  // The first round gave stamps 1 to 8 and the second gave 9 to 15 to the seven redrawn texts.
  // t[3] still has 4, the lowest, so its slot home + 3 is reused and t[8] gets stamp 16.
  text_draw_cached(&g_arrange_canvas.rp, 0, 0, 0xE6E6E6, t[8].c_str());
  EXPECT_EQ(find_entry(t[3].c_str(), 0xFFE6E6E6u), nullptr);
  EXPECT_STREQ(text_cache_entries()[(home + 3) & (kTextCacheEntries - 1)].text, t[8].c_str());
  for (int i = 0; i < kTextCacheProbes; ++i)
    if (i != 3) {
      EXPECT_NE(find_entry(t[i].c_str(), 0xFFE6E6E6u), nullptr) << t[i];
    }
  // Now t[0] is the oldest of the eight.
  text_draw_cached(&g_arrange_canvas.rp, 0, 0, 0xE6E6E6, t[9].c_str());
  // t[0] was the first one redrawn, so its stamp 9 is the lowest left and the new text lands in
  // the home slot itself.
  EXPECT_EQ(find_entry(t[0].c_str(), 0xFFE6E6E6u), nullptr);
  EXPECT_STREQ(text_cache_entries()[home].text, t[9].c_str());
  EXPECT_EQ(used_entries().size(), static_cast<size_t>(kTextCacheProbes));
}

TEST(TextCache, FiftyFiveCharactersAreCachedFiftySixAreNot) {
  TestCanvas c(640, 30);
  // An entry's text buffer holds 56 bytes, 55 characters and the terminator. The narrow 'i' keeps
  // the longer side of the test about the character count and not about the width of the scratch
  // area.
  const std::string t55(55, 'i'), t56(56, 'i');
  text_draw_cached(&g_arrange_canvas.rp, 0, 0, 0xE6E6E6, t55.c_str());
  EXPECT_NE(find_entry(t55.c_str(), 0xFFE6E6E6u), nullptr);
  c.clear();
  text_draw_cached(&g_arrange_canvas.rp, 0, 0, 0xE6E6E6, t56.c_str());
  // Drawn twice to show that repeating a text which is too long does not bring it into the table
  // either.
  text_draw_cached(&g_arrange_canvas.rp, 0, 0, 0xE6E6E6, t56.c_str());
  EXPECT_EQ(used_entries().size(), 1u);
  EXPECT_GT(c.changed(), 56);  // drawn plainly
}

TEST(TextCache, TextsLargerThanTheScratchAreaDrawPlainly) {
  TestCanvas c(1200, 100);
  // 55 characters at 20 pixels are far wider than 640 pixels.
  graphics::Font* big = graphics::open_font("helvetica.font", 20);
  ASSERT_NE(big, nullptr);
  // Set before the first draw, so set_up gives this font to the scratch rastport and no clear is
  // needed. The later font changes come after set-up and need text_cache_clear to pass the font
  // on.
  graphics::rp_set_font(&g_arrange_canvas.rp, big);
  const std::string wide(55, 'W');
  text_draw_cached(&g_arrange_canvas.rp, 0, 0, 0xE6E6E6, wide.c_str());
  EXPECT_EQ(used_entries().size(), 0u);
  // A text that does not fit fails only its own entry; the cache stays ready for others.
  EXPECT_EQ(text_cache_state(), 1);
  int32_t x0, y0, x1, y1;
  c.changed_box(&x0, &y0, &x1, &y1);
  // Ink beyond column 640 shows the plain text was not cut off at the scratch width.
  EXPECT_GT(x1, 640);
  // A cell of 64 rows is too tall; one of 63 fits.
  graphics::Font* tall = graphics::open_font("helvetica.font", 64);
  graphics::Font* fits = graphics::open_font("helvetica.font", 63);
  ASSERT_NE(tall, nullptr);
  ASSERT_NE(fits, nullptr);
  graphics::rp_set_font(&g_arrange_canvas.rp, tall);
  text_cache_clear();  // the scratch area takes the canvas font
  text_draw_cached(&g_arrange_canvas.rp, 0, 0, 0xE6E6E6, "Tall");
  EXPECT_EQ(used_entries().size(), 0u);
  graphics::rp_set_font(&g_arrange_canvas.rp, fits);
  text_cache_clear();
  text_draw_cached(&g_arrange_canvas.rp, 0, 0, 0xE6E6E6, "Tall");
  ASSERT_EQ(used_entries().size(), 1u);
  // entry_fill refuses a height of kTextScratchHeight (64) or more, which makes 63 the tallest
  // image it accepts.
  EXPECT_EQ(used_entries()[0]->height, 63);
  graphics::close_font(big);
  graphics::close_font(tall);
  graphics::close_font(fits);
}

TEST(TextCache, CachedTextHonoursTheDrawingClipAndTheCanvasTop) {
  TestCanvas c(300, 30);
  text_draw_cached(&g_arrange_canvas.rp, 20, 2, 0xE6E6E6, "Clipped text");
  const std::vector<uint32_t> whole = snapshot(c);
  c.clear();
  // Both clip edges are inclusive: columns 40 to 60 are drawn, 21 in all. The image is already
  // cached, so this draw must start inside it and not at its left edge.
  drawing_clip_set(40, 60);
  text_draw_cached(&g_arrange_canvas.rp, 20, 2, 0xE6E6E6, "Clipped text");
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 300; ++x)
      ASSERT_EQ(c.at(x, y), x >= 40 && x <= 60 ? whole[y * 300 + x] : kBg) << x << "," << y;
  // Above the canvas: only the rows inside are drawn.
  c.clear();
  // Without the reset, columns outside 40 to 60 would stay background and the comparison with the
  // whole text would fail.
  drawing_clip_reset();
  // The text moves up from y = 2 to y = -6, eight rows, so canvas row y must show row y + 8 of the
  // first drawing.
  text_draw_cached(&g_arrange_canvas.rp, 20, -6, 0xE6E6E6, "Clipped text");
  for (int32_t y = 0; y + 8 < 30; ++y)
    for (int32_t x = 0; x < 300; ++x) ASSERT_EQ(c.at(x, y), whole[(y + 8) * 300 + x]) << x << "," << y;
}

TEST(TextCache, PlainTextOutsideTheClipDrawsNothing) {
  TestCanvas c(300, 30);
  const std::string long_text(60, 'x');  // never cached
  drawing_clip_set(100, 150);
  // One column past the right edge, which is rejected before the text is measured. The next draw
  // is rejected by its measured length, as it ends left of column 100.
  text_draw_cached(&g_arrange_canvas.rp, 151, 0, 0xE6E6E6, long_text.c_str());
  text_draw_cached(&g_arrange_canvas.rp, -1000, 0, 0xE6E6E6, long_text.c_str());
  EXPECT_EQ(c.changed(), 0);
  // Starts left of the clip but reaches into it, so it must not be skipped.
  text_draw_cached(&g_arrange_canvas.rp, 50, 0, 0xE6E6E6, long_text.c_str());
  EXPECT_GT(c.changed(), 0);
}

TEST(TextCache, OtherRastportsSuspensionAndEmptyTextBypassTheCache) {
  TestCanvas c(300, 30);
  graphics::BitMap* other = graphics::alloc_bitmap(300, 30);
  graphics::RastPort rp;
  graphics::init_rastport(&rp, other);
  text_draw_cached(&rp, 0, 0, 0xE6E6E6, "Elsewhere");
  int32_t inked = 0;
  for (int32_t i = 0; i < 300 * 30; ++i) inked += other->pixels[i] != 0;
  EXPECT_GT(inked, 20);
  text_cache_set_suspended(true);
  text_draw_cached(&g_arrange_canvas.rp, 0, 0, 0xE6E6E6, "Suspended");
  // Lifted before the empty texts are drawn, so that their zero length is what keeps them out of
  // the cache.
  text_cache_set_suspended(false);
  text_draw_cached(&g_arrange_canvas.rp, 0, 0, 0xE6E6E6, "");
  text_draw_cached(&g_arrange_canvas.rp, 0, 0, 0xE6E6E6, nullptr);
  EXPECT_EQ(used_entries().size(), 0u);
  EXPECT_GT(c.changed(), 20);
  // The length and suspension checks come before set_up in the condition, so none of these draws
  // allocates the scratch area.
  EXPECT_EQ(text_cache_state(), 0);  // never needed: not set up
  graphics::free_bitmap(other);
}

TEST(TextCache, ClearEmptiesTheTableAndKeepsTheCacheReady) {
  TestCanvas c(300, 30);
  text_draw_cached(&g_arrange_canvas.rp, 0, 0, 0xE6E6E6, "One");
  text_draw_cached(&g_arrange_canvas.rp, 0, 0, 0xE6E6E6, "Two");
  text_cache_clear();
  EXPECT_EQ(used_entries().size(), 0u);
  EXPECT_EQ(text_cache_state(), 1);
  // The table is empty, so this renders "One" anew, using the scratch area that the clear left in
  // place.
  text_draw_cached(&g_arrange_canvas.rp, 0, 0, 0xE6E6E6, "One");
  EXPECT_EQ(used_entries().size(), 1u);
}

TEST(TextCache, NoScratchAreaSwitchesTheCacheOffForTheRun) {
  TestCanvas c(300, 30);
  graphics::default_font();  // its glyph tables are not what fails here
  exec::alloc_fail_after(2);  // the scratch bitmap (record, pixels), then its buffer fails
  text_draw_cached(&g_arrange_canvas.rp, 0, 0, 0xE6E6E6, "No memory");
  exec::alloc_fail_after(-1);
  EXPECT_EQ(text_cache_state(), -1);
  EXPECT_GT(c.changed(), 20);  // still drawn, plainly
  text_draw_cached(&g_arrange_canvas.rp, 0, 0, 0xE6E6E6, "Later");
  // Memory is available again by now, but state -1 is tested before set_up, so it is not tried a
  // second time.
  EXPECT_EQ(text_cache_state(), -1);
  EXPECT_EQ(used_entries().size(), 0u);
}

TEST(TextCache, AnImageThatCannotBeAllocatedIsDrawnPlainly) {
  TestCanvas c(300, 30);
  // The scratch area must exist before allocations start failing; otherwise set_up would fail and
  // switch the cache off instead.
  text_draw_cached(&g_arrange_canvas.rp, 0, 0, 0xE6E6E6, "Ready");  // set up
  c.clear();
  exec::alloc_fail_after(0);
  text_draw_cached(&g_arrange_canvas.rp, 0, 0, 0xE6E6E6, "Image");
  exec::alloc_fail_after(-1);
  // A failed image makes lookup return null, which leads to plain text without touching the state;
  // only a failed composite or set-up turns it to -1.
  EXPECT_EQ(text_cache_state(), 1);
  EXPECT_EQ(find_entry("Image", 0xFFE6E6E6u), nullptr);
  EXPECT_GT(c.changed(), 20);
}

}  // namespace
