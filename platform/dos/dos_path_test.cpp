// Tests of the path parts and the pattern matcher, on tables of cases.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/dos/dos.h"

namespace {

// Feeds rows of inputs and exact expected answers to file_part, path_part, add_part and
// match_pattern_nocase. The path tests pin pointer offsets and byte-for-byte buffer contents,
// while the pattern tests pin a plain yes or no. EXPECT macros do not end a test, so one bad row
// leaves the later rows still checked, and the row's inputs are streamed into the message to
// identify it. The last test swaps the table for a long name that punishes a matcher retrying
// every split. The tests share no data, so they can run in any order.
TEST(PathParts, FilePartAndPathPart) {
  struct Case {
    const char* path;
    const char* file;  // file_part
    size_t path_end;   // offset of path_part
  };
  // "//take.wav" gives 2 because path_part skips the leading slashes first and then finds no
  // other. In "a/b/" the last slash is at 3 with nothing after it, so the file part is empty.
  const Case cases[] = {
      {"SYS:Music/take.wav", "take.wav", 9},
      {"SYS:take.wav", "take.wav", 4},
      {"ENV:", "", 4},
      {"take.wav", "take.wav", 0},
      {"", "", 0},
      {"/home/u/take.wav", "take.wav", 7},
      {"/take.wav", "take.wav", 1},  // cut there: "/"
      {"//take.wav", "take.wav", 2},
      {"a/b/", "", 3},
      {"/home/u/take 1: a.wav", "take 1: a.wav", 7},  // a colon of a file name
      {"DH0:x", "DH0:x", 0},                          // no such volume here
  };
  for (const Case& k : cases) {
    EXPECT_STREQ(dos::file_part(k.path), k.file) << k.path;
    EXPECT_EQ(static_cast<size_t>(dos::path_part(k.path) - k.path), k.path_end) << k.path;
  }
}

TEST(PathParts, AddPartWithBufferLimits) {
  struct Case {
    const char* dir;
    const char* name;
    // Counts the terminator: "abc" + '/' + "de" is 6 characters and needs 7, as does "SYS:" +
    // "de", where the colon already separates.
    size_t size;
    bool ok;
    const char* result;  // unchanged dir when !ok
  };
  const Case cases[] = {
      {"SYS:Music", "take.wav", 64, true, "SYS:Music/take.wav"},
      {"SYS:", "take.wav", 64, true, "SYS:take.wav"},
      {"SYS:Music/", "take.wav", 64, true, "SYS:Music/take.wav"},
      {"", "take.wav", 64, true, "take.wav"},
      {"/home/u", "Music", 64, true, "/home/u/Music"},
      {"/", "x", 64, true, "/x"},
      {"/home/u", "/tmp/x", 64, true, "/tmp/x"},         // absolute replaces
      {"/home/u", "ENV:RiridizaVoreva.prefs", 64, true, "ENV:RiridizaVoreva.prefs"},  // a volume replaces
      {"/home/u", "a: b", 64, true, "/home/u/a: b"},     // not a volume
      {"/home/u", "", 64, true, "/home/u"},
      {"abc", "de", 7, true, "abc/de"},                  // exactly fits: 6 + terminator
      {"abc", "de", 6, false, "abc"},                    // one byte short
      {"SYS:", "de", 7, true, "SYS:de"},
      {"SYS:", "de", 6, false, "SYS:"},
      {"/home/u", "/tmp/xy", 7, false, "/home/u"},       // replacing must fit too
      {"abc", "x", 3, false, "ab"},                      // the path itself overflows (given cut)
  };
  for (const Case& k : cases) {
    // No row may give a size above 64 or a dir longer than 63 characters, since both the copy and
    // the snapshot below rely on this buffer.
    char buf[64];
    // The filler makes stray writes visible: a '/' put after "abc" before the size check would
    // show up in the comparison.
    std::memset(buf, '#', sizeof buf);
    std::memcpy(buf, k.dir, std::strlen(k.dir) + 1);
    if (std::strlen(k.dir) >= k.size) buf[k.size - 1] = '#';  // an unterminated buffer
    // Takes all size bytes, not just the text up to the terminator; failing rows are compared with
    // this and not with result.
    const std::string before(buf, k.size);
    EXPECT_EQ(dos::add_part(buf, k.name, k.size), k.ok) << k.dir << " + " << k.name;
    if (k.ok)
      EXPECT_STREQ(buf, k.result) << k.dir << " + " << k.name;
    else
      EXPECT_EQ(std::string(buf, k.size), before) << "changed although it did not fit: " << k.dir;
  }
}

TEST(Patterns, AmigaWildcardsCaseInsensitive) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // A negation covers any stretch that its inner pattern does not match in full: in "a~(b)c" it
  // takes "bb" from "abbc" and nothing from "ac", but cannot take the lone "b" of "abc".
  const Case cases[] = {
      {"#?.(wav|aif|aiff|aifc)", "Song.wav", true},
      {"#?.(wav|aif|aiff|aifc)", "SONG.WAV", true},
      {"#?.(wav|aif|aiff|aifc)", "loop.aif", true},
      {"#?.(wav|aif|aiff|aifc)", "loop.AIFF", true},
      {"#?.(wav|aif|aiff|aifc)", "loop.aifc", true},
      {"#?.(wav|aif|aiff|aifc)", ".wav", true},
      {"#?.(wav|aif|aiff|aifc)", "a.b.wav", true},
      {"#?.(wav|aif|aiff|aifc)", "song.mp3", false},
      {"#?.(wav|aif|aiff|aifc)", "song.wave", false},
      {"#?.(wav|aif|aiff|aifc)", "wav", false},
      {"#?.(mid|midi|smf)", "Groove.MIDI", true},
      {"#?.bvp", "My Project.BVP", true},
      {"~(#?.info)", "readme", true},
      {"~(#?.info)", "Disk.info", false},
      {"~(#?.info)", "DISK.INFO", false},
      {"~(#?.info)", "info", true},
      {"~(#?.info)", "a.info.bak", true},
      {"~(#?.info)", "", true},
      {"[a-c]#?", "apple", true},
      {"[a-c]#?", "Banana", true},
      {"[a-c]#?", "c", true},
      {"[a-c]#?", "date", false},
      {"[a-c]#?", "", false},
      {"[A-C]x", "bx", true},
      {"[~a-c]x", "dx", true},
      {"[~a-c]x", "Ax", false},
      {"[abc]", "B", true},
      {"a?c", "abc", true},
      {"a?c", "AXC", true},
      {"a?c", "ac", false},
      {"a?c", "abbc", false},
      {"?", "\xc3\xa9", true},  // one character of two bytes
      {"??", "\xc3\xa9", false},
      {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89", true},  // Latin-1 letters fold too
      {"'#?x", "#?x", true},  // quoted: literal '#' then '?' is a wildcard again
      {"'#'?x", "#?x", true},
      {"'#'?x", "#ax", false},
      {"a'?c", "a?c", true},
      {"a'?c", "abc", false},
      {"''", "'", true},
      {"'(x')", "(x)", true},
      {"#?", "", true},
      {"#?", "anything at all", true},
      {"%", "", true},
      {"%", "a", false},
      {"", "", true},
      {"", "a", false},
      {"#a", "", true},
      {"#a", "aAa", true},
      {"#a", "aab", false},
      {"#(ab)", "ababAB", true},
      {"#(ab)", "aba", false},
      {"(a|b|%)c", "c", true},
      {"(a|b|%)c", "bc", true},
      {"(a|b|%)c", "abc", false},
      {"a~(b)c", "ac", true},
      {"a~(b)c", "abc", false},
      {"a~(b)c", "abbc", true},
      {"x*", "x*", true},  // '*' is an ordinary character
      {"x*", "xy", false},
      // Malformed patterns match nothing.
      {"(ab", "ab", false},
      {"ab)", "ab", false},
      {"[ab", "a", false},
      {"#", "", false},
      {"a'", "a", false},
  };
  for (const Case& k : cases)
    EXPECT_EQ(dos::match_pattern_nocase(k.pattern, k.name), k.match) << '"' << k.pattern << "\" on \"" << k.name << '"';
}

// Repeats and negations nest without blowing up: this would take ages with
// plain backtracking.
TEST(Patterns, NestedRepeatsStayFast) {
  // With no 'b' in the name, plain backtracking would try every way to place eight repeats over
  // 200 characters, more than ten trillion, before failing.
  const std::string name(200, 'a');
  EXPECT_FALSE(dos::match_pattern_nocase("#?#?#?#?#?#?#?#?b", name.c_str()));
  // The negated part cannot be empty, because #b matches the empty string, so the repeat has to
  // leave it at least one 'a'. The repeated group can itself match nothing, which must not trap
  // the matcher in a loop.
  EXPECT_TRUE(dos::match_pattern_nocase("#(#a#a)~(#b)", name.c_str()));
}

}  // namespace
