// libFuzzer target for the ARexx port's line reader: any bytes, fed in any
// pieces, give the same line as when fed at once, and that line is what a
// plain reading of the bytes says: the text before the first newline less
// one carriage return at its end, or a refusal once kMaxLine bytes came
// without a newline, or a line still open. Never a crash or a sanitizer
// report.
//
// The first input byte chooses the piece sizes; the rest is what the client
// sent.
//
//   qv_rexx_line_fuzz -max_total_time=60 corpus/
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/rexx/rexx.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// What the reader must make of `bytes` fed in one or more pieces.
void check_against_plain_reading(const rexx::LineReader& r, size_t taken, const char* bytes, size_t n) {
  constexpr size_t kRoom = rexx::kMaxLine - 1;
  const void* nl = std::memchr(bytes, '\n', n);
  const size_t at = nl ? static_cast<size_t>(static_cast<const char*>(nl) - bytes) : n;
  check(r.length >= 0 && static_cast<size_t>(r.length) <= kRoom && r.line[r.length] == '\0');
  if (at > kRoom) {
    check(r.state == rexx::kLineRefused);
    check(taken == kRoom + 1 && r.length == 0);
    return;
  }
  if (!nl) {
    check(r.state == rexx::kLineOpen);
    check(taken == n && static_cast<size_t>(r.length) == n && std::memcmp(r.line, bytes, n) == 0);
    return;
  }
  size_t len = at;
  if (len > 0 && bytes[len - 1] == '\r') --len;
  check(r.state == rexx::kLineComplete);
  check(taken == at + 1);
  check(static_cast<size_t>(r.length) == len && std::memcmp(r.line, bytes, len) == 0);
}

rexx::LineReader g_whole;
rexx::LineReader g_pieces;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t pattern = data[0];
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const size_t n = size - 1;

  g_whole = rexx::LineReader{};
  const size_t whole_taken = rexx::line_feed(&g_whole, bytes, n);
  check_against_plain_reading(g_whole, whole_taken, bytes, n);

  // Pieces of 1 to 16 bytes, their sizes cycling through the pattern's bits,
  // as a client's writes might arrive; empty pieces in between take nothing.
  g_pieces = rexx::LineReader{};
  size_t at = 0, taken = 0;
  for (int k = 0; at < n; ++k) {
    const size_t piece = 1 + ((pattern >> (k % 5)) & 15);
    const size_t len = piece < n - at ? piece : n - at;
    check(rexx::line_feed(&g_pieces, bytes + at, 0) == 0);
    taken += rexx::line_feed(&g_pieces, bytes + at, len);
    at += len;
  }
  check(taken == whole_taken);
  check(g_pieces.state == g_whole.state && g_pieces.length == g_whole.length);
  check(std::memcmp(g_pieces.line, g_whole.line, static_cast<size_t>(g_whole.length) + 1) == 0);
  // An ended line takes nothing more.
  if (g_whole.state != rexx::kLineOpen) check(rexx::line_feed(&g_whole, "x\n", 2) == 0);
  return 0;
}
