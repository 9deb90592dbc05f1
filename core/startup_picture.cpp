// Decoding of the start-up picture's run-length stream.
#include "core/startup_picture.h"

#include "platform/exec/exec.h"
#include "platform/graphics/graphics.h"

StartupPicture g_startup_picture = {nullptr, 0, 0};

namespace {
constexpr uint32_t kLiteral = 0x80;
constexpr uint32_t kCountMask = 0x7F;
// Canvas sizes that hold the picture and its frame with a margin.
constexpr int32_t kMinCanvasWidth = 564;
constexpr int32_t kMinCanvasHeight = 334;
constexpr int32_t kCentredHeight = 414;  // from here the picture sits near the middle
constexpr int32_t kCentreRise = 205;     // its top this far above the middle
constexpr int32_t kTopMargin = 2;
constexpr uint32_t kFrameColour = 0xFF454A53u;

uint32_t be_word(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}
}  // namespace

// Each record starts with a count word. With bit 7 set, the low seven bits plus one give the
// number of pixel words that follow: 0x82 copies three. Otherwise the next word is repeated c + 1
// times: 0x04 writes five equal pixels. One to three bytes left after the last whole word are
// ignored.
size_t startup_picture_decode(const uint8_t* stream, size_t bytes, uint32_t* out) {
  const size_t words = bytes / 4;
  const size_t total = kStartupPicturePixels;
  size_t w = 0;  // next stream word
  size_t n = 0;  // pixels written
  while (w < words && n < total) {
    const uint32_t c = be_word(stream + 4 * w++) & 0xFF;  // a count word holds 0..255
    if (c & kLiteral) {
      size_t run = (c & kCountMask) + 1;
      while (run-- > 0 && w < words && n < total) out[n++] = be_word(stream + 4 * w++);
    } else {
      // A count word at the very end has no pixel to repeat, so decoding stops and the fill below
      // takes over.
      if (w >= words) break;
      const uint32_t px = be_word(stream + 4 * w++);
      for (size_t run = c + 1; run > 0 && n < total; --run) out[n++] = px;
    }
  }
  // Taken before the fill, so the result counts stream pixels only.
  const size_t written = n;
  while (n < total) out[n++] = kStartupPictureFill;
  return written;
}

void startup_picture_show(uint32_t now_ms) {
  // A repeated call reuses the buffer, decodes again and restarts the expiry.
  if (!g_startup_picture.pixels) {
    g_startup_picture.pixels = static_cast<uint32_t*>(exec::alloc_vec(sizeof(uint32_t) * kStartupPicturePixels));
    if (!g_startup_picture.pixels) return;
  }
  startup_picture_decode(kStartupPictureStream, kStartupPictureStreamBytes, g_startup_picture.pixels);
  g_startup_picture.shown = 1;
  // Unsigned sum: it wraps past zero when now_ms is within 2500 of the top.
  g_startup_picture.expiry_ms = now_ms + kStartupPictureShowMs;
}

void startup_picture_free() {
  exec::free_vec(g_startup_picture.pixels);
  // The null pointer makes a later show allocate again and keeps draw from using the freed buffer.
  g_startup_picture = {nullptr, 0, 0};
}

bool startup_picture_box(int32_t width, int32_t height, StartupPictureBox* box) {
  if (width < kMinCanvasWidth || height < kMinCanvasHeight) return false;
  box->x = width / 2 - kStartupPictureWidth / 2;
  // The two cases meet without a jump: height 414 gives 207 - 205 = 2, the same as the top margin.
  box->y = height >= kCentredHeight ? height / 2 - kCentreRise : kTopMargin;
  return true;
}

bool startup_picture_draw(graphics::RastPort* rp, int32_t width, int32_t height) {
  StartupPictureBox b;
  if (!g_startup_picture.shown || !g_startup_picture.pixels || !startup_picture_box(width, height, &b)) return false;
  // Fills the picture's whole area plus a one-pixel border. The pixels must be written afterwards,
  // since they cover all but that border.
  graphics::rp_fill_rect_argb(rp, b.x - 1, b.y - 1, b.x + kStartupPictureWidth, b.y + kStartupPictureHeight,
                              kFrameColour);
  graphics::write_pixel_array(g_startup_picture.pixels, 0, 0,
                              kStartupPictureWidth * static_cast<int32_t>(sizeof(uint32_t)), rp, b.x, b.y,
                              kStartupPictureWidth, kStartupPictureHeight);
  return true;
}
