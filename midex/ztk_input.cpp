#include "midex/ztk_input.h"

bool ZtkInputParser::feed(uint8_t b, uint32_t* out) {
  if (b >= 0xF8) {  // real time: between any bytes, changes nothing
    *out = static_cast<uint32_t>(b) << 24;
    return true;
  }
  if (b >= 0x80) {
    // Any status ends a system exclusive: a lost F7 must not mute the input.
    in_sysex = b == 0xF0;
    count = 0;
    if (b == 0xF0 || b >= 0xF4) {
      running = 0;
      if (b >= 0xF4 && b <= 0xF6) {
        *out = static_cast<uint32_t>(b) << 24;
        return true;
      }
      return false;
    }
    running = b;
    expected = (b >= 0xC0 && b <= 0xDF) || b == 0xF1 || b == 0xF3 ? 1 : 2;
    return false;
  }
  if (in_sysex || running == 0) return false;
  data[count++] = b;
  if (count < expected) return false;
  *out = static_cast<uint32_t>(running) << 24 | static_cast<uint32_t>(data[0]) << 16 |
         (expected == 2 ? static_cast<uint32_t>(data[1]) << 8 : 0);
  count = 0;
  if (running >= 0xF0) running = 0;  // system common messages do not run on
  return true;
}
