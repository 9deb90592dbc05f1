// Tests of the pattern library: the constant tables (drum voices, rhythm,
// build-up and comping patterns) and the operations the MIDI process and the
// rhythm window call on them.
#include "music/pattern_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

// ---- drum voices ----

TEST(DrumVoices, TableGivesNamesNotesAndLetters) {
  struct Voice {
    const char* name;
    int32_t note;
    char letter;
  };
  // The row position is the voice index: Snare is 1, Closed hi-hat 3, Open hi-hat 5. The build-up
  // tests below use these numbers as plain literals, so inserting a row in the middle would shift
  // what they check.
  const Voice kExpected[] = {
      {"Kick", 36, 'K'},         {"Snare", 38, 'S'},        {"Clap", 39, 'C'},
      {"Closed hi-hat", 42, 'H'}, {"Pedal hi-hat", 44, 'P'}, {"Open hi-hat", 46, 'O'},
      {"Ride", 51, 'R'},         {"Crash", 49, 'Y'},        {"Rim", 37, 'M'},
      {"Low tom", 41, 'T'},      {"Mid tom", 45, 'U'},      {"High tom", 48, 'V'},
      {"Shaker", 70, 'Z'},       {"Tambourine", 54, 'A'},   {"Cowbell", 56, 'B'},
      {"High conga", 62, 'G'},   {"Low conga", 64, 'L'},    {"Bongo", 60, 'Q'},
      {"Claves", 75, 'W'},
  };
  // The loop below indexes this table up to lim::kDrumVoices, so a size mismatch has to stop the
  // build rather than read past the end.
  static_assert(std::size(kExpected) == lim::kDrumVoices);
  EXPECT_STREQ(drum_voice_letters, "KSCHPORYMTUVZABGLQW");
  for (int32_t v = 0; v < lim::kDrumVoices; ++v) {
    SCOPED_TRACE(v);
    EXPECT_STREQ(drum_voice_name(v), kExpected[v].name);
    EXPECT_EQ(drum_voice_default_note(v), kExpected[v].note);
    EXPECT_EQ(drum_voice_letters[v], kExpected[v].letter);
    // The way back from letter to index also proves the letters are unique: with a duplicate, the
    // lookup could return only one of the two indexes.
    EXPECT_EQ(drum_voice_from_letter(kExpected[v].letter), v);
  }
}

TEST(DrumVoices, OutOfRangeAndUnknownLetters) {
  // 19 is the first index past the table. The fallback note 36 is also the kick's real note, so
  // only the name "?" tells a bad index from voice 0.
  for (int32_t v : {-1, 19, 1000, INT32_MIN}) {
    EXPECT_STREQ(drum_voice_name(v), "?");
    EXPECT_EQ(drum_voice_default_note(v), 36);
  }
  EXPECT_EQ(drum_voice_from_letter('k'), -1);  // letters are upper case only
  EXPECT_EQ(drum_voice_from_letter('W'), 18);
  // The zero character needs its own case: a strchr over the letter string would match the
  // terminator and give index 19, one past the last voice.
  for (char c : {'\0', ':', '|', '.', 'x', 'D', 'E'}) EXPECT_EQ(drum_voice_from_letter(c), -1) << c;
}

// ---- rhythm patterns ----

TEST(RhythmPatterns, StepCharacterVelocities) {
  // A rest and an unknown character both read as 0, so the velocity alone cannot reveal a typo in
  // a pattern. '-' holds a note in the comping alphabet but means nothing here, and 'O' is a voice
  // letter, not a step.
  const struct {
    char c;
    int32_t velocity;
  } kCases[] = {{'.', 0}, {':', 45}, {'o', 70}, {'r', 90}, {'x', 100},
                {'X', 127}, {'-', 0}, {'O', 0}, {'\0', 0}, {'|', 0}};
  for (const auto& k : kCases) EXPECT_EQ(rhythm_char_velocity(k.c), k.velocity) << k.c;
}

TEST(RhythmPatterns, CountAndOutOfRange) {
  EXPECT_EQ(rhythm_pattern_count(), 75);
  EXPECT_EQ(rhythm_pattern_get(-1), nullptr);
  EXPECT_EQ(rhythm_pattern_get(75), nullptr);
  EXPECT_NE(rhythm_pattern_get(0), nullptr);
  EXPECT_NE(rhythm_pattern_get(74), nullptr);
}

// Every row is a known voice letter, ":" and 16 or 32 steps of known step
// characters; no voice appears twice in one pattern; every style mask names
// styles that exist.
TEST(RhythmPatterns, EveryTextFollowsTheGrammar) {
  for (int32_t i = 0; i < rhythm_pattern_count(); ++i) {
    const RhythmPattern* p = rhythm_pattern_get(i);
    SCOPED_TRACE(i);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->style_mask, 0u);
    // Only bits 0..15 name a style, so a higher bit would tag the pattern with something no style
    // can match.
    EXPECT_EQ(p->style_mask & ~0xFFFFu, 0u);
    EXPECT_GT(std::strlen(p->genre), 0u);
    EXPECT_GT(std::strlen(p->group), 0u);
    EXPECT_GT(std::strlen(p->variant), 0u);
    uint32_t voices = 0;
    int rows = 0;
    std::string text = p->text;
    size_t start = 0;
    // The comparison includes the end on purpose. After the last row start is size + 1 and the
    // loop stops, but a trailing "|" leaves start equal to size, which yields an empty row that
    // fails the length check.
    while (start <= text.size()) {
      size_t bar = text.find('|', start);
      if (bar == std::string::npos) bar = text.size();
      const std::string row = text.substr(start, bar - start);
      SCOPED_TRACE(row);
      // Three characters are a letter, the colon and one step. This must abort the test, because
      // row[1] and substr(2) below rely on that length.
      ASSERT_GE(row.size(), 3u);
      const int32_t v = drum_voice_from_letter(row[0]);
      // Aborts here because v is the shift count below, and shifting by -1 is undefined.
      ASSERT_GE(v, 0);
      // One bit per voice; the 19 voices fit in 32 bits. A voice seen twice finds its bit already
      // set.
      EXPECT_EQ(voices & (1u << v), 0u) << "voice twice";
      voices |= 1u << v;
      EXPECT_EQ(row[1], ':');
      const std::string steps = row.substr(2);
      EXPECT_TRUE(steps.size() == 16 || steps.size() == 32);
      int hits = 0;
      for (char c : steps) {
        EXPECT_NE(std::strchr(".:orxX", c), nullptr) << c;
        // The comparison adds 1 for each sounding step, so a row made only of rests ends with 0
        // hits and fails below.
        hits += rhythm_char_velocity(c) > 0;
      }
      EXPECT_GT(hits, 0);
      ++rows;
      start = bar + 1;
    }
    EXPECT_GT(rows, 0);
  }
}

TEST(RhythmPatterns, GivenRowsVerbatim) {
  // Whole rows, compared character by character, because the grammar test cannot notice a hit
  // moved to another step. Index 58 covers the 32-step form, with its text split over two literals
  // that the compiler joins.
  const struct {
    int32_t index;
    uint32_t mask;
    const char* genre;
    const char* group;
    const char* variant;
    const char* text;
  } kGiven[] = {
      {0, 0x0001, "House", "Basic 4x4", "A",
       "K:x...x...x...x...|C:....x.......x...|O:..x...x...x...x."},
      {5, 0x0001, "House", "Groove", "C (ghost kick)",
       "K:x...x...x...x.:.|C:....x.......x...|H:xoxoxoxoxoxoxoxo|O:..x...x...x...x."},
      {43, 0x0100, "Techno", "Berlin", "B (rumble)",
       "K:x..ox..ox..ox..o|H:..x...x...x...x.|C:....x.......x..."},
      {58, 0x0800, "UK garage", "2-step", "C (2 bars)",
       "K:x.........x.....x.......x.x.....|S:....x.......x.......x.......x...|"
       "H:x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x."},
      {62, 0x1000, "Afro house", "Tribal", "B (bongos)",
       "K:x...x...x...x...|C:....x.......x...|Q:.o.o..o..o.o..o.|L:o.....o.....o...|"
       "H:..x...x...x...x."},
      {73, 0x8000, "Jazz house", "Swing 4x4", "A",
       "K:x...x...x...x...|M:....x.......x...|R:x..x.xx..x.xx..x|P:....x.......x..."},
  };
  for (const auto& g : kGiven) {
    const RhythmPattern* p = rhythm_pattern_get(g.index);
    SCOPED_TRACE(g.index);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->style_mask, g.mask);
    EXPECT_STREQ(p->genre, g.genre);
    EXPECT_STREQ(p->group, g.group);
    EXPECT_STREQ(p->variant, g.variant);
    EXPECT_STREQ(p->text, g.text);
  }
}

TEST(RhythmPatterns, NamesAndMasksAtTheSeams) {
  // The genre is a free label and need not be a style name; only the mask decides the styles.
  // "Tech house" has 0x0081, bits 0 and 7, and so belongs to House and Pop dance.
  const struct {
    int32_t index;
    uint32_t mask;
    const char* genre;
    const char* group;
    const char* variant;
  } kRows[] = {
      {6, 0x0081, "Tech house", "Bounce", "A"},
      {10, 0x4001, "Disco house", "Open hi-hat", "B (tambourine 16th)"},
      {15, 0x0006, "Deep house", "Minimal", "A"},
      {25, 0x0048, "Piano house 90s", "Rave piano", "A"},
      {41, 0x0081, "Future house", "Bounce", "A"},
      {49, 0x0104, "Techno", "Detroit", "A"},
      {64, 0x1000, "Afro house", "3-2 clave", "A"},
      {66, 0x2000, "Amapiano", "Log drum", "B"},
      {74, 0x8002, "Jazz house", "Nu jazz", "A"},
  };
  for (const auto& r : kRows) {
    const RhythmPattern* p = rhythm_pattern_get(r.index);
    SCOPED_TRACE(r.index);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->style_mask, r.mask);
    EXPECT_STREQ(p->genre, r.genre);
    EXPECT_STREQ(p->group, r.group);
    EXPECT_STREQ(p->variant, r.variant);
  }
}

// ---- build-ups ----

TEST(BuildUps, TableAsGiven) {
  // The columns follow the field order of BuildUp, and 19 in the second column is kBuildUpNoVoice.
  // "Clap + snare" thus reads: roll on 2 doubled by 1, tightening kick, a beat of gap, closed
  // hats, step set 0.
  const struct {
    const char* name;
    uint32_t mask;
    uint8_t voice, second, kick, length, extra, steps;
  } kExpected[] = {
      {"Classic snare", 0xFFFF, 1, 19, 1, 1, 1, 0},
      {"Snare + tightening kick", 0x01E1, 1, 19, 2, 1, 1, 0},
      {"Clap house", 0x401F, 2, 19, 1, 1, 2, 0},
      {"Clap + snare", 0x00E9, 2, 1, 2, 1, 1, 0},
      {"Trance (long roll)", 0x0260, 1, 19, 0, 2, 2, 0},
      {"Fast trance", 0x00A0, 1, 2, 2, 1, 1, 1},
      {"Techno (kick cut)", 0x0700, 2, 19, 3, 1, 1, 1},
      {"Techno rumble", 0x0100, 1, 19, 2, 2, 0, 1},
      {"Tribal toms", 0x3100, 9, 11, 1, 1, 0, 2},
      {"Garage triplets", 0x8800, 1, 19, 1, 1, 1, 2},
      {"Pop dance (long gap)", 0x00C1, 1, 2, 1, 3, 1, 0},
      {"Afro percussion", 0x3000, 15, 16, 0, 1, 0, 2},
      {"Deep (soft, no gaps)", 0x8406, 8, 19, 0, 0, 2, 1},
      {"Gospel claps", 0x0018, 2, 19, 1, 1, 2, 0},
  };
  // Aborts on a wrong count, since the loop pairs each index with a row of kExpected.
  ASSERT_EQ(buildup_count(), 14);
  for (int32_t i = 0; i < 14; ++i) {
    const BuildUp* b = buildup_get(i);
    SCOPED_TRACE(i);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->name, kExpected[i].name);
    EXPECT_EQ(b->style_mask, kExpected[i].mask);
    EXPECT_EQ(b->voice, kExpected[i].voice);
    EXPECT_EQ(b->second_voice, kExpected[i].second);
    EXPECT_EQ(b->kick_mode, kExpected[i].kick);
    EXPECT_EQ(b->length_kind, kExpected[i].length);
    EXPECT_EQ(b->extra_kind, kExpected[i].extra);
    EXPECT_EQ(b->step_set, kExpected[i].steps);
  }
  EXPECT_EQ(buildup_get(-1), nullptr);
  EXPECT_EQ(buildup_get(14), nullptr);
}

// The default capacity never cuts a run of up to 16 bars (30720 ticks): a roll on the 60-tick grid
// has at most 512 hits, doubled 1024, and kick and hats on the 120-tick grid at most 256 each,
// 1536 in all.
std::vector<BuildUpEvent> generate(int32_t index, int32_t bars, int32_t capacity = 4000) {
  std::vector<BuildUpEvent> ev(static_cast<size_t>(capacity));
  const int32_t n = buildup_generate(buildup_get(index), bars, ev.data(), capacity);
  // Shrinks the buffer to what was written, so size() is the event count. An index outside the
  // table passes nullptr on and gives an empty vector.
  ev.resize(static_cast<size_t>(n));
  return ev;
}

// Keeps the order of generation, so comparing the result with a list also checks that the hits of
// a voice come in rising order. Two sections sharing a voice would be mixed here.
std::vector<int32_t> ticks_of(const std::vector<BuildUpEvent>& ev, int32_t voice) {
  std::vector<int32_t> t;
  for (const auto& e : ev)
    if (e.voice == voice) t.push_back(e.tick);
  return t;
}

// Multiples of step in [from, to).
std::vector<int32_t> range(int32_t from, int32_t to, int32_t step) {
  // Rounds from up to the grid before stepping: from 1120 with step 120 starts at 1239 / 120 * 120
  // = 1200. The rounding holds for from not below 0 and step above 0.
  std::vector<int32_t> r;
  for (int32_t t = (from + step - 1) / step * step; t < to; t += step) r.push_back(t);
  return r;
}

// Appends without sorting or removing duplicates, so the pieces must be passed in rising order.
// Taking a by value lets a braced list be passed directly.
std::vector<int32_t> join(std::vector<int32_t> a, const std::vector<int32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(BuildUps, ClassicSnareOverOneBar) {
  const auto ev = generate(0, 1);
  // The bar of 1920 less a beat of gap leaves 1440, cut into four phases of 360. Step 480 hits 0,
  // step 240 hits 480, step 120 hits 720, 840 and 960, and step 60 hits six times from 1080: 11
  // hits.
  EXPECT_EQ(ticks_of(ev, 1), join({0, 480, 720, 840, 960}, range(1080, 1440, 60)));
  // Over a single bar the last bar begins at 0, yet the quarters still play; they stop at the end
  // of the roll, 1440.
  EXPECT_EQ(ticks_of(ev, 0), (std::vector<int32_t>{0, 480, 960}));
  // The hats double their speed halfway through the roll: eighths up to 720, then 16ths up to
  // 1440.
  EXPECT_EQ(ticks_of(ev, 3), join({0, 240, 480}, range(720, 1440, 120)));
  // The total catches events on voices that the three lists above do not look at.
  EXPECT_EQ(ev.size(), 11u + 3u + 9u);
  for (const auto& e : ev) {
    SCOPED_TRACE(e.tick);
    // Integer division rounds down, and the end itself is never hit: the last roll hit at 1380
    // gives 50 + 73 = 123, not 127.
    if (e.voice == 1) { EXPECT_EQ(e.velocity, 50 + e.tick * 77 / 1440); }  // roll ends at 1440
    if (e.voice == 0) { EXPECT_EQ(e.velocity, 110); }
    // The hats rise over the whole bar, not over the roll, so their last hit at 1320 gets 60 + 34
    // = 94.
    if (e.voice == 3) { EXPECT_EQ(e.velocity, 60 + e.tick * 50 / 1920); }
  }
  EXPECT_EQ(ev.front().velocity, 50);
  // Grouped by section: the roll, then the kick, then the hats.
  EXPECT_EQ(ev[0].voice, 1);
  // The positions follow from the counts: 11 roll hits fill 0..10 and three kicks 11..13.
  EXPECT_EQ(ev[11].voice, 0);
  EXPECT_EQ(ev[14].voice, 3);
}

// Hits of the build-up's own voice, the kick and the hats, by case.
TEST(BuildUps, GenerationCases) {
  const struct {
    const char* what;
    int32_t index, bars;
    // Each phase hits on multiples of its own step, not from its first tick. In the kick cut case
    // 3840 - 480 = 3360 makes three phases of 1120; the 120 steps begin at 1200 rather than 1120,
    // and the 60 steps at 2280 rather than 2240.
    std::vector<int32_t> roll, kick, hats;
    // 3 where extra_kind is 1, the closed hats, and 5 where it is 2, the open hats.
    int32_t hat_voice;
  } kCases[] = {
      {"tightening kick: quarters, eighths from 720, 16ths from 1080", 1, 1,
       join({0, 480, 720, 840, 960}, range(1080, 1440, 60)),
       {0, 480, 720, 960, 1080, 1200, 1320}, join({0, 240, 480}, range(720, 1440, 120)), 3},
      {"long roll ends two beats early, open hats off the beat", 4, 1,
       join({0, 240, 480, 600}, range(720, 960, 60)), {0, 480}, {240, 720}, 5},
      {"kick cut: no kick at all; phases of 1120 start on their own grid", 6, 2,
       join(join({0, 240, 480, 720, 960}, range(1200, 2240, 120)), range(2280, 3360, 60)), {},
       join(range(0, 1680, 240), range(1680, 3360, 120)), 3},
      {"long gap over two bars: the roll ends at 1920, kicks stop at the last bar", 10, 2,
       join({0, 480, 720, 960, 1080, 1200, 1320}, range(1440, 1920, 60)), {0, 480, 960, 1440},
       join({0, 240, 480, 720}, range(960, 1920, 120)), 3},
      {"long gap over one bar: roll ends after two beats", 10, 1,
       join({0, 240, 480, 600}, range(720, 960, 60)), {0, 480},
       join({0, 240}, range(480, 960, 120)), 3},
      {"no gap: the roll runs to the end of the bar", 12, 1,
       join({0, 240, 480, 720, 840, 960, 1080, 1200}, range(1320, 1920, 60)),
       {0, 480, 960, 1440}, {240, 720, 1200, 1680}, 5},
      {"triplet steps", 9, 1, join({0, 320, 480, 640, 800}, range(960, 1440, 80)),
       {0, 480, 960}, join({0, 240, 480}, range(720, 1440, 120)), 3},
      {"kicks run to the last bar over four bars", 0, 4,
       join(join({0, 480, 960, 1440}, range(1920, 3600, 240)),
            join(range(3600, 5400, 120), range(5400, 7200, 60))),
       range(0, 5760, 480), join(range(0, 3600, 240), range(3600, 7200, 120)), 3},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.what);
    const auto ev = generate(k.index, k.bars);
    const BuildUp* b = buildup_get(k.index);
    // Only the first voice of the roll is compared; the doubling voice, which index 10 also has,
    // is left to the next test.
    EXPECT_EQ(ticks_of(ev, b->voice), k.roll);
    EXPECT_EQ(ticks_of(ev, 0), k.kick);
    EXPECT_EQ(ticks_of(ev, k.hat_voice), k.hats);
  }
}

// The second voice doubles the last two phases of the roll, 10 softer and
// never above 120.
TEST(BuildUps, SecondVoiceDoublesTheLastTwoPhases) {
  // These are the rows of the table whose second voice is not 19. The list is kept by hand, so a
  // new build-up with a second voice must be added to be covered.
  for (int32_t index : {3, 5, 8, 10, 11}) {
    for (int32_t bars : {1, 2, 8}) {
      SCOPED_TRACE(index * 100 + bars);
      const BuildUp* b = buildup_get(index);
      const auto ev = generate(index, bars);
      std::vector<int32_t> roll = ticks_of(ev, b->voice);
      std::vector<int32_t> second;
      // The roll's end and the start of its last two (equal) phases.
      const int32_t phases = b->step_set == 0 ? 4 : 3;
      const int32_t span = 1920 * bars;
      int32_t end = span;
      if (b->length_kind == 1) end = span - 480;
      if (b->length_kind == 2) end = span - 960;
      // Taking a full bar away from a single bar would leave no roll at all, hence the shorter gap
      // of two beats there.
      if (b->length_kind == 3) end = bars == 1 ? span - 960 : span - 1920;
      // For index 3 over one bar this is 1440 / 4 * 2 = 720, for index 5 with three phases 1440 /
      // 3 * 1 = 480. The divisions are exact for the indexes and lengths tested here.
      const int32_t last_two_from = end / phases * (phases - 2);
      // A doubling hit stands directly after the hit it doubles, so each event is checked against
      // its successor and the loop stops one short of the end.
      for (size_t i = 0; i + 1 < ev.size(); ++i) {
        const BuildUpEvent& e = ev[i];
        if (e.voice != b->voice || e.tick >= end) continue;
        const BuildUpEvent& next = ev[i + 1];
        if (e.tick >= last_two_from) {
          ASSERT_EQ(next.voice, b->second_voice) << e.tick;
          EXPECT_EQ(next.tick, e.tick);
          EXPECT_EQ(next.velocity, std::min(120, e.velocity - 10));
          second.push_back(next.tick);
        } else if (b->second_voice != b->voice) {
          EXPECT_NE(next.voice, b->second_voice) << e.tick;
        }
      }
      // Without this the test could pass with no doubled hit at all, as the checks in the loop
      // would never run.
      EXPECT_FALSE(second.empty());
      // Equal lists mean the second voice sounds nowhere else. Voice 0 is left out because its
      // list would also hold the hits of the kick section.
      if (b->second_voice != 0) { EXPECT_EQ(ticks_of(ev, b->second_voice), second); }
    }
  }
}

// Every build-up over every offered length: ticks inside the span, known
// voices, velocities that sound, rolls rising and ending before their gap.
TEST(BuildUps, EveryBuildUpStaysInsideItsSpan) {
  for (int32_t i = 0; i < buildup_count(); ++i) {
    const BuildUp* b = buildup_get(i);
    for (int32_t bars : {1, 2, 4, 8, 16}) {
      SCOPED_TRACE(i * 100 + bars);
      const auto ev = generate(i, bars);
      ASSERT_FALSE(ev.empty());
      // Starting at -1 lets the first hit at tick 0 pass the strict comparison below.
      int32_t last_roll = -1, last_velocity = 0;
      for (const auto& e : ev) {
        EXPECT_GE(e.tick, 0);
        EXPECT_LT(e.tick, 1920 * bars);
        EXPECT_LT(e.voice, lim::kDrumVoices);
        // A MIDI note-on with velocity 0 counts as a note-off, so 1 is the lowest value that
        // sounds.
        EXPECT_GE(e.velocity, 1);
        EXPECT_LE(e.velocity, 127);
        // Voice 0 is skipped because the kick section starts again at an early tick and would
        // break the rising order of the roll.
        if (e.voice == b->voice && b->voice != 0) {
          EXPECT_GT(e.tick, last_roll);
          // Equal neighbours are allowed: over 16 bars a 60-tick step raises the classic snare by
          // only 60 * 77 / 30240, about 0.15, which mostly rounds to no change.
          EXPECT_GE(e.velocity, last_velocity);
          last_roll = e.tick;
          last_velocity = e.velocity;
        }
      }
      if (b->kick_mode == 3) { EXPECT_TRUE(ticks_of(ev, 0).empty()); }
      // The check works because no build-up in the table rolls on voice 3 or 5; a roll on a hat
      // voice would fail here.
      if (b->extra_kind != 1) { EXPECT_TRUE(ticks_of(ev, 3).empty()); }
      if (b->extra_kind != 2) { EXPECT_TRUE(ticks_of(ev, 5).empty()); }
    }
  }
}

// A short output keeps the first events of a full run and drops the rest.
TEST(BuildUps, CapacityDropsTheTail) {
  const auto full = generate(3, 4);
  // 40 falls between a hit and its double: 4 + 7 single hits and 14 pairs make 39 events, and the
  // 40th is a hit whose partner is dropped. The last value loses exactly one event.
  for (int32_t cap : {1, 7, 40, static_cast<int32_t>(full.size()) - 1}) {
    SCOPED_TRACE(cap);
    const auto cut = generate(3, 4, cap);
    ASSERT_EQ(cut.size(), static_cast<size_t>(cap));
    for (int32_t k = 0; k < cap; ++k) {
      EXPECT_EQ(cut[k].tick, full[k].tick);
      EXPECT_EQ(cut[k].voice, full[k].voice);
      EXPECT_EQ(cut[k].velocity, full[k].velocity);
    }
  }
}

TEST(BuildUps, BadArgumentsWriteNothing) {
  BuildUpEvent ev[8] = {};
  const BuildUp* b = buildup_get(0);
  EXPECT_EQ(buildup_generate(nullptr, 4, ev, 8), 0);
  EXPECT_EQ(buildup_generate(b, 4, nullptr, 8), 0);
  EXPECT_EQ(buildup_generate(b, 4, ev, 0), 0);
  EXPECT_EQ(buildup_generate(b, 4, ev, -3), 0);
  EXPECT_EQ(buildup_generate(b, 0, ev, 8), 0);
  EXPECT_EQ(buildup_generate(b, -2, ev, 8), 0);
  EXPECT_EQ(buildup_generate(b, kBuildUpMaxBars + 1, ev, 8), 0);
  // 1920 times this count overflows 32 bits, so the range of bars has to be checked before the
  // span is computed.
  EXPECT_EQ(buildup_generate(b, INT32_MAX, ev, 8), 0);
  // The longest span still fits its ticks in 32 bits and stops at the capacity.
  EXPECT_EQ(buildup_generate(b, kBuildUpMaxBars, ev, 8), 8);
}

// ---- comping patterns ----

TEST(CompingPatterns, CountsCategoriesAndOutOfRange) {
  EXPECT_EQ(comping_pattern_count(), 70);
  EXPECT_EQ(comping_pattern_get(-1), nullptr);
  EXPECT_EQ(comping_pattern_get(70), nullptr);
  EXPECT_STREQ(comping_category_name(0), "Piano / stabs");
  EXPECT_STREQ(comping_category_name(1), "Animated pad");
  EXPECT_STREQ(comping_category_name(2), "Riffs");
  EXPECT_STREQ(comping_category_name(3), "Arpeggios");
  EXPECT_STREQ(comping_category_name(-1), "?");
  EXPECT_STREQ(comping_category_name(4), "?");
}

// Categories in their runs, accent tables and triplets where given, and a
// step text of the right length in the step alphabet, in which a hold always
// continues a sounding step.
TEST(CompingPatterns, EveryPatternFollowsTheGrammar) {
  const std::vector<int32_t> accent1 = {21, 23, 33, 35, 41, 52};
  const std::vector<int32_t> accent2 = {27, 34, 36, 66};
  for (int32_t i = 0; i < comping_pattern_count(); ++i) {
    const CompingPattern* p = comping_pattern_get(i);
    SCOPED_TRACE(i);
    ASSERT_NE(p, nullptr);
    // The table is ordered by category: 31 stabs, 11 pads, 14 riffs and 14 arpeggios. A pattern
    // inserted anywhere but at the end shifts these limits, the accent lists and the triplet
    // indexes.
    const int32_t category = i <= 30 ? 0 : i <= 41 ? 1 : i <= 55 ? 2 : 3;
    EXPECT_EQ(p->category, category);
    int32_t accent = 0;
    // An index in neither list keeps accent 0; the two lists must stay disjoint, as the second
    // loop would override the first.
    for (int32_t k : accent1) accent = k == i ? 1 : accent;
    for (int32_t k : accent2) accent = k == i ? 2 : accent;
    EXPECT_EQ(p->accent_table, accent);
    const bool triplet = i == 30 || i == 67;
    EXPECT_EQ(p->steps_per_beat, triplet ? 3 : 4);
    EXPECT_NE(p->style_mask, 0u);
    EXPECT_EQ(p->style_mask & ~0xFFFFu, 0u);
    const int32_t len = comping_pattern_length(p);
    if (triplet)
      EXPECT_TRUE(len == 12 || len == 24) << len;
    else
      EXPECT_TRUE(len == 16 || len == 32) << len;
    const std::string s = p->steps;
    // A leading hold would have no step of its own pattern to continue.
    EXPECT_NE(s[0], '-');
    for (int32_t k = 0; k < len; ++k) {
      EXPECT_NE(std::strchr("-.xo:XBT12345678", s[k]), nullptr) << s;
      // Looking one step back is enough: in "X---" every hold leads back through other holds to
      // the X, while ".-" breaks the chain.
      if (k > 0 && s[k] == '-') { EXPECT_NE(s[k - 1], '.') << s; }
    }
  }
}

TEST(CompingPatterns, GivenRowsVerbatim) {
  const struct {
    int32_t index;
    const char* name;
    uint32_t mask;
    // Digits pick notes of whatever chord is held. On 60, 64, 67 the "1585" of index 65 plays 60,
    // 72, 79, 72, the 8 falling back to the third note for lack of a fourth.
    const char* steps;
  } kGiven[] = {
      {0, "Piano 90s classic", 0x00D9, "X..x..X..x..x.x."},
      {4, "Piano gospel bounce", 0x001C, "X--x.x--X--x.x-."},
      {30, "Shuffle triplets", 0x8810, "x-xx-xx-xx-x"},
      {31, "Pad sustained", 0xFFFF, "X---------------"},
      {33, "Pad pump (sidechain)", 0x52E3, "x---x---x---x---"},
      {40, "Pad dub echo", 0x0502, "X-------o---:..."},
      {45, "Bass + chord", 0x4007, "B..x..B.B..x..x."},
      {51, "Riff gospel", 0x0018, "X..3.2.1X..3.2.T"},
      {56, "Arp trance 16th rising", 0x0260, "1235123512351235"},
      {62, "Arp melodic techno", 0x0300, "1.2.3.5.3.2.1.2.1.2.3.6.3.2.1.2."},
      {65, "Arp dance 90s", 0x00C8, "1585158515851585"},
  };
  for (const auto& g : kGiven) {
    const CompingPattern* p = comping_pattern_get(g.index);
    SCOPED_TRACE(g.index);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->name, g.name);
    EXPECT_EQ(p->style_mask, g.mask);
    EXPECT_STREQ(p->steps, g.steps);
  }
  // Names and masks at the seams of the categories.
  EXPECT_STREQ(comping_pattern_get(41)->name, "Pad swell afro");
  EXPECT_EQ(comping_pattern_get(41)->style_mask, 0x3000u);
  EXPECT_STREQ(comping_pattern_get(42)->name, "Riff piano 90s");
  EXPECT_STREQ(comping_pattern_get(55)->name, "Riff jazz");
  EXPECT_STREQ(comping_pattern_get(69)->name, "Arp garage");
  EXPECT_EQ(comping_pattern_get(69)->style_mask, 0x0800u);
}

TEST(CompingPatterns, FindByStyleAndCategory) {
  int32_t out[80];
  // Style 8 is bit 0x0100, which index 62 carries in its mask 0x0300. The assertion must abort on
  // a wrong count, because out is not initialised and the entries are read next.
  ASSERT_EQ(comping_patterns_find(8, 3, out, 80), 3);  // Techno arpeggios
  EXPECT_EQ(out[0], 61);
  EXPECT_EQ(out[1], 62);
  EXPECT_EQ(out[2], 68);

  // House pads: the three for every style and the two pumps.
  const int32_t n = comping_patterns_find(0, 1, out, 80);
  ASSERT_EQ(n, 5);  // 31, 32, 33, 34, 37
  EXPECT_EQ(std::vector<int32_t>(out, out + n), (std::vector<int32_t>{31, 32, 33, 34, 37}));
  // Capacity keeps the first matches.
  ASSERT_EQ(comping_patterns_find(0, 1, out, 2), 2);
  EXPECT_EQ(out[0], 31);
  EXPECT_EQ(out[1], 32);

  // 16 and 31 are valid shift counts that match no pattern, while shifting a 32-bit mask by 32 or
  // -1 is undefined, so those styles must be refused before the bit is formed.
  const struct {
    int32_t style, category;
  } kNone[] = {{16, 0}, {31, 1}, {32, 0}, {-1, 0}, {0, 4}, {0, -1}};
  for (const auto& k : kNone)
    EXPECT_EQ(comping_patterns_find(k.style, k.category, out, 80), 0)
        << k.style << "," << k.category;
  EXPECT_EQ(comping_patterns_find(0, 0, out, 0), 0);
  EXPECT_EQ(comping_patterns_find(0, 0, nullptr, 8), 0);
}

TEST(CompingPatterns, StepTicksAndLengths) {
  EXPECT_EQ(comping_step_ticks(nullptr), 120);
  // Unlike the step ticks, the length gives no usable default: a caller that wraps a position by
  // it must test for 0 first.
  EXPECT_EQ(comping_pattern_length(nullptr), 0);
  EXPECT_EQ(comping_step_ticks(comping_pattern_get(0)), 120);
  EXPECT_EQ(comping_pattern_length(comping_pattern_get(0)), 16);
  EXPECT_EQ(comping_step_ticks(comping_pattern_get(30)), 160);
  EXPECT_EQ(comping_pattern_length(comping_pattern_get(30)), 12);
  EXPECT_EQ(comping_step_ticks(comping_pattern_get(67)), 160);
  EXPECT_EQ(comping_pattern_length(comping_pattern_get(62)), 32);
  // Every pattern fills whole bars of 1920 ticks.
  for (int32_t i = 0; i < comping_pattern_count(); ++i) {
    const CompingPattern* p = comping_pattern_get(i);
    // 16 steps of 120 and 12 steps of 160 both make 1920, so straight and triplet patterns repeat
    // on the same bar lines.
    EXPECT_EQ(comping_step_ticks(p) * comping_pattern_length(p) % 1920, 0) << i;
  }
}

TEST(CompingSteps, NotesForEachCharacter) {
  const int32_t triad[] = {60, 64, 67};
  // An octave below 5 would be -7, outside the MIDI range, so 'B' leaves the note where it is.
  const int32_t low[] = {5, 9};
  // An octave above 120 or 124 passes 127, so the note stays in its own octave. For '8' both rules
  // apply: the missing fourth note becomes the third, 124, and 136 is then folded back to 124.
  const int32_t high_second[] = {100, 120, 124};
  const int32_t two[] = {50, 57};
  const struct {
    char c;
    const int32_t* chord;
    int32_t count;
    // -1 and 0 both write no notes but differ for the caller: -1 keeps the sounding notes, 0 is
    // silence. With no chord even '-' gives 0, so the empty chord takes precedence over the hold.
    int32_t result;
    std::vector<int32_t> notes;
    int32_t velocity;
  } kCases[] = {
      {'-', triad, 3, -1, {}, 100},
      {'.', triad, 3, 0, {}, 100},
      {'x', triad, 3, 3, {60, 64, 67}, 100},
      {'o', triad, 3, 3, {60, 64, 67}, 70},
      {':', triad, 3, 3, {60, 64, 67}, 45},
      {'X', triad, 3, 3, {60, 64, 67}, 127},
      {'B', triad, 3, 1, {48}, 100},
      {'B', low, 2, 1, {5}, 100},  // too low to go down an octave
      {'T', triad, 3, 1, {67}, 100},
      {'1', triad, 3, 1, {60}, 100},
      {'2', triad, 3, 1, {64}, 100},
      {'3', triad, 3, 1, {67}, 100},
      {'4', triad, 3, 1, {67}, 100},  // the highest available
      {'5', triad, 3, 1, {72}, 100},
      {'7', triad, 3, 1, {79}, 100},
      {'8', triad, 3, 1, {79}, 100},
      {'3', two, 2, 1, {57}, 100},
      {'6', high_second, 3, 1, {120}, 100},  // 132 is folded back
      {'8', high_second, 3, 1, {124}, 100},
      {'q', triad, 3, 0, {}, 100},
      {'x', triad, 0, 0, {}, 100},
      {'-', triad, 0, 0, {}, 100},
      {'1', nullptr, 3, 0, {}, 100},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(std::string(1, k.c) + " count " + std::to_string(k.count));
    int32_t out[kCompingMaxChordNotes] = {};
    // A value no step can have, which shows that the velocity is written for rests, holds and
    // missing chords too.
    int32_t velocity = -5;
    const int32_t n = comping_step_notes(k.c, k.chord, k.count, out, &velocity);
    EXPECT_EQ(n, k.result);
    EXPECT_EQ(velocity, k.velocity);
    if (n > 0) { EXPECT_EQ(std::vector<int32_t>(out, out + n), k.notes); }
  }
}

// A chord longer than the held chord's 8 notes never writes past 8 outputs.
TEST(CompingSteps, ReadsAtMostEightChordNotes) {
  const int32_t big[12] = {40, 43, 46, 49, 52, 55, 58, 61, 64, 67, 70, 73};
  int32_t out[kCompingMaxChordNotes + 1];
  // The extra entry is a guard: a ninth note written would replace -7.
  out[kCompingMaxChordNotes] = -7;
  int32_t v = 0;
  EXPECT_EQ(comping_step_notes('x', big, 12, out, &v), kCompingMaxChordNotes);
  EXPECT_EQ(out[kCompingMaxChordNotes], -7);
  // 'T' is the highest of the eight notes read, 61, not the chord's real top 73. The velocity
  // pointer may be null.
  EXPECT_EQ(comping_step_notes('T', big, 12, out, nullptr), 1);
  EXPECT_EQ(out[0], 61);
}

TEST(CompingSteps, AccentVelocities) {
  // Positions wrap into the beat: 6 of 4 reads entry 2, and 4 of 3 reads entry 1. -1 must read
  // entry 3, which a plain % in C++ would not give, as -1 % 4 is -1.
  const struct {
    int32_t table, position, steps_per_beat, velocity;
  } kCases[] = {
      {1, 0, 4, 45},  {1, 1, 4, 75},  {1, 2, 4, 100}, {1, 3, 4, 90},  {1, 6, 4, 100},
      {1, -1, 4, 90}, {2, 0, 4, 25},  {2, 1, 4, 60},  {2, 2, 4, 100}, {2, 3, 4, 85},
      {3, 0, 4, 75},  {3, 1, 4, 85},  {3, 2, 4, 100}, {3, 3, 4, 85},  {0, 1, 4, 100},
      {4, 0, 4, 100}, {-1, 0, 4, 100},
      // Triplet steps 0, 1, 2 read entries 0, 1, 2.
      {1, 0, 3, 45},  {1, 1, 3, 75},  {1, 2, 3, 100}, {2, 1, 3, 60},
      // Positions past the beat wrap into it; a bad step count reads as 4.
      {1, 4, 3, 75},  {1, 5, 0, 75},  {2, 2, -3, 100},
  };
  for (const auto& k : kCases)
    EXPECT_EQ(comping_accent_velocity(k.table, k.position, k.steps_per_beat), k.velocity)
        << k.table << " " << k.position << " " << k.steps_per_beat;
}

TEST(CompingSteps, StartGrid) {
  // 1440 is a 3/4 bar, showing that setting 3 follows the real bar length. The grid stays above 0
  // even for a bar of 0 or -480, so a caller can divide by it.
  const struct {
    int32_t setting, bar, grid;
  } kCases[] = {
      {0, 1920, 120}, {1, 1920, 240}, {2, 1920, 480}, {3, 1920, 1920}, {3, 1440, 1440},
      {4, 1920, 120}, {-1, 1920, 120}, {3, 0, 1920}, {3, -480, 1920},
  };
  for (const auto& k : kCases)
    EXPECT_EQ(comping_start_grid(k.setting, k.bar), k.grid) << k.setting << " " << k.bar;
}

}  // namespace
