// The 70 comping patterns (the gimmicks of the MIDI effects) and their
// lookups. Track settings and favourites store a gimmick as an index into
// this table, so the order is frozen; each category keeps one run of
// indexes (0..30, 31..41, 42..55, 56..69) because the MIDI-effects window
// lists them by category.
//
// Step characters (see pattern_library.h): "-" hold, "." rest, "x" "o" ":"
// "X" the whole chord, "B" the bass note, "T" the top note, "1".."4" a chord
// note from the bottom, "5".."8" the same an octave up.
#include <iterator>

#include "music/pattern_library.h"

namespace {

// The values are positions in kCompingCategoryNames (pattern_library.cpp), from 0 "Piano / stabs"
// to 3 "Arpeggios", and comping_patterns_find compares them with its category argument.
// Renumbering one here without moving its name there would list patterns under the wrong heading.
enum : uint8_t { kStabs = 0, kPads = 1, kRiffs = 2, kArps = 3 };
// Row numbers of kAccentTables in pattern_library.cpp. For 0, comping_accent_velocity returns a
// flat 100 without reading a row; rows 1 and 2 start the beat low (45 and 25) and peak at 100 on
// its third 16th, which gives the ducked feel.
enum : uint8_t { kFlat = 0, kOffbeatAccent = 1, kPump = 2 };
// At four steps per beat comping_step_ticks gives 120 ticks a step, so a 16-character string lasts
// 16 * 120 = 1920 ticks, four beats of 480.
constexpr uint8_t kStraight = 4;  // 16th-note steps
// Three is the one value that makes comping_step_ticks return 160 instead of 120. Twelve
// characters then last 12 * 160 = 1920 ticks, as long as sixteen straight steps, so a triplet row
// needs 12 characters where a straight one needs 16.
constexpr uint8_t kTriplet = 3;   // eighth-note triplet steps

// After the name comes the style mask: bit s admits style s, so 0x00D9 (binary 1101 1001) admits
// styles 0, 3, 4, 6 and 7, and 0xFFFF admits 0 to 15. No row sets a higher bit, so a search for
// style 16 or above finds nothing. The length of a pattern is stored nowhere else:
// comping_pattern_length counts the characters of the string, so one dropped character shortens
// the loop and shifts it against the bar. A 32-character string such as "Arp trance 2 bars" runs
// for eight beats.
constexpr CompingPattern kCompingPatterns[] = {
    // Piano / stabs
    {"Piano 90s classic", 0x00D9, kStabs, kFlat, kStraight, "X..x..X..x..x.x."},
    {"Piano 90s offbeat", 0x0059, kStabs, kFlat, kStraight, "..X-..x-..X-..x-"},
    {"Piano 90s gallop", 0x0049, kStabs, kFlat, kStraight, "X.xoX.xoX.xoX.xo"},
    {"Piano 90s 2 bars", 0x0099, kStabs, kFlat, kStraight, "X..x..X..x..x.x.X..x..X.....X---"},
    {"Piano gospel bounce", 0x001C, kStabs, kFlat, kStraight, "X--x.x--X--x.x-."},
    {"Piano soul sustained", 0x8812, kStabs, kFlat, kStraight, "X------.x---o--."},
    {"Stab house offbeat", 0x4045, kStabs, kFlat, kStraight, "..X...X...X...X."},
    {"Stab house syncopated", 0x0007, kStabs, kFlat, kStraight, "X..x..x...X..x.."},
    {"Stab deep", 0x0406, kStabs, kFlat, kStraight, "..x.....o..x...."},
    {"Stab deep 2 bars", 0x0006, kStabs, kFlat, kStraight, "..x.....o..x.......o..x.......:."},
    // 10
    {"Stab Chicago", 0x0005, kStabs, kFlat, kStraight, "X..x.x..X..x.x.."},
    {"Stab techno", 0x0300, kStabs, kFlat, kStraight, "..X..x....X..x.."},
    {"Stab techno 3/16", 0x0500, kStabs, kFlat, kStraight, "X..x..x..x..x..x"},
    {"Stab rave", 0x0160, kStabs, kFlat, kStraight, "X..X..X.X..X..X."},
    {"Chord dub (echo)", 0x0502, kStabs, kFlat, kStraight, "..X..o..:......."},
    {"Chord dub offbeat", 0x0700, kStabs, kFlat, kStraight, "..x...o...x...o."},
    {"Skips garage", 0x0800, kStabs, kFlat, kStraight, "X..x...x.x..x..."},
    {"Garage 2-step", 0x0800, kStabs, kFlat, kStraight, "X.....x.x.....x."},
    {"Afro house syncopated", 0x3000, kStabs, kFlat, kStraight, "..x..x..x...x.x."},
    {"Afro 3-3-2", 0x3001, kStabs, kFlat, kStraight, "X..x..x.X..x..x."},
    // 20
    {"Amapiano piano", 0x2000, kStabs, kFlat, kStraight, "..x..x-...x..x--"},
    {"French disco 8th", 0x4005, kStabs, kOffbeatAccent, kStraight, "x.x.x.x.x.x.x.x."},
    {"French funk", 0x4004, kStabs, kFlat, kStraight, "x.ox.xo.x.ox.xo."},
    {"Trance offbeat", 0x0260, kStabs, kOffbeatAccent, kStraight, "..x...x...x...x."},
    {"Trance gate 16th", 0x0060, kStabs, kFlat, kStraight, "Xx.xx.xxXx.xx.xx"},
    {"Dance 8th", 0x00E0, kStabs, kFlat, kStraight, "X.x.x.x.X.x.x.x."},
    {"Eurodance offbeat", 0x00C0, kStabs, kFlat, kStraight, "..X.o.X...X.o.X."},
    {"Pop dance pump", 0x00C1, kStabs, kPump, kStraight, "xxx-xxx-xxx-xxx-"},
    {"Jazz comping", 0x8802, kStabs, kFlat, kStraight, "..x.o.....x..o.."},
    {"Jazz Charleston", 0xC000, kStabs, kFlat, kStraight, "X-----x-........"},
    // 30
    {"Shuffle triplets", 0x8810, kStabs, kFlat, kTriplet, "x-xx-xx-xx-x"},
    // Animated pad
    {"Pad sustained", 0xFFFF, kPads, kFlat, kStraight, "X---------------"},
    {"Pad 2 bars", 0xFFFF, kPads, kFlat, kStraight, "X-------------------------------"},
    {"Pad pump (sidechain)", 0x52E3, kPads, kOffbeatAccent, kStraight, "x---x---x---x---"},
    {"Pad heavy pump", 0x40E1, kPads, kPump, kStraight, "x-x-x-x-x-x-x-x-"},
    {"Pad breath 8th", 0x1622, kPads, kOffbeatAccent, kStraight, "x-x.x-x.x-x.x-x."},
    {"Pad 16th pumping", 0x02E0, kPads, kPump, kStraight, "xxxxxxxxxxxxxxxx"},
    {"Pad half-bar", 0xFFFF, kPads, kFlat, kStraight, "X-------x-------"},
    {"Pad soft retrigger", 0x8602, kPads, kFlat, kStraight, "o---:---o---:---"},
    {"Pad gate trance", 0x0060, kPads, kFlat, kStraight, "X-.x-.x-X-.x-.x-"},
    // 40
    {"Pad dub echo", 0x0502, kPads, kFlat, kStraight, "X-------o---:..."},
    {"Pad swell afro", 0x3000, kPads, kOffbeatAccent, kStraight, ":-o-x-X-:-o-x-X-"},
    // Riffs
    {"Riff piano 90s", 0x0049, kRiffs, kFlat, kStraight, "X..x..T..x..X.T."},
    {"Riff piano 90s high", 0x00C8, kRiffs, kFlat, kStraight, "5..6..7..6..5.8."},
    {"Hook pluck", 0x00E1, kRiffs, kFlat, kStraight, "3..2..1.3..2..5."},
    {"Bass + chord", 0x4007, kRiffs, kFlat, kStraight, "B..x..B.B..x..x."},
    {"Riff garage", 0x0800, kRiffs, kFlat, kStraight, "B..x..x.B.x...x."},
    {"Riff techno 2 notes", 0x0500, kRiffs, kFlat, kStraight, "1..1..2.1..1..2."},
    {"Riff techno rolling", 0x0300, kRiffs, kFlat, kStraight, "Bx.xBx.xBx.xBx.x"},
    {"Riff afro", 0x3000, kRiffs, kFlat, kStraight, "x..3..2.x..3.2.."},
    // 50
    {"Riff mbira", 0x3000, kRiffs, kFlat, kStraight, "1526372615263748"},
    {"Riff gospel", 0x0018, kRiffs, kFlat, kStraight, "X..3.2.1X..3.2.T"},
    {"Riff french filter", 0x4000, kRiffs, kOffbeatAccent, kStraight, "x.xx.xx.x.xx.xx."},
    {"Riff deep", 0x0802, kRiffs, kFlat, kStraight, "B..x...o.B..x..."},
    {"Riff trance", 0x0060, kRiffs, kFlat, kStraight, "1.5.3.5.1.5.6.5."},
    {"Riff jazz", 0x8002, kRiffs, kFlat, kStraight, "x..T..x-..T..x-."},
    // Arpeggios
    {"Arp trance 16th rising", 0x0260, kArps, kFlat, kStraight, "1235123512351235"},
    {"Arp trance up-down", 0x0060, kArps, kFlat, kStraight, "1235853212358532"},
    {"Arp trance 2 bars", 0x0220, kArps, kFlat, kStraight, "12351235123512352356235623562356"},
    {"Pluck house 8th", 0x4083, kArps, kFlat, kStraight, "1.3.2.3.1.3.2.5."},
    // 60
    {"Pluck house syncopated", 0x1081, kArps, kFlat, kStraight, "1..3..2.5..3..2."},
    {"Arp acid", 0x0104, kArps, kFlat, kStraight, "1151125111511351"},
    {"Arp melodic techno", 0x0300, kArps, kFlat, kStraight, "1.2.3.5.3.2.1.2.1.2.3.6.3.2.1.2."},
    {"Arp afro", 0x3000, kArps, kFlat, kStraight, "1..2..3.5..3..2."},
    {"Arp deep slow", 0x8402, kArps, kFlat, kStraight, "1---3---2---5---"},
    {"Arp dance 90s", 0x00C8, kArps, kFlat, kStraight, "1585158515851585"},
    {"Arp 16th pumping", 0x00E1, kArps, kPump, kStraight, "1323132313231323"},
    {"Arp triplets", 0x8222, kArps, kFlat, kTriplet, "123532123532"},
    {"Arp falling", 0xFFFF, kArps, kFlat, kStraight, "8765432187654321"},
    {"Arp garage", 0x0800, kArps, kFlat, kStraight, "1.3..5.3.2..6.3."},
};
// Adding or removing a row without changing kCompingPatternCount stops the build here. The check
// counts rows and nothing more: two swapped rows still compile, yet a stored index would then play
// another pattern.
static_assert(std::size(kCompingPatterns) == kCompingPatternCount);

}  // namespace

// Valid indexes run from 0 to this count minus 1; the assert above keeps the constant equal to the
// real table size.
int32_t comping_pattern_count() { return kCompingPatternCount; }

// The pointer leads into constant static data, so it stays valid for the whole run and nobody
// frees it. An index outside the table gives null, which comping_step_ticks and
// comping_pattern_length accept; code that reads the fields itself must test for it first.
const CompingPattern* comping_pattern_get(int32_t index) {
  // The index is signed, so both bounds are needed: -1 would otherwise read before the table, and
  // an index equal to the count just past it.
  return (index >= 0 && index < kCompingPatternCount) ? &kCompingPatterns[index] : nullptr;
}
