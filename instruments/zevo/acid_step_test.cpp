// Decoding of step words into notes.
#include "instruments/zevo/acid_step.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/limits.h"

namespace {

// Feeds hand-built parameter arrays to acid_step_decode and compares the note, velocity and length
// it gives with fixed numbers. A pattern starts as all zeros and then takes its Length, Key and
// leading step words, so steps left out of the list are rests. The table test covers look-ahead,
// wrapping and clamping, and a second test pins down the bit fields those words are made of.
struct Pattern {
  int32_t values[lim::kInstrumentParams] = {};
  Pattern(int32_t length, int32_t key, std::vector<int32_t> steps) {
    values[kAcidLengthValue] = length;
    values[kAcidKeyValue] = key;
    for (size_t i = 0; i < steps.size(); ++i) values[kAcidFirstStepValue + i] = steps[i];
  }
};

// "Basement Jack" from the library, key 48.
const std::vector<int32_t> kBasementJack = {0x100, 0x190, 0x120, 0x000, 0x100, 0x153,
                                            0x100, 0x190, 0x120, 0x10a, 0x1d0, 0x120,
                                            0x000, 0x107, 0x10a, 0x000};

// In a row, ok to length are the expected results. Word 0x153 has kind 1, accent, octave 1 and
// semitone 3, so with key 48 the note is 12 + 48 + 3 - 12 = 51 at velocity 127.
TEST(AcidStepDecode, CasesTable) {
  struct Case {
    const char* what;
    Pattern pattern;
    int64_t step;
    int32_t ok, note, velocity, length;
  };
  // The look-ahead from step 0 passes 15 ties and wraps to step 0, which is a note and ends the
  // search: 15 * 120 + 66 = 1866 ticks.
  const std::vector<int32_t> tied15 = {0x100, 0x200, 0x200, 0x200, 0x200, 0x200, 0x200, 0x200,
                                       0x200, 0x200, 0x200, 0x200, 0x200, 0x200, 0x200, 0x200};
  std::vector<int32_t> tied15_slide = tied15;
  // The slide bit counts on the last tie, not on the note that began the chain.
  tied15_slide[15] = 0x280;
  const Case cases[] = {
      {"plain note, octave 0", {16, 48, kBasementJack}, 0, 1, 36, 90, 66},
      {"slide into a note", {16, 48, kBasementJack}, 1, 1, 48, 90, 132},
      {"octave 2 before a rest", {16, 48, kBasementJack}, 2, 1, 60, 90, 66},
      {"rest", {16, 48, kBasementJack}, 3, 0, 0, 0, 0},
      {"accent, semitone 3, octave 1", {16, 48, kBasementJack}, 5, 1, 51, 127, 66},
      {"semitone 10", {16, 48, kBasementJack}, 9, 1, 46, 90, 66},
      {"accent and slide into a note", {16, 48, kBasementJack}, 10, 1, 48, 127, 132},
      {"slide into a rest does not overlap", {16, 48, {0x180, 0x000}}, 0, 1, 36, 90, 66},
      {"two ties", {16, 48, {0x110, 0x200, 0x200, 0x000}}, 0, 1, 48, 90, 306},
      {"tie that slides into a note", {16, 48, {0x110, 0x200, 0x280, 0x100}}, 0, 1, 48, 90, 372},
      {"slide on the note, not on its tie", {16, 48, {0x190, 0x200, 0x100}}, 0, 1, 48, 90, 186},
      {"tie step", {16, 48, {0x110, 0x200}}, 1, 0, 0, 0, 0},
      {"kind 3 is a rest", {16, 48, {0x310}}, 0, 0, 0, 0, 0},
      {"15 ties wrap onto the note itself", {16, 48, tied15}, 0, 1, 36, 90, 15 * 120 + 66},
      {"15 ties, the last slides", {16, 48, tied15_slide}, 0, 1, 36, 90, 15 * 120 + 132},
      {"Length 4 repeats: step 17 is step 1", {4, 48, {0x000, 0x113, 0x000, 0x000}}, 17, 1, 51, 90, 66},
      {"Length 1: the next note is itself", {1, 48, {0x180}}, 1000001, 1, 36, 90, 132},
      {"ties wrap around the end", {3, 48, {0x200, 0x000, 0x110}}, 2, 1, 48, 90, 186},
      {"clamped high", {16, 127, {0x13F}}, 0, 1, 127, 90, 66},
      {"clamped low", {16, -50, {0x100}}, 0, 1, 0, 90, 66},
      {"huge key does not overflow", {16, 2147483647, {0x13F}}, 0, 1, 127, 90, 66},
      {"Length 0", {0, 48, {0x100}}, 0, 0, 0, 0, 0},
      {"Length 17", {17, 48, {0x100}}, 0, 0, 0, 0, 0},
      {"negative step", {16, 48, {0x100}}, -1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t note = 0, velocity = 0, length = 0;
    ASSERT_EQ(acid_step_decode(c.pattern.values, c.step, &note, &velocity, &length), c.ok);
    // A rejected step returns before the outputs are written, so there is nothing to compare.
    if (!c.ok) continue;
    EXPECT_EQ(note, c.note);
    EXPECT_EQ(velocity, c.velocity);
    EXPECT_EQ(length, c.length);
  }
}

TEST(AcidStepDecode, FieldsOfTheWord) {
  // All ten bits set, so each field must read its largest value. These checks run at compile time:
  // a moved field stops the build.
  constexpr uint32_t w = 0x3FF;
  static_assert(acid_step_semitone(w) == 15 && acid_step_octave(w) == 3 && acid_step_accent(w) &&
                acid_step_slide(w) && acid_step_kind(w) == 3);
  static_assert(acid_step_kind(0x110) == kAcidKindNote && acid_step_kind(0x200) == kAcidKindTie);
}

}  // namespace
