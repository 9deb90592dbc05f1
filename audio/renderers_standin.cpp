// Stand-in renderers until the block mixer and the renderers land: every
// block is silence, the play counter advances, the mix-down refuses. The
// engine runs on them unchanged; the real files replace this one whole.
#include "audio/renderers.h"

#include <cstring>

void mixer_render_play(int16_t* out, uint32_t n, uint32_t* counter, uint32_t) {
  std::memset(out, 0, size_t{n} * 4);  // 4 bytes per stereo 16-bit frame
  *counter += n;
}

uint32_t mixer_render_scrub(uint32_t*, int16_t* out, uint32_t n) {
  std::memset(out, 0, size_t{n} * 4);
  return n;
}

void mixer_render_preview(int16_t* out, uint32_t n) { std::memset(out, 0, size_t{n} * 4); }

int mix_export_wav(const char*, uint32_t, uint32_t*, MixProgress) { return 0; }

uint32_t clip_table_end() { return 0; }

void mixer_reset() {}

void mixer_render_block(uint32_t, int16_t* out, uint32_t n, uint32_t) { std::memset(out, 0, size_t{n} * 4); }
