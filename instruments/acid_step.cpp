// Decoding of the Zevo Zivu step words: which steps start a note, at what
// pitch and velocity, and for how many ticks it sounds.
#include "instruments/acid_step.h"

namespace {
constexpr int32_t kPlainGate = 66;     // a plain step sounds 66 of its 120 ticks
constexpr int32_t kSlideGate = 132;    // overlaps the next note by 12 ticks: the voice slides
constexpr int32_t kEndlessTie = 1986;  // 16 ties without an end: 16 steps and a plain gate
constexpr int32_t kAccentVelocity = 127;
constexpr int32_t kPlainVelocity = 90;
constexpr int32_t kNoteMax = 127;
constexpr int32_t kOctave = 12;  // semitones; octave 1 is the key's own octave
}  // namespace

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
