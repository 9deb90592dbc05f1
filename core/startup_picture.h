// The start-up picture: 560 x 330 ARGB words, kept run-length encoded in the
// program and decoded once at start-up (main task).
#pragma once

#include <cstddef>
#include <cstdint>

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
