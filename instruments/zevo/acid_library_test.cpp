// The pattern library (names, categories, the given rows, the shape of every
// row), its loads, and the random generator against a Python version written
// from its description.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "instruments/zevo/acid_step.h"
#include "tests/support/test_env.h"

namespace {

// Pins the library's index layout, on which saved pattern numbers and the category lookup both
// depend, and then the answers for indexes just outside each end. A row added or moved changes the
// numbers here and the position of every later name in the next test.
TEST(AcidLibrary, CategoriesAtTheirIndexesAndFallbacks) {
  const char* names[9] = {"Acid House", "Acid Techno",      "Acid Trance",   "Detroit & Electro", "Minimal & Hypnotic",
                          "Psy & Goa",  "Funky Bass Lines", "Breaks & Rave", "Slow & Dub"};
  // Ten boundaries for nine half-open ranges: category c covers first[c] up to but not including
  // first[c + 1], so category 3 is 99..130, 32 rows. The tenth entry equals the pattern count and
  // closes the last range.
  const int first[10] = {0, 34, 67, 99, 131, 163, 193, 223, 253, 283};
  EXPECT_EQ(acid_pattern_count(), 283);
  // Fatal on purpose of the loop below: with a different category count the comparisons by index
  // would mean little.
  ASSERT_EQ(acid_pattern_category_count(), 9);
  for (int c = 0; c < 9; ++c) {
    EXPECT_STREQ(acid_pattern_category_name(c), names[c]);
    for (int i = first[c]; i < first[c + 1]; ++i) EXPECT_EQ(acid_pattern_category(i), c) << i;
  }
  EXPECT_STREQ(acid_pattern_category_name(9), "");
  EXPECT_STREQ(acid_pattern_category_name(-1), "");
  // 283 is the first index past the end, since valid ones run 0..282.
  EXPECT_STREQ(acid_pattern_name(283), "?");
  EXPECT_STREQ(acid_pattern_name(-1), "?");
  // A bad index reports category 0, which is also the true category of rows 0..33, so a caller
  // cannot detect a bad index from this result.
  EXPECT_EQ(acid_pattern_category(283), 0);
  EXPECT_EQ(acid_pattern_category(-5), 0);
}

// Every name in library order.
TEST(AcidLibrary, NamesInLibraryOrder) {
  // Position is the pattern index, so the order matters as much as the spelling. The fixed size
  // makes a surplus name a compile error, while a dropped one leaves a null pointer at the end and
  // shifts the names after it, which the comparison reports.
  const char* const names[283] = {
      // Acid House
      "Basement Jack", "Mirror Ball", "First Squelch", "Smiley Jack", "Strobe Room", "Box Of Tricks",
      "Plastic Floor", "Wooden Stairs", "Sweatbox", "Midnight Lockers", "Late Train", "Cellar Steps",
      "Warehouse Tool", "Jacking Night", "Strobe Night", "Back Room Jack", "Cellar Box",
      "Chicago Jack", "Back Room Night", "Cellar Track", "Chicago Track", "Cellar Session",
      "Smiley Rhythm", "Basement Session", "Lockers Night", "Cellar Groove", "Velvet Tool",
      "Basement Night", "Velvet Session", "Warehouse Session", "Velvet Rhythm", "Lockers Tool",
      "Lockers Session", "Warehouse Night",
      // Acid Techno
      "Hammer Line", "Factory Shift", "Steel Rail", "Hard Wired", "Rubber Hammer", "Overdrive Run",
      "Night Bus", "Ironworks", "Strobe Drill", "Tunnel Vision", "Hard Squelch", "Hammer Shift",
      "Steel Drive", "Warehouse Line", "Furnace Drill", "Engine Drill", "Steel Drill",
      "Pressure Line", "Engine Press", "Pressure Press", "Tunnel Shift", "Iron Press", "Tunnel Drill",
      "Engine Pound", "Furnace Press", "Engine Stomp", "Tunnel Stomp", "Engine Line", "Steel Stomp",
      "Hammer Grind", "Furnace Pound", "Iron Grind", "Concrete Press",
      // Acid Trance
      "Rolling Sun", "Euphoria Rise", "Silver Wings", "Starfield", "Morning Glow", "Infinite Arp",
      "Hands Up", "Moonrise", "Sunset Strip", "Laser Line", "Sunrise Rise", "Horizon Flight",
      "Heaven Gate", "Horizon Runner", "Silver Waves", "Ocean Gate", "Starlight Waves", "Orbit Rise",
      "Skyline Arp", "Aurora Gate", "Horizon Gate", "Aurora Dream", "Sunrise Gate", "Horizon Waves",
      "Skyline Rise", "Starlight Runner", "Aurora Path", "Starlight Dream", "Skyline Gate",
      "Starlight Arp", "Crystal Rise", "Heaven Dream",
      // Detroit & Electro
      "Motor City", "Robot Funk", "Electro Pulse", "Assembly Line", "Cosmic Drive", "Grid Lock",
      "Hi-Tech Soul", "Bass Station", "Machine Talk", "Night Drive", "Future Drive", "Laser Drive",
      "Grid Signal", "Cosmic Voltage", "Chrome Soul", "Cosmic Pulse", "Motor Funk", "Grid Funk",
      "Motor Voltage", "Cosmic Signal", "Future Voltage", "Chrome Funk", "Neon Soul", "Metro Soul",
      "Neon Voltage", "Neon Drive", "Metro Voltage", "Laser Soul", "Laser Code", "Future City",
      "Chrome Code", "Metro Drive",
      // Minimal & Hypnotic
      "One Note Trance", "Hypno Loop", "Breathing", "Slow Turn", "Clockwork", "Microdot", "Drift",
      "Glass Box", "Static Room", "Pendulum", "Glass Motion", "Hypnotic Turn", "Dot Click",
      "Hypnotic Repeat", "Quiet Turn", "Static Repeat", "Mono Turn", "Micro Shift", "Minimal Cycle",
      "Minimal Turn", "Micro Click", "Quiet Motion", "Glass Click", "Tiny Cycle", "Tiny Click",
      "Quiet Cycle", "Mono Pulse", "Loop Click", "Quiet Repeat", "Loop Pulse", "Mono Motion",
      "Mono Cycle",
      // Psy & Goa
      "Goa Spiral", "Phrygian Night", "Full Moon Party", "Mushroom Valley", "Psy Gallop",
      "Shaman Drum", "Fractal Path", "Desert Rave", "Spiral Dance", "Lotus Spin", "Mandala Trip",
      "Comet Dance", "Mandala Journey", "Jungle Ritual", "Comet Journey", "Fractal Mantra",
      "Desert Trip", "Temple Ritual", "Fractal Spin", "Temple Gallop", "Spiral Vision", "Goa Mantra",
      "Comet Gallop", "Lotus Dance", "Shaman Ritual", "Goa Gallop", "Shaman Mantra",
      "Fractal Journey", "Desert Mantra", "Desert Journey",
      // Funky Bass Lines
      "Disco Octaves", "Funky Fingers", "Slap Back", "Boogie Line", "Talking Bass", "Bump Walk",
      "Rubber Funk", "Street Strut", "Funky Slide", "Disco Walk", "Boogie Slide", "Slap Bass",
      "Disco Fingers", "Funky Line", "Soul Fingers", "Rubber Talk", "Bump Step", "Groovy Talk",
      "Soul Step", "Strut Bounce", "Slap Bounce", "Slap Line", "Groovy Slide", "Slap Talk",
      "Strut Fingers", "Strut Slide", "Soul Talk", "Street Bounce", "Bump Slide", "Disco Slide",
      // Breaks & Rave
      "Rave Signal", "Hoover Bass", "Breakbeat Acid", "Jungle Roll", "Big Beat", "Ardkore",
      "Field Rave", "Strobe Break", "Breakbeat Anthem", "Ardkore Signal", "Oldskool Siren",
      "Hoover Siren", "Ardkore Anthem", "Hoover Break", "Rave Riot", "Rave Alarm", "Pirate Signal",
      "Breakbeat Break", "Hoover Riot", "Pirate Riot", "Jungle Signal", "Breakbeat Roll",
      "Field Siren", "Hoover Anthem", "Hardcore Anthem", "Breakbeat Riot", "Big Beat Alarm",
      "Big Beat Siren", "Jungle Siren", "Breakbeat Alarm",
      // Slow & Dub
      "Slow Burner", "Dub Acid", "Lazy Squelch", "Smoky Room", "Deep Swamp", "Half Time", "Low Tide",
      "After Hours", "Hazy Tide", "Dub Tide", "Dub Haze", "Smoky Echo", "Late Haze", "Low Drift",
      "Foggy Mood", "Lazy Haze", "Low Haze", "Slow Tide", "Foggy Hours", "Low Hours", "Slow Crawl",
      "Late Tide", "Swamp Haze", "Swamp Crawl", "Swamp Echo", "Late Hours", "Late Burner", "Low Mood",
      "Hazy Echo", "Swamp Tide",
  };
  for (int i = 0; i < 283; ++i) EXPECT_STREQ(acid_pattern_name(i), names[i]) << i;
}

// Checks two rows bit for bit, then holds each row to the rules a player relies on: sixteen steps,
// words within ten bits, ties that have something to continue, and at least one note.
TEST(AcidLibrary, GivenRowsVerbatimAndEveryRowPlayable) {
  // A note word is 256 + semitone + 16 * octave, plus 64 for accent and 128 for slide, as word()
  // in the Python text below builds it. So 0x190 is 256 + 128 + 16: semitone 0, octave 1, slide.
  // 0x153 is 256 + 64 + 16 + 3: semitone 3, octave 1, accent.
  const uint16_t basement[16] = {0x100, 0x190, 0x120, 0x000, 0x100, 0x153, 0x100, 0x190,
                                 0x120, 0x10a, 0x1d0, 0x120, 0x000, 0x107, 0x10a, 0x000};
  // Row 100 is the second of category 3, which starts at 99.
  const uint16_t robot[16] = {0x104, 0x000, 0x104, 0x164, 0x000, 0x104, 0x112, 0x000,
                              0x104, 0x000, 0x117, 0x104, 0x000, 0x112, 0x10b, 0x000};
  EXPECT_EQ(std::memcmp(kAcidLibrary[0].steps, basement, sizeof basement), 0);
  EXPECT_EQ(std::memcmp(kAcidLibrary[100].steps, robot, sizeof robot), 0);
  for (int i = 0; i < 283; ++i) {
    const AcidPattern& p = kAcidLibrary[i];
    // The wrap in the tie check uses a constant 16, so it is right only while each row has this
    // length.
    EXPECT_EQ(p.length, 16) << i;
    int notes = 0;
    for (int k = 0; k < 16; ++k) {
      const uint32_t w = p.steps[k];
      EXPECT_LT(w, 1024u) << i;
      notes += acid_step_kind(w) == kAcidKindNote;
      if (acid_step_kind(w) == kAcidKindTie) {
        // The step before, around the loop: k = 5 gives 4, and k = 0 gives 15, so a tie on the
        // first step continues the last one. Adding 15 instead of subtracting 1 keeps the index
        // from going negative.
        const uint32_t prev = p.steps[(k + 15) % 16];
        EXPECT_TRUE(acid_step_kind(prev) == kAcidKindNote || acid_step_kind(prev) == kAcidKindTie)
            << p.name << " step " << k;
      }
    }
    // Also completes the tie rule. A row made only of ties would pass the check above, each tie
    // following another; with one note present, each chain of ties must lead back to a note.
    EXPECT_GE(notes, 1) << p.name;
  }
}

// Loads over a patch filled with known values, so the test sees both what a load writes and what
// it leaves alone.
TEST(AcidLibrary, LoadSetsStepsAndMendsOnlyABadKey) {
  InstrumentPatch p{};
  // 7 marks untouched values; value 0 must still hold it after the load.
  for (int32_t& v : p.values) v = 7;
  // 10 is a key the load does not accept and replaces with 48; the second load starts from 36,
  // which it must keep.
  p.values[kAcidKeyValue] = 10;
  p.values[kAcidEditedValue] = 1;
  acid_pattern_load(&p, 100);
  // The sixteen steps live in values 16..31 of the patch, one word per value.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(p.values[16 + k], kAcidLibrary[100].steps[k]);
  EXPECT_EQ(p.values[kAcidLengthValue], 16);
  EXPECT_EQ(p.values[kAcidKeyValue], 48);
  EXPECT_EQ(p.values[kAcidPatternValue], 100);
  // The flag was set to 1 above: a load clears it, whereas the random generator sets it.
  EXPECT_EQ(p.values[kAcidEditedValue], 0);
  EXPECT_EQ(p.values[0], 7);
  p.values[kAcidKeyValue] = 36;
  acid_pattern_load(&p, 0);
  EXPECT_EQ(p.values[kAcidKeyValue], 36);
  // A load with an index outside 0..282 must change nothing, so the whole patch is compared with
  // this copy, not just the steps.
  const InstrumentPatch before = p;
  acid_pattern_load(&p, 283);
  acid_pattern_load(&p, -1);
  EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);
}

// The generator as its description reads, in Python's unbounded integers.
constexpr const char* kReference = R"(
import sys
M = 2**32
def nxt(x, k=1):
    for _ in range(k):
        x = (x * 1664525 + 1013904223) % M
    return x
def r(x, n):
    return (x >> 16) % n
SCALES = [[0, 3, 5, 7, 10, 12], [0, 1, 3, 5, 7, 10], [0, 3, 5, 6, 7, 10], [0, 0, 0, 12, 7, 3]]
def word(semi, octave, accent, slide):
    return semi + octave * 16 + (64 if accent else 0) + (128 if slide else 0) + 256
def pattern(seed):
    seed %= M
    s = (71072467 - seed * 401411623) % M
    c = 8 if r(s, 3) != 0 else 4
    scale = SCALES[(((seed * 93762557 + 87628868) % M) >> 16) & 3]
    cyc = []
    for j in range(c):
        d = nxt(s); e = nxt(s, 2); up = r(e, 10) > 1
        if j == 0:
            semi = 0
            if r(d, 10) > 1:
                s = e; octave = 1 if up else 0
            else:
                s = d; octave = 2
        else:
            g = 2
            if up:
                e = nxt(s, 3); g = 1 if r(e, 10) > 1 else 0
            s = nxt(e)
            if r(s, 100) <= 21:
                cyc.append(0); continue
            if cyc[-1] != 0:
                s = nxt(e, 2)
                if r(s, 100) <= 5:
                    cyc.append(528); continue
            semi = scale[r(d, 6)]
            octave = (1 if g != 0 else 0) if semi == 12 else g
        t = nxt(s, 2)
        slide = r(t, 100) <= 21
        accent = r(nxt(s), 100) <= 27
        cyc.append(word(semi, octave, accent, slide))
        s = t
    steps = list(cyc)
    for i in range(c, 16):
        e = nxt(s)
        w = cyc[i % c]
        if r(e, 100) <= 14:
            semi = scale[r(nxt(s, 2), 6)]
            octave = 1 if (r(nxt(s, 3), 10) > 2 or semi == 12) else 2
            w = word(semi, octave, r(nxt(s, 4), 100) <= 27, r(nxt(s, 5), 100) <= 21)
            e = nxt(s, 5)
        steps.append(w)
        s = e
    return steps
for line in open(sys.argv[1]):
    print(' '.join(str(w) for w in pattern(int(line))))
)";

// The reference builds a cycle of 8 or 4 steps, then repeats it to 16, redrawing about 15 in 100
// of the repeated steps. For seed 0, s is 71072467; s >> 16 is 1084, and 1084 % 3 is 1, so the
// cycle has 8 steps. The scale draw is 87628868 >> 16 = 1337, and 1337 & 3 picks scale 1. Branches
// consume different numbers of draws, so one draw added or dropped alters the steps after it.
TEST(AcidRandom, MatchesThePythonReferenceOverTenThousandSeeds) {
  // Edge seeds first. Python reduces a negative seed modulo 2^32, so -1 becomes 4294967295, the
  // value a cast to uint32_t gives.
  std::vector<int32_t> seeds = {0, 1, -1, INT32_MIN, INT32_MAX, 2, -2, 12345};
  // A fixed start gives the same seeds on each run, so a reported mismatch can be reproduced.
  uint32_t x = 99;
  while (seeds.size() < 10000) {
    x = x * 747796405u + 2891336453u;
    seeds.push_back(static_cast<int32_t>(x));
  }
  const std::string dir = testenv::root();
  const std::string script = dir + "/acid_random.py", in = dir + "/acid_seeds.txt", out = dir + "/acid_ref.txt";
  // The temporary stream closes at the end of this statement, so the script is fully written
  // before Python starts.
  std::ofstream(script) << kReference;
  {
    // The enclosing block closes this stream before the command runs; left open, the last seeds
    // could still sit in its buffer.
    std::ofstream f(in);
    for (int32_t s : seeds) f << s << "\n";
  }
  ASSERT_EQ(std::system(("/usr/bin/python3 " + script + " " + in + " >" + out).c_str()), 0);
  std::ifstream ref(out);
  int differ = 0, tens = 0;
  // Reads the reference in step with the seeds: the script prints one line per seed, in input
  // order.
  for (int32_t seed : seeds) {
    std::string line;
    ASSERT_TRUE(std::getline(ref, line)) << seed;
    InstrumentPatch p{};
    // 40 and 17 are markers: randomizing must keep the key and the pattern number, checked below.
    p.values[kAcidKeyValue] = 40;
    p.values[kAcidPatternValue] = 17;
    acid_pattern_randomize(&p, seed);
    std::ostringstream mine;
    // Joined by single spaces with none in front, to match Python's ' '.join as text.
    for (int k = 0; k < 16; ++k) mine << (k ? " " : "") << p.values[16 + k];
    // Each mismatch raises the count, but only the first four are printed, so a broken generator
    // does not flood the log.
    if (mine.str() != line && ++differ < 5) ADD_FAILURE() << "seed " << seed << ": " << mine.str() << " vs " << line;
    EXPECT_EQ(p.values[kAcidLengthValue], 16);
    EXPECT_EQ(p.values[kAcidEditedValue], 1);
    EXPECT_EQ(p.values[kAcidKeyValue], 40);
    EXPECT_EQ(p.values[kAcidPatternValue], 17);
    // Counts first steps that are not 0. The reference never rests on step 0, its word includes
    // 256, and the redraws start only after the first cycle.
    tens += p.values[16] != 0;
  }
  EXPECT_EQ(differ, 0);
  // Equal to the number of seeds, eight edge cases plus 9992 generated; change both together.
  EXPECT_EQ(tens, 10000) << "the first step is always a note";
}

}  // namespace
