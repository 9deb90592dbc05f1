// libFuzzer target of the ARexx command parser: any bytes as a command line
// split into a word and an argument that stay inside their buffers, with an
// argument that is either whole (trimmed) or refused, never cut; FORCE comes
// off the end and LOCATE's number reads, whatever the argument holds. The
// commands themselves are not run (they open and write files).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/arexx.h"
#include "platform/rexx/rexx.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "arexx_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // As the port hands a line over: at most kMaxLine - 1 bytes, terminated.
  char line[rexx::kMaxLine];
  const size_t n = size < sizeof line - 1 ? size : sizeof line - 1;
  std::memcpy(line, data, n);
  line[n] = '\0';

  char word[kArexxWordChars + 1];
  char argument[kArexxArgumentChars + 1];
  std::memset(word, 'W', sizeof word);
  std::memset(argument, 'A', sizeof argument);
  size_t length = 0;
  const bool whole = arexx_command_parse(line, word, argument, &length);
  check(std::memchr(word, 0, sizeof word) != nullptr, "the word is not terminated in its buffer");
  check(std::strlen(line) >= std::strlen(word), "the word is longer than the line");
  if (!whole) {
    check(length > kArexxArgumentChars, "a fitting argument was refused");
    return 0;
  }
  check(length <= kArexxArgumentChars, "an argument too long was taken");
  check(std::memchr(argument, 0, sizeof argument) != nullptr, "the argument is not terminated");
  const size_t kept = std::strlen(argument);
  check(kept <= length, "trimming made the argument longer");

  char forced[kArexxArgumentChars + 1];
  std::memcpy(forced, argument, kept + 1);
  const int32_t force = arg_take_force(forced);
  check(force == 0 || force == 1, "FORCE is 0 or 1");
  check(std::strlen(forced) <= kept, "taking FORCE made the argument longer");
  if (!force) check(std::strcmp(forced, argument) == 0, "no FORCE, yet the argument changed");

  uint64_t ms = 0;
  if (arexx_parse_ms(argument, &ms)) check(ms * 48 <= UINT32_MAX, "a LOCATE beyond the frame word");
  return 0;
}
