// PNG pictures of a bitmap through libpng: encoded in memory, then written
// whole with dos::write_file, so a failure never leaves half a file.

#include <png.h>

#include <cstring>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/graphics/graphics.h"

namespace graphics {

namespace {

constexpr int kBitDepth = 8;
constexpr int kRgbaBytes = 4;

void append_bytes(png_structp png, png_bytep data, png_size_t len) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + len);
}

void no_flush(png_structp) {}

// Encodes the rows; false on a libpng error. Kept free of objects with
// destructors between setjmp and the end, as longjmp requires.
bool encode(const BitMap* bm, std::vector<uint8_t>* out, std::vector<uint8_t>* row) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, append_bytes, no_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(bm->width), static_cast<png_uint_32>(bm->height), kBitDepth,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  uint8_t* r = row->data();
  for (int32_t y = 0; y < bm->height; ++y) {
    const uint32_t* px = bm->pixels + static_cast<size_t>(y) * bm->stride;
    for (int32_t x = 0; x < bm->width; ++x) {
      const uint32_t p = px[x];
      r[x * kRgbaBytes + 0] = static_cast<uint8_t>(p >> 16);
      r[x * kRgbaBytes + 1] = static_cast<uint8_t>(p >> 8);
      r[x * kRgbaBytes + 2] = static_cast<uint8_t>(p);
      r[x * kRgbaBytes + 3] = static_cast<uint8_t>(p >> 24);
    }
    png_write_row(png, r);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool write_png(const BitMap* bm, const char* path) {
  if (!bm || !bm->pixels || !path) return false;
  std::vector<uint8_t> out;
  std::vector<uint8_t> row(static_cast<size_t>(bm->width) * kRgbaBytes);
  if (!encode(bm, &out, &row)) return false;
  return dos::write_file(path, out.data(), static_cast<int64_t>(out.size()));
}

}  // namespace graphics
