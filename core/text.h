// Bounded copies of texts into fixed fields. Any thread; no allocation.
#pragma once

#include <cstddef>
#include <cstring>

// How many bytes of `text` (of `len` bytes) to keep so that at most `limit`
// remain and no UTF-8 character is split at the cut (bytes that are no UTF-8
// are cut where they fall).
inline size_t utf8_cut_length(const char* text, size_t len, size_t limit) {
  if (len <= limit) return len;
  constexpr int kMaxTrail = 3;  // a UTF-8 character has at most three continuation bytes
  size_t cut = limit;
  for (int k = 0; k <= kMaxTrail && cut > 0; ++k, --cut) {
    if ((static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80) return cut;
  }
  return limit;
}

// Copies `src` into a field of `size` bytes, terminated, cut as above.
inline void text_copy(char* dst, size_t size, const char* src) {
  if (size == 0) return;
  const size_t n = utf8_cut_length(src, std::strlen(src), size - 1);
  std::memmove(dst, src, n);
  dst[n] = 0;
}
