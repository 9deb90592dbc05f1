// The drum voices, the build-ups and the operations on patterns. The rhythm
// and comping tables live in pattern_rhythms.cpp and pattern_comping.cpp.
//
// Everything here runs in bounded time on constant data, so the MIDI and
// audio processes may call it.
//
// Sections: drum voices; rhythm steps; build-ups; comping steps and accents.
#include "music/pattern_library.h"

#include <cstddef>
#include <initializer_list>
#include <iterator>

namespace {

// ---- drum voices ----

struct DrumVoice {
  const char* name;
  int32_t note;  // General MIDI percussion note
};

constexpr DrumVoice kDrumVoices[] = {
    {"Kick", 36},       {"Snare", 38},      {"Clap", 39},       {"Closed hi-hat", 42},
    {"Pedal hi-hat", 44}, {"Open hi-hat", 46}, {"Ride", 51},     {"Crash", 49},
    {"Rim", 37},        {"Low tom", 41},    {"Mid tom", 45},    {"High tom", 48},
    {"Shaker", 70},     {"Tambourine", 54}, {"Cowbell", 56},    {"High conga", 62},
    {"Low conga", 64},  {"Bongo", 60},      {"Claves", 75},
};
static_assert(std::size(kDrumVoices) == lim::kDrumVoices);

constexpr int32_t kFallbackNote = 36;  // the kick: a safe note for any bad voice

// ---- build-ups ----

constexpr uint32_t kEveryStyle = 0xFFFF;

// Turns a list of style numbers into a bit mask, at compile time for the table below: {0, 5, 6, 7,
// 8} becomes 1 + 32 + 64 + 128 + 256 = 0x1E1. A number outside 0..31 would be an invalid shift and
// fail to compile there.
constexpr uint32_t styles(std::initializer_list<int> list) {
  uint32_t m = 0;
  for (int s : list) m |= 1u << s;
  return m;
}

constexpr uint8_t kNone = kBuildUpNoVoice;

// The voices are positions in kDrumVoices, not MIDI notes: "Tribal toms" uses 9 and 11, the low
// and the high tom. Inserting a drum voice in the middle of that table would change what these
// rows play.
constexpr BuildUp kBuildUps[] = {
    {"Classic snare", kEveryStyle, 1, kNone, 1, 1, 1, 0},
    {"Snare + tightening kick", styles({0, 5, 6, 7, 8}), 1, kNone, 2, 1, 1, 0},
    {"Clap house", styles({0, 1, 2, 3, 4, 14}), 2, kNone, 1, 1, 2, 0},
    {"Clap + snare", styles({0, 3, 5, 6, 7}), 2, 1, 2, 1, 1, 0},
    {"Trance (long roll)", styles({5, 6, 9}), 1, kNone, 0, 2, 2, 0},
    {"Fast trance", styles({5, 7}), 1, 2, 2, 1, 1, 1},
    {"Techno (kick cut)", styles({8, 9, 10}), 2, kNone, 3, 1, 1, 1},
    {"Techno rumble", styles({8}), 1, kNone, 2, 2, 0, 1},
    {"Tribal toms", styles({8, 12, 13}), 9, 11, 1, 1, 0, 2},
    {"Garage triplets", styles({11, 15}), 1, kNone, 1, 1, 1, 2},
    {"Pop dance (long gap)", styles({0, 6, 7}), 1, 2, 1, 3, 1, 0},
    {"Afro percussion", styles({12, 13}), 15, 16, 0, 1, 0, 2},
    {"Deep (soft, no gaps)", styles({1, 2, 10, 15}), 8, kNone, 0, 0, 2, 1},
    {"Gospel claps", styles({3, 4}), 2, kNone, 1, 1, 2, 0},
};
static_assert(std::size(kBuildUps) == kBuildUpCount);

// Roll step lengths in ticks, one per phase (0 ends a shorter set).
constexpr int32_t kStepSets[][4] = {
    {480, 240, 120, 60},
    {240, 120, 60, 0},
    {320, 160, 80, 0},
};
constexpr int32_t kStepSetCount = static_cast<int32_t>(std::size(kStepSets));

constexpr int32_t kQuarter = 480;
constexpr int32_t kEighth = 240;
constexpr int32_t kSixteenth = 120;
constexpr int32_t kRollVelocityBase = 50;   // the roll starts soft...
constexpr int32_t kRollVelocityRise = 77;   // ...and rises to 127 at its end
constexpr int32_t kSecondVoiceBelow = 10;   // the second voice lies under the first
constexpr int32_t kSecondVoiceCap = 120;    // and never reaches full force
constexpr int32_t kKickVelocity = 110;
constexpr int32_t kHatVelocityBase = 60;
constexpr int32_t kClosedHatRise = 50;
constexpr int32_t kOpenHatRise = 60;
constexpr int32_t kMaxVelocity = 127;

// Collects events up to the capacity and drops the rest.
struct EventSink {
  BuildUpEvent* out;
  int32_t capacity;
  int32_t n = 0;
  bool full() const { return n >= capacity; }
  // Events past the capacity are dropped silently, so n stays within the caller's buffer. The
  // narrowing casts keep their values because velocities are at most 127.
  void add(int32_t tick, int32_t voice, int32_t velocity) {
    if (full()) return;
    out[n].tick = tick;
    out[n].voice = static_cast<uint8_t>(voice);
    out[n].velocity = static_cast<uint8_t>(velocity);
    ++n;
  }
};

// First multiple of step at or after t (t and step positive or t 0).
int32_t first_multiple_at_or_after(int32_t t, int32_t step) {
  // Integer division rounds up to the grid: t 250 with step 120 gives (250 + 119) / 120 = 3, so
  // 360, while t 240 stays 240.
  return ((t + step - 1) / step) * step;
}

// Hits on the multiples of step in [from, to).
void add_grid(EventSink& sink, int32_t from, int32_t to, int32_t step, int32_t voice,
              int32_t velocity) {
  // Hits align to tick 0 rather than to "from", and "to" is excluded, so adjoining ranges share no
  // hit at their border.
  for (int32_t t = first_multiple_at_or_after(from, step); t < to && !sink.full(); t += step)
    sink.add(t, voice, velocity);
}

// Hats grow louder over the whole build-up.
int32_t hat_velocity(int32_t tick, int32_t rise, int32_t span) {
  // Dividing by the whole span, not by the roll's end, ties loudness to the position in the
  // build-up: tick 1440 of 1920 with a rise of 50 gives 60 + 37 = 97.
  return kHatVelocityBase + static_cast<int32_t>(static_cast<int64_t>(tick) * rise / span);
}

// Gives the tick where the roll stops, leaving a gap before the drop. Kind 3 leaves a whole bar,
// but with a single bar that would leave no roll at all, so it takes two beats instead.
int32_t roll_end(int32_t length_kind, int32_t bars) {
  const int32_t span = kBuildUpBarTicks * bars;
  switch (length_kind) {
    case 1: return span - kQuarter;
    case 2: return span - 2 * kQuarter;
    case 3: return bars == 1 ? span - 2 * kQuarter : span - kBuildUpBarTicks;
    default: return span;
  }
}

// ---- comping ----

constexpr const char* kCompingCategoryNames[kCompingCategoryCount] = {
    "Piano / stabs", "Animated pad", "Riffs", "Arpeggios"};

constexpr int32_t kAccentTables[kCompingAccentTables][4] = {
    {100, 100, 100, 100},
    {45, 75, 100, 90},
    {25, 60, 100, 85},
    {75, 85, 100, 85},
};

constexpr int32_t kFullVelocity = 100;
constexpr int32_t kOctave = 12;
constexpr int32_t kHighestNote = 127;
constexpr int32_t kTripletStepTicks = 160;  // three steps per 480-tick beat
constexpr int32_t kStraightSteps = 4;       // 16ths in a beat

}  // namespace

// ---- drum voices ----

const char* drum_voice_name(int32_t voice) {
  return (voice >= 0 && voice < lim::kDrumVoices) ? kDrumVoices[voice].name : "?";
}

int32_t drum_voice_default_note(int32_t voice) {
  return (voice >= 0 && voice < lim::kDrumVoices) ? kDrumVoices[voice].note : kFallbackNote;
}

int32_t drum_voice_from_letter(char c) {
  // Zero is refused before the search, so the end of a string cannot count as a voice letter.
  if (c == 0) return -1;
  for (int32_t v = 0; v < lim::kDrumVoices; ++v)
    if (drum_voice_letters[v] == c) return v;
  return -1;
}

// ---- rhythm steps ----

int32_t rhythm_char_velocity(char c) {
  switch (c) {
    case ':': return 45;
    case 'o': return 70;
    case 'r': return 90;
    case 'x': return 100;
    case 'X': return 127;
    default: return 0;
  }
}

// ---- build-ups ----

int32_t buildup_count() { return kBuildUpCount; }

const BuildUp* buildup_get(int32_t index) {
  return (index >= 0 && index < kBuildUpCount) ? &kBuildUps[index] : nullptr;
}

// Events come out in groups, roll then kick then hats, each starting again near tick 0, so the
// output is not sorted by time. When the buffer fills up, the later groups are the ones lost.
// Returns the number of events written, 0 for refused arguments.
int32_t buildup_generate(const BuildUp* b, int32_t bars, BuildUpEvent* out, int32_t capacity) {
  if (!b || !out || capacity <= 0 || bars < 1 || bars > kBuildUpMaxBars) return 0;
  EventSink sink{out, capacity};
  const int32_t span = kBuildUpBarTicks * bars;
  const int32_t end = roll_end(b->length_kind, bars);
  // Keeps the velocity division below from dividing by zero.
  const int64_t end_div = end > 0 ? end : 1;

  // Roll: each phase halves the step; velocity rises over the whole roll.
  const int32_t set = b->step_set < kStepSetCount ? b->step_set : 0;
  // A zero in the fourth place marks a set of three phases; it must not be used as a step, since
  // the grid rounding divides by it.
  const int32_t phases = kStepSets[set][3] ? 4 : 3;
  const int32_t phase_len = end / phases;
  const bool second = b->second_voice < kBuildUpNoVoice;
  for (int32_t p = 0; p < phases && end > 0; ++p) {
    const int32_t from = phase_len * p;
    // phase_len is rounded down, so the last phase runs to the real end and picks up the
    // remainder.
    const int32_t to = (p == phases - 1) ? end : phase_len * (p + 1);
    const int32_t step = kStepSets[set][p];
    // Each phase starts on the grid of its own step. With end 1440 and set 0, phases are 360 ticks
    // long: hits fall at 0, then 480, then 720, 840 and 960, then every 60 ticks from 1080 to
    // 1380.
    for (int32_t t = first_multiple_at_or_after(from, step); t < to && !sink.full(); t += step) {
      int64_t v = kRollVelocityBase + static_cast<int64_t>(t) * kRollVelocityRise / end_div;
      if (v > kMaxVelocity) v = kMaxVelocity;
      sink.add(t, b->voice, static_cast<int32_t>(v));
      // The second voice joins for the last two phases, which thickens the end of the roll.
      if (second && p >= phases - 2) {
        int64_t v2 = v - kSecondVoiceBelow;
        if (v2 > kSecondVoiceCap) v2 = kSecondVoiceCap;
        sink.add(t, b->second_voice, static_cast<int32_t>(v2));
      }
    }
  }

  // Kick.
  switch (b->kick_mode) {
    case 0:
      add_grid(sink, 0, end, kQuarter, kDrumVoiceKick, kKickVelocity);
      break;
    case 1:
      // Silences the kick for the last bar. A one-bar build-up would then have no kick, so it
      // plays up to the end of the roll.
      add_grid(sink, 0, bars > 1 ? span - kBuildUpBarTicks : end, kQuarter, kDrumVoiceKick,
               kKickVelocity);
      break;
    // The kick tightens in three stretches. With end 1440: quarters at 0 and 480, eighths at 720
    // and 960, sixteenths at 1080, 1200 and 1320.
    case 2: {
      const int32_t half = end / 2;
      const int32_t three_quarters = static_cast<int32_t>(static_cast<int64_t>(end) * 3 / 4);
      add_grid(sink, 0, half, kQuarter, kDrumVoiceKick, kKickVelocity);
      add_grid(sink, half, three_quarters, kEighth, kDrumVoiceKick, kKickVelocity);
      add_grid(sink, three_quarters, end, kSixteenth, kDrumVoiceKick, kKickVelocity);
      break;
    }
    default:  // 3: the kick drops out
      break;
  }

  // Hats.
  if (b->extra_kind == 1) {
    const int32_t half = end / 2;
    for (int32_t t = 0; t < half && !sink.full(); t += kEighth)
      sink.add(t, kDrumVoiceClosedHat, hat_velocity(t, kClosedHatRise, span));
    for (int32_t t = first_multiple_at_or_after(half, kSixteenth); t < end && !sink.full();
         t += kSixteenth)
      sink.add(t, kDrumVoiceClosedHat, hat_velocity(t, kClosedHatRise, span));
  } else if (b->extra_kind == 2) {
    // Starting an eighth in and stepping by quarters puts the open hat between the beats: 240,
    // 720, 1200.
    for (int32_t t = kEighth; t < end && !sink.full(); t += kQuarter)
      sink.add(t, kDrumVoiceOpenHat, hat_velocity(t, kOpenHatRise, span));
  }
  return sink.n;
}

// ---- comping steps and accents ----

const char* comping_category_name(int32_t category) {
  return (category >= 0 && category < kCompingCategoryCount) ? kCompingCategoryNames[category]
                                                               : "?";
}

// Writes matching indexes in table order and returns how many. A full buffer ends the search
// without a sign that more exist; room for kCompingPatternCount entries holds any result.
int32_t comping_patterns_find(int32_t style, int32_t category, int32_t* out, int32_t capacity) {
  // A shift by 32 or more is undefined for a 32-bit value, hence the limit of 31.
  if (!out || capacity <= 0 || style < 0 || style > 31) return 0;
  const uint32_t bit = 1u << style;
  int32_t n = 0;
  for (int32_t i = 0; i < kCompingPatternCount && n < capacity; ++i) {
    const CompingPattern* p = comping_pattern_get(i);
    if ((p->style_mask & bit) && p->category == category) out[n++] = i;
  }
  return n;
}

int32_t comping_step_ticks(const CompingPattern* p) {
  return (p && p->steps_per_beat == 3) ? kTripletStepTicks : kSixteenth;
}

// Counts steps, not ticks. A null pattern gives 0, so check the result before using it as a
// divisor.
int32_t comping_pattern_length(const CompingPattern* p) {
  if (!p || !p->steps) return 0;
  int32_t n = 0;
  while (p->steps[n]) ++n;
  return n;
}

// Returns -1 to hold the sounding notes, 0 for a rest, otherwise the number of notes written.
// Without a usable chord even "-" returns 0. The chord is expected from lowest to highest, since
// "T" takes its last note and "B" works from its first.
int32_t comping_step_notes(char c, const int32_t* chord, int32_t count, int32_t* out_notes,
                           int32_t* out_velocity) {
  int32_t velocity = kFullVelocity;
  int32_t n = 0;
  // Bounds the writes to out_notes; "T" then means the last note kept, not the last one passed.
  if (count > kCompingMaxChordNotes) count = kCompingMaxChordNotes;
  if (chord && out_notes && count > 0) {
    switch (c) {
      case '-':
        n = -1;
        break;
      case 'x': case 'o': case ':': case 'X':
        velocity = rhythm_char_velocity(c);  // the same four levels as the drum steps
        for (n = 0; n < count; ++n) out_notes[n] = chord[n];
        break;
      case 'B': {
        int32_t note = chord[0];
        if (note >= kOctave) note -= kOctave;  // an octave down while one exists
        out_notes[0] = note;
        n = 1;
        break;
      }
      case 'T':
        out_notes[0] = chord[count - 1];
        n = 1;
        break;
      case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': {
        const int32_t k = (c - '1') % 4;  // "5".."8" read the same notes as "1".."4"
        // A chord with too few notes repeats its top one: on 60, 64, 67 the step "4" plays 67 and
        // "8" plays 79.
        int32_t note = chord[k < count ? k : count - 1];
        if (c >= '5') {
          note += kOctave;
          // Undoes the octave when it leaves the MIDI range: 120 would become 132, so it stays
          // 120.
          if (note > kHighestNote) note -= kOctave;
        }
        out_notes[0] = note;
        n = 1;
        break;
      }
      default:  // "." and anything unknown rest
        break;
    }
  }
  // Set for holds and rests too, where it stays 100.
  if (out_velocity) *out_velocity = velocity;
  return n;
}

int32_t comping_accent_velocity(int32_t table, int32_t position, int32_t steps_per_beat) {
  if (table < 1 || table >= kCompingAccentTables) return kFullVelocity;
  int32_t p;
  if (steps_per_beat == kStraightSteps || steps_per_beat <= 0) {
    // The second modulo brings negative positions into range: -1 becomes 3, the last 16th of the
    // previous beat.
    p = ((position % kStraightSteps) + kStraightSteps) % kStraightSteps;
  } else {
    // Reduce to one beat first, so any position reads an entry of the table.
    const int32_t in_beat = ((position % steps_per_beat) + steps_per_beat) % steps_per_beat;
    // Stretches the beat over the four entries: triplet steps 0, 1 and 2 read entries 0, 1 and 2
    // (2 * 4 / 3 rounds down to 2).
    p = static_cast<int32_t>(static_cast<int64_t>(in_beat) * kStraightSteps / steps_per_beat);
  }
  return kAccentTables[table][p];
}

int32_t comping_start_grid(int32_t setting, int32_t bar_ticks) {
  switch (setting) {
    case 1: return kEighth;
    case 2: return kQuarter;
    // A bar length of zero or less falls back to the build-up bar, so the grid does not become
    // zero or negative.
    case 3: return bar_ticks > 0 ? bar_ticks : kBuildUpBarTicks;
    default: return kSixteenth;
  }
}
