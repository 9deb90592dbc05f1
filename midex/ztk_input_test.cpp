/*
 * Runs byte streams through the parser one byte at a time and compares the packed messages that
 * come out, in order, with the expected ones. A real-time byte inside a note therefore comes out
 * ahead of that note: 0xF8000000, then 0x903C6400.
 */
#include "midex/ztk_input.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A new parser for each call keeps running status and half-read messages from leaking into the
// next case; `m` holds a message only when feed returns true.
std::vector<uint32_t> parse(const std::vector<uint8_t>& bytes) {
  ZtkInputParser p;
  std::vector<uint32_t> out;
  for (uint8_t b : bytes) {
    uint32_t m;
    if (p.feed(b, &m)) out.push_back(m);
  }
  return out;
}

TEST(ZtkInput, TableOfStreams) {
  struct Case {
    const char* what;
    std::vector<uint8_t> in;
    std::vector<uint32_t> out;
  };
  const Case cases[] = {
      {"note on", {0x90, 60, 100}, {0x903C6400}},
      {"running status", {0x90, 60, 100, 62, 0}, {0x903C6400, 0x903E0000}},
      {"program change runs on", {0xC3, 5, 6}, {0xC3050000, 0xC3060000}},
      {"real time inside a message", {0x90, 60, 0xF8, 100}, {0xF8000000, 0x903C6400}},
      {"sysex skipped", {0xF0, 0x43, 0x10, 0xF7, 0x80, 1, 2}, {0x80010200}},
      {"status ends a sysex without F7", {0xF0, 1, 2, 0xB0, 7, 100}, {0xB0076400}},
      {"data without status", {1, 2, 3}, {}},
      {"song position, no running status", {0xF2, 1, 2, 3, 4}, {0xF2010200}},
      {"quarter frame", {0xF1, 0x21}, {0xF1210000}},
      {"tune request clears running", {0x90, 60, 1, 0xF6, 61, 2}, {0x903C0100, 0xF6000000}},
      {"new status drops a half message", {0x90, 60, 0x80, 60, 0}, {0x803C0000}},
      {"pitch bend", {0xE0, 0, 0x40}, {0xE0004000}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.in), c.out) << c.what;
}

}  // namespace
