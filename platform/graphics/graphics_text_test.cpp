// Fonts and text: finding the faces, cell metrics, lengths, extents, where
// the ink lands, and a PNG picture read back with libpng.

#include <gtest/gtest.h>
#include <png.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/exec/exec.h"
#include "platform/graphics/graphics.h"
#include "tests/support/test_env.h"

namespace {

using graphics::Font;
using graphics::RastPort;

struct Canvas {
  Canvas(int w, int h) : bm(graphics::alloc_bitmap(w, h)) {
    graphics::init_rastport(&rp, bm);
    graphics::rp_fill_rect_argb(&rp, 0, 0, w - 1, h - 1, 0xFF000000u);
  }
  ~Canvas() { graphics::free_bitmap(bm); }
  uint32_t at(int x, int y) const { return bm->pixels[y * bm->stride + x]; }
  // Bounding box of pixels that differ from black; false when none.
  bool ink(int* x0, int* y0, int* x1, int* y1) const {
    *x0 = *y0 = 1 << 30;
    *x1 = *y1 = -1;
    for (int y = 0; y < bm->height; ++y)
      for (int x = 0; x < bm->width; ++x)
        if (at(x, y) != 0xFF000000u) {
          *x0 = std::min(*x0, x), *y0 = std::min(*y0, y), *x1 = std::max(*x1, x), *y1 = std::max(*y1, y);
        }
    return *x1 >= 0;
  }
  graphics::BitMap* bm;
  RastPort rp;
};

struct FontHold {
  FontHold(const char* name, int size, uint32_t style = 0) : f(graphics::open_font(name, size, style)) {}
  ~FontHold() { graphics::close_font(f); }
  Font* f;
};

// fontconfig with a configuration of the test's own: font drawers given
// (none: a machine without fonts), the log's lines kept. Each test opens its
// fonts at a size no other test uses, since fonts are shared by name and
// size.
class FontConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lines.clear();
    exec::set_log_sink([](const char* line) { g_lines.push_back(line); });
  }
  void TearDown() override {
    exec::set_log_sink(nullptr);
    unsetenv("FONTCONFIG_FILE");
    graphics::fonts_forget();
  }
  void use_config(const std::vector<std::string>& dirs) {
    const std::string root = testenv::root() + "/fontconfig";
    std::filesystem::create_directories(root);
    std::ofstream conf(root + "/fonts.conf");
    conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n";
    for (const std::string& d : dirs) conf << "  <dir>" << d << "</dir>\n";
    conf << "  <cachedir>" << root << "/cache</cachedir>\n</fontconfig>\n";
    conf.close();
    setenv("FONTCONFIG_FILE", (root + "/fonts.conf").c_str(), 1);
    graphics::fonts_forget();
  }
  static bool logged(const std::string& part) {
    for (const std::string& l : g_lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  static std::vector<std::string> g_lines;
};
std::vector<std::string> FontConfig::g_lines;

TEST_F(FontConfig, TheHostsConfigurationGivesDejaVu) {
  graphics::fonts_forget();
  ASSERT_TRUE(graphics::fonts_ready());
  EXPECT_STREQ(graphics::fonts_error(), "");
  FontHold sans("helvetica.font", 21), mono("topaz.font", 21), serif("times.font", 21);
  FontHold bold("helvetica.font", 21, graphics::FSF_BOLD);
  ASSERT_NE(sans.f, nullptr);
  ASSERT_NE(mono.f, nullptr);
  ASSERT_NE(serif.f, nullptr);
  ASSERT_NE(bold.f, nullptr);
  EXPECT_STREQ(graphics::font_family(sans.f), "DejaVu Sans");
  EXPECT_STREQ(graphics::font_family(mono.f), "DejaVu Sans Mono");
  EXPECT_STREQ(graphics::font_family(serif.f), "DejaVu Serif");
  EXPECT_STREQ(graphics::font_family(bold.f), "DejaVu Sans");
  EXPECT_FALSE(logged("not found"));
}

TEST_F(FontConfig, WithoutAnyFontTheLayerSaysSo) {
  use_config({});
  EXPECT_FALSE(graphics::fonts_ready());
  const std::string error = graphics::fonts_error();
  EXPECT_NE(error.find("no usable font"), std::string::npos) << error;
  EXPECT_NE(error.find("DejaVu Sans"), std::string::npos) << error;
  EXPECT_TRUE(logged("graphics: no usable font")) << error;
  EXPECT_EQ(graphics::open_font("helvetica.font", 23), nullptr);
  EXPECT_EQ(graphics::open_font("topaz.font", 23), nullptr);
}

TEST_F(FontConfig, AnotherFamilyStandsInAndIsLogged) {
  // Only the serif face is there: fontconfig's best match for DejaVu Sans is
  // DejaVu Serif, which is no DejaVu Sans, so it is taken as the sans-serif
  // stand-in, and said so.
  const std::string serif_file = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
  if (!std::filesystem::exists(serif_file)) GTEST_SKIP() << serif_file << " is not installed";
  const std::string dir = testenv::root() + "/only-serif";
  std::filesystem::create_directories(dir);
  std::filesystem::remove(dir + "/DejaVuSerif.ttf");
  std::filesystem::create_symlink(serif_file, dir + "/DejaVuSerif.ttf");
  use_config({dir});
  ASSERT_TRUE(graphics::fonts_ready());
  FontHold sans("helvetica.font", 25), mono("topaz.font", 25);
  ASSERT_NE(sans.f, nullptr);
  ASSERT_NE(mono.f, nullptr);
  EXPECT_STREQ(graphics::font_family(sans.f), "DejaVu Serif");
  EXPECT_STREQ(graphics::font_family(mono.f), "DejaVu Serif");
  EXPECT_TRUE(logged("graphics: font DejaVu Sans not found; using DejaVu Serif"));
  EXPECT_TRUE(logged("graphics: font DejaVu Sans Mono not found; using DejaVu Serif"));
}

TEST(Font, CellMetricsFollowTheRequestedSize) {
  // The interface font: helvetica 13 has a 13-pixel cell with its baseline
  // 10 rows down, like the original's bitmap font.
  FontHold h13("helvetica.font", 13);
  ASSERT_NE(h13.f, nullptr);
  EXPECT_EQ(graphics::font_height(h13.f), 13);
  EXPECT_EQ(graphics::font_baseline(h13.f), 10);
  FontHold bold56("helvetica.font", 56, graphics::FSF_BOLD);
  ASSERT_NE(bold56.f, nullptr);
  EXPECT_EQ(graphics::font_height(bold56.f), 56);
  EXPECT_EQ(graphics::font_baseline(bold56.f), 45);
  EXPECT_EQ(graphics::font_style(bold56.f), graphics::FSF_BOLD);
  EXPECT_STREQ(graphics::font_name(bold56.f), "helvetica.font");
  // Opening the same font again shares it.
  FontHold again("helvetica.font", 13);
  EXPECT_EQ(again.f, h13.f);
  EXPECT_EQ(graphics::open_font("helvetica.font", 3), nullptr);
  EXPECT_EQ(graphics::open_font("/nonexistent/face.ttf", 13), nullptr);
  EXPECT_EQ(graphics::font_height(nullptr), 13);  // the default font
}

TEST(Text, LengthIsTheSumOfAdvancesAndBoldIsWider) {
  FontHold f("helvetica.font", 13);
  FontHold b("helvetica.font", 13, graphics::FSF_BOLD);
  RastPort rp;
  graphics::init_rastport(&rp, nullptr);
  graphics::rp_set_font(&rp, f.f);
  const std::string s = "Quorvane Studio - (no project) *";
  int32_t sum = 0;
  for (char c : s) sum += graphics::text_length(&rp, &c, 1);
  EXPECT_EQ(graphics::text_length(&rp, s.data(), static_cast<int32_t>(s.size())), sum);
  EXPECT_GT(sum, 0);
  EXPECT_EQ(graphics::text_length(&rp, s.data(), 0), 0);
  graphics::rp_set_font(&rp, b.f);
  EXPECT_GT(graphics::text_length(&rp, s.data(), static_cast<int32_t>(s.size())), sum);
  // A font of the same name in another size scales with it.
  FontHold big("helvetica.font", 26);
  graphics::rp_set_font(&rp, big.f);
  EXPECT_GT(graphics::text_length(&rp, s.data(), static_cast<int32_t>(s.size())), sum * 3 / 2);
  // Control codes take no room.
  graphics::rp_set_font(&rp, f.f);
  EXPECT_EQ(graphics::text_length(&rp, "\x01\x9F", 2), 0);
  // TextFit stops before the character that would pass the width.
  const int32_t ab = graphics::text_length(&rp, "AB", 2);
  EXPECT_EQ(graphics::text_fit(&rp, "ABC", 3, ab), 2);
  EXPECT_EQ(graphics::text_fit(&rp, "ABC", 3, ab - 1), 1);
}

TEST(Text, ExtentIsTheCellAndHoldsTheInk) {
  FontHold f("helvetica.font", 13);
  const char* texts[] = {"Bar 1 . 1 . 000", "gjpqy", "\xC9t\xE9 \xB5s", "W", "j", "i"};
  for (const char* t : texts) {
    Canvas c(200, 40);
    graphics::rp_set_font(&c.rp, f.f);
    const int32_t n = static_cast<int32_t>(std::strlen(t));
    graphics::TextExtent te;
    graphics::text_extent(&c.rp, t, n, &te);
    EXPECT_EQ(te.width, graphics::text_length(&c.rp, t, n)) << t;
    EXPECT_EQ(te.height, 13);
    EXPECT_EQ(te.min_y, -10);
    EXPECT_EQ(te.max_y, 2);
    EXPECT_LE(te.min_x, 0);
    EXPECT_GE(te.max_x, te.width - 1);
    // Drawn at the pen (20, 20), every inked pixel lies inside the extent.
    graphics::rp_set_pen(&c.rp, 0xFFFFFFFFu);
    graphics::rp_move(&c.rp, 20, 20);
    graphics::rp_text(&c.rp, t, n);
    EXPECT_EQ(c.rp.cp_x, 20 + te.width);
    int x0, y0, x1, y1;
    ASSERT_TRUE(c.ink(&x0, &y0, &x1, &y1)) << t;
    EXPECT_GE(x0, 20 + te.min_x) << t;
    EXPECT_LE(x1, 20 + te.max_x) << t;
    EXPECT_GE(y0, 20 + te.min_y) << t;
    EXPECT_LE(y1, 20 + te.max_y) << t;
  }
  // The empty text: nothing wide, the cell still high.
  graphics::TextExtent te;
  RastPort rp;
  graphics::init_rastport(&rp, nullptr);
  graphics::rp_set_font(&rp, f.f);
  graphics::text_extent(&rp, "", 0, &te);
  EXPECT_EQ(te.width, 0);
  EXPECT_EQ(te.height, 13);
  EXPECT_EQ(te.max_x, -1);
}

TEST(Text, DrawingIsRepeatableAndJam2FillsTheCell) {
  FontHold f("helvetica.font", 13);
  Canvas a(120, 20), b(120, 20);
  for (Canvas* c : {&a, &b}) {
    graphics::rp_set_font(&c->rp, f.f);
    graphics::rp_set_pen(&c->rp, 0xFFE6E6E6u);
    graphics::rp_move(&c->rp, 4, 12);
    graphics::rp_text(&c->rp, "Metronome on", 12);
  }
  EXPECT_EQ(0, std::memcmp(a.bm->pixels, b.bm->pixels, 120 * 20 * 4));
  // Only the pen's colour (blended over black) appears: grey levels.
  bool full = false;
  for (int i = 0; i < 120 * 20; ++i) {
    const uint32_t p = a.bm->pixels[i];
    EXPECT_EQ((p >> 16) & 0xFF, (p >> 8) & 0xFF);
    full |= p == 0xFFE6E6E6u;
  }
  EXPECT_TRUE(full);
  // JAM2 paints the whole cell in the B pen first.
  Canvas j(60, 20);
  graphics::rp_set_font(&j.rp, f.f);
  graphics::rp_set_draw_mode(&j.rp, graphics::JAM2);
  graphics::rp_set_bpen(&j.rp, 0xFF0000FFu);
  graphics::rp_set_pen(&j.rp, 0xFFFFFFFFu);
  graphics::rp_move(&j.rp, 2, 12);
  graphics::rp_text(&j.rp, "ii", 2);
  const int32_t w = graphics::text_length(&j.rp, "ii", 2);
  EXPECT_EQ(j.at(2, 2), 0xFF0000FFu);               // cell top row
  EXPECT_EQ(j.at(2 + w - 1, 14), 0xFF0000FFu);      // cell bottom row, right edge
  EXPECT_EQ(j.at(2 + w, 8), 0xFF000000u);           // just outside
  EXPECT_EQ(j.at(2, 15), 0xFF000000u);
}

TEST(Text, ClipsAtTheBitmapEdges) {
  FontHold f("helvetica.font", 13);
  Canvas c(10, 6);
  graphics::rp_set_font(&c.rp, f.f);
  graphics::rp_set_pen(&c.rp, 0xFFFFFFFFu);
  graphics::rp_move(&c.rp, -4, 4);  // starts left of the bitmap, the cell above it
  graphics::rp_text(&c.rp, "WWWW", 4);
  int x0, y0, x1, y1;
  EXPECT_TRUE(c.ink(&x0, &y0, &x1, &y1));
}

// UTF-8, and the bytes that are none of it taken as Latin-1: the code points
// read, where the text may be cut, and the widths measured from them.
TEST(Utf8, DecodesMeasuresAndCutsOnCharacters) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<uint32_t> codes;
    std::vector<int32_t> cuts;  // every character boundary, 0 and the length included
  };
  const Case cases[] = {
      {"ASCII", "Abc", {0x41, 0x62, 0x63}, {0, 1, 2, 3}},
      {"two-byte", "\xC3\xA9t\xC3\xA9", {0xE9, 0x74, 0xE9}, {0, 2, 3, 5}},
      {"three-byte", "\xE2\x82\xAC 5", {0x20AC, 0x20, 0x35}, {0, 3, 4, 5}},
      {"smallest three-byte", "\xE0\xA0\x80", {0x800}, {0, 3}},
      {"four-byte", "\xF0\x9F\x98\x80!", {0x1F600, 0x21}, {0, 4, 5}},
      {"largest four-byte", "\xF4\x8F\xBF\xBF", {0x10FFFF}, {0, 4}},
      {"Latin-1", "\xC9t\xE9", {0xC9, 0x74, 0xE9}, {0, 1, 2, 3}},
      {"lone continuation bytes", "\x80\xBFx", {0x80, 0xBF, 0x78}, {0, 1, 2, 3}},
      {"five continuation bytes", "\x80\x80\x80\x80\x80", {0x80, 0x80, 0x80, 0x80, 0x80}, {0, 1, 2, 3, 4, 5}},
      {"overlong", "\xC0\xAF\xE0\x80\xAF", {0xC0, 0xAF, 0xE0, 0x80, 0xAF}, {0, 1, 2, 3, 4, 5}},
      {"surrogate", "\xED\xA0\x80", {0xED, 0xA0, 0x80}, {0, 1, 2, 3}},
      {"above U+10FFFF", "\xF4\x90\x80\x80\xF5\x80", {0xF4, 0x90, 0x80, 0x80, 0xF5, 0x80}, {0, 1, 2, 3, 4, 5, 6}},
      {"cut three-byte", "\xE2\x82", {0xE2, 0x82}, {0, 1, 2}},
      {"cut four-byte", "\xF0\x9F\x98", {0xF0, 0x9F, 0x98}, {0, 1, 2, 3}},
      {"cut, then whole", "\xE2\x82\xC3\xA9", {0xE2, 0x82, 0xE9}, {0, 1, 2, 4}},
      {"whole, then a stray byte", "\xE2\x82\xAC\x82", {0x20AC, 0x82}, {0, 3, 4}},
  };
  FontHold f("helvetica.font", 13);
  RastPort rp;
  graphics::init_rastport(&rp, nullptr);
  graphics::rp_set_font(&rp, f.f);
  for (const Case& c : cases) {
    const char* t = c.bytes.data();
    const int32_t len = static_cast<int32_t>(c.bytes.size());
    std::vector<uint32_t> codes;
    std::vector<int32_t> cuts{0};
    int32_t width = 0;
    for (int32_t at = 0; at < len;) {
      uint32_t code = 0;
      const int32_t n = graphics::text_char_decode(t + at, len - at, &code);
      ASSERT_GT(n, 0) << c.what;
      EXPECT_EQ(graphics::text_char_next(t, len, at), at + n) << c.what;
      codes.push_back(code);
      width += graphics::char_advance(&rp, code);
      at += n;
      cuts.push_back(at);
    }
    EXPECT_EQ(codes, c.codes) << c.what;
    EXPECT_EQ(cuts, c.cuts) << c.what;
    EXPECT_EQ(graphics::text_length(&rp, t, len), width) << c.what;
    for (size_t k = 1; k < c.cuts.size(); ++k)
      EXPECT_EQ(graphics::text_char_prev(t, len, c.cuts[k]), c.cuts[k - 1]) << c.what << " before " << c.cuts[k];
    // Cut to a width: whole characters, as many as fit.
    for (int32_t cut : c.cuts) {
      const int32_t w = graphics::text_length(&rp, t, cut);
      for (int32_t room : {w, w - 1}) {
        if (room < 0) continue;
        const int32_t fit = graphics::text_fit(&rp, t, len, room);
        EXPECT_NE(std::find(c.cuts.begin(), c.cuts.end(), fit), c.cuts.end()) << c.what << " in " << room;
        EXPECT_LE(graphics::text_length(&rp, t, fit), room) << c.what;
        if (room == w) {
          EXPECT_GE(fit, cut) << c.what;
        }
      }
    }
  }
  uint32_t code = 7;
  EXPECT_EQ(graphics::text_char_decode("x", 0, &code), 0);
  EXPECT_EQ(graphics::text_char_prev("abc", 3, 0), 0);
  EXPECT_EQ(graphics::text_char_next("abc", 3, 3), 3);
}

// What lands on the bitmap is the character's glyph, not its bytes'.
TEST(Utf8, DrawsTheCharacterNotItsBytes) {
  FontHold f("helvetica.font", 20);
  auto picture = [&](const char* t) {
    Canvas c(60, 30);
    graphics::rp_set_font(&c.rp, f.f);
    graphics::rp_set_pen(&c.rp, 0xFFFFFFFFu);
    graphics::rp_move(&c.rp, 5, 22);
    graphics::rp_text(&c.rp, t, static_cast<int32_t>(std::strlen(t)));
    return std::vector<uint32_t>(c.bm->pixels, c.bm->pixels + 60 * 30);
  };
  EXPECT_EQ(picture("\xC3\xA9"), picture("\xE9"));                   // e acute both ways
  EXPECT_NE(picture("\xE2\x82\xAC"), picture("\xE2"));                // the euro sign, not a-circumflex
  EXPECT_NE(picture("\xF0\x9F\x98\x80"), picture("\xF0"));            // a face, not eth
  EXPECT_NE(picture("\xF0\x9F\x98\x80"), picture("\xEE\x80\x80"));   // and not the missing-glyph box
}

// More code points than the table holds: every one keeps its own glyph
// when it comes back after the others pushed it out.
TEST(Utf8, GlyphsBeyondTheTableStayRight) {
  FontHold f("helvetica.font", 17);
  RastPort rp;
  graphics::init_rastport(&rp, nullptr);
  graphics::rp_set_font(&rp, f.f);
  constexpr uint32_t kFirst = 0x100, kCount = 0x700;  // U+0100..U+07FF, three times the table
  std::vector<int32_t> first_pass;
  for (uint32_t c = kFirst; c < kFirst + kCount; ++c) first_pass.push_back(graphics::char_advance(&rp, c));
  std::string text;
  int32_t sum = 0;
  for (uint32_t i = kCount; i-- > 0;) {
    const uint32_t c = kFirst + i;
    EXPECT_EQ(graphics::char_advance(&rp, c), first_pass[i]) << std::hex << c;
    text += static_cast<char>(0xC0 | (c >> 6));  // two bytes each
    text += static_cast<char>(0x80 | (c & 0x3F));
    sum += first_pass[i];
  }
  EXPECT_EQ(graphics::text_length(&rp, text.data(), static_cast<int32_t>(text.size())), sum);
}

TEST(Png, WritesAPictureThatLibpngReadsBack) {
  constexpr int W = 37, H = 11;
  graphics::BitMap* bm = graphics::alloc_bitmap(W, H);
  ASSERT_NE(bm, nullptr);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      bm->pixels[y * W + x] = static_cast<uint32_t>((0x80 + y) << 24 | (x * 7) << 16 | (y * 20) << 8 | (x ^ y));
  ASSERT_TRUE(graphics::write_png(bm, "T:graphics_test.png"));
  const std::string path = dos::host_path("T:graphics_test.png");
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&img, path.c_str()), 0);
  EXPECT_EQ(img.width, static_cast<png_uint_32>(W));
  EXPECT_EQ(img.height, static_cast<png_uint_32>(H));
  img.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
  ASSERT_NE(png_image_finish_read(&img, nullptr, px.data(), 0, nullptr), 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint32_t p = bm->pixels[y * W + x];
      const uint8_t* q = &px[(y * W + x) * 4];
      EXPECT_EQ(q[0], (p >> 16) & 0xFF);
      EXPECT_EQ(q[1], (p >> 8) & 0xFF);
      EXPECT_EQ(q[2], p & 0xFF);
      EXPECT_EQ(q[3], p >> 24);
    }
  graphics::free_bitmap(bm);
  EXPECT_FALSE(graphics::write_png(nullptr, "T:x.png"));
}

}  // namespace
