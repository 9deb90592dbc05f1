// The start-up picture: 560 x 330 ARGB words, kept run-length encoded in the
// program and decoded once at start-up (main task).
#pragma once

#include <cstddef>
#include <cstdint>

namespace graphics { struct RastPort; }

inline constexpr int kStartupPictureWidth = 560;
inline constexpr int kStartupPictureHeight = 330;
inline constexpr int kStartupPicturePixels = kStartupPictureWidth * kStartupPictureHeight;
inline constexpr uint32_t kStartupPictureFill = 0xFF1E2126;  // pixels the stream leaves out

extern const uint8_t kStartupPictureStream[];
extern const size_t kStartupPictureStreamBytes;

// Decodes `bytes` of big-endian records into `out` (kStartupPicturePixels
// words). A run is cut when the picture is full; a stream that ends early
// leaves the rest kStartupPictureFill. Returns the pixels the stream wrote.
size_t startup_picture_decode(const uint8_t* stream, size_t bytes, uint32_t* out);

struct StartupPicture {
  uint32_t* pixels;  // null when there is no picture
  int32_t shown;
  uint32_t expiry_ms;
};
extern StartupPicture g_startup_picture;

// Allocates and decodes the built-in picture and marks it shown until
// now_ms + 2500. Without memory there is no picture.
void startup_picture_show(uint32_t now_ms);
void startup_picture_free();

// Shown for this long after start (and again after the command line ran).
inline constexpr uint32_t kStartupPictureShowMs = 2500;

// The picture's place on a canvas of width x height, inside its one-pixel
// frame: centred across, its top at height / 2 - 205 on a canvas taller
// than 413, else at 2. Only canvases wider than 563 and taller than 333 show
// it.
struct StartupPictureBox {
  int32_t x;  // the picture's top-left pixel
  int32_t y;
};
bool startup_picture_box(int32_t width, int32_t height, StartupPictureBox* box);

// Draws the shown picture and its frame (0x454A53, not themed) onto the
// canvas rastport; the caller lays the grain over it. False when nothing was
// drawn (not shown, no picture, canvas too small).
bool startup_picture_draw(graphics::RastPort* rp, int32_t width, int32_t height);
