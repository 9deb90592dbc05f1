// Composes the Zevo Zivu pattern library and writes it as the C++ source
// instruments/zevo/acid_step_table.cpp: 283 records of 16 steps in 9 categories,
// in the frozen library order. Two rows are fixed ("Basement Jack" and
// "Robot Funk"); every other row is built from its category's idiom:
//   - a rhythm cell per category ('x' note, 'a' accented note, '-' tie,
//     '.' rest), chosen by the pattern's place in its category; a tie always
//     follows a note or a tie and step 1 is never one;
//   - a scale of semitones the category plays in and an octave habit (the
//     root in octave 1, jumps to octave 2, drops to octave 0);
//   - a slide rate; each row's choices come from a generator seeded by its
//     name, so a row never changes unless its name or idiom does.
//
// Usage: gen_acid_library <output.cpp>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "tools/gen_table.h"

namespace {

constexpr int kSteps = 16;
constexpr int kCategories = 9;
constexpr int kCount[kCategories] = {34, 33, 32, 32, 32, 30, 30, 30, 30};

const char* const kNames[] = {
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

struct Idiom {
  const char* cells[6];   // rhythm cells, 16 steps each
  int scale[8];           // semitones above the root, -1 ends
  int jump_percent;       // notes that leave the root's octave
  int low_percent;        // of those, the ones that drop to octave 0
  int slide_percent;
  int root_percent;       // notes that stay on the root
};

// clang-format off
const Idiom kIdioms[kCategories] = {
    // Acid House: busy 16ths around the root, octave jumps, accents off the beat.
    {{"xxaxx.xaxxax.xxa", "x.xax.xxaxx.xaxx", "xxa.xxaxx.axxxa.", "xaxx.xxa.xaxxa.x", "x-xax.xaxx-xaxx.", "xx.axx.axx.axxa."},
     {0, 3, 5, 7, 10, -1}, 35, 20, 25, 45},
    // Acid Techno: a hammering root, few notes, hard accents, little space.
    {{"xaxxxaxxxaxxxaxx", "axxaxxaxxaxxaxxa", "xxxaxxxaxxxaxxax", "axxxaxxxaxxxaxax", "xxaxxxaxxxaxxxxa", "axaxxxaxaxaxxxax"},
     {0, 0, 1, 3, 7, 12, -1}, 25, 30, 15, 60},
    // Acid Trance: rolling arpeggios of the minor triad, rising lines.
    {{"xxxxxxxxxxxxxxxx", "axxxaxxxaxxxaxxx", "xxaxxxaxxxaxxxax", "axxaxxaxxaxxaxxa", "xxxaxxxaxxxaxxxa", "axxxxxaxxxxxaxxx"},
     {0, 3, 7, 12, 15, 7, 3, -1}, 45, 5, 20, 25},
    // Detroit & Electro: syncopated, spaced, machine-funk octaves.
    {{"x.xa..x.x..ax.x.", "a..x.xa..x.ax..x", "x.a.x..xa.x..x.a", "x..xa.x..xa.x..x", "a.x..xa.x.xa..x.", "x.xa.x..a.x.xa.."},
     {0, 3, 5, 7, 10, 12, -1}, 40, 15, 20, 40},
    // Minimal & Hypnotic: one or two notes, much air, the same turn again.
    {{"x...x...x...x...", "x..x..x...x..x..", "a...x.x.a...x.x.", "x.....x.x.....x.", "x..a....x..a....", "x-..x-..x-..x-.."},
     {0, 0, 0, 7, 12, -1}, 20, 10, 15, 75},
    // Psy & Goa: the gallop (rest, two notes), phrygian colour.
    {{".xx.xx.xx.xx.xx.", ".xa.xx.xa.xx.xa.", ".ax.ax.ax.ax.ax.", ".xx.xa.xx.xa.xx.", ".xxa.xx.xxa.xx.x", ".ax.xx.ax.xx.axx"},
     {0, 1, 3, 5, 7, 8, -1}, 25, 10, 10, 55},
    // Funky Bass Lines: octave pops, ties, ghostly rests, dorian walk.
    {{"x.xa.x-.x.ax.x-.", "x-.xa.xx-..ax.x.", "a.x.xx-.a.x.xa.x", "x.ax-.x.x.ax..xx", "x-xa.x.xa-.x.x.a", "xx.a.x-xx.a.x-.."},
     {0, 2, 3, 5, 7, 9, 10, -1}, 45, 10, 30, 35},
    // Breaks & Rave: stabs held across the beat, sirens of slides.
    {{"a-.xa-.xa-.xx.a.", "x..a-.x.a--.x.xa", "a-x.a-x.x.a-x.a.", "x.a-.xa-.x.a-.xa", "a--.x.a-.x.a--.x", "x.xa-.x.a-.xa-.x"},
     {0, 3, 5, 7, 10, 12, -1}, 40, 15, 35, 40},
    // Slow & Dub: sparse, long held notes, low and deep.
    {{"x---..x-....a---", "x--.....x---..x.", "a---....x-..x---", "x-...x--....a--.", "x---x---..a-....", "x-..x-..a---...."},
     {0, 0, 3, 5, 7, 10, -1}, 30, 60, 25, 55},
};
// clang-format on

const uint16_t kBasementJack[kSteps] = {0x100, 0x190, 0x120, 0x000, 0x100, 0x153, 0x100, 0x190,
                                        0x120, 0x10a, 0x1d0, 0x120, 0x000, 0x107, 0x10a, 0x000};
const uint16_t kRobotFunk[kSteps] = {0x104, 0x000, 0x104, 0x164, 0x000, 0x104, 0x112, 0x000,
                                     0x104, 0x000, 0x117, 0x104, 0x000, 0x112, 0x10b, 0x000};

uint32_t seed_of(const char* name) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (const char* p = name; *p; ++p) h = (h ^ static_cast<uint8_t>(*p)) * 16777619u;
  return h;
}

struct Rng {
  uint32_t s;
  int below(int n) {
    s = s * 1664525u + 1013904223u;
    return static_cast<int>((s >> 16) % static_cast<uint32_t>(n));
  }
};

void compose(int category, int place, const char* name, uint16_t* out) {
  const Idiom& id = kIdioms[category];
  Rng r{seed_of(name)};
  const char* cell = id.cells[(place + r.below(2)) % 6];
  int scale_len = 0;
  while (scale_len < 8 && id.scale[scale_len] >= 0) ++scale_len;
  int walk = 0;  // the line moves through the scale in small steps
  int last_note = -1;
  for (int i = 0; i < kSteps; ++i) {
    const char c = cell[i];
    if (c == '.') {
      out[i] = 0;
      continue;
    }
    if (c == '-') {  // holds the note before it, or is a rest when none sounds
      out[i] = last_note >= 0 && out[i - 1] != 0 ? static_cast<uint16_t>(0x200 | (out[last_note] & 0x30)) : 0;
      continue;
    }
    int semi = 0;
    if (i != 0 && r.below(100) >= id.root_percent) {
      walk = (walk + 1 + r.below(scale_len - 1)) % scale_len;
      semi = id.scale[walk];
    }
    int octave = 1;
    if (i != 0 && r.below(100) < id.jump_percent) octave = r.below(100) < id.low_percent ? 0 : 2;
    if (semi >= 12) {
      semi -= 12;
      octave = octave < 3 ? octave + 1 : octave;
    }
    const int accent = c == 'a' ? 1 : 0;
    const int slide = r.below(100) < id.slide_percent ? 1 : 0;
    out[i] = static_cast<uint16_t>(0x100 | slide << 7 | accent << 6 | octave << 4 | semi);
    last_note = i;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  FILE* f = open_generated(argc, argv, &status);
  if (!f) return status;
  std::fprintf(f,
               "// Generated by tools/gen_acid_library (283 patterns of 16 steps, 9 categories, each row from\n"
               "// its category's rhythm cells, scale and octave habit, seeded by its name). Do not edit:\n"
               "// regenerate.\n"
               "#include \"instruments/zevo/acid_step.h\"\n\n"
               "// clang-format off\n"
               "const AcidPattern kAcidLibrary[kAcidPatternCount] = {\n");
  int index = 0;
  for (int c = 0; c < kCategories; ++c) {
    for (int k = 0; k < kCount[c]; ++k, ++index) {
      const char* name = kNames[index];
      uint16_t steps[kSteps];
      if (std::strcmp(name, "Basement Jack") == 0)
        std::memcpy(steps, kBasementJack, sizeof steps);
      else if (std::strcmp(name, "Robot Funk") == 0)
        std::memcpy(steps, kRobotFunk, sizeof steps);
      else
        compose(c, k, name, steps);
      std::fprintf(f, "    {%d, %d, \"%s\", {", c, kSteps, name);
      for (int i = 0; i < kSteps; ++i) std::fprintf(f, "0x%03x%s", steps[i], i + 1 < kSteps ? ", " : "");
      std::fprintf(f, "}},\n");
    }
  }
  std::fprintf(f, "};\n// clang-format on\n");
  return std::fclose(f) == 0 ? 0 : 1;
}
