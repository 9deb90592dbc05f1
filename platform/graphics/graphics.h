// 32-bit bitmaps, rastports, fills, pixel arrays, blits, compositing and text:
// the drawing library every window and offscreen canvas of the system uses.
//
// Implements: ARGB32 bitmaps in plain memory (one 32-bit word per pixel,
// 0xAARRGGBB in the host's byte order, rows `stride` words apart); rastports
// with an ARGB pen pair, a draw mode, a font and a pen position; rectangle
// fills; reads and writes of pixel arrays; blits between and inside bitmaps
// with memmove semantics (overlapping rectangles copy correctly); premultiplied
// source-over compositing (each channel s + d x (255 - sa) / 255, rounded, so
// within 1 of the exact value); fonts and text through FreeType, in UTF-8
// with Latin-1 bytes still shown as such; PNG pictures of a bitmap.
// Leaves out: planar and palette bitmaps, minterms other than a plain copy,
// line drawing, areas, layers (windows on the screen keep their own bitmaps,
// see platform/screen), kerning (a text's length is the sum of its advances,
// as with the original's bitmap fonts).
//
// Fonts: the system names fonts the original way ("helvetica.font", 13). The
// size is the cell height (the font's YSize); the name picks a DejaVu face:
// names with "mono", "courier", "fixed" or "topaz" the monospaced face, names
// with "serif" or "times" the serif face, every other name the sans face; the
// FSF_BOLD style picks the bold variant. A path ending in ".ttf" is used as
// it stands. Faces are found through fontconfig: the DejaVu family when it
// is there, else the best sans-serif, monospace or serif face (logged as a
// substitution), else the sans face.
//
// Who may call: the main task only (bitmaps may be filled by any task that
// owns them, but fonts, text and the screen's bitmaps are main-task state).
#pragma once

#include <cstdint>

namespace graphics {

// Largest side of a bitmap: far beyond any screen, small enough that
// width x height x 4 never overflows.
inline constexpr int32_t kMaxBitmapSide = 16384;

struct BitMap {
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;          // words from one row to the next
  uint32_t* pixels = nullptr;  // row 0 first
  // Set by the screen layer on window bitmaps: told every rectangle that a
  // drawing operation of this library wrote (inclusive, already clipped).
  void (*on_write)(void* user, int32_t x0, int32_t y0, int32_t x1, int32_t y1) = nullptr;
  void* on_write_user = nullptr;
  bool owns_pixels = false;
};

// A bitmap of width x height pixels, all 0 (transparent black). Null when a
// side is not in 1..kMaxBitmapSide or memory is short (exec::alloc_vec, so
// tests can make it fail).
BitMap* alloc_bitmap(int32_t width, int32_t height);
void free_bitmap(BitMap* bm);  // null allowed
// A bitmap record over memory someone else owns (free_bitmap leaves the
// pixels alone). Null on bad sizes.
BitMap* bitmap_view(uint32_t* pixels, int32_t width, int32_t height, int32_t stride);

// Draw modes, as the original's.
inline constexpr uint8_t JAM1 = 0;  // text: only the glyphs, in the A pen
inline constexpr uint8_t JAM2 = 1;  // text: the cell in the B pen, then the glyphs

// Font styles, as the original's.
inline constexpr uint32_t FS_NORMAL = 0;
inline constexpr uint32_t FSF_BOLD = 2;

struct Font;

struct RastPort {
  BitMap* bitmap = nullptr;
  uint32_t a_pen = 0xFF000000u;  // ARGB
  uint32_t b_pen = 0xFF000000u;
  uint8_t draw_mode = JAM1;
  Font* font = nullptr;  // null: the default font ("helvetica.font" 13)
  int32_t cp_x = 0;      // pen position; text draws with its baseline at cp_y
  int32_t cp_y = 0;
};

// InitRastPort with a bitmap (null allowed; drawing then does nothing).
void init_rastport(RastPort* rp, BitMap* bm);
void rp_set_pen(RastPort* rp, uint32_t argb);   // RPTAG_APenColor
void rp_set_bpen(RastPort* rp, uint32_t argb);  // RPTAG_BPenColor
void rp_set_draw_mode(RastPort* rp, uint8_t mode);
void rp_set_font(RastPort* rp, Font* font);
void rp_move(RastPort* rp, int32_t x, int32_t y);

// RectFill: writes the A pen (all four bytes) into x0..x1, y0..y1
// (inclusive), clipped to the bitmap; nothing when x1 < x0 or y1 < y0.
void rp_fill_rect(RastPort* rp, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// The same with an explicit colour (FillPixelArray); the pen is unchanged.
void rp_fill_rect_argb(RastPort* rp, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t argb);
// One pixel (WritePixelColor) and its read-back (0 outside the bitmap).
void rp_write_pixel(RastPort* rp, int32_t x, int32_t y, uint32_t argb);
uint32_t rp_read_pixel(const RastPort* rp, int32_t x, int32_t y);

// WritePixelArray / ReadPixelArray in ARGB32 words: the w x h rectangle at
// (src_x, src_y) of an array whose rows are `bytes_per_row` apart goes to
// (dst_x, dst_y) of the rastport's bitmap, and back. Clipped to the bitmap
// (the array's matching part is skipped). bytes_per_row must be a multiple
// of 4 and at least 4 x (src_x + w).
void write_pixel_array(const void* array, int32_t src_x, int32_t src_y, int32_t bytes_per_row, RastPort* rp,
                       int32_t dst_x, int32_t dst_y, int32_t w, int32_t h);
void read_pixel_array(void* array, int32_t dst_x, int32_t dst_y, int32_t bytes_per_row, const RastPort* rp,
                      int32_t src_x, int32_t src_y, int32_t w, int32_t h);

// BltBitMap with the plain copy (minterm 0xC0): the w x h rectangle at
// (sx, sy) of src to (dx, dy) of dst, clipped to both bitmaps. Source and
// destination may be the same bitmap and overlap: the result is as if the
// source had been copied aside first.
void blt_bitmap(const BitMap* src, int32_t sx, int32_t sy, BitMap* dst, int32_t dx, int32_t dy, int32_t w,
                int32_t h);
void blt_bitmap_rastport(const BitMap* src, int32_t sx, int32_t sy, RastPort* dst, int32_t dx, int32_t dy,
                         int32_t w, int32_t h);

// CompositeTags with the source-over operator on premultiplied ARGB: the
// w x h rectangle at (sx, sy) of src over (dx, dy) of dst, clipped to both.
// For each channel: out = s + round(d x (255 - sa) / 255); the alpha channel
// likewise. False when a bitmap is null or they are the same bitmap (the
// original refuses that too); a rectangle clipped to nothing is a success.
bool composite(const BitMap* src, int32_t sx, int32_t sy, int32_t w, int32_t h, BitMap* dst, int32_t dx,
               int32_t dy);

// Fonts. open_font returns a font shared with earlier opens of the same
// name, size and style (counted; close each open once). Null when the size
// is not in 4..255 or the face cannot be loaded.
Font* open_font(const char* name, int32_t size, uint32_t style = FS_NORMAL);
void close_font(Font* f);  // null allowed
int32_t font_height(const Font* f);    // cell height (YSize); null: the default font's
int32_t font_baseline(const Font* f);  // rows from the cell's top to the baseline
const char* font_name(const Font* f);  // the name it was opened with
uint32_t font_style(const Font* f);
Font* default_font();  // "helvetica.font" 13, opened on first use, never closed
const char* font_family(const Font* f);  // the face's family ("DejaVu Sans"); "" for null

// Whether text can be drawn at all: finds the sans face (every text falls
// back to it) and the monospaced one, logging substitutions. False when no
// face can be found and loaded; fonts_error() then holds a message for the
// user (also logged), for start-up to print before it gives up.
bool fonts_ready();
const char* fonts_error();  // "" while nothing failed
// Test hook: forgets the faces found so far and fontconfig's configuration,
// so the next look-up reads the configuration again (FONTCONFIG_FILE). Fonts
// already open stay as they are.
void fonts_forget();

// Text in UTF-8; `len` bytes of `text`. A byte that starts no valid
// sequence (a lone continuation byte, an overlong, cut or surrogate
// sequence, a code above U+10FFFF) is one character: its Latin-1 code, so
// Latin-1 texts still show. C0 and C1 control codes draw nothing and take no
// room.
//
// The character at the start of `text`: its length in bytes (1..4; 0 when
// len <= 0), its code point in *code.
int32_t text_char_decode(const char* text, int32_t len, uint32_t* code);
// Cut points on character boundaries, for callers that cut or step through
// text: the end of the character that starts at `at` (len at or past the
// end), and the start of the character that ends at `at` (0 at the start).
int32_t text_char_next(const char* text, int32_t len, int32_t at);
int32_t text_char_prev(const char* text, int32_t len, int32_t at);
// The advance of one character in the rastport's font, as text_length
// counts it.
int32_t char_advance(const RastPort* rp, uint32_t code);
// Text: draws at the pen position (baseline at cp_y) in the A pen, blending
// each glyph's coverage over the bitmap, and advances cp_x by its length.
void rp_text(RastPort* rp, const char* text, int32_t len);
// TextLength: the sum of the advances, in pixels.
int32_t text_length(const RastPort* rp, const char* text, int32_t len);
// TextExtent: width is the text length and height the font height; the
// extent is relative to the pen position: min_y = -baseline and max_y =
// height - baseline - 1 (the cell, the same for every text of a font), min_x
// = min(0, leftmost ink) and max_x = max(width - 1, rightmost ink).
struct TextExtent {
  int32_t width = 0;
  int32_t height = 0;
  int32_t min_x = 0;
  int32_t min_y = 0;
  int32_t max_x = 0;
  int32_t max_y = 0;
};
void text_extent(const RastPort* rp, const char* text, int32_t len, TextExtent* out);
// How many bytes of `text` fit in `max_width` pixels (TextFit without the
// vertical part); always whole characters.
int32_t text_fit(const RastPort* rp, const char* text, int32_t len, int32_t max_width);

// A PNG picture of the bitmap: 8-bit RGBA, each channel as it stands in the
// pixel word. `path` may name one of the dos volumes. False when the file
// cannot be written.
bool write_png(const BitMap* bm, const char* path);

}  // namespace graphics
