// The spectrum guide's target slots: 0..5 the genre curves, 6 the target
// learnt from reference tracks. Main task only.
#pragma once

#include <cstdint>

inline constexpr int kSpectrumBands = 60;
inline constexpr int kSpectrumSlots = 7;
inline constexpr int kLearntSlot = 6;
inline constexpr int kSpectrumNameSize = 32;

// One target; its bytes in this order are the learnt-target file's record.
struct SpectrumTarget {
  char name[kSpectrumNameSize];
  int16_t level[kSpectrumBands];      // 0.1 dB
  int16_t tolerance[kSpectrumBands];  // 0.1 dB
  int32_t references;
};

extern SpectrumTarget g_spectrum_targets[kSpectrumSlots];
// Targets available: 6, or 7 with a learnt one.
extern int32_t g_spectrum_target_count;
