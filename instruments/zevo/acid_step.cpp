// Decoding of the Zevo Zivu step words: which steps start a note, at what
// pitch and velocity, and for how many ticks it sounds; the library's
// look-ups and loads; the random pattern generator.
//
// Sections: decoding; the library; the random generator.
#include "instruments/zevo/acid_step.h"

namespace {
constexpr int32_t kPlainGate = 66;     // a plain step sounds 66 of its 120 ticks
constexpr int32_t kSlideGate = 132;    // overlaps the next note by 12 ticks: the voice slides
constexpr int32_t kEndlessTie = 1986;  // 16 ties without an end: 16 steps and a plain gate
constexpr int32_t kAccentVelocity = 127;
constexpr int32_t kPlainVelocity = 90;
constexpr int32_t kNoteMax = 127;
constexpr int32_t kOctave = 12;  // semitones; octave 1 is the key's own octave
}  // namespace

// ---- decoding ----

int32_t acid_step_decode(const int32_t* values, int64_t step_index, int32_t* note,
                         int32_t* velocity, int32_t* length) {
  const int32_t steps = values[kAcidLengthValue];
  if (steps < 1 || steps > kAcidMaxSteps || step_index < 0) return 0;
  const int32_t i = static_cast<int32_t>(step_index % steps);
  const uint32_t w = static_cast<uint32_t>(values[kAcidFirstStepValue + i]);
  if (acid_step_kind(w) != kAcidKindNote) return 0;

  // 64-bit: Key comes from the patch as it was loaded.
  const int64_t n = int64_t{acid_step_octave(w)} * kOctave + values[kAcidKeyValue] +
                    acid_step_semitone(w) - kOctave;
  *note = n < 0 ? 0 : (n > kNoteMax ? kNoteMax : static_cast<int32_t>(n));
  *velocity = acid_step_accent(w) ? kAccentVelocity : kPlainVelocity;

  uint32_t last = w;  // the last note-or-tie step
  for (int32_t ties = 0; ties < kAcidMaxSteps; ++ties) {
    const uint32_t next =
        static_cast<uint32_t>(values[kAcidFirstStepValue + (i + ties + 1) % steps]);
    if (acid_step_kind(next) != kAcidKindTie) {
      const bool slide = acid_step_slide(last) && acid_step_kind(next) == kAcidKindNote;
      *length = ties * kAcidStepTicks + (slide ? kSlideGate : kPlainGate);
      return 1;
    }
    last = next;
  }
  *length = kEndlessTie;
  return 1;
}

// ---- the library ----

namespace {
constexpr const char* kCategoryNames[kAcidCategoryCount] = {
    "Acid House", "Acid Techno",      "Acid Trance",     "Detroit & Electro", "Minimal & Hypnotic",
    "Psy & Goa",  "Funky Bass Lines", "Breaks & Rave",   "Slow & Dub",
};
constexpr int32_t kKeyLow = 24, kKeyHigh = 72, kKeyDefault = 48;

bool in_library(int32_t index) { return index >= 0 && index < kAcidPatternCount; }
}  // namespace

int32_t acid_pattern_count() { return kAcidPatternCount; }
const char* acid_pattern_name(int32_t index) { return in_library(index) ? kAcidLibrary[index].name : "?"; }
int32_t acid_pattern_category(int32_t index) { return in_library(index) ? kAcidLibrary[index].category : 0; }
int32_t acid_pattern_category_count() { return kAcidCategoryCount; }
const char* acid_pattern_category_name(int32_t category) {
  return category >= 0 && category < kAcidCategoryCount ? kCategoryNames[category] : "";
}

void acid_pattern_load(InstrumentPatch* patch, int32_t index) {
  if (!in_library(index)) return;
  const AcidPattern& p = kAcidLibrary[index];
  int32_t* v = patch->values;
  for (int32_t i = 0; i < kAcidMaxSteps; ++i) v[kAcidFirstStepValue + i] = p.steps[i];
  v[kAcidLengthValue] = p.length;
  v[kAcidPatternValue] = index;
  v[kAcidEditedValue] = 0;
  if (v[kAcidKeyValue] < kKeyLow || v[kAcidKeyValue] > kKeyHigh) v[kAcidKeyValue] = kKeyDefault;
}

// ---- the random generator ----
// Every quantity is a 32-bit word and wraps; r(x, n) draws from the high half.

namespace {

constexpr int32_t kScales[4][6] = {
    {0, 3, 5, 7, 10, 12}, {0, 1, 3, 5, 7, 10}, {0, 3, 5, 6, 7, 10}, {0, 0, 0, 12, 7, 3},
};
constexpr uint32_t kTieWord = 528;  // kind 2 (tie), octave 1
constexpr int32_t kOctaveEntry = 12;

uint32_t next(uint32_t x, int k = 1) {
  for (int i = 0; i < k; ++i) x = x * 1664525u + 1013904223u;
  return x;
}
uint32_t r(uint32_t x, uint32_t n) { return (x >> 16) % n; }

uint32_t note_word(int32_t semitone, int32_t octave, bool accent, bool slide) {
  return static_cast<uint32_t>(semitone + octave * 16) + (accent ? 64u : 0u) + (slide ? 128u : 0u) + 256u;
}

// Ends a cycle note: draws its slide and accent and moves s on.
uint32_t finish(uint32_t& s, int32_t semitone, int32_t octave) {
  const uint32_t t = next(s, 2);
  const bool slide = r(t, 100) <= 21;
  const bool accent = r(next(s), 100) <= 27;
  s = t;
  return note_word(semitone, octave, accent, slide);
}

}  // namespace

void acid_pattern_randomize(InstrumentPatch* patch, int32_t seed) {
  const uint32_t sd = static_cast<uint32_t>(seed);
  uint32_t s = 71072467u - sd * 401411623u;
  const int32_t c = r(s, 3) != 0 ? 8 : 4;
  const int32_t* scale = kScales[((sd * 93762557u + 87628868u) >> 16) & 3];

  uint32_t cycle[8] = {};
  for (int32_t j = 0; j < c; ++j) {
    const uint32_t d = next(s);
    uint32_t e = next(s, 2);
    const bool up = r(e, 10) > 1;
    if (j == 0) {
      int32_t octave;
      if (r(d, 10) > 1) {
        s = e;
        octave = up ? 1 : 0;
      } else {
        s = d;
        octave = 2;
      }
      cycle[j] = finish(s, 0, octave);
      continue;
    }
    int32_t g = 2;
    if (up) {
      e = next(s, 3);
      g = r(e, 10) > 1 ? 1 : 0;
    }
    s = next(e);
    if (r(s, 100) <= 21) {
      cycle[j] = 0;
      continue;
    }
    if (cycle[j - 1] != 0) {
      s = next(e, 2);
      if (r(s, 100) <= 5) {
        cycle[j] = kTieWord;
        continue;
      }
    }
    const int32_t semitone = scale[r(d, 6)];
    const int32_t octave = semitone == kOctaveEntry ? (g != 0 ? 1 : 0) : g;
    cycle[j] = finish(s, semitone, octave);
  }

  int32_t* v = patch->values;
  for (int32_t i = 0; i < c; ++i) v[kAcidFirstStepValue + i] = static_cast<int32_t>(cycle[i]);
  for (int32_t i = c; i < kAcidMaxSteps; ++i) {
    uint32_t e = next(s);
    uint32_t w = cycle[i % c];
    if (r(e, 100) <= 14) {
      const int32_t semitone = scale[r(next(s, 2), 6)];
      const int32_t octave = r(next(s, 3), 10) > 2 || semitone == kOctaveEntry ? 1 : 2;
      w = note_word(semitone, octave, r(next(s, 4), 100) <= 27, r(next(s, 5), 100) <= 21);
      e = next(s, 5);
    }
    v[kAcidFirstStepValue + i] = static_cast<int32_t>(w);
    s = e;
  }
  v[kAcidLengthValue] = kAcidMaxSteps;
  v[kAcidEditedValue] = 1;
}
