// The 75 drum rhythm patterns. Projects store a track's live pattern and the
// rhythm window its choice as an index into this table, so the order is
// frozen.
//
// Reading a text: K kick, S snare, C clap, H closed hat, P pedal hat, O open
// hat, R ride, Y crash, M rim, T/U/V low/mid/high tom, Z shaker,
// A tambourine, B cowbell, G/L high/low conga, Q bongo, W claves. Steps are
// 16ths: "." rest, ":" ghost, "o" soft, "x" normal, "X" accent, "r" a hit
// with a roll.
#include <iterator>

#include "music/pattern_library.h"

namespace {

// Keeps a constant table of drum patterns and hands out its rows by index through two functions,
// one giving the row count and one a pointer to a row or null. A row's last text is a list of
// lanes split by "|", each a drum letter, a colon and its steps. Only a lane's first colon is a
// separator: later ones are ghost hits, as in "H:x..:x..:x..:x..:". Lanes run 16 steps or 32, and
// "Log drum" B mixes both, with a 32-step T lane over 16-step ones. A text spanning two literals
// needs the "|" ending the first, or two lanes would merge.
constexpr RhythmPattern kRhythmPatterns[] = {
    // 0
    {0x0001, "House", "Basic 4x4", "A",
     "K:x...x...x...x...|C:....x.......x...|O:..x...x...x...x."},
    {0x0001, "House", "Basic 4x4", "B (hats 16th)",
     "K:x...x...x...x...|C:....x.......x...|H:xo.oxo.oxo.oxo.o|O:..x...x...x...x."},
    {0x0001, "House", "Basic 4x4", "C (shaker)",
     "K:x...x...x...x...|C:....x.......x...|O:..x...x...x...x.|Z:ooxoooxoooxoooxo"},
    {0x0001, "House", "Groove", "A",
     "K:x...x...x...x...|C:....x.......x...|H:x..ox..ox..ox..o|O:..x...x...x...x."},
    {0x0001, "House", "Groove", "B (perc)",
     "K:x...x...x...x...|C:....x.......x...|H:x..ox..ox..ox..o|O:..x...x...x...x.|"
     "G:...o..x....o..x.|L:o.......o..o...."},
    {0x0001, "House", "Groove", "C (ghost kick)",
     "K:x...x...x...x.:.|C:....x.......x...|H:xoxoxoxoxoxoxoxo|O:..x...x...x...x."},
    {0x0081, "Tech house", "Bounce", "A",
     "K:x...x...x...x...|C:....x.......x...|H:xo.oxo.oxo.oxo.o|O:..x...x...x...x.|"
     "M:...x......x..x.."},
    {0x0081, "Tech house", "Bounce", "B (rolling rim)",
     "K:x...x...x...x...|C:....x.......x...|H:xo.oxo.oxo.oxo.o|O:..x...x...x...x.|"
     "M:.o.r.o.o.o.r.oxo"},
    {0x0001, "Tech house", "Shuffle", "A",
     "K:x...x...x...x...|C:....x.......x...|H:x..xx..xx..xx..x|O:..x...x...x...x.|"
     "Z:.o.o.o.o.o.o.o.o"},
    {0x4001, "Disco house", "Open hi-hat", "A",
     "K:x...x...x...x...|C:....x.......x...|O:..X...X...X...X.|H:x...x...x...x..."},
    // 10
    {0x4001, "Disco house", "Open hi-hat", "B (tambourine 16th)",
     "K:x...x...x...x...|C:....x.......x...|O:..X...X...X...X.|A:xoxoxoxoxoxoxoxo"},
    {0x0002, "Deep house", "Soft", "A",
     "K:x...x...x...x...|C:....o.......o...|H:..o...o...o...o.|Z:o:o:o:o:o:o:o:o:"},
    {0x0002, "Deep house", "Soft", "B (rim)",
     "K:x...x...x...x...|M:...o..o....o..o.|C:....o.......o...|H:..o...o...o...o."},
    {0x0002, "Deep house", "Swing", "A",
     "K:x...x...x...x...|C:....o.......o...|H:o..xo..xo..xo..x|O:..o.......o....."},
    {0x0002, "Deep house", "Swing", "B (congas)",
     "K:x...x...x...x...|C:....o.......o...|H:o..xo..xo..xo..x|O:..o.......o.....|"
     "G:...o..o....o..o.|L:o.....o.o......."},
    {0x0006, "Deep house", "Minimal", "A",
     "K:x...x...x...x...|M:....x.......x...|H:..o...o...o...o."},
    {0x0004, "Chicago", "Jack", "A",
     "K:x...x...x...x...|S:....x.......x..o|H:xx.xxx.xxx.xxx.x|O:..x...x...x...x."},
    {0x0004, "Chicago", "Jack", "B (707)",
     "K:x...x...x...x...|C:....x.......x...|A:..x...x...x...x.|B:..x..x....x..x..|"
     "M:x..o..x.o..x..o."},
    {0x0004, "Chicago", "Acid", "A",
     "K:x...x...x...x...|C:....x.......x...|H:xo.oxo.oxo.oxo.o|O:..X...x...X...x."},
    {0x0005, "New York", "Garage", "A",
     "K:x...x...x...x...|C:....x.......x...|O:..x...x...x...x.|A:x.x.x.x.x.x.x.x."},
    // 20
    {0x0005, "New York", "Garage", "B (shuffle)",
     "K:x...x...x...x...|C:....x.......x...|O:..x...x...x...x.|H:x..xx..xx..xx..x|"
     "A:...x...x...x...x"},
    {0x0004, "Detroit", "Machine", "A",
     "K:x...x...x...x...|C:....x.......x...|H:xoXoxoXoxoXoxoXo"},
    {0x0008, "Piano house 90s", "Classic", "A",
     "K:x...x...x...x...|C:....x.......x...|O:..x...x...x...x.|H:x...x...x...x..."},
    {0x0008, "Piano house 90s", "Classic", "B (tambourine)",
     "K:x...x...x...x...|C:....x.......x...|O:..x...x...x...x.|A:o.x.o.x.o.x.o.x."},
    {0x0008, "Piano house 90s", "Italo", "A",
     "K:x...x...x...x...|S:....x.......x...|O:..x...x...x...x.|H:xx.xxx.xxx.xxx.x"},
    {0x0048, "Piano house 90s", "Rave piano", "A",
     "K:x...x...x...x...|C:....x.......x...|S:....x.......x.ox|O:..x...x...x...x.|"
     "H:xo.oxo.oxo.oxo.o"},
    {0x0010, "Gospel house", "Soulful", "A",
     "K:x...x...x...x...|C:....x.......x...|H:x.x.x.x.x.x.x.x.|A:..o...o...o...o."},
    {0x0010, "Gospel house", "Soulful", "B (double claps)",
     "K:x...x...x...x...|C:....x.x.....x.x.|H:x.x.x.x.x.x.x.x.|A:..o...o...o...o."},
    {0x0010, "Gospel house", "Church", "A",
     "K:x...x...x...x...|C:....X.......X...|S:....x.......x...|A:xoxoxoxoxoxoxoxo"},
    {0x0020, "Trance", "Uplifting", "A",
     "K:x...x...x...x...|C:....x.......x...|O:..X...X...X...X.|H:x..:x..:x..:x..:"},
    // 30
    {0x0020, "Trance", "Uplifting", "B (ride)",
     "K:x...x...x...x...|C:....x.......x...|O:..x...x...x...x.|R:x.x.x.x.x.x.x.x."},
    {0x0020, "Trance", "Progressive", "A",
     "K:x...x...x...x...|C:....x.......x...|H:..x...x...x...x.|Z:o.ooo.ooo.ooo.oo"},
    {0x0020, "Trance", "Psytrance", "A",
     "K:x...x...x...x...|O:..x...x...x...x.|H:x:.:x:.:x:.:x:.:|C:....x.......x..."},
    {0x0020, "Trance", "Psytrance", "B (gallop)",
     "K:x...x...x...x...|C:....x.......x...|H:x.xxx.xxx.xxx.xx|Z:..x...x...x...x."},
    {0x0040, "Eurodance", "Classic", "A",
     "K:x...x...x...x...|S:....x.......x...|C:....x.......x...|O:..x...x...x...x."},
    {0x0040, "Eurodance", "Classic", "B (snare 16th)",
     "K:x...x...x...x...|S:....x.......xxxx|C:....x.......x...|O:..x...x...x...x."},
    {0x0040, "Rave", "Breakbeat", "A",
     "K:x.x.......xx....|S:....x..o.o..x..o|H:x.x.x.x.x.x.x...|O:..............x."},
    {0x0040, "Rave", "Hoover", "A",
     "K:x...x...x...x...|S:....x.......x...|C:....x.......x...|O:..x...x...x...x.|"
     "H:xx.xxx.xxx.xxx.x"},
    {0x0080, "Pop dance", "Radio", "A",
     "K:x...x...x...x...|C:....x.......x...|S:....x.......x...|H:x.x.x.x.x.x.x.x."},
    {0x0080, "Pop dance", "Tropical", "A",
     "K:x.......x.......|C:....x.......x...|Z:x.xxx.xxx.xxx.xx|M:...x..x....x..x."},
    // 40
    {0x0080, "Pop dance", "Moombah", "A",
     "K:x...x...x...x...|S:...x..x....x..x.|H:x.x.x.x.x.x.x.x.|C:....x.......x..."},
    {0x0081, "Future house", "Bounce", "A",
     "K:x...x...x...x...|C:....x.......x...|S:....x.......x...|H:..xx..xx..xx..xx|"
     "M:.......x......x."},
    {0x0100, "Techno", "Berlin", "A",
     "K:x...x...x...x...|O:..x...x...x...x.|H:xx.xxx.xxx.xxx.x|C:....x.......x..."},
    {0x0100, "Techno", "Berlin", "B (rumble)",
     "K:x..ox..ox..ox..o|H:..x...x...x...x.|C:....x.......x..."},
    {0x0100, "Techno", "Peak time", "A",
     "K:x...x...x...x...|C:....x.......x...|O:..X...X...X...X.|R:x.x.x.x.x.x.x.x."},
    {0x0100, "Techno", "Peak time", "B (claps 16th)",
     "K:x...x...x...x...|C:....x.......xxxx|O:..X...X...X...X.|H:xx.xxx.xxx.xxx.x"},
    {0x0100, "Techno", "Hypnotic", "A",
     "K:x...x...x...x...|O:..x...x...x...x.|M:x..x..x..x..x.x.|Z:oxoooxoooxoooxoo"},
    {0x0100, "Techno", "Industrial", "A",
     "K:x..xx...x..xx...|S:....X.......X...|C:....x.......x...|H:x.x.x.x.x.x.x.x."},
    {0x0100, "Techno", "Minimal", "A",
     "K:x...x...x...x...|H:..x...x...x...x.|M:...o..x....o....|Z:xoooxoooxoooxooo"},
    {0x0104, "Techno", "Detroit", "A",
     "K:x...x...x...x...|C:....x.......x...|H:xxxxxxxxxxxxxxxx|R:..x...x...x...x."},
    // 50
    {0x0200, "Melodic techno", "Afterlife", "A",
     "K:x...x...x...x...|C:....x.......x...|H:..x...x...x...x.|Z:oooxoooxoooxooox"},
    {0x0200, "Melodic techno", "Afterlife", "B (rides)",
     "K:x...x...x...x...|C:....x.......x...|R:x.x.x.x.x.x.x.x.|H:..o...o...o...o."},
    {0x0200, "Melodic techno", "Rolling", "A",
     "K:x...x...x...x...|C:....x.......x...|H:xo.oxo.oxo.oxo.o|O:..x...x...x...x.|"
     "M:.......o.......o"},
    {0x0400, "Dub techno", "Basic", "A",
     "K:x...x...x...x...|H:..x...x...x...x.|M:....o.......o..."},
    {0x0400, "Dub techno", "Basic", "B (shaker)",
     "K:x...x...x...x...|H:..x...x...x...x.|M:....o.......o...|Z:o:o:o:o:o:o:o:o:"},
    {0x0400, "Dub techno", "Mist", "A",
     "K:x...x...x...x...|O:..o...o...o...o.|M:.......o........|Z:o.:.o.:.o.:.o.:."},
    {0x0800, "UK garage", "2-step", "A",
     "K:x.........x.....|S:....x.......x...|H:..x...x...x...x.|Z:xoxoxoxoxoxoxoxo"},
    {0x0800, "UK garage", "2-step", "B (shuffle)",
     "K:x.........x.....|S:....x.......x...|H:x..xx.xxx..xx.xx|O:..x.......x....."},
    {0x0800, "UK garage", "2-step", "C (2 bars)",
     "K:x.........x.....x.......x.x.....|S:....x.......x.......x.......x...|"
     "H:x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x."},
    {0x0800, "UK garage", "Speed garage", "A",
     "K:x...x...x...x...|S:....x.......x...|O:..x...x...x...x.|H:x..xx..xx..xx..x|"
     "M:...o......o..o.."},
    // 60
    {0x0800, "UK garage", "Bassline", "A",
     "K:x...x...x...x...|C:....x.......x...|O:..x...x...x...x.|H:xx.xxx.xxx.xxx.x|"
     "S:.......o......o."},
    {0x1000, "Afro house", "Tribal", "A",
     "K:x...x...x...x...|C:....x.......x...|H:..x...x...x...x.|G:...o..o....o..o.|"
     "T:..........o..o.."},
    {0x1000, "Afro house", "Tribal", "B (bongos)",
     "K:x...x...x...x...|C:....x.......x...|Q:.o.o..o..o.o..o.|L:o.....o.....o...|"
     "H:..x...x...x...x."},
    {0x1000, "Afro house", "Organic", "A",
     "K:x...x...x...x...|M:...x..x....x..x.|Z:oxoxoxoxoxoxoxox|L:x.....x...x....."},
    {0x1000, "Afro house", "3-2 clave", "A",
     "K:x...x...x...x...|W:x..x..x...x.x...|C:....x.......x...|H:..x...x...x...x.|"
     "L:......o.......o."},
    {0x2000, "Amapiano", "Log drum", "A",
     "K:x.......x.......|C:............x...|M:...x..x.......x.|Z:xoxoxoxoxoxoxoxo|"
     "T:......x...x.x..."},
    {0x2000, "Amapiano", "Log drum", "B",
     "K:x...x...x...x...|C:....x.......x...|Z:oxoxoxoxoxoxoxox|M:...x..x....x..x.|"
     "T:..x.....x..x.x......x...x.x..x.."},
    {0x2000, "Afrobeats", "Groove", "A",
     "K:x.....x...x.....|S:....x.......x...|H:x.x.x.x.x.x.x.x.|M:...x..x....x..x."},
    {0x2000, "Afrobeats", "Groove", "B (percs)",
     "K:x.....x...x.....|S:....x.......x...|H:x.x.x.x.x.x.x.x.|M:...x..x....x..x.|"
     "G:..o..o....o..o..|Q:o......o.o......"},
    {0x4000, "French house", "Filter", "A",
     "K:x...x...x...x...|S:....x.......x...|O:..x...x...x...x.|Z:xxoxxxoxxxoxxxox"},
    // 70
    {0x4000, "French house", "Disco", "A",
     "K:x...x...x...x...|C:....x.......x...|O:..x...x...x...x.|H:xo.oxo.oxo.oxo.o|"
     "A:x.x.x.x.x.x.x.x."},
    {0x4000, "French house", "Robot", "A",
     "K:x...x...x...x...|C:....X.......X...|H:XxXxXxXxXxXxXxXx|B:...x......x....."},
    {0x8000, "Jazz house", "Broken", "A",
     "K:x.....x...x.....|S:....x......x..x.|R:x.x.x.x.x.x.x.x.|M:.......x......x."},
    {0x8000, "Jazz house", "Swing 4x4", "A",
     "K:x...x...x...x...|M:....x.......x...|R:x..x.xx..x.xx..x|P:....x.......x..."},
    {0x8002, "Jazz house", "Nu jazz", "A",
     "K:x.........x.....|S:....x.......x..o|R:x..xx..xx..xx..x|P:....x.......x...|"
     "Q:..o.....o..o...."},
};
// The array takes its size from its rows, so this compares the real row count with the constant
// the functions below use. With only 74 rows, index 74 would pass the range check in
// rhythm_pattern_get and point past the end; the build stops here instead. Writing the constant
// inside the brackets would defeat the check, since missing rows would be filled in as empty ones
// and the sizes would still agree. Swapped rows keep the count and pass, so the order must be kept
// by hand: an append leaves old indices alone, while an insert at 10 shifts every saved choice
// from 10 up.
static_assert(std::size(kRhythmPatterns) == kRhythmPatternCount);

}  // namespace

// Returns the shared constant, not a size taken from the array; the assertion above keeps the two
// equal. A loop from 0 up to, but not including, this value therefore gets a real row from
// rhythm_pattern_get at every step. The number is fixed when the program is built, so a caller may
// read it once and keep it. It is signed like the index parameter, which lets the two be compared
// without a conversion. The result is one more than the last valid index: 75 rows are numbered 0
// to 74.
int32_t rhythm_pattern_count() { return kRhythmPatternCount; }

// The pointer leads straight into the constant table, with no copy made. The table lives as long
// as the program, so the caller may hold the pointer but must not free it, and asking twice for
// the same index gives the same address. Nothing is written here, so calls from several threads
// need no lock. Callers have to test for null before reading a row, because an index stored in a
// project may lie outside the table, for example when it was saved with a longer table than this
// one.
const RhythmPattern* rhythm_pattern_get(int32_t index) {
  // The index is signed, so the lower bound needs its own test: -1 would otherwise pass the upper
  // one and point before the table. The upper test is strict, so 74 gives the last row, "Nu jazz",
  // while 75 gives null. The row's address is formed only after both tests pass. A bad index is
  // reported and not clamped, since turning 80 into 74 would make a wrong choice look like a real
  // one. This differs from drum_voice_default_note, which answers a bad voice with an ordinary
  // note, so callers there cannot tell the two cases apart.
  return (index >= 0 && index < kRhythmPatternCount) ? &kRhythmPatterns[index] : nullptr;
}
