// The harmony library's constant tables: note names, the 31 scales, the 12
// chord qualities, and the 16 styles with their progressions and chord pools.
//
// Order and indexes are frozen: tracks, project files and favourites store
// the scale, style and progression indexes. Progression texts name the chords
// relative to the key (major-scale degrees, "b"/"#" for altered roots), so
// the same progression plays in any chord key.
//
// Sections: note names; scales; chord qualities; progressions by style;
// chord pools; styles.
#include "music/harmony_internal.h"

// Builds the fixed data that the harmony operations read. Each style row points to its array of
// progressions and to a major and a minor pool of chord texts; the texts use quality tokens from
// the chord quality table. The progression arrays and pools are local to the file, so other code
// reaches them through the style table's pointers. The public tables are constexpr, which alone
// would make them local too; the extern declarations in the included header give them external
// linkage. Static assertions check row counts and shared constants while compiling.
constexpr const char* kNoteNames[12] = {"C",  "C#", "D",  "Eb", "E",  "F",
                                    "F#", "G",  "Ab", "A",  "Bb", "B"};

// ---- Scales ----

constexpr Scale kScales[kScaleCount] = {
    {"Major (Ionian)", 0xAB5},
    {"Natural minor (Aeolian)", 0x5AD},
    {"Harmonic minor", 0x9AD},
    {"Melodic minor", 0xAAD},
    {"Dorian", 0x6AD},
    {"Phrygian", 0x5AB},
    {"Lydian", 0xAD5},
    {"Mixolydian", 0x6B5},
    {"Locrian", 0x56B},
    {"Major pentatonic", 0x295},
    {"Minor pentatonic", 0x4A9},
    {"Blues", 0x4E9},
    {"Major blues", 0x29D},
    {"Gospel (major + b3, b7)", 0x6BD},
    {"Bebop dominant", 0xEB5},
    {"Phrygian dominant", 0x5B3},
    {"Double harmonic (Arabic)", 0x9B3},
    {"Hungarian minor", 0x9CD},
    {"Dorian #4", 0x6CD},
    {"Lydian dominant", 0x6D5},
    {"Super Locrian (altered)", 0x55B},
    {"Whole tone", 0x555},
    {"Diminished (whole-half)", 0xB6D},
    {"Diminished (half-whole)", 0x6DB},
    {"Hirajoshi (Japan)", 0x18D},
    {"In-sen (Japan)", 0x4A3},
    {"Pelog (Bali)", 0x18B},
    {"Afro hexatonic", 0x4AD},
    {"Egyptian pentatonic", 0x4A5},
    {"Techno minor (i b2 b3 4 5 b6)", 0x1AB},
    {"Chromatic", 0xFFF},
};
// Every row written (the declared size catches extra rows).
static_assert(kScales[kScaleCount - 1].name != nullptr);
// In a mask, bit n stands for the note n semitones above the tonic: 0xAB5 has bits 0, 2, 4, 5, 7,
// 9 and 11 set. The same two masks decide whether an "M" chord gets a major or a dominant seventh,
// so rows 0 and 1 must stay equal to the header's key masks.
static_assert(kScales[0].mask == kMajorKeyMask && kScales[1].mask == kMinorKeyMask);

// ---- Chord qualities ----
// token; suffixes for triad, seventh, extended; interval counts; intervals.

constexpr ChordQuality kChordQualities[kChordQualityCount] = {
    {"M", {"", "maj7", "maj9"}, {3, 4, 5}, {{0, 4, 7}, {0, 4, 7, 11}, {0, 4, 7, 11, 14}}},
    {"m", {"m", "m7", "m11"}, {3, 4, 6}, {{0, 3, 7}, {0, 3, 7, 10}, {0, 3, 7, 10, 14, 17}}},
    {"7", {"7", "9", "13"}, {4, 5, 5}, {{0, 4, 7, 10}, {0, 4, 7, 10, 14}, {0, 4, 10, 14, 21}}},
    {"s4", {"sus4", "7sus4", "9sus4"}, {3, 4, 5}, {{0, 5, 7}, {0, 5, 7, 10}, {0, 5, 10, 14, 19}}},
    {"s2", {"sus2", "7sus2", "11sus2"}, {3, 4, 5}, {{0, 2, 7}, {0, 2, 7, 10}, {0, 2, 7, 10, 17}}},
    {"d", {"dim", "dim7", "dim9"}, {3, 4, 5}, {{0, 3, 6}, {0, 3, 6, 9}, {0, 3, 6, 9, 14}}},
    {"h", {"dim", "m7b5", "m9b5"}, {3, 4, 5}, {{0, 3, 6}, {0, 3, 6, 10}, {0, 3, 6, 10, 14}}},
    {"a", {"aug", "7#5", "maj9#5"}, {3, 4, 5}, {{0, 4, 8}, {0, 4, 8, 10}, {0, 4, 8, 11, 14}}},
    {"6", {"6", "6/9", "6/9"}, {4, 5, 5}, {{0, 4, 7, 9}, {0, 4, 7, 9, 14}, {0, 4, 9, 14, 19}}},
    {"5", {"5", "5", "5"}, {2, 3, 4}, {{0, 7}, {0, 7, 12}, {0, 7, 12, 19}}},
    {"L", {"", "maj7", "maj9#11"}, {3, 4, 6}, {{0, 4, 7}, {0, 4, 7, 11}, {0, 4, 7, 11, 14, 18}}},
    {"mM", {"m", "mMaj7", "mMaj9"}, {3, 4, 5}, {{0, 3, 7}, {0, 3, 7, 11}, {0, 3, 7, 11, 14}}},
};
// A table with too few rows would end in zeroed ones, whose token is null. The row number is the
// quality code, so "L" must stay row 10 to match kQualityLydian; this check doesn't notice
// reordering. Counts need care as well: unused interval slots hold 0, the same value as the root,
// so a count one too high reads as an extra root.
static_assert(kChordQualities[kChordQualityCount - 1].token != nullptr);
// A spelled chord and its bass note fit the voicing output.
static_assert(kQualityMaxNotes <= kChordIntervalsMax && kQualityMaxNotes + 1 <= kChordVoiceMax);

// ---- Progressions by style ----
// name; minor key; text. A lower-case tonic "i" in a name marks a minor key.

namespace {

// A chord is a root, a colon and a quality token. Roots count from the major scale even in a minor
// key, so the minor sixth is written bVI: 9 - 1 = 8 semitones, F in A minor. The minor flag moves
// no root; it selects the key scale that "M" is resolved against. The tests hold a verbatim copy
// of these rows.
constexpr ChordProgression kHouse[] = {
    {"Minor anthem (i VI III VII)", 1, "i:m bVI:M bIII:M bVII:M"},
    {"Minor club (i VII VI VII)", 1, "i:m bVII:M bVI:M bVII:M"},
    {"Night (i iv VII III)", 1, "i:m iv:m bVII:M bIII:M"},
    {"Dark (i v VI VII)", 1, "i:m v:m bVI:M bVII:M"},
    {"Vocal house (vi IV I V)", 0, "vi:m IV:M I:M V:M"},
    {"Sun (I V vi IV)", 0, "I:M V:M vi:m IV:M"},
    {"Royal road (IV V iii vi)", 0, "IV:M V:M iii:m vi:m"},
    {"Ascension (IV V vi vi)", 0, "IV:M V:M vi:m vi:m"},
    {"Soulful (ii V I vi)", 0, "ii:m V:7 I:M vi:m"},
    {"Vamp 2 chords (i iv)", 1, "i:m iv:m"},
    {"Major vamp (I IV)", 0, "I:M IV:M"},
    {"Tech house (i VII)", 1, "i:m bVII:M"},
    {"Euphoria (I iii IV iv)", 0, "I:M iii:m IV:M iv:m"},
    {"Funky (i IV i VII)", 1, "i:m IV:7 i:m bVII:M"},
};

// V:M and V:7 are one size apart. The seventh of V:M falls on 7 + 11 = 18, pitch class 6, which is
// in neither key scale, so it becomes dominant: {0, 4, 7, 10} at seventh size, which V:7 already
// plays at triad size. "Lantern" needs the word "parallel" in its name, since the name test then
// accepts a minor chord under an upper-case numeral.
constexpr ChordProgression kDeepHouse[] = {
    {"Am7 Em7 Dm7 (i v iv)", 1, "i:m v:m iv:m"},
    {"Minor ii-V (ii V i)", 1, "ii:h V:7 i:m"},
    {"Two-five (i iv)", 1, "i:m iv:m"},
    {"Lantern (i iv VII parallel)", 1, "i:m iv:m bVII:m iv:m"},
    {"III vi ii V", 0, "III:7 vi:m ii:m V:7"},
    {"Lounge (i VI III VII)", 1, "i:m bVI:M bIII:M bVII:M"},
    {"Mist (i VII VI V)", 1, "i:m bVII:M bVI:M V:7"},
    {"Dorian (i IV)", 1, "i:m IV:M"},
    {"Velvet (iv i VII III)", 1, "iv:m i:m bVII:M bIII:M"},
    {"Soul deep (ii iii IV iii)", 0, "ii:m iii:m IV:M iii:m"},
    {"Jazzy (ii V I IV)", 0, "ii:m V:7 I:M IV:M"},
    {"Midnight (i III iv v)", 1, "i:m bIII:M iv:m v:m"},
    {"Slide (i bII)", 1, "i:m bII:M"},
    {"Light (IV iii ii I)", 0, "IV:M iii:m ii:m I:M"},
};

constexpr ChordProgression kClassicHouse[] = {
    {"Chicago (i iv)", 1, "i:m iv:m"},
    {"Parallel m7 (i VII VI VII)", 1, "i:m bVII:m bVI:m bVII:m"},
    {"Garage NY (ii V I)", 0, "ii:m V:7 I:M"},
    {"Disco (I IV)", 0, "I:M IV:M"},
    {"Jack (i VII)", 1, "i:m bVII:M"},
    {"Paradise (vi ii V I)", 0, "vi:m ii:m V:7 I:M"},
    {"Warehouse (i III iv)", 1, "i:m bIII:M iv:m"},
    {"Soul (I vi ii V)", 0, "I:M vi:m ii:m V:7"},
    {"Acid (i ii\u00f8)", 1, "i:m ii:h"},
    {"Parallel major (I II IV)", 0, "I:M II:M IV:M"},
    {"Detroit (i v VI)", 1, "i:m v:m bVI:M"},
    {"Ballroom (IV V iii vi)", 0, "IV:M V:M iii:m vi:m"},
};

// A chord repeated in a text, such as vi:m in "Ascension", takes one place in the palette, at its
// first appearance. V:s4 and V:M in "Piano sus" share a root but differ in quality, so both get a
// place.
constexpr ChordProgression kPianoHouse90s[] = {
    {"Euphoria (I V vi IV)", 0, "I:M V:M vi:m IV:M"},
    {"Hands up (vi IV V I)", 0, "vi:m IV:M V:M I:M"},
    {"Classic (I IV V IV)", 0, "I:M IV:M V:M IV:M"},
    {"Ibiza (ii V I vi)", 0, "ii:m V:7 I:M vi:m"},
    {"Lift (I iii IV V)", 0, "I:M iii:m IV:M V:M"},
    {"Ascension (IV V vi vi)", 0, "IV:M V:M vi:m vi:m"},
    {"Riff 2 chords (I IV)", 0, "I:M IV:M"},
    {"Riff 3 chords (I IV V)", 0, "I:M IV:M V:M"},
    {"Minor room (i VI VII i)", 1, "i:m bVI:M bVII:M i:m"},
    {"Club minor (i VII VI VII)", 1, "i:m bVII:M bVI:M bVII:M"},
    {"Italo (vi V IV V)", 0, "vi:m V:M IV:M V:M"},
    {"Dream (I vi IV V)", 0, "I:M vi:m IV:M V:M"},
    {"Gospel 90s (IV iii ii I)", 0, "IV:M iii:m ii:m I:M"},
    {"Piano sus (I Vsus V IV)", 0, "I:M V:s4 V:M IV:M"},
};

// Accidentals are added to the degree: #iv is 5 + 1 = 6. I:M and I:7 in "Minor IV" are different
// chords here, because pitch class 11 lies in the major key and I:M therefore keeps its major
// seventh. "1-6-2-5" has no numerals for the name test to read, so its roots 0, 9, 2 and 7 are
// tested separately.
constexpr ChordProgression kGospelHouse[] = {
    {"Rising gospel (IV iii ii I)", 0, "IV:M iii:m ii:m I:M"},
    {"Minor IV (I I7 IV iv)", 0, "I:M I:7 IV:M iv:m"},
    {"Descent (vi V IV iii)", 0, "vi:m V:M IV:M iii:m"},
    {"Turnaround (ii V iii vi)", 0, "ii:m V:7 iii:m vi:m"},
    {"Sus gospel (IV Vsus iii vi)", 0, "IV:M V:s4 iii:m vi:m"},
    {"1-6-2-5", 0, "I:M vi:m ii:m V:7"},
    {"Church (I IV I V)", 0, "I:M IV:M I:M V:M"},
    {"Passage (IV #iv\u00b0 I vi)", 0, "IV:M #iv:d I:M vi:m"},
    {"Feel good (I III7 vi IV)", 0, "I:M III:7 vi:m IV:M"},
    {"Soul minor (i iv VII III)", 1, "i:m iv:m bVII:M bIII:M"},
    {"Shout (IV I V vi)", 0, "IV:M I:M V:M vi:m"},
    {"Chorale (I iii vi IV)", 0, "I:M iii:m vi:m IV:M"},
};

// The palette starts with the first chord of the text, so in "Rise" and "Finale" its first key is
// bVI, not the tonic. Full names must differ within a style, as the two "Anthem" rows do through
// their numerals.
constexpr ChordProgression kTrance[] = {
    {"Epic (vi IV I V)", 0, "vi:m IV:M I:M V:M"},
    {"Uplifting (i VI III VII)", 1, "i:m bVI:M bIII:M bVII:M"},
    {"Anthem (I V vi IV)", 0, "I:M V:M vi:m IV:M"},
    {"Nostalgia (i VII VI v)", 1, "i:m bVII:M bVI:M v:m"},
    {"Rise (VI VII i i)", 1, "bVI:M bVII:M i:m i:m"},
    {"Tension (i III VII iv)", 1, "i:m bIII:M bVII:M iv:m"},
    {"Progressive (I vi IV V)", 0, "I:M vi:m IV:M V:M"},
    {"Cosmic (i VI iv v)", 1, "i:m bVI:M iv:m v:m"},
    {"Wave (vi V IV V)", 0, "vi:m V:M IV:M V:M"},
    {"Psy (i bII)", 1, "i:m bII:M"},
    {"Anthem (IV V iii vi)", 0, "IV:M V:M iii:m vi:m"},
    {"Harmonic minor (i VI III V)", 1, "i:m bVI:M bIII:M V:M"},
    {"Bright (I iii IV V)", 0, "I:M iii:m IV:M V:M"},
    {"Finale (VI VII v i)", 1, "bVI:M bVII:M v:m i:m"},
};

// bII:M in "Laser" keeps its major seventh: 1 + 11 = 12 is pitch class 0, the tonic, which the
// minor key contains.
constexpr ChordProgression kDance90s[] = {
    {"Eurodance (i VI VII i)", 1, "i:m bVI:M bVII:M i:m"},
    {"Rave (i VII VI v)", 1, "i:m bVII:M bVI:M v:m"},
    {"Club 90 (i III VII VI)", 1, "i:m bIII:M bVII:M bVI:M"},
    {"Night (i iv VII III)", 1, "i:m iv:m bVII:M bIII:M"},
    {"Hit (I V vi IV)", 0, "I:M V:M vi:m IV:M"},
    {"Hands up (vi IV V I)", 0, "vi:m IV:M V:M I:M"},
    {"Fever (i VI III VII)", 1, "i:m bVI:M bIII:M bVII:M"},
    {"March (i v iv VII)", 1, "i:m v:m iv:m bVII:M"},
    {"Italo disco (i VII VI VII)", 1, "i:m bVII:M bVI:M bVII:M"},
    {"Synth pop (vi IV I V)", 0, "vi:m IV:M I:M V:M"},
    {"Laser (i bII VII i)", 1, "i:m bII:M bVII:M i:m"},
    {"Major finale (IV V I I)", 0, "IV:M V:M I:M I:M"},
};

// Several texts equal rows of other styles, for example "Tender" and House's "Vocal house". Each
// is a separate copy, so a change to one leaves the other as it was.
constexpr ChordProgression kPopDance[] = {
    {"4 chords (I V vi IV)", 0, "I:M V:M vi:m IV:M"},
    {"Tender (vi IV I V)", 0, "vi:m IV:M I:M V:M"},
    {"Radio (IV I V vi)", 0, "IV:M I:M V:M vi:m"},
    {"Fifties (I vi IV V)", 0, "I:M vi:m IV:M V:M"},
    {"K-pop (IV V iii vi)", 0, "IV:M V:M iii:m vi:m"},
    {"Modern (ii IV I V)", 0, "ii:m IV:M I:M V:M"},
    {"Tropical (I iii vi IV)", 0, "I:M iii:m vi:m IV:M"},
    {"Pop minor (i VI III VII)", 1, "i:m bVI:M bIII:M bVII:M"},
    {"Radio minor (i VII VI VII)", 1, "i:m bVII:M bVI:M bVII:M"},
    {"Nostalgia (I IV vi V)", 0, "I:M IV:M vi:m V:M"},
    {"Feel good (I II IV I)", 0, "I:M II:M IV:M I:M"},
    {"Take-off (IV V vi I)", 0, "IV:M V:M vi:m I:M"},
};

// A flat makes a real difference in a minor key: bIII in "Parallel" is 3 semitones above the
// tonic, while iii in "Chromatic rise" is 4. "Fifths" ends on a chord its name leaves out, which
// the name test allows once the named chords have been matched in order. "Industrial" is matched
// by name in that test, because it writes minor chords on upper-case numerals.
constexpr ChordProgression kTechno[] = {
    {"Minor stab (i)", 1, "i:m"},
    {"Parallel (i III iv VI)", 1, "i:m bIII:M iv:m bVI:M"},
    {"Phrygian (i bII)", 1, "i:m bII:M"},
    {"Hypnosis (i v)", 1, "i:m v:m"},
    {"Descent (i VII VI VII)", 1, "i:m bVII:M bVI:M bVII:M"},
    {"Fifths (i5 VII5 VI5)", 1, "i:5 bVII:5 bVI:5 bVII:5"},
    {"Warehouse (i iv)", 1, "i:m iv:m"},
    {"Industrial (i bII i bV)", 1, "i:m bII:m i:m bV:m"},
    {"Sus (isus4 i)", 1, "i:s4 i:m"},
    {"Dorian (i IV)", 1, "i:m IV:M"},
    {"Berlin (i VI VII)", 1, "i:m bVI:M bVII:M"},
    {"Chromatic rise (i ii iii)", 1, "i:m ii:m iii:m"},
};

// In the quality table, bVI:L has the same triad and seventh as "M"; the raised eleventh, interval
// 18, appears only at extended size.
constexpr ChordProgression kMelodicTechno[] = {
    {"Afterlife (i VI III VII)", 1, "i:m bVI:M bIII:M bVII:M"},
    {"Melancholy (i iv VI v)", 1, "i:m iv:m bVI:M v:m"},
    {"Lydian (i VII VI)", 1, "i:m bVII:M bVI:L"},
    {"Phrygian (i bII)", 1, "i:m bII:M"},
    {"Nostalgia (i VII VI V)", 1, "i:m bVII:M bVI:M V:M"},
    {"Odyssey (VI III VII i)", 1, "bVI:M bIII:M bVII:M i:m"},
    {"Space (i III VII iv)", 1, "i:m bIII:M bVII:M iv:m"},
    {"Harmonic minor (i VI V)", 1, "i:m bVI:M V:M"},
    {"Dawn (iv i VI VII)", 1, "iv:m i:m bVI:M bVII:M"},
    {"Dorian (i IV iv i)", 1, "i:m IV:M iv:m i:m"},
    {"Planet (vi IV I V)", 0, "vi:m IV:M I:M V:M"},
    {"Sus (i sus2 VI III)", 1, "i:s2 bVI:M bIII:M bVII:s2"},
};

// The shortest array, with ten rows. A progression index therefore has meaning only together with
// its style: index 10 exists in every other style but not here, and building a palette for it
// returns 0.
constexpr ChordProgression kDubTechno[] = {
    {"Chord dub (i)", 1, "i:m"},
    {"Two (i VII)", 1, "i:m bVII:M"},
    {"Basic (i iv)", 1, "i:m iv:m"},
    {"Fog (i v)", 1, "i:m v:m"},
    {"Low frequency (i VI)", 1, "i:m bVI:M"},
    {"Minimal (i III)", 1, "i:m bIII:M"},
    {"Sus dub (i sus4)", 1, "i:m i:s4"},
    {"Deep (i iv VII III)", 1, "i:m iv:m bVII:M bIII:M"},
    {"Dorian (i ii)", 1, "i:m ii:m"},
    {"Smoke (i VII VI VII)", 1, "i:m bVII:M bVI:M bVII:M"},
};

// ii:h keeps the second degree inside the natural minor scale: its triad is 2, 5 and 8, while ii:m
// would contain 9. The V:7 after it steps outside on purpose of its third, 7 + 4 = 11.
constexpr ChordProgression kUkGarage[] = {
    {"Classic (i v VI VII)", 1, "i:m v:m bVI:M bVII:M"},
    {"R&B (i iv v i)", 1, "i:m iv:m v:m i:m"},
    {"Jazz march (i ii\u00f8 V i)", 1, "i:m ii:h V:7 i:m"},
    {"2-step (i VI)", 1, "i:m bVI:M"},
    {"Speed garage (i VII)", 1, "i:m bVII:M"},
    {"Soul (ii V I vi)", 0, "ii:m V:7 I:M vi:m"},
    {"Commercial (IV iii ii I)", 0, "IV:M iii:m ii:m I:M"},
    {"Swing (vi ii V I)", 0, "vi:m ii:m V:7 I:M"},
    {"Bounce (i III iv III)", 1, "i:m bIII:M iv:m bIII:M"},
    {"Night (i VII iv v)", 1, "i:m bVII:M iv:m v:m"},
    {"Funky (I vi iii IV)", 0, "I:M vi:m iii:m IV:M"},
    {"Bassline (i bII i VII)", 1, "i:m bII:M i:m bVII:M"},
};

// The palette test uses "Light" as its example of a pool too small to fill twelve places, so its
// index, 7, and its text are also fixed there.
constexpr ChordProgression kAfroHouse[] = {
    {"Trance (i VII VI VII)", 1, "i:m bVII:M bVI:M bVII:M"},
    {"Dorian (i IV)", 1, "i:m IV:M"},
    {"Ritual (i iv)", 1, "i:m iv:m"},
    {"Sunset (i III iv VII)", 1, "i:m bIII:M iv:m bVII:M"},
    {"Keinemusik (i VI III VII)", 1, "i:m bVI:M bIII:M bVII:M"},
    {"Chant (i v iv v)", 1, "i:m v:m iv:m v:m"},
    {"Organic (i ii III ii)", 1, "i:m ii:m bIII:M ii:m"},
    {"Light (vi IV I V)", 0, "vi:m IV:M I:M V:M"},
    {"Mbira (I V vi V)", 0, "I:M V:M vi:m V:M"},
    {"Sus (i sus4 VII)", 1, "i:m i:s4 bVII:M"},
    {"Deep minor (i VI iv v)", 1, "i:m bVI:M iv:m v:m"},
    {"Phrygian (i bII VII)", 1, "i:m bII:M bVII:M"},
};

// The two "Minor" rows differ only in the numerals of their names, which is enough for the rule of
// distinct names within a style.
constexpr ChordProgression kAfroAmapiano[] = {
    {"Amapiano (ii V I vi)", 0, "ii:m V:7 I:M vi:m"},
    {"Log drum (vi IV I V)", 0, "vi:m IV:M I:M V:M"},
    {"Afrobeats (IV V iii vi)", 0, "IV:M V:M iii:m vi:m"},
    {"Afropop (I V vi IV)", 0, "I:M V:M vi:m IV:M"},
    {"Highlife (I IV I V)", 0, "I:M IV:M I:M V:M"},
    {"Jazzy piano (ii iii IV V)", 0, "ii:m iii:m IV:M V:M"},
    {"Private school (I vi ii V)", 0, "I:M vi:m ii:m V:7"},
    {"Soul (IV iii ii I)", 0, "IV:M iii:m ii:m I:M"},
    {"Minor (i VI III VII)", 1, "i:m bVI:M bIII:M bVII:M"},
    {"Minor (i iv VII III)", 1, "i:m iv:m bVII:M bIII:M"},
    {"Groove (I iii IV iv)", 0, "I:M iii:m IV:M iv:m"},
    {"Feel good (IV I ii V)", 0, "IV:M I:M ii:m V:M"},
};

// The name "Mixolydian" says VII, but the text must say bVII: 11 - 1 = 10, while a bare VII would
// be 11. In a major key, bVII:M has a major seventh, since 10 + 11 = 21 is pitch class 9, which
// that key contains.
constexpr ChordProgression kFrenchHouse[] = {
    {"Filtered disco (I iii ii V)", 0, "I:M iii:m ii:m V:7"},
    {"Touched (vi ii V I)", 0, "vi:m ii:m V:7 I:M"},
    {"Funk (ii V iii vi)", 0, "ii:m V:7 iii:m vi:m"},
    {"Paris (IV V iii vi)", 0, "IV:M V:M iii:m vi:m"},
    {"Mixolydian (I VII IV I)", 0, "I:M bVII:M IV:M I:M"},
    {"Loop (I IV)", 0, "I:M IV:M"},
    {"Robot (vi IV V iii)", 0, "vi:m IV:M V:M iii:m"},
    {"Filter (i iv VII III)", 1, "i:m iv:m bVII:M bIII:M"},
    {"Vamp (ii V)", 0, "ii:m V:7"},
    {"Discotheque (I vi IV V)", 0, "I:M vi:m IV:M V:M"},
    {"Glamour (IV iv I vi)", 0, "IV:M iv:m I:M vi:m"},
    {"Minor (i VII VI V)", 1, "i:m bVII:M bVI:M V:7"},
};

// The explicit "7" matters on bII and bVII in a major key, where "M" would give a major seventh.
// "Minor ii-V" is a minor-key row without a tonic "i" in its name, so the test that compares flag
// and name skips it.
constexpr ChordProgression kJazzHouse[] = {
    {"ii-V-I", 0, "ii:m V:7 I:M I:M"},
    {"Turnaround (I vi ii V)", 0, "I:M vi:m ii:m V:7"},
    {"Cycle (iii vi ii V)", 0, "iii:m vi:m ii:m V:7"},
    {"Minor ii-V", 1, "ii:h V:7 i:m i:m"},
    {"Dorian (i IV)", 1, "i:m IV:7"},
    {"Bossa (I II7 ii V)", 0, "I:M II:7 ii:m V:7"},
    {"Lady (IV iii vi ii)", 0, "IV:M iii:m vi:m ii:m"},
    {"Soul jazz (i iv i V)", 1, "i:m iv:m i:m V:7"},
    {"Tritone (ii bII I)", 0, "ii:m bII:7 I:M I:M"},
    {"Back door (IV bVII I)", 0, "IV:M bVII:7 I:M"},
    {"Modal (i bVII)", 1, "i:m bVII:M"},
    {"Ballad (I III7 vi II7)", 0, "I:M III:7 vi:m II:7"},
};

// ---- Chord pools ----
// Styles marked "as style 0" in the table share style 0's pools.

constexpr char kPoolMajor0[] =
    "I:M IV:M V:M vi:m ii:m iii:m V:7 bVII:M IV:m vi:7 II:7 III:7 I:s4 V:s4 bVI:M I:a #iv:d";
// Pool order sets priority. The palette takes the progression's chords first, then those pool
// chords it lacks, until it has twelve. With "Minor anthem", four come from the progression and
// the pool's eight additions end at bVII:s2, so v:7 and the chords after it are not reached.
constexpr char kPoolMinor0[] =
    "i:m iv:m v:m bVI:M bIII:M bVII:M V:7 ii:h IV:M bII:M i:s4 bVII:s2 v:7 bVI:L III:a vii:d";

// The case of a numeral carries no meaning for the parser; the token after the colon sets the
// quality. IV:m here is thus the same chord as iv:m elsewhere.
constexpr char kPoolMajor1[] =
    "ii:m V:7 I:M IV:M iii:m vi:m III:7 bVII:M IV:m I:6 bVI:M II:7 V:s4 vi:7";
// i:mM counts as a different chord from i:m, although both have the triad {0, 3, 7}; they part at
// seventh size, with 11 against 10.
constexpr char kPoolMinor1[] =
    "i:m iv:m v:m bVII:M bIII:M bVI:M ii:h V:7 IV:M bII:M i:mM bVII:s4 bVI:L iv:7";

constexpr char kPoolMajor2[] =
    "I:M IV:M ii:m V:7 vi:m iii:m I:7 bVII:M II:M bIII:M IV:m I:6 V:s4 bVI:M";
constexpr char kPoolMinor2[] =
    "i:m iv:m bVII:m bVI:m v:m bIII:m bVII:M ii:h IV:M bII:m i:s4 v:7 bVI:M V:7";

// V:M and V:7 count as the same chord when duplicates are dropped, so a pool can supply fewer
// chords than it has tokens.
constexpr char kPoolMajor3[] =
    "I:M IV:M V:M vi:m ii:m iii:m V:s4 I:s4 V:7 IV:m bVII:M II:M III:7 bVI:M I:a";
// III:a stands on 4 semitones, not on the minor key's own third, which is written bIII.
constexpr char kPoolMinor3[] =
    "i:m bVI:M bVII:M iv:m v:m bIII:M V:M V:7 i:s4 IV:M bII:M ii:h bVII:s4 III:a";

constexpr char kPoolMajor4[] =
    "I:M IV:M ii:m iii:m vi:m V:7 V:s4 I:7 iv:m #iv:d III:7 VI:7 II:7 bVII:7 I:6 bVI:M";
// In a minor key IV:M resolves to dominant, since 5 + 11 = 16 is pitch class 4, outside the scale.
// It then counts as the same chord as iv:7, and the one met first is kept.
constexpr char kPoolMinor4[] =
    "i:m iv:m bVII:M bIII:M bVI:M V:7 ii:h iv:7 i:7 IV:M bII:M vii:d i:mM v:m";

constexpr char kPoolMinor5[] =
    "i:m bVI:M bIII:M bVII:M iv:m v:m V:M i:s4 i:s2 bVI:s2 bII:M bVII:s4 IV:M III:a";

// The number in a pool's name is the index of the style it was written for. Style 7 has a major
// pool of its own but uses kPoolMinor0, so there is no kPoolMinor7.
constexpr char kPoolMajor7[] =
    "I:M V:M vi:m IV:M ii:m iii:m V:s4 I:s2 IV:s2 bVII:M IV:m II:M III:7 vi:s4 bVI:M";

constexpr char kPoolMajor8[] = "I:5 IV:5 V:5 bVII:5 vi:m ii:m iii:m IV:M V:M I:s4 bVI:M bIII:M";
// The minor chords here cover all twelve roots. For "Minor stab", whose text is just i:m, the
// palette becomes one minor chord on each root: IV:m is dropped as a repeat of iv:m, and bV:m
// takes the twelfth place.
constexpr char kPoolMinor8[] =
    "i:m bIII:m iv:m bVI:m bVII:m v:m bII:m ii:m iii:m IV:m vi:m vii:m bV:m i:5 bII:M i:s4";

constexpr char kPoolMinor9[] =
    "i:m bVI:M bIII:M bVII:M iv:m v:m V:M bII:M bVI:L i:s2 bVII:s2 IV:M i:mM bIII:a";

// Nine chords can't fill twelve places, so the palette builder has to add transposed copies of
// chords it already holds.
constexpr char kPoolMajor10[] = "I:M IV:M V:M vi:m ii:m iii:m I:s4 bVII:M IV:m";
constexpr char kPoolMinor10[] =
    "i:m bVII:m iv:m v:m bVI:m bIII:m ii:m i:s4 i:s2 bII:m iv:s4 bVII:M IV:m vi:m";

// III:7, VI:7, II:7 and V:7 have roots 4, 9, 2 and 7, each a fourth above the one before, and a
// further fourth leads to the tonic.
constexpr char kPoolMajor11[] =
    "ii:m V:7 I:M vi:m IV:M iii:m III:7 VI:7 II:7 IV:m bVII:M I:6 V:s4";
constexpr char kPoolMinor11[] =
    "i:m iv:m v:m bVI:M bVII:M bIII:M ii:h V:7 IV:M bII:M i:mM v:7 bVI:L iv:7";

constexpr char kPoolMajor12[] = "I:M IV:M V:M vi:m ii:m iii:m V:s4 I:s2 bVII:M IV:m II:M";
constexpr char kPoolMinor12[] =
    "i:m bVII:M bVI:M IV:M iv:m v:m bIII:M ii:m i:s4 bVII:s2 bII:M v:7 i:s2";

constexpr char kPoolMajor13[] =
    "I:M IV:M V:M vi:m ii:m iii:m V:7 I:6 IV:m II:7 III:7 bVII:M V:s4 vi:7 #iv:d";

constexpr char kPoolMajor14[] =
    "I:M ii:m iii:m IV:M V:7 vi:m bVII:M IV:m II:7 III:7 VI:7 I:6 V:s4 bVI:M";
// Twelve tokens but eleven distinct chords, because IV:M and iv:7 are equal in a minor key.
// "Filter", whose chords are all in this pool, therefore still needs one transposed copy.
constexpr char kPoolMinor14[] = "i:m iv:m bVII:M bIII:M bVI:M V:7 v:m ii:h IV:M bII:M i:7 iv:7";

constexpr char kPoolMajor15[] =
    "I:M ii:m iii:m IV:M V:7 vi:m II:7 III:7 VI:7 bII:7 bVII:7 #iv:h IV:m I:6 bVI:7";
// All twelve chords differ, so "Minor ii-V", whose chords are all listed here, fills its palette
// without transposed copies. The tests compare this text verbatim.
constexpr char kPoolMinor15[] = "i:m ii:h V:7 iv:m bVI:M bIII:M bVII:7 IV:7 i:mM bII:7 v:m vii:d";

// Takes the array by reference, so N comes from its type. A plain pointer doesn't match the
// parameter and fails to compile, instead of giving a wrong length.
template <int N>
constexpr int32_t count_of(const ChordProgression (&)[N]) {
  return N;
}

}  // namespace

// ---- Styles ----

#define QV_PROGRESSIONS(a) a, count_of(a)

// The row number is the style index. The macro writes an array and its length from one name, so
// the pointer and the count can't come from different arrays. Adding a row to a progression array
// changes the count here by itself, but the assertions below must be updated with it.
constexpr HarmonyStyle kHarmonyStyles[kHarmonyStyleCount] = {
    {"House", QV_PROGRESSIONS(kHouse), kPoolMajor0, kPoolMinor0},
    {"Deep house", QV_PROGRESSIONS(kDeepHouse), kPoolMajor1, kPoolMinor1},
    {"Classic house", QV_PROGRESSIONS(kClassicHouse), kPoolMajor2, kPoolMinor2},
    {"Piano house 90s", QV_PROGRESSIONS(kPianoHouse90s), kPoolMajor3, kPoolMinor3},
    {"Gospel house", QV_PROGRESSIONS(kGospelHouse), kPoolMajor4, kPoolMinor4},
    {"Trance", QV_PROGRESSIONS(kTrance), kPoolMajor0, kPoolMinor5},
    {"Dance 90s", QV_PROGRESSIONS(kDance90s), kPoolMajor0, kPoolMinor0},
    {"Pop dance", QV_PROGRESSIONS(kPopDance), kPoolMajor7, kPoolMinor0},
    {"Techno", QV_PROGRESSIONS(kTechno), kPoolMajor8, kPoolMinor8},
    {"Melodic techno", QV_PROGRESSIONS(kMelodicTechno), kPoolMajor0, kPoolMinor9},
    {"Dub techno", QV_PROGRESSIONS(kDubTechno), kPoolMajor10, kPoolMinor10},
    {"UK garage", QV_PROGRESSIONS(kUkGarage), kPoolMajor11, kPoolMinor11},
    {"Afro house", QV_PROGRESSIONS(kAfroHouse), kPoolMajor12, kPoolMinor12},
    {"Afro / Amapiano", QV_PROGRESSIONS(kAfroAmapiano), kPoolMajor13, kPoolMinor0},
    {"French house", QV_PROGRESSIONS(kFrenchHouse), kPoolMajor14, kPoolMinor14},
    {"Jazz house", QV_PROGRESSIONS(kJazzHouse), kPoolMajor15, kPoolMinor15},
};

#undef QV_PROGRESSIONS

// Catches a style table with too few rows, whose last name would be null.
static_assert(kHarmonyStyles[kHarmonyStyleCount - 1].name != nullptr);
// Pins each style's length separately. Moving a progression from one style to another would leave
// the total of 198 unchanged, yet shift stored indexes; it fails here. Swapping two rows within an
// array changes no count and passes.
static_assert(count_of(kHouse) == 14 && count_of(kDeepHouse) == 14 &&
              count_of(kClassicHouse) == 12 && count_of(kPianoHouse90s) == 14 &&
              count_of(kGospelHouse) == 12 && count_of(kTrance) == 14 &&
              count_of(kDance90s) == 12 && count_of(kPopDance) == 12 &&
              count_of(kTechno) == 12 && count_of(kMelodicTechno) == 12 &&
              count_of(kDubTechno) == 10 && count_of(kUkGarage) == 12 &&
              count_of(kAfroHouse) == 12 && count_of(kAfroAmapiano) == 12 &&
              count_of(kFrenchHouse) == 12 && count_of(kJazzHouse) == 12);

namespace {
// Runs at compile time over the finished style table, so it counts what the rows really refer to,
// not the arrays as declared.
constexpr int32_t progression_total() {
  int32_t n = 0;
  for (const HarmonyStyle& s : kHarmonyStyles) n += s.progression_count;
  return n;
}
// Finds the longest progression list, 14 with the present tables; an empty table would give 0.
constexpr int32_t progression_most() {
  int32_t n = 0;
  for (const HarmonyStyle& s : kHarmonyStyles) n = s.progression_count > n ? s.progression_count : n;
  return n;
}
}  // namespace
// The public total must follow whenever a progression is added or removed.
static_assert(progression_total() == kHarmonyProgressionTotal);
// Tests for equality, so the public maximum may be neither too small nor larger than the longest
// list.
static_assert(progression_most() == kHarmonyMaxProgressions);
