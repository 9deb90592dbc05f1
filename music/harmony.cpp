// Harmony operations over the constant tables: scale snap, progression
// parsing, chord spelling, naming and equivalence, the 12-chord palette and
// the voicing that turns one played key into a chord.
//
// Everything here runs in the MIDI process as well as the main task: fixed
// local arrays only, no allocation, no state. The palette is rebuilt on each
// voiced note; it is a few hundred comparisons.
#include <cstring>
#include <iterator>

#include "core/shared_word.h"
#include "music/harmony_internal.h"

namespace {

constexpr int32_t kOctave = 12;
constexpr int32_t kMidiNotes = 128;
constexpr int32_t kMajorSeventh = 11;  // semitones

int32_t pitch_class(int32_t v) { return ((v % kOctave) + kOctave) % kOctave; }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

uint8_t quality_code(uint8_t q) { return q < kChordQualityCount ? q : kQualityMajor; }

uint16_t key_mask(int32_t minor) { return minor != 0 ? kMinorKeyMask : kMajorKeyMask; }

// Quality 0 above the triad is a major seventh when the note a major seventh
// above its root is in the key, else a dominant chord.
bool major_seventh_in_key(int32_t root, int32_t minor) {
  return (key_mask(minor) >> pitch_class(root + kMajorSeventh)) & 1;
}

// The quality row and size that spell a chord. The diatonic major chord above
// the triad becomes a dominant chord of the same note count: the dominant
// row starts one size up (its "triad" is the seventh chord), so a seventh
// reads its triad row ("7") and an extended chord its seventh row ("9").
struct Spelling {
  uint8_t quality;
  int32_t size;
};

Spelling resolve(PaletteChord c, int32_t size, int32_t minor) {
  const uint8_t q = quality_code(c.quality);
  if (q == kQualityMajor && size > 0 && !major_seventh_in_key(c.root, minor))
    return {kQualityDominant, size - 1};
  return {q, size};
}

// Families that make two chords equivalent in a palette.
constexpr int32_t kFamilyMajorSeventh = 100;  // apart from every quality code
constexpr int32_t kFamilyDominant = 102;

int32_t effective_family(PaletteChord c, int32_t minor) {
  if (c.quality == kQualityMajor)
    return major_seventh_in_key(c.root, minor) ? kFamilyMajorSeventh : kFamilyDominant;
  if (c.quality == kQualityLydian || c.quality >= kChordQualityCount) return kFamilyMajorSeventh;
  if (c.quality == kQualityDominant) return kFamilyDominant;
  return c.quality;
}

int32_t clamp_size(int32_t size) {
  return size < 0 ? 0 : (size >= kChordSizes ? kChordSizes - 1 : size);
}

void sort_notes(int32_t* v, int32_t n) {
  for (int32_t i = 1; i < n; ++i) {
    const int32_t x = v[i];
    int32_t j = i - 1;
    for (; j >= 0 && v[j] > x; --j) v[j + 1] = v[j];
    v[j + 1] = x;
  }
}

int32_t abs32(int32_t v) { return v < 0 ? -v : v; }

// Appends the chord when no equivalent one is there yet.
void palette_add(PaletteChord* palette, int32_t* count, PaletteChord c, int32_t minor) {
  if (*count < kPaletteSize && !harmony_chord_in_list(palette, *count, c, minor))
    palette[(*count)++] = c;
}

}  // namespace

const char* harmony_note_name(int32_t pc) {
  return (pc >= 0 && pc < kOctave) ? kNoteNames[pc] : "?";
}

// ---- Scales ----

int32_t scale_count() { return kScaleCount; }

const Scale* scale_get(int32_t index) {
  return (index >= 0 && index < kScaleCount) ? &kScales[index] : nullptr;
}

int32_t scale_snap_note(uint32_t mask, int32_t tonic, int32_t note) {
  if (mask == 0) return note;
  for (int32_t d = 0; d < kOctave; ++d) {
    const int32_t up = note + d;
    if (up < kMidiNotes && ((mask >> pitch_class(up - tonic)) & 1)) return up;
    const int32_t down = note - d;
    if (down >= 0 && ((mask >> pitch_class(down - tonic)) & 1)) return down;
  }
  return note;
}

// ---- Styles and progressions ----

int32_t harmony_style_count() { return kHarmonyStyleCount; }

const HarmonyStyle* harmony_style_get(int32_t style) {
  return (style >= 0 && style < kHarmonyStyleCount) ? &kHarmonyStyles[style] : nullptr;
}

const char* harmony_style_name(int32_t style) {
  const HarmonyStyle* s = harmony_style_get(style);
  return s ? s->name : "?";
}

int32_t harmony_progression_count(int32_t style) {
  const HarmonyStyle* s = harmony_style_get(style);
  return s ? s->progression_count : 0;
}

const ChordProgression* harmony_progression_get(int32_t style, int32_t index) {
  const HarmonyStyle* s = harmony_style_get(style);
  if (!s || index < 0 || index >= s->progression_count) return nullptr;
  return &s->progressions[index];
}

// ---- Parsing ----

int32_t harmony_progression_parse(const char* text, PaletteChord* out, int32_t capacity) {
  static constexpr const char* kNumerals[] = {"i", "ii", "iii", "iv", "v", "vi", "vii"};
  static constexpr int32_t kDegreeSemitones[] = {0, 2, 4, 5, 7, 9, 11};
  static constexpr int kNumeralMaxLetters = 7;
  // Longer tokens first, so "mM" is not read as "m".
  static constexpr uint8_t kTokenOrder[] = {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  static_assert(sizeof(kTokenOrder) == kChordQualityCount);

  if (!text) return -1;
  int32_t count = 0;
  const char* p = text;
  for (;;) {
    while (is_blank(*p)) ++p;
    if (*p == '\0') return count;

    int32_t accidentals = 0;  // kept within an octave: only its pitch class matters
    for (; *p == 'b' || *p == '#'; ++p) accidentals = pitch_class(accidentals + (*p == '#' ? 1 : -1));

    char numeral[kNumeralMaxLetters + 1];
    int letters = 0;
    for (; letters < kNumeralMaxLetters && (*p == 'I' || *p == 'i' || *p == 'V' || *p == 'v'); ++p)
      numeral[letters++] = (*p == 'I' || *p == 'i') ? 'i' : 'v';
    numeral[letters] = '\0';
    int degree = -1;
    for (int k = 0; k < static_cast<int>(std::size(kNumerals)); ++k)
      if (std::strcmp(numeral, kNumerals[k]) == 0) degree = k;
    if (degree < 0 || *p != ':') return -1;
    ++p;

    int quality = -1;
    for (uint8_t q : kTokenOrder) {
      const char* token = kChordQualities[q].token;
      const size_t len = std::strlen(token);
      if (std::strncmp(p, token, len) == 0 && (p[len] == '\0' || is_blank(p[len]))) {
        quality = q;
        p += len;
        break;
      }
    }
    if (quality < 0) return -1;
    if (count >= capacity) return -1;
    out[count].root = static_cast<int8_t>(pitch_class(accidentals + kDegreeSemitones[degree]));
    out[count].quality = static_cast<uint8_t>(quality);
    ++count;
  }
}

// ---- Spelling, naming, equivalence ----

int32_t harmony_chord_spell(PaletteChord chord, int32_t size, int32_t minor, int32_t* out) {
  const Spelling sp = resolve(chord, clamp_size(size), minor);
  const ChordQuality& q = kChordQualities[sp.quality];
  const int32_t n = q.count[sp.size];
  for (int32_t i = 0; i < n; ++i) out[i] = q.intervals[sp.size][i];
  return n;
}

int32_t harmony_chord_name_format(int32_t key, PaletteChord chord, int32_t size, int32_t minor,
                                  char* text, int32_t capacity) {
  if (!text || capacity <= 0) return 0;
  const Spelling sp = resolve(chord, clamp_size(size), minor);
  const char* parts[2] = {kNoteNames[pitch_class(key + chord.root)],
                          kChordQualities[sp.quality].suffix[sp.size]};
  int32_t n = 0;
  for (const char* s : parts)
    for (; *s && n < capacity - 1; ++s) text[n++] = *s;
  text[n] = '\0';
  return n;
}

int32_t harmony_chord_in_list(const PaletteChord* list, int32_t count, PaletteChord chord,
                              int32_t minor) {
  const int32_t root = pitch_class(chord.root);
  const int32_t family = effective_family(chord, minor);
  for (int32_t i = 0; i < count; ++i)
    if (pitch_class(list[i].root) == root && effective_family(list[i], minor) == family) return 1;
  return 0;
}

// ---- Palette ----

int32_t harmony_palette_build(int32_t style, int32_t progression, PaletteChord* out) {
  const ChordProgression* prog = harmony_progression_get(style, progression);
  if (!prog) return 0;
  const int32_t minor = prog->minor;

  PaletteChord chords[kPoolMaxChords];
  const int32_t n = harmony_progression_parse(prog->text, chords, kProgressionMaxChords);
  if (n <= 0) return 0;
  PaletteChord palette[kPaletteSize];
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i) palette_add(palette, &count, chords[i], minor);

  const HarmonyStyle& s = kHarmonyStyles[style];
  const int32_t pool = harmony_progression_parse(minor == 1 ? s.minor_pool : s.major_pool,
                                                 chords, kPoolMaxChords);
  if (pool < 0) return 0;
  for (int32_t i = 0; i < pool; ++i) palette_add(palette, &count, chords[i], minor);

  // Transposed copies of what is there, nearest relatives first (fourth,
  // fifth, thirds, sixths, seconds, sevenths, tritone).
  static constexpr int32_t kFillOffsets[] = {5, 7, 3, 4, 8, 9, 2, 10, 1, 11, 6};
  const int32_t seeds = count;
  for (int32_t offset : kFillOffsets)
    for (int32_t i = 0; i < seeds && count < kPaletteSize; ++i) {
      PaletteChord c = palette[i];
      c.root = static_cast<int8_t>(pitch_class(c.root + offset));
      palette_add(palette, &count, c, minor);
    }

  for (uint8_t q : {kQualityMinor, kQualityMajor})
    for (int32_t r = 0; r < kOctave && count < kPaletteSize; ++r)
      palette_add(palette, &count, PaletteChord{static_cast<int8_t>(r), q}, minor);

  if (count < kPaletteSize) return 0;
  for (int32_t i = 0; i < kPaletteSize; ++i) out[i] = palette[i];
  return kPaletteSize;
}

// ---- Voicing ----

namespace {

// Registers that pick the chord size: below middle C triads, the octave from
// middle C sevenths, above it extended chords.
constexpr int32_t kSeventhFrom = 60;
constexpr int32_t kExtendedFrom = 72;
constexpr int32_t kHighestLowRoot = 8;  // roots above Ab are taken from the octave below
constexpr int32_t kCentreAboveOctave = 7;  // the voicing centres on the fifth of the played octave
constexpr int32_t kMeanWindow = 7;      // a candidate's mean stays this near the centre
constexpr int32_t kLowestCandidate = 11;  // candidates keep above this ...
constexpr int32_t kHighestCandidate = 121;  // ... and below this
constexpr int32_t kMovementWeight = 4;  // movement of the voices weighs over the centre
constexpr int32_t kBassMax = 2;          // largest bass setting: two octaves down
constexpr int32_t kSpreadOpen = 1;
constexpr int32_t kSpreadWide = 2;
constexpr int32_t kSpreadMinNotes = 3;   // two-note chords keep their shape

}  // namespace

int32_t harmony_chord_voice(const MidiEffectSettings* settings, int32_t note,
                            const int32_t* previous, int32_t previous_count, int32_t* out) {
  if (!settings || note < 0 || note >= kMidiNotes) return 0;
  // One load per word: the main task may change them while we read.
  if (word_load(settings->w[kMfxChordsOn]) == 0) return 0;
  const int32_t style = word_load(settings->w[kMfxStyle]);
  const int32_t index = word_load(settings->w[kMfxProgression]);
  const int32_t key = word_load(settings->w[kMfxChordKey]);
  const int32_t voice_leading = word_load(settings->w[kMfxVoiceLeading]);
  const int32_t bass = word_load(settings->w[kMfxBass]);
  const int32_t spread = word_load(settings->w[kMfxSpread]);

  const ChordProgression* prog = harmony_progression_get(style, index);
  PaletteChord palette[kPaletteSize];
  if (!prog || harmony_palette_build(style, index, palette) < kPaletteSize) return 0;

  const int32_t size = note < kSeventhFrom ? 0 : (note < kExtendedFrom ? 1 : 2);
  const PaletteChord chord = palette[note % kOctave];
  int32_t intervals[kChordIntervalsMax];
  const int32_t n = harmony_chord_spell(chord, size, prog->minor, intervals);
  if (n <= 0) return 0;

  const int32_t octave = kOctave * (note / kOctave);
  const int32_t root_pc = pitch_class(key + chord.root);
  const int32_t base = octave + root_pc - (root_pc > kHighestLowRoot ? kOctave : 0);
  const int32_t centre = octave + kCentreAboveOctave;

  int32_t notes[kChordVoiceMax];
  bool chosen = false;
  if (voice_leading != 0 && previous && previous_count > 0) {
    static constexpr int32_t kShifts[] = {-kOctave, 0, kOctave};
    int32_t best_cost = 0;
    int32_t cand[kChordVoiceMax];
    for (int32_t inversion = 0; inversion < n; ++inversion)
      for (int32_t shift : kShifts) {
        int32_t sum = 0;
        for (int32_t i = 0; i < n; ++i) {
          cand[i] = base + shift + intervals[i] + (i < inversion ? kOctave : 0);
          sum += cand[i];
        }
        sort_notes(cand, n);
        const int32_t mean = sum / n;
        if (cand[0] <= kLowestCandidate || cand[n - 1] >= kHighestCandidate ||
            abs32(mean - centre) > kMeanWindow)
          continue;
        int32_t movement = 0;
        for (int32_t i = 0; i < n; ++i) {
          int32_t nearest = abs32(cand[i] - previous[0]);
          for (int32_t j = 1; j < previous_count; ++j) {
            const int32_t d = abs32(cand[i] - previous[j]);
            if (d < nearest) nearest = d;
          }
          movement += nearest;
        }
        const int32_t cost = abs32(mean - centre) + kMovementWeight * movement;
        if (!chosen || cost < best_cost) {
          chosen = true;
          best_cost = cost;
          for (int32_t i = 0; i < n; ++i) notes[i] = cand[i];
        }
      }
  }
  if (!chosen) {
    for (int32_t i = 0; i < n; ++i) notes[i] = base + intervals[i];
    sort_notes(notes, n);
  }

  int32_t count = n;
  if (count >= kSpreadMinNotes) {
    if (spread == kSpreadOpen) {
      notes[count - 2] -= kOctave;  // the second-highest note
    } else if (spread == kSpreadWide) {
      notes[0] -= kOctave;
      notes[count - 1] += kOctave;
    }
    sort_notes(notes, count);
  }

  if ((bass == 1 || bass == kBassMax) && count < kChordVoiceMax) {
    int32_t b = base - kOctave * bass;
    while (b >= notes[0]) b -= kOctave;
    if (b >= 0) {
      for (int32_t i = count; i > 0; --i) notes[i] = notes[i - 1];
      notes[0] = b;
      ++count;
    }
  }

  for (int32_t i = 0; i < count; ++i)
    out[i] = notes[i] < 0 ? 0 : (notes[i] >= kMidiNotes ? kMidiNotes - 1 : notes[i]);
  return count;
}
