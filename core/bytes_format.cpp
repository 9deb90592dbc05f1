/*
 * Picks K, M or G by size and prints with integer arithmetic only; tenths are cut, not rounded, so
 * the text never overstates the count.
 */
#include "core/bytes_format.h"

#include <cstdio>

void bytes_format(char* buf, size_t size, uint32_t bytes) {
  constexpr uint32_t kMega = 0x100000;
  constexpr uint32_t kGigaLimit = 0x3FFFFFFF;
  constexpr uint32_t kTenthMask = 0x3FF;  // the 1024ths below the shown unit
  if (bytes < kMega) {
    std::snprintf(buf, size, "%luK", static_cast<unsigned long>(bytes >> 10));
  } else if (bytes > kGigaLimit) {
    std::snprintf(buf, size, "%lu.%luG", static_cast<unsigned long>(bytes >> 30),
                  static_cast<unsigned long>((((bytes >> 20) & kTenthMask) * 10) >> 10));
  } else {
    // For 1572864 the whole part is 1 and the tenths are 512 * 10 >> 10 = 5: "1.5M".
    std::snprintf(buf, size, "%lu.%luM", static_cast<unsigned long>(bytes >> 20),
                  static_cast<unsigned long>((((bytes >> 10) & kTenthMask) * 10) >> 10));
  }
}
