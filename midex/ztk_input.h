// The Midex inputs' byte streams turned into whole MIDI messages, one parser
// per input port.
//
// Who may call: the Midex driver only.
#pragma once

#include <cstdint>

struct ZtkInputParser {
  bool in_sysex = false;
  uint8_t running = 0;
  uint8_t expected = 0;
  uint8_t count = 0;
  uint8_t data[2] = {};

  // Feeds one byte; returns true with a message (status << 24 | d1 << 16 |
  // d2 << 8) in `out` when one is complete. System exclusive is skipped.
  bool feed(uint8_t b, uint32_t* out);
};
