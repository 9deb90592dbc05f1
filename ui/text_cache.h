// Main task only: text drawing through a cache of pre-rendered text images.
//
// On the arrange canvas a text of up to 55 characters is rendered once per
// (text, colour) into a small premultiplied bitmap and then composited in
// one call; longer texts, texts too large for the scratch area and every
// other rastport get plain text drawing. The cache is a 512-entry table
// probed at eight slots from the text's hash, replacing the least recently
// drawn entry of the eight when all are taken.
#pragma once

#include <cstdint>

#include "platform/graphics/graphics.h"

inline constexpr int32_t kTextCacheEntries = 512;
inline constexpr int32_t kTextCacheProbes = 8;
inline constexpr int32_t kTextCacheMaxChars = 55;
// The scratch area a text image is rendered in; larger texts draw plainly.
inline constexpr int32_t kTextScratchWidth = 640;
inline constexpr int32_t kTextScratchHeight = 64;

struct TextCacheEntry {
  uint32_t hash;    // FNV-1a of the text seeded with the colour
  uint32_t colour;  // ARGB (alpha 0xFF) after theme mapping
  uint32_t stamp;   // use counter at the last hit or fill
  int16_t width;
  int16_t height;
  int16_t dx;  // image's top-left corner from the pen position
  int16_t dy;
  graphics::BitMap* bitmap;  // premultiplied image; null = free entry
  char text[kTextCacheMaxChars + 1];
};

// Draws the text with its cell's top at y (pen at y + the font's baseline)
// in the themed colour.
void text_draw_cached(graphics::RastPort* rp, int32_t x, int32_t y, uint32_t colour, const char* text);

// Frees every cached image and empties the table; gives the scratch
// rastport the arrange font again. After a font or theme change.
void text_cache_clear();
// Shutdown: the table, the scratch bitmap and buffer are freed and the cache
// is as at program start.
void text_cache_shutdown();

// The transport bar suspends the cache while it draws its own texts.
void text_cache_set_suspended(bool suspended);

// 0 not set up yet, 1 ready, -1 switched off for the run.
int32_t text_cache_state();
// The table (tests and statistics).
const TextCacheEntry* text_cache_entries();
// The key of a text: FNV-1a over its bytes seeded with colour XOR the FNV
// offset basis; `length` receives the byte count.
uint32_t text_cache_hash(uint32_t argb, const char* text, int32_t* length);
