// Harmony library: tables, scale snap, parsing, spelling and naming, the
// palette, voicing, defaults and favourites.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "music/harmony.h"
#include "music/midi_effect_settings.h"

namespace {

std::vector<PaletteChord> parse(const char* text, int32_t capacity = 32) {
  std::vector<PaletteChord> out(capacity > 0 ? capacity : 1);
  const int32_t n = harmony_progression_parse(text, out.data(), capacity);
  if (n < 0) return {PaletteChord{-1, 255}};  // marks an error
  out.resize(n);
  return out;
}

bool parse_fails(const char* text) {
  PaletteChord out[32];
  return harmony_progression_parse(text, out, 32) == -1;
}

std::vector<int32_t> spell(int root, int quality, int size, int minor) {
  int32_t out[kChordIntervalsMax];
  const int32_t n = harmony_chord_spell(
      PaletteChord{static_cast<int8_t>(root), static_cast<uint8_t>(quality)}, size, minor, out);
  return std::vector<int32_t>(out, out + n);
}

std::string name(int key, int root, int quality, int size, int minor, int capacity = kChordNameMax) {
  char buf[kChordNameMax];
  harmony_chord_name_format(key, PaletteChord{static_cast<int8_t>(root), static_cast<uint8_t>(quality)},
                            size, minor, buf, capacity);
  return buf;
}

MidiEffectSettings chords_on(int style, int progression, int key = 9) {
  MidiEffectSettings s;
  midi_effect_settings_defaults(&s);
  s.w[kMfxChordsOn] = 1;
  s.w[kMfxStyle] = style;
  s.w[kMfxProgression] = progression;
  s.w[kMfxChordKey] = key;
  s.w[kMfxVoiceLeading] = 0;
  return s;
}

std::vector<int32_t> voice(const MidiEffectSettings& s, int note,
                           std::initializer_list<int32_t> previous = {}) {
  int32_t out[kChordVoiceMax];
  const std::vector<int32_t> prev(previous);
  const int32_t n = harmony_chord_voice(&s, note, prev.empty() ? nullptr : prev.data(),
                                        static_cast<int32_t>(prev.size()), out);
  return std::vector<int32_t>(out, out + n);
}

using Chords = std::vector<std::pair<int, int>>;  // root, quality

Chords palette(int style, int progression) {
  PaletteChord p[kPaletteSize];
  if (harmony_palette_build(style, progression, p) != kPaletteSize) return {};
  Chords c;
  for (const PaletteChord& x : p) c.push_back({x.root, x.quality});
  return c;
}

const ChordProgression* find_progression(int style, const char* n) {
  for (int i = 0; i < harmony_progression_count(style); ++i)
    if (std::strcmp(harmony_progression_get(style, i)->name, n) == 0)
      return harmony_progression_get(style, i);
  return nullptr;
}

}  // namespace

// ---- Tables ----

TEST(HarmonyTables, ScalesMatchTheirNamesAndPitchClasses) {
  struct Row {
    const char* name;
    std::vector<int> pcs;
  };
  const Row rows[] = {
      {"Major (Ionian)", {0, 2, 4, 5, 7, 9, 11}},
      {"Natural minor (Aeolian)", {0, 2, 3, 5, 7, 8, 10}},
      {"Harmonic minor", {0, 2, 3, 5, 7, 8, 11}},
      {"Melodic minor", {0, 2, 3, 5, 7, 9, 11}},
      {"Dorian", {0, 2, 3, 5, 7, 9, 10}},
      {"Phrygian", {0, 1, 3, 5, 7, 8, 10}},
      {"Lydian", {0, 2, 4, 6, 7, 9, 11}},
      {"Mixolydian", {0, 2, 4, 5, 7, 9, 10}},
      {"Locrian", {0, 1, 3, 5, 6, 8, 10}},
      {"Major pentatonic", {0, 2, 4, 7, 9}},
      {"Minor pentatonic", {0, 3, 5, 7, 10}},
      {"Blues", {0, 3, 5, 6, 7, 10}},
      {"Major blues", {0, 2, 3, 4, 7, 9}},
      {"Gospel (major + b3, b7)", {0, 2, 3, 4, 5, 7, 9, 10}},
      {"Bebop dominant", {0, 2, 4, 5, 7, 9, 10, 11}},
      {"Phrygian dominant", {0, 1, 4, 5, 7, 8, 10}},
      {"Double harmonic (Arabic)", {0, 1, 4, 5, 7, 8, 11}},
      {"Hungarian minor", {0, 2, 3, 6, 7, 8, 11}},
      {"Dorian #4", {0, 2, 3, 6, 7, 9, 10}},
      {"Lydian dominant", {0, 2, 4, 6, 7, 9, 10}},
      {"Super Locrian (altered)", {0, 1, 3, 4, 6, 8, 10}},
      {"Whole tone", {0, 2, 4, 6, 8, 10}},
      {"Diminished (whole-half)", {0, 2, 3, 5, 6, 8, 9, 11}},
      {"Diminished (half-whole)", {0, 1, 3, 4, 6, 7, 9, 10}},
      {"Hirajoshi (Japan)", {0, 2, 3, 7, 8}},
      {"In-sen (Japan)", {0, 1, 5, 7, 10}},
      {"Pelog (Bali)", {0, 1, 3, 7, 8}},
      {"Afro hexatonic", {0, 2, 3, 5, 7, 10}},
      {"Egyptian pentatonic", {0, 2, 5, 7, 10}},
      {"Techno minor (i b2 b3 4 5 b6)", {0, 1, 3, 5, 7, 8}},
      {"Chromatic", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
  };
  ASSERT_EQ(scale_count(), 31);
  ASSERT_EQ(std::size(rows), 31u);
  for (int i = 0; i < 31; ++i) {
    const Scale* s = scale_get(i);
    ASSERT_NE(s, nullptr) << i;
    EXPECT_STREQ(s->name, rows[i].name) << i;
    uint32_t mask = 0;
    for (int pc : rows[i].pcs) mask |= 1u << pc;
    EXPECT_EQ(s->mask, mask) << rows[i].name;
  }
}

TEST(HarmonyTables, StylesAndProgressionCounts) {
  const char* names[] = {"House",          "Deep house",     "Classic house", "Piano house 90s",
                         "Gospel house",   "Trance",         "Dance 90s",     "Pop dance",
                         "Techno",         "Melodic techno", "Dub techno",    "UK garage",
                         "Afro house",     "Afro / Amapiano", "French house", "Jazz house"};
  const int counts[] = {14, 14, 12, 14, 12, 14, 12, 12, 12, 12, 10, 12, 12, 12, 12, 12};
  ASSERT_EQ(harmony_style_count(), 16);
  int total = 0;
  for (int s = 0; s < 16; ++s) {
    EXPECT_STREQ(harmony_style_name(s), names[s]);
    EXPECT_EQ(harmony_progression_count(s), counts[s]) << s;
    EXPECT_LE(harmony_progression_count(s), kHarmonyMaxProgressions);
    total += harmony_progression_count(s);
  }
  EXPECT_EQ(total, 198);
  EXPECT_EQ(total, kHarmonyProgressionTotal);
}

TEST(HarmonyTables, OutOfRangeAccessorsGiveNothing) {
  EXPECT_EQ(scale_get(-1), nullptr);
  EXPECT_EQ(scale_get(31), nullptr);
  EXPECT_STREQ(scale_get(30)->name, "Chromatic");
  EXPECT_STREQ(harmony_style_name(16), "?");
  EXPECT_STREQ(harmony_style_name(-1), "?");
  EXPECT_EQ(harmony_style_get(16), nullptr);
  EXPECT_EQ(harmony_progression_count(16), 0);
  EXPECT_EQ(harmony_progression_count(-1), 0);
  EXPECT_EQ(harmony_progression_get(16, 0), nullptr);
  for (int s = 0; s < 16; ++s) {
    EXPECT_EQ(harmony_progression_get(s, -1), nullptr);
    EXPECT_EQ(harmony_progression_get(s, harmony_progression_count(s)), nullptr);
    EXPECT_NE(harmony_progression_get(s, harmony_progression_count(s) - 1), nullptr);
  }
  EXPECT_STREQ(harmony_note_name(0), "C");
  EXPECT_STREQ(harmony_note_name(10), "Bb");
  EXPECT_STREQ(harmony_note_name(12), "?");
  EXPECT_STREQ(harmony_note_name(-1), "?");
}

TEST(HarmonyTables, GivenProgressionsVerbatim) {
  struct Row {
    int style;
    const char* name;
    int minor;
    const char* text;
  };
  const Row house[] = {
      {0, "Minor anthem (i VI III VII)", 1, "i:m bVI:M bIII:M bVII:M"},
      {0, "Minor club (i VII VI VII)", 1, "i:m bVII:M bVI:M bVII:M"},
      {0, "Night (i iv VII III)", 1, "i:m iv:m bVII:M bIII:M"},
      {0, "Dark (i v VI VII)", 1, "i:m v:m bVI:M bVII:M"},
      {0, "Vocal house (vi IV I V)", 0, "vi:m IV:M I:M V:M"},
      {0, "Sun (I V vi IV)", 0, "I:M V:M vi:m IV:M"},
      {0, "Royal road (IV V iii vi)", 0, "IV:M V:M iii:m vi:m"},
      {0, "Ascension (IV V vi vi)", 0, "IV:M V:M vi:m vi:m"},
      {0, "Soulful (ii V I vi)", 0, "ii:m V:7 I:M vi:m"},
      {0, "Vamp 2 chords (i iv)", 1, "i:m iv:m"},
      {0, "Major vamp (I IV)", 0, "I:M IV:M"},
      {0, "Tech house (i VII)", 1, "i:m bVII:M"},
      {0, "Euphoria (I iii IV iv)", 0, "I:M iii:m IV:M iv:m"},
      {0, "Funky (i IV i VII)", 1, "i:m IV:7 i:m bVII:M"},
  };
  for (int i = 0; i < 14; ++i) {
    const ChordProgression* p = harmony_progression_get(0, i);
    EXPECT_STREQ(p->name, house[i].name);
    EXPECT_EQ(p->minor, house[i].minor) << p->name;
    EXPECT_STREQ(p->text, house[i].text) << p->name;
  }
  const Row telling[] = {
      {1, "Lantern (i iv VII parallel)", 1, "i:m iv:m bVII:m iv:m"},
      {2, "Acid (i ii\u00f8)", 1, "i:m ii:h"},
      {4, "Passage (IV #iv\u00b0 I vi)", 0, "IV:M #iv:d I:M vi:m"},
      {8, "Fifths (i5 VII5 VI5)", 1, "i:5 bVII:5 bVI:5 bVII:5"},
      {8, "Industrial (i bII i bV)", 1, "i:m bII:m i:m bV:m"},
      {9, "Lydian (i VII VI)", 1, "i:m bVII:M bVI:L"},
      {9, "Sus (i sus2 VI III)", 1, "i:s2 bVI:M bIII:M bVII:s2"},
      {15, "ii-V-I", 0, "ii:m V:7 I:M I:M"},
      {15, "Minor ii-V", 1, "ii:h V:7 i:m i:m"},
      {15, "Tritone (ii bII I)", 0, "ii:m bII:7 I:M I:M"},
  };
  for (const Row& r : telling) {
    const ChordProgression* p = find_progression(r.style, r.name);
    ASSERT_NE(p, nullptr) << r.name;
    EXPECT_EQ(p->minor, r.minor) << r.name;
    EXPECT_STREQ(p->text, r.text) << r.name;
  }
}

// The chords a progression's name gives, read from its roman numerals.
namespace {

struct NamedChord {
  int root;
  bool upper;
  std::vector<int> qualities;  // acceptable codes
};

std::vector<NamedChord> chords_of_name(const std::string& n, bool minor) {
  static const int kDegree[] = {0, 2, 4, 5, 7, 9, 11};
  static const char* kNumerals[] = {"i", "ii", "iii", "iv", "v", "vi", "vii"};
  const size_t open = n.rfind('(');
  std::string body = open == std::string::npos ? n : n.substr(open + 1, n.find(')', open) - open - 1);
  for (char& c : body)
    if (c == '-') c = ' ';
  // Parallel minor chords, and the given "Industrial" row, write minor chords
  // on upper-case numerals.
  const bool parallel = n.find("arallel") != std::string::npos || n.rfind("Industrial", 0) == 0;
  std::vector<NamedChord> out;
  size_t pos = 0;
  while (pos < body.size()) {
    size_t end = body.find(' ', pos);
    if (end == std::string::npos) end = body.size();
    std::string t = body.substr(pos, end - pos);
    pos = end + 1;
    if (t == "sus2" || t == "sus4") {  // a suspension of the chord before, or one of its own
      if (!out.empty()) out.back().qualities.insert(out.back().qualities.end(), {3, 4});
      continue;
    }
    size_t k = 0;
    int acc = 0;
    for (; k < t.size() && (t[k] == 'b' || t[k] == '#'); ++k) acc += t[k] == '#' ? 1 : -1;
    std::string numeral;
    bool upper = false;
    for (; k < t.size() && std::strchr("IViv", t[k]); ++k) {
      upper = t[k] == 'I' || t[k] == 'V';
      numeral += static_cast<char>(t[k] | 0x20);
    }
    if (numeral.empty()) continue;  // a word, not a chord
    int degree = -1;
    for (int d = 0; d < 7; ++d)
      if (numeral == kNumerals[d]) degree = d;
    EXPECT_GE(degree, 0) << n;
    if (degree < 0) continue;
    const std::string suffix = t.substr(k);
    // Without an accidental, VII is the flat seventh, and a minor key's III and
    // VI are its own (flat) third and sixth.
    if (acc == 0 && upper && (degree == 6 || (minor && (degree == 2 || degree == 5)))) acc = -1;
    NamedChord c{((kDegree[degree] + acc) % 12 + 12) % 12, upper, {}};
    if (suffix == "\u00f8") c.qualities = {6};
    else if (suffix == "\u00b0") c.qualities = {5};
    else if (suffix == "5") c.qualities = {9};
    else if (suffix == "sus" || suffix == "sus4") c.qualities = {3};
    else if (suffix == "7") c.qualities = {2};
    else if (suffix.empty()) c.qualities = upper ? std::vector<int>{0, 2, 7, 8, 10} : std::vector<int>{1, 5, 6, 11};
    else ADD_FAILURE() << "suffix " << suffix << " in " << n;
    if (upper && parallel) c.qualities.push_back(1);
    out.push_back(c);
  }
  return out;
}

bool name_has_tonic_i(const std::vector<NamedChord>& named) {
  for (const NamedChord& c : named)
    if (c.root == 0 && !c.upper) return true;
  return false;
}

}  // namespace

TEST(HarmonyTables, EveryProgressionParsesAndFollowsItsName) {
  for (int s = 0; s < 16; ++s) {
    for (int i = 0; i < harmony_progression_count(s); ++i) {
      const ChordProgression* p = harmony_progression_get(s, i);
      const std::string n = p->name;
      const std::vector<PaletteChord> text = parse(p->text, kProgressionMaxChords);
      ASSERT_FALSE(text.empty()) << n;
      ASSERT_GE(text[0].root, 0) << n << ": " << p->text;
      for (int j = 0; j < i; ++j) EXPECT_STRNE(harmony_progression_get(s, j)->name, p->name);
      EXPECT_TRUE(p->minor == 0 || p->minor == 1);

      const std::vector<NamedChord> named = chords_of_name(n, p->minor == 1);
      // The name's chords appear in order in the text (a text may repeat one).
      size_t k = 0;
      for (const PaletteChord& c : text) {
        if (k == named.size()) break;
        bool ok = c.root == named[k].root;
        bool quality = false;
        for (int q : named[k].qualities) quality |= q == c.quality;
        if (ok && quality) ++k;
      }
      if (n == "1-6-2-5") continue;  // no numerals: checked below
      EXPECT_EQ(k, named.size()) << "style " << s << " " << n << ": " << p->text;
      // A minor key is marked by the tonic minor chord in the name.
      if (n != "Minor ii-V") {
        EXPECT_EQ(p->minor, name_has_tonic_i(named) ? 1 : 0) << n;
      }
    }
  }
  // The one name without numerals.
  const ChordProgression* p = find_progression(4, "1-6-2-5");
  ASSERT_NE(p, nullptr);
  const std::vector<PaletteChord> c = parse(p->text);
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[0].root, 0);
  EXPECT_EQ(c[1].root, 9);
  EXPECT_EQ(c[2].root, 2);
  EXPECT_EQ(c[3].root, 7);
}

TEST(HarmonyTables, EveryPoolParsesAndSharedPoolsAreStyleZeros) {
  for (int s = 0; s < 16; ++s) {
    const HarmonyStyle* st = harmony_style_get(s);
    ASSERT_NE(st, nullptr);
    for (const char* pool : {st->major_pool, st->minor_pool}) {
      const std::vector<PaletteChord> c = parse(pool, kPoolMaxChords);
      ASSERT_FALSE(c.empty()) << s;
      EXPECT_GE(c[0].root, 0) << s << ": " << pool;
      // Every blank-separated token is one chord.
      size_t tokens = 1;
      for (const char* q = pool; *q; ++q) tokens += *q == ' ';
      EXPECT_EQ(c.size(), tokens) << pool;
    }
  }
  const HarmonyStyle* house = harmony_style_get(0);
  for (int s : {5, 6, 9}) EXPECT_STREQ(harmony_style_get(s)->major_pool, house->major_pool) << s;
  for (int s : {6, 7, 13}) EXPECT_STREQ(harmony_style_get(s)->minor_pool, house->minor_pool) << s;
  EXPECT_STREQ(harmony_style_get(15)->minor_pool,
               "i:m ii:h V:7 iv:m bVI:M bIII:M bVII:7 IV:7 i:mM bII:7 v:m vii:d");
  EXPECT_STREQ(house->major_pool,
               "I:M IV:M V:M vi:m ii:m iii:m V:7 bVII:M IV:m vi:7 II:7 III:7 I:s4 V:s4 bVI:M I:a #iv:d");
}

// ---- Scale snap ----

TEST(ScaleSnap, MatchesNearestUpwardFirstOverAllNotes) {
  // Reference: scan every MIDI note for the nearest one in the scale, the
  // higher one on a tie.
  const auto reference = [](uint32_t mask, int tonic, int note) {
    int best = -1;
    for (int m = 0; m < 128; ++m) {
      if (!((mask >> (((m - tonic) % 12 + 12) % 12)) & 1)) continue;
      const int d = std::abs(m - note), bd = std::abs(best - note);
      if (best < 0 || d < bd || (d == bd && m > best)) best = m;
    }
    return best < 0 ? note : best;
  };
  for (int sc : {0, 1, 9, 11, 21, 24, 30}) {
    const uint32_t mask = scale_get(sc)->mask;
    for (int tonic : {0, 5, 9, 11, -3, 14})
      for (int note = 0; note < 128; ++note)
        ASSERT_EQ(scale_snap_note(mask, tonic, note), reference(mask, tonic, note))
            << scale_get(sc)->name << " tonic " << tonic << " note " << note;
  }
}

TEST(ScaleSnap, EdgeCases) {
  const uint32_t major = scale_get(0)->mask;
  EXPECT_EQ(scale_snap_note(major, 0, 61), 62);   // C# goes up to D first
  EXPECT_EQ(scale_snap_note(major, 0, 60), 60);
  EXPECT_EQ(scale_snap_note(major, 1, 127), 126);  // 128 does not exist: down
  EXPECT_EQ(scale_snap_note(1u << 0, 7, 127), 127); // G is the tonic
  EXPECT_EQ(scale_snap_note(1u << 0, 0, 127), 120); // only C, searched downward
  EXPECT_EQ(scale_snap_note(1u << 0, 0, 0), 0);
  EXPECT_EQ(scale_snap_note(1u << 0, 0, 6), 12);   // tritone: up wins the tie
  EXPECT_EQ(scale_snap_note(0, 0, 61), 61);         // mask 0: unchanged
  EXPECT_EQ(scale_snap_note(0x1000, 0, 61), 61);    // no pitch class in the mask
  EXPECT_EQ(scale_snap_note(major, -12, 61), 62);   // tonic taken modulo the octave
}

// ---- Progression parsing ----

TEST(ProgressionParse, ReadsRootsAndQualities) {
  struct Case {
    const char* text;
    Chords want;
  };
  const Case cases[] = {
      {"ii:m V:7 I:M", {{2, 1}, {7, 2}, {0, 0}}},
      {"bVII:M", {{10, 0}}},
      {"#iv:d", {{6, 5}}},
      {"##I:M bbI:m b#V:a", {{2, 0}, {10, 1}, {7, 7}}},
      {"bbbbbbbbbbbbbI:M", {{11, 0}}},  // thirteen flats: one below, octaves removed
      {"bI:m", {{11, 1}}},
      {"i:mM I:m I:M i:L v:5 V:6 vii:a iv:h iii:d I:s2 I:s4 V:7",
       {{0, 11}, {0, 1}, {0, 0}, {0, 10}, {7, 9}, {7, 8}, {11, 7}, {5, 6}, {4, 5}, {0, 4}, {0, 3}, {7, 2}}},
      {"Iv:m vI:M", {{5, 1}, {9, 0}}},  // either case, mixed
      {"  \tI:M   IV:M  ", {{0, 0}, {5, 0}}},
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) {
    const std::vector<PaletteChord> got = parse(c.text);
    Chords g;
    for (const PaletteChord& x : got) g.push_back({x.root, x.quality});
    EXPECT_EQ(g, c.want) << c.text;
  }
}

TEST(ProgressionParse, MalformedTextsAndCapacity) {
  for (const char* bad : {"iix:m", "V7", "V:", "V: M", ":M", "b:M", "viii:m", "iiii:M", "IIV:M",
                          "I:X", "I:mx", "I:M7", "I:s3", "I :M", "I:M,IV:M", "I:M x", "I:mMM",
                          "vvvvvvvv:M"})
    EXPECT_TRUE(parse_fails(bad)) << bad;
  EXPECT_EQ(harmony_progression_parse(nullptr, nullptr, 0), -1);
  PaletteChord out[3];
  EXPECT_EQ(harmony_progression_parse("I:M IV:M V:M", out, 3), 3);
  EXPECT_EQ(harmony_progression_parse("I:M IV:M V:M", out, 2), -1);
  EXPECT_EQ(harmony_progression_parse("", out, 0), 0);
  EXPECT_EQ(harmony_progression_parse("I:M", out, 0), -1);
}

// ---- Spelling, naming, equivalence ----

TEST(ChordSpell, SizesAndTheDiatonicMajorChord) {
  struct Case {
    int root, quality, size, minor;
    std::vector<int32_t> want;
  };
  const Case cases[] = {
      {0, 0, 0, 0, {0, 4, 7}},
      {0, 0, 1, 0, {0, 4, 7, 11}},          // I: major seventh in the key
      {7, 0, 0, 0, {0, 4, 7}},              // V triad stays major
      {7, 0, 1, 0, {0, 4, 7, 10}},          // V: F# not in C major, so dominant
      {7, 0, 2, 0, {0, 4, 7, 10, 14}},      // ... and a dominant 9 as the extended chord
      {5, 0, 1, 0, {0, 4, 7, 11}},          // IV: E in the key
      {8, 0, 1, 1, {0, 4, 7, 11}},          // minor-key bVI: G in A minor
      {10, 0, 1, 1, {0, 4, 7, 10}},         // minor-key bVII: its seventh is not in the key
      {0, 0, 1, 1, {0, 4, 7, 10}},          // major chord on a minor key's tonic
      {0, 12, 1, 0, {0, 4, 7, 11}},         // codes above 11 read as 0
      {7, 200, 1, 0, {0, 4, 7, 10}},
      {0, 1, 2, 0, {0, 3, 7, 10, 14, 17}},  // m11: six notes
      {0, 10, 2, 0, {0, 4, 7, 11, 14, 18}},
      {0, 9, 0, 0, {0, 7}},
      {0, 9, 2, 0, {0, 7, 12, 19}},
      {0, 8, 0, 0, {0, 4, 7, 9}},
      {0, 2, 0, 0, {0, 4, 7, 10}},
      {0, 6, 1, 0, {0, 3, 6, 10}},
      {0, 5, 1, 0, {0, 3, 6, 9}},
      {0, 11, 1, 0, {0, 3, 7, 11}},
      {0, 3, -4, 0, {0, 5, 7}},             // size clamped to the triad
      {0, 4, 9, 0, {0, 2, 7, 10, 17}},      // ... and to the extended chord
  };
  for (const Case& c : cases)
    EXPECT_EQ(spell(c.root, c.quality, c.size, c.minor), c.want)
        << c.root << "/" << c.quality << " size " << c.size << " minor " << c.minor;
}

TEST(ChordName, NoteAndSuffix) {
  struct Case {
    int key, root, quality, size, minor;
    const char* want;
  };
  const Case cases[] = {
      {0, 7, 0, 1, 0, "G7"},       // V in a major key
      {0, 0, 0, 1, 0, "Cmaj7"},
      {0, 0, 0, 0, 0, "C"},
      {0, 7, 0, 2, 0, "G9"},
      {0, 7, 2, 1, 0, "G9"},       // the "7" quality itself is a size ahead
      {9, 0, 1, 1, 1, "Am7"},
      {9, 8, 0, 1, 1, "Fmaj7"},
      {9, 10, 0, 1, 1, "G7"},
      {2, 8, 10, 2, 0, "Bbmaj9#11"},
      {-3, 0, 1, 0, 1, "Am"},      // key taken modulo the octave
      {23, 1, 6, 0, 0, "Cdim"},
      {0, 0, 6, 1, 0, "Cm7b5"},
      {0, 0, 8, 2, 0, "C6/9"},
      {0, 0, 11, 1, 0, "CmMaj7"},
      {0, 0, 9, 1, 0, "C5"},
      {0, 0, 3, 7, 0, "C9sus4"},
      {3, 0, 99, 1, 0, "Ebmaj7"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(name(c.key, c.root, c.quality, c.size, c.minor), c.want) << c.want;
  EXPECT_EQ(name(2, 8, 10, 2, 0, 3), "Bb");  // cut to the buffer
  EXPECT_EQ(name(2, 8, 10, 2, 0, 1), "");
}

TEST(ChordInList, EffectiveQualities) {
  const auto in = [](std::initializer_list<PaletteChord> list, PaletteChord c, int minor) {
    const std::vector<PaletteChord> v(list);
    return harmony_chord_in_list(v.data(), static_cast<int32_t>(v.size()), c, minor);
  };
  EXPECT_EQ(in({{7, 0}}, {7, 2}, 0), 1);   // V and V7 in a major key
  EXPECT_EQ(in({{0, 0}}, {0, 2}, 0), 0);   // I is the major-seventh family
  EXPECT_EQ(in({{0, 0}}, {0, 10}, 0), 1);
  EXPECT_EQ(in({{0, 0}}, {0, 2}, 1), 1);   // minor key: C major is dominant
  EXPECT_EQ(in({{0, 0}}, {0, 10}, 1), 0);
  EXPECT_EQ(in({{0, 13}}, {0, 10}, 1), 1); // codes above 11: major seventh family
  EXPECT_EQ(in({{0, 1}}, {0, 11}, 0), 0);
  EXPECT_EQ(in({{0, 6}}, {0, 5}, 0), 0);
  EXPECT_EQ(in({{2, 1}, {5, 1}}, {5, 1}, 0), 1);
  EXPECT_EQ(in({{2, 1}}, {5, 1}, 0), 0);
  EXPECT_EQ(harmony_chord_in_list(nullptr, 0, PaletteChord{0, 0}, 0), 0);
}

// ---- Palette ----

TEST(Palette, MinorAnthemTakesItsChordsThenTheHousePool) {
  // Progression i VI III VII, then the minor pool: iv, v, V7, ii half-dim,
  // IV (dominant in minor), bII, i sus4, bVII sus2.
  const Chords want = {{0, 1}, {8, 0}, {3, 0}, {10, 0}, {5, 1}, {7, 1},
                       {7, 2}, {2, 6}, {5, 0}, {1, 0}, {0, 3}, {10, 4}};
  EXPECT_EQ(palette(0, 0), want);
}

TEST(Palette, ShortPoolIsFilledWithTransposedCopies) {
  // Afro house "Light (vi IV I V)": the pool adds ii, iii, Vsus4, Isus2, bVII,
  // iv, II (V:M is the same chord as V); the fourth above ii fills the last.
  const Chords want = {{9, 1}, {5, 0}, {0, 0}, {7, 0}, {2, 1}, {4, 1},
                       {7, 3}, {0, 4}, {10, 0}, {5, 1}, {2, 0}, {7, 1}};
  EXPECT_EQ(palette(12, 7), want);
}

TEST(Palette, EveryProgressionGivesTwelveDistinctChordsStartingWithItsOwn) {
  for (int s = 0; s < 16; ++s)
    for (int i = 0; i < harmony_progression_count(s); ++i) {
      const ChordProgression* p = harmony_progression_get(s, i);
      PaletteChord pal[kPaletteSize];
      ASSERT_EQ(harmony_palette_build(s, i, pal), kPaletteSize) << p->name;
      for (int k = 1; k < kPaletteSize; ++k)
        EXPECT_EQ(harmony_chord_in_list(pal, k, pal[k], p->minor), 0) << p->name << " " << k;
      int k = 0;
      for (const PaletteChord& c : parse(p->text))
        if (!harmony_chord_in_list(pal, k, c, p->minor)) {
          EXPECT_EQ(pal[k].root, c.root) << p->name;
          EXPECT_EQ(pal[k].quality, c.quality) << p->name;
          ++k;
        }
    }
}

TEST(Palette, InvalidStyleOrProgressionLeavesOutputAlone) {
  PaletteChord out[kPaletteSize];
  std::memset(out, 0x5A, sizeof out);
  EXPECT_EQ(harmony_palette_build(16, 0, out), 0);
  EXPECT_EQ(harmony_palette_build(-1, 0, out), 0);
  EXPECT_EQ(harmony_palette_build(0, -1, out), 0);
  EXPECT_EQ(harmony_palette_build(0, 14, out), 0);
  EXPECT_EQ(harmony_palette_build(10, 10, out), 0);
  for (const PaletteChord& c : out) EXPECT_EQ(c.root, 0x5A);
}

// ---- Voicing ----
// Style 0, progression 0 in A minor: palette keys 0..11 are Am, F, C, G, Dm,
// Em, E7, Bm7b5, D (dominant), Bb, Asus4, Gsus2.

TEST(ChordVoice, SizeByRegisterRootPosition) {
  const MidiEffectSettings s = chords_on(0, 0);
  struct Case {
    int note;
    std::vector<int32_t> want;
  };
  const Case cases[] = {
      {59, {55, 57, 62}},                 // below middle C: Gsus2 triad
      {48, {45, 48, 52}},                 // Am: A lies above Ab, taken from below
      {64, {62, 65, 69, 72}},             // middle octave: Dm7
      {60, {57, 60, 64, 67}},             // palette key 0 around middle C: Am7
      {72, {69, 72, 76, 79, 83, 86}},     // above: Am11, six notes
      {127, {119, 122, 125, 127, 127}},   // Bm9b5 clamped at the top
      {5, {4, 7, 11}},                    // Em at the bottom
      {0, {0, 0, 4}},                     // Am from below 0: clamped
  };
  for (const Case& c : cases) EXPECT_EQ(voice(s, c.note), c.want) << c.note;
}

TEST(ChordVoice, NothingToPlay) {
  MidiEffectSettings s = chords_on(0, 0);
  EXPECT_EQ(voice(s, 128).size(), 0u);
  EXPECT_EQ(voice(s, -1).size(), 0u);
  s.w[kMfxProgression] = 14;
  EXPECT_EQ(voice(s, 60).size(), 0u);
  s = chords_on(16, 0);
  EXPECT_EQ(voice(s, 60).size(), 0u);
  s = chords_on(0, 0);
  s.w[kMfxChordsOn] = 0;
  EXPECT_EQ(voice(s, 60).size(), 0u);
  int32_t out[kChordVoiceMax];
  EXPECT_EQ(harmony_chord_voice(nullptr, 60, nullptr, 0, out), 0);
}

TEST(ChordVoice, VoiceLeadingMovesTheLeast) {
  MidiEffectSettings s = chords_on(0, 0);
  s.w[kMfxVoiceLeading] = 1;
  // Dm7 after C E G B: the third inversion an octave down (C D F A) moves
  // least (cost 3 + 4 x 5) and beats root position (0 + 4 x 6).
  EXPECT_EQ(voice(s, 64, {60, 64, 67, 71}), (std::vector<int32_t>{60, 62, 65, 69}));
  // Without a previous chord, or with voice leading off: root position.
  EXPECT_EQ(voice(s, 64), (std::vector<int32_t>{62, 65, 69, 72}));
  s.w[kMfxVoiceLeading] = 0;
  EXPECT_EQ(voice(s, 64, {60, 64, 67, 71}), (std::vector<int32_t>{62, 65, 69, 72}));
  // Same chord again: root position costs nothing.
  s.w[kMfxVoiceLeading] = 1;
  EXPECT_EQ(voice(s, 64, {62, 65, 69, 72}), (std::vector<int32_t>{62, 65, 69, 72}));
  // Bdim in key C after Ab and D: root position and the first inversion both
  // cost 2 + 4 x 9; the first one found stays.
  MidiEffectSettings c = chords_on(0, 0, 0);
  c.w[kMfxVoiceLeading] = 1;
  EXPECT_EQ(voice(c, 55, {56, 74}), (std::vector<int32_t>{50, 53, 56}));
  // At the bottom no candidate stays above 11: root position.
  EXPECT_EQ(voice(s, 5, {40, 44, 47}), (std::vector<int32_t>{4, 7, 11}));
  // Every voiced candidate keeps within its window whatever came before.
  for (int note = 24; note < 108; ++note) {
    const std::vector<int32_t> v = voice(s, note, {30, 55, 100});
    ASSERT_FALSE(v.empty());
    int sum = 0;
    for (int32_t x : v) sum += x;
    const int mean = sum / static_cast<int>(v.size());
    const int centre = 12 * (note / 12) + 7;
    EXPECT_LE(std::abs(mean - centre), 7) << note;
    EXPECT_GT(v.front(), 11);
    EXPECT_LT(v.back(), 121);
  }
}

TEST(ChordVoice, SpreadAndBass) {
  MidiEffectSettings s = chords_on(0, 0);
  s.w[kMfxSpread] = 1;  // open: second-highest down an octave
  EXPECT_EQ(voice(s, 64), (std::vector<int32_t>{57, 62, 65, 72}));
  s.w[kMfxSpread] = 2;  // wide: lowest down, highest up
  const std::vector<int32_t> wide = voice(s, 64);
  EXPECT_EQ(wide, (std::vector<int32_t>{50, 65, 69, 84}));
  EXPECT_GT(wide.back() - wide.front(), 24);
  s.w[kMfxBass] = 1;  // bass below the spread chord's lowest note
  EXPECT_EQ(voice(s, 64), (std::vector<int32_t>{38, 50, 65, 69, 84}));
  s.w[kMfxSpread] = 0;
  EXPECT_EQ(voice(s, 64), (std::vector<int32_t>{50, 62, 65, 69, 72}));
  s.w[kMfxBass] = 2;
  EXPECT_EQ(voice(s, 64), (std::vector<int32_t>{38, 62, 65, 69, 72}));
  s.w[kMfxBass] = 1;
  EXPECT_EQ(voice(s, 5), (std::vector<int32_t>{4, 7, 11}));  // bass would fall below 0
  s.w[kMfxBass] = 3;                                         // not a bass setting
  EXPECT_EQ(voice(s, 64), (std::vector<int32_t>{62, 65, 69, 72}));
  s.w[kMfxBass] = 1;  // the extended chord with a bass: seven notes
  EXPECT_EQ(voice(s, 72), (std::vector<int32_t>{57, 69, 72, 76, 79, 83, 86}));

  // Two-note chords are not spread: Techno "Fifths" i5 below middle C.
  MidiEffectSettings f = chords_on(8, 5, 0);
  f.w[kMfxSpread] = 2;
  EXPECT_EQ(voice(f, 48), (std::vector<int32_t>{48, 55}));
}

// ---- Defaults and favourites ----

TEST(MidiEffectSettings, Defaults) {
  MidiEffectSettings s;
  std::memset(&s, 0x7F, sizeof s);
  midi_effect_settings_defaults(&s);
  const int32_t want[15] = {0, 1, 9, 0, 0, 0, 9, 1, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 15; ++i) EXPECT_EQ(s.w[i], want[i]) << i;
  EXPECT_STREQ(scale_get(s.w[kMfxScale])->name, "Natural minor (Aeolian)");
}

TEST(Favourite, NamedFromStyleKeyAndProgressionCutToTheField) {
  struct Case {
    int style, progression, key;
    const char* want;
  };
  const Case cases[] = {
      {0, 5, 0, "House C Sun (I V vi IV)"},
      {0, 0, 9, "House A Minor anthem (i VI III "},      // 31 characters
      {0, 99, 9, "House A "},                            // no such progression
      {20, 0, 10, "? Bb "},
      {2, 8, 9, "Classic house A Acid (i ii\u00f8)"},     // "ø" fits whole
      {4, 7, 9, "Gospel house A Passage (IV #iv"},       // "°" would be cut: dropped
      {0, 5, -3, "House A Sun (I V vi IV)"},
  };
  for (const Case& c : cases) {
    MidiEffectSettings s;
    midi_effect_settings_defaults(&s);
    s.w[kMfxStyle] = c.style;
    s.w[kMfxProgression] = c.progression;
    s.w[kMfxChordKey] = c.key;
    s.w[kMfxHumanize] = 3;
    Favourite f;
    std::memset(&f, 0x41, sizeof f);
    favourite_make(&s, &f);
    EXPECT_STREQ(f.name, c.want);
    EXPECT_LE(std::strlen(f.name), 31u);
    EXPECT_EQ(std::memcmp(&f.settings, &s, sizeof s), 0);
  }
}
