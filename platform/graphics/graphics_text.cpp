// Fonts and text through FreeType, the faces found through fontconfig.
//
// A font is one face scaled so that its cell (ascender to descender) is the
// requested size, which is the original's YSize; the baseline is the
// ascender's share of that cell, rounded. Text is UTF-8, with every byte
// that starts no valid sequence taken as its Latin-1 character. Glyphs are
// rendered once per font (grey coverage, hinted, the hinted advance rounded
// to whole pixels) into a table of the 256 codes below U+0100 and a bounded
// table of the others, and blended from there, so drawing a text never calls
// FreeType (nor allocates) once its characters have been seen, as long as
// they fit the table.
//
// Faces: each kind (sans, mono, serif) in each weight is looked up once.
// fontconfig always answers with some best match, so its answer for the
// DejaVu family is taken only when its family really is that one; otherwise
// the best match of the generic family (sans-serif, monospace, serif) is
// taken and the substitution logged, and a kind with no face at all falls
// back to the sans face. Each choice is loaded once to see that it works.

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/exec/exec_internal.h"
#include "platform/graphics/graphics.h"

namespace graphics {

namespace {

constexpr int32_t kMinFontSize = 4;    // smaller cells hold no readable glyph
constexpr int32_t kMaxFontSize = 255;  // the original's YSize is a byte
constexpr int32_t kDefaultFontSize = 13;
constexpr int kGlyphCodes = 256;  // U+0000..U+00FF, one slot each
// Code points above them share a hashed table per font: room for several
// scripts at once; a miss in a full probe window replaces one of its slots.
constexpr uint32_t kExtraGlyphs = 512;
constexpr uint32_t kExtraProbe = 8;
constexpr int kExtraHashShift = 23;  // the top 9 bits of a 32-bit product index 512 slots
static_assert(kExtraGlyphs == 1u << (32 - kExtraHashShift), "the hash's shift matches the table");
constexpr uint8_t kFirstC1 = 0x80, kLastC1 = 0x9F;
constexpr int kFixedShift = 6;  // FreeType's 26.6 fixed point

struct Glyph {
  bool loaded = false;
  int16_t advance = 0;
  int16_t left = 0;  // ink's left edge from the pen
  int16_t top = 0;   // ink's top row above the baseline
  int16_t w = 0;
  int16_t h = 0;
  std::vector<uint8_t> coverage;  // w x h, 0..255
};

}  // namespace

struct Font {
  std::string name;
  int32_t size = 0;
  uint32_t style = 0;
  int32_t baseline = 0;
  int refs = 0;
  FT_Face face = nullptr;
  Glyph glyphs[kGlyphCodes];
  uint32_t extra_code[kExtraGlyphs] = {};  // 0: a free slot (no code below 256 lives here)
  Glyph extra[kExtraGlyphs];
  uint32_t extra_turn = 0;  // which slot of a full probe window goes next
};

namespace {

FT_Library g_ft = nullptr;
bool g_ft_failed = false;
// Never destroyed: fonts still open at exit stay reachable through it.
std::vector<Font*>& g_fonts = *new std::vector<Font*>;
Font* g_default = nullptr;

bool ensure_freetype() {
  if (g_ft) return true;
  if (g_ft_failed) return false;
  if (FT_Init_FreeType(&g_ft) != 0) {
    g_ft = nullptr;
    g_ft_failed = true;
    return false;
  }
  return true;
}

std::string lower(const char* s) {
  std::string out(s ? s : "");
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

void log_text(const std::string& line) { exec::log_line(line.c_str()); }

// ---- Faces through fontconfig

enum FaceKind { kSans = 0, kMono = 1, kSerif = 2, kFaceKinds = 3 };
constexpr const char* kWantedFamily[kFaceKinds] = {"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"};
constexpr const char* kGenericFamily[kFaceKinds] = {"sans-serif", "monospace", "serif"};

struct FaceFile {
  std::string path;  // empty: none
  int index = 0;     // the face within the file
};

struct FaceChoices {
  FcConfig* config = nullptr;
  bool looked[kFaceKinds][2] = {};
  FaceFile file[kFaceKinds][2];
  std::string error;
};
FaceChoices g_faces;

// The face's own FreeType record, or null when the file does not load as a
// scalable face with a Unicode map.
FT_Face load_face(const FaceFile& f) {
  if (f.path.empty() || !ensure_freetype()) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(g_ft, f.path.c_str(), f.index, &face) != 0) return nullptr;
  if (!FT_IS_SCALABLE(face) || face->ascender <= 0 || face->ascender - face->descender <= 0 ||
      FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
    FT_Done_Face(face);
    return nullptr;
  }
  return face;
}

bool loads(const FaceFile& f) {
  FT_Face face = load_face(f);
  if (face) FT_Done_Face(face);
  return face != nullptr;
}

bool has_family(FcPattern* p, const char* family) {
  FcChar8* got = nullptr;
  for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &got) == FcResultMatch; ++i)
    if (FcStrCmpIgnoreCase(got, reinterpret_cast<const FcChar8*>(family)) == 0) return true;
  return false;
}

std::string first_family(FcPattern* p) {
  FcChar8* got = nullptr;
  return FcPatternGetString(p, FC_FAMILY, 0, &got) == FcResultMatch ? reinterpret_cast<const char*>(got) : "?";
}

// fontconfig's best match for `family`; with `exact`, only a face of that
// very family counts. Sets *family_found to the match's family.
FaceFile match(const char* family, bool bold, bool exact, std::string* family_found) {
  FaceFile out;
  FcPattern* want = FcPatternCreate();
  if (!want) return out;
  FcPatternAddString(want, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(want, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(want, FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddBool(want, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(g_faces.config, want, FcMatchPattern);
  FcDefaultSubstitute(want);
  FcResult result = FcResultNoMatch;
  FcPattern* got = FcFontMatch(g_faces.config, want, &result);
  FcPatternDestroy(want);
  if (!got) return out;
  FcChar8* file = nullptr;
  if ((!exact || has_family(got, family)) && FcPatternGetString(got, FC_FILE, 0, &file) == FcResultMatch) {
    out.path = reinterpret_cast<const char*>(file);
    if (FcPatternGetInteger(got, FC_INDEX, 0, &out.index) != FcResultMatch) out.index = 0;
    *family_found = first_family(got);
  }
  FcPatternDestroy(got);
  return out;
}

// The face of a kind and weight (empty path: none at all), looked up once.
const FaceFile& face_file(FaceKind kind, bool bold) {
  FaceFile& chosen = g_faces.file[kind][bold];
  if (g_faces.looked[kind][bold]) return chosen;
  g_faces.looked[kind][bold] = true;
  if (!g_faces.config) g_faces.config = FcInitLoadConfigAndFonts();
  const char* wanted = kWantedFamily[kind];
  std::string family;
  if (g_faces.config) {
    chosen = match(wanted, bold, true, &family);
    if (!loads(chosen)) {
      chosen = match(kGenericFamily[kind], bold, false, &family);
      if (loads(chosen)) {
        log_text(std::string("graphics: font ") + wanted + (bold ? " Bold" : "") + " not found; using " + family +
                 " (" + chosen.path + ")");
      } else {
        chosen = FaceFile{};
      }
    }
  }
  // A missing weight falls back to the regular one, a missing kind to sans.
  if (chosen.path.empty() && bold) chosen = face_file(kind, false);
  if (chosen.path.empty() && kind != kSans) {
    chosen = face_file(kSans, false);
    if (!chosen.path.empty()) log_text(std::string("graphics: no ") + kGenericFamily[kind] + " font; using the sans face");
  }
  if (chosen.path.empty() && kind == kSans && !bold && g_faces.error.empty()) {
    g_faces.error = std::string("no usable font: neither ") + wanted + " nor any other " + kGenericFamily[kind] +
                    " face could be found (fontconfig) and loaded (FreeType); install fonts-dejavu-core";
    log_text("graphics: " + g_faces.error);
  }
  return chosen;
}

// The face for a font name and style (see the header).
FaceFile face_for(const char* name, uint32_t style) {
  const std::string n = lower(name);
  if (n.size() > 4 && n.compare(n.size() - 4, 4, ".ttf") == 0) return FaceFile{name, 0};
  const bool bold = (style & FSF_BOLD) != 0;
  if (n.find("mono") != std::string::npos || n.find("courier") != std::string::npos ||
      n.find("fixed") != std::string::npos || n.find("topaz") != std::string::npos) {
    return face_file(kMono, bold);
  }
  if ((n.find("serif") != std::string::npos && n.find("sans") == std::string::npos) ||
      n.find("times") != std::string::npos) {
    return face_file(kSerif, bold);
  }
  return face_file(kSans, bold);
}

Glyph& glyph_slot(Font* f, uint32_t code) {
  if (code < kGlyphCodes) return f->glyphs[code];
  const uint32_t home = (code * 2654435761u) >> kExtraHashShift;  // Fibonacci hashing
  for (uint32_t k = 0; k < kExtraProbe; ++k) {
    const uint32_t i = (home + k) & (kExtraGlyphs - 1);
    if (f->extra_code[i] == code) return f->extra[i];
    if (f->extra_code[i] == 0) {
      f->extra_code[i] = code;
      return f->extra[i];
    }
  }
  const uint32_t i = (home + f->extra_turn++ % kExtraProbe) & (kExtraGlyphs - 1);
  f->extra_code[i] = code;
  f->extra[i].loaded = false;  // its coverage buffer is reused
  return f->extra[i];
}

// The glyph of a code point; its reference holds until the next call.
const Glyph& glyph_of(Font* f, uint32_t code) {
  Glyph& g = glyph_slot(f, code);
  if (g.loaded) return g;
  g.loaded = true;
  g.advance = g.left = g.top = g.w = g.h = 0;  // the coverage buffer stays for reuse
  if (code < 0x20 || code == 0x7F || (code >= kFirstC1 && code <= kLastC1)) return g;  // control codes
  if (FT_Load_Char(f->face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) return g;
  const FT_GlyphSlot slot = f->face->glyph;
  g.advance = static_cast<int16_t>((slot->advance.x + (1 << (kFixedShift - 1))) >> kFixedShift);
  const FT_Bitmap& b = slot->bitmap;
  if (b.pixel_mode != FT_PIXEL_MODE_GRAY || b.width == 0 || b.rows == 0) return g;
  g.left = static_cast<int16_t>(slot->bitmap_left);
  g.top = static_cast<int16_t>(slot->bitmap_top);
  g.w = static_cast<int16_t>(b.width);
  g.h = static_cast<int16_t>(b.rows);
  g.coverage.resize(static_cast<size_t>(g.w) * g.h);
  for (int r = 0; r < g.h; ++r) {
    const unsigned char* row = b.buffer + static_cast<ptrdiff_t>(r) * b.pitch;
    std::memcpy(g.coverage.data() + static_cast<size_t>(r) * g.w, row, static_cast<size_t>(g.w));
  }
  return g;
}

Font* font_of(const RastPort* rp) { return rp && rp->font ? rp->font : default_font(); }

inline uint32_t div255(uint32_t x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

// Blends colour c with coverage a (0..255, already times the pen's alpha)
// over the pixel d.
inline uint32_t blend(uint32_t d, uint32_t c, uint32_t a) {
  if (a == 0xFF) return c | 0xFF000000u;
  const uint32_t inv = 0xFF - a;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t dc = (d >> shift) & 0xFF, sc = (c >> shift) & 0xFF;
    out |= div255(sc * a + dc * inv) << shift;
  }
  const uint32_t da = d >> 24;
  out |= (a + div255(da * inv)) << 24;
  return out;
}

}  // namespace

Font* open_font(const char* name, int32_t size, uint32_t style) {
  if (!name || size < kMinFontSize || size > kMaxFontSize) return nullptr;
  style &= FSF_BOLD;
  for (Font* f : g_fonts) {
    if (f->size == size && f->style == style && f->name == name) {
      ++f->refs;
      return f;
    }
  }
  const FaceFile file = face_for(name, style);
  FT_Face face = load_face(file);
  if (!face) {
    if (!file.path.empty()) log_text("graphics: cannot load the font face " + file.path);
    return nullptr;
  }
  const int32_t asc = face->ascender, desc = face->descender;  // font units, desc < 0
  // Scale so that the cell is `size` pixels high; 26.6 fixed point.
  const int64_t char_h = (static_cast<int64_t>(size) << kFixedShift) * face->units_per_EM / (asc - desc);
  if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(char_h), 0, 0) != 0) {
    FT_Done_Face(face);
    return nullptr;
  }
  auto* f = new Font;
  f->name = name;
  f->size = size;
  f->style = style;
  f->baseline = static_cast<int32_t>((static_cast<int64_t>(size) * asc * 2 + (asc - desc)) / (2 * (asc - desc)));
  f->refs = 1;
  f->face = face;
  g_fonts.push_back(f);
  return f;
}

void close_font(Font* f) {
  if (!f || f == g_default) return;
  if (--f->refs > 0) return;
  g_fonts.erase(std::remove(g_fonts.begin(), g_fonts.end(), f), g_fonts.end());
  FT_Done_Face(f->face);
  delete f;
}

Font* default_font() {
  if (!g_default) g_default = open_font("helvetica.font", kDefaultFontSize);
  return g_default;
}

int32_t font_height(const Font* f) {
  if (!f) f = default_font();
  return f ? f->size : 0;
}
int32_t font_baseline(const Font* f) {
  if (!f) f = default_font();
  return f ? f->baseline : 0;
}
const char* font_name(const Font* f) { return f ? f->name.c_str() : ""; }
const char* font_family(const Font* f) { return f && f->face->family_name ? f->face->family_name : ""; }

bool fonts_ready() {
  const bool sans = !face_file(kSans, false).path.empty();
  face_file(kMono, false);  // logs a substitution now rather than at the first mono text
  return sans;
}

const char* fonts_error() { return g_faces.error.c_str(); }

void fonts_forget() {
  if (g_faces.config) FcConfigDestroy(g_faces.config);
  g_faces = FaceChoices{};
}
uint32_t font_style(const Font* f) { return f ? f->style : 0; }

int32_t text_char_decode(const char* text, int32_t len, uint32_t* code) {
  if (!text || len <= 0) return 0;
  const auto* b = reinterpret_cast<const uint8_t*>(text);
  const uint32_t b0 = b[0];
  *code = b0;  // ASCII, or a byte that starts no valid sequence: its Latin-1 code
  int32_t n = 0;
  uint32_t lo = 0x80, hi = 0xBF;  // the second byte's range (narrower after E0, ED, F0, F4)
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    if (b0 == 0xE0) lo = 0xA0;       // no overlong forms
    if (b0 == 0xED) hi = 0x9F;       // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    if (b0 == 0xF0) lo = 0x90;       // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;       // nothing above U+10FFFF
  }
  if (n == 0 || len < n) return 1;
  if (b[1] < lo || b[1] > hi) return 1;
  for (int32_t i = 2; i < n; ++i)
    if ((b[i] & 0xC0) != 0x80) return 1;
  uint32_t c = b0 & (0x7Fu >> n);
  for (int32_t i = 1; i < n; ++i) c = (c << 6) | (b[i] & 0x3Fu);
  *code = c;
  return n;
}

int32_t text_char_next(const char* text, int32_t len, int32_t at) {
  if (!text || at >= len) return std::max(len, 0);
  if (at < 0) return 0;
  uint32_t code;
  return at + text_char_decode(text + at, len - at, &code);
}

int32_t text_char_prev(const char* text, int32_t len, int32_t at) {
  at = std::min(at, len);
  if (!text || at <= 0) return 0;
  // A byte that is no continuation byte always starts a character; from the
  // nearest one within a sequence's length, decode forward.
  constexpr int32_t kLongest = 4;
  int32_t from = at - 1;
  while (from > 0 && from > at - kLongest && (static_cast<uint8_t>(text[from]) & 0xC0) == 0x80) --from;
  if ((static_cast<uint8_t>(text[from]) & 0xC0) == 0x80) return at - 1;  // no lead near enough: a lone byte
  int32_t start = from;
  for (int32_t i = from; i < at; i = text_char_next(text, len, i)) start = i;
  return start;
}

namespace {

// Calls fn(glyph, byte offset just after its character) for each character
// of the text.
template <typename Fn>
void for_each_glyph(Font* f, const char* text, int32_t len, Fn fn) {
  for (int32_t i = 0; i < len;) {
    uint32_t code;
    const int32_t n = text_char_decode(text + i, len - i, &code);
    fn(glyph_of(f, code), i + n);
    i += n;
  }
}

}  // namespace

int32_t char_advance(const RastPort* rp, uint32_t code) {
  Font* f = font_of(rp);
  return f ? glyph_of(f, code).advance : 0;
}

int32_t text_length(const RastPort* rp, const char* text, int32_t len) {
  Font* f = font_of(rp);
  if (!f || !text || len <= 0) return 0;
  int32_t n = 0;
  for_each_glyph(f, text, len, [&](const Glyph& g, int32_t) { n += g.advance; });
  return n;
}

int32_t text_fit(const RastPort* rp, const char* text, int32_t len, int32_t max_width) {
  Font* f = font_of(rp);
  if (!f || !text || len <= 0) return 0;
  int32_t n = 0, fit = 0;
  bool full = false;
  for_each_glyph(f, text, len, [&](const Glyph& g, int32_t end) {
    if (full) return;
    n += g.advance;
    if (n > max_width) {
      full = true;
    } else {
      fit = end;
    }
  });
  return fit;
}

void text_extent(const RastPort* rp, const char* text, int32_t len, TextExtent* out) {
  if (!out) return;
  *out = TextExtent{};
  Font* f = font_of(rp);
  if (!f) return;
  if (!text || len < 0) len = 0;
  int32_t pen = 0, min_x = 0, max_x = -1;
  for_each_glyph(f, text, len, [&](const Glyph& g, int32_t) {
    if (g.w > 0) {
      min_x = std::min(min_x, pen + g.left);
      max_x = std::max(max_x, pen + g.left + g.w - 1);
    }
    pen += g.advance;
  });
  out->width = pen;
  out->height = f->size;
  out->min_x = min_x;
  out->max_x = std::max(max_x, pen - 1);
  out->min_y = -f->baseline;
  out->max_y = f->size - f->baseline - 1;
}

void rp_text(RastPort* rp, const char* text, int32_t len) {
  Font* f = font_of(rp);
  if (!rp || !f || !text || len <= 0) return;
  BitMap* bm = rp->bitmap;
  const int32_t pen0 = rp->cp_x, base = rp->cp_y;
  const int32_t cell_top = base - f->baseline;
  const int32_t width = text_length(rp, text, len);
  rp->cp_x = pen0 + width;
  if (!bm || !bm->pixels) return;
  // The written area, for the bitmap's hook: the cell, widened by any ink
  // that reaches out of it.
  int32_t wx0 = pen0, wx1 = pen0 + width - 1, wy0 = cell_top, wy1 = cell_top + f->size - 1;
  if (rp->draw_mode == JAM2 && width > 0) {
    const auto hook = bm->on_write;
    bm->on_write = nullptr;  // reported once below, with the glyphs
    rp_fill_rect_argb(rp, pen0, cell_top, pen0 + width - 1, cell_top + f->size - 1, rp->b_pen);
    bm->on_write = hook;
  }
  const uint32_t colour = rp->a_pen & 0x00FFFFFFu;
  const uint32_t pen_alpha = rp->a_pen >> 24;
  int32_t pen = pen0;
  for_each_glyph(f, text, len, [&](const Glyph& g, int32_t) {
    if (g.w > 0) {
      const int32_t gx = pen + g.left, gy = base - g.top;
      wx0 = std::min(wx0, gx);
      wx1 = std::max(wx1, gx + g.w - 1);
      wy0 = std::min(wy0, gy);
      wy1 = std::max(wy1, gy + g.h - 1);
      const int32_t c0 = std::max(0, -gx), c1 = std::min<int32_t>(g.w, bm->width - gx);
      const int32_t r0 = std::max(0, -gy), r1 = std::min<int32_t>(g.h, bm->height - gy);
      for (int32_t r = r0; r < r1; ++r) {
        const uint8_t* cov = g.coverage.data() + static_cast<size_t>(r) * g.w;
        uint32_t* row = bm->pixels + static_cast<size_t>(gy + r) * bm->stride + gx;
        for (int32_t c = c0; c < c1; ++c) {
          const uint32_t a = pen_alpha == 0xFF ? cov[c] : div255(cov[c] * pen_alpha);
          if (a) row[c] = blend(row[c], colour, a);
        }
      }
    }
    pen += g.advance;
  });
  wx0 = std::max(wx0, 0);
  wy0 = std::max(wy0, 0);
  wx1 = std::min(wx1, bm->width - 1);
  wy1 = std::min(wy1, bm->height - 1);
  if (bm->on_write && wx0 <= wx1 && wy0 <= wy1) bm->on_write(bm->on_write_user, wx0, wy0, wx1, wy1);
}

}  // namespace graphics
