// Stand-in for the Mastering Assistant's playback feed until its live chain
// exists: the preview plays silence and the master peaks read 0. The
// assistant's own file replaces this one whole.
#include <cstring>

#include "audio/master_playback.h"
#include "core/shared_word.h"
#include "core/transport.h"

void master_playback_fill(int16_t* out, int32_t frames) {
  if (frames > 0) std::memset(out, 0, sizeof(int16_t) * 2 * static_cast<size_t>(frames));
  word_store(g_transport.peak_left, 0);
  word_store(g_transport.peak_right, 0);
}
