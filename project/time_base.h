// The time base: ticks (480 per quarter note) and frames (48000 per second).
// Pure functions, callable from any thread; the fast paths are inline because
// they sit on the mixer's and the scheduler's per-event paths.
#pragma once

#include <cstdint>

// Wide inputs that the fast paths cannot hold in 64 bits (out of line).
int64_t ticks_to_frames_wide(int64_t ticks, int32_t bpm);
int64_t frames_to_ticks_wide(int64_t frames, int32_t bpm);

inline constexpr int64_t kFramesPerTickNumerator = 6000;  // 48000 x 60 / 480
inline constexpr int32_t kTimeBaseDefaultTempo = 120;     // any tempo <= 0

// Nearest frame, halves away from zero.
inline int64_t ticks_to_frames(int64_t ticks, int32_t bpm) {
  constexpr int64_t kFastLimit = int64_t{1} << 49;  // 2^49 x 6000 < 2^62
  if (ticks <= -kFastLimit || ticks >= kFastLimit) [[unlikely]]
    return ticks_to_frames_wide(ticks, bpm);
  if (bpm <= 0) bpm = kTimeBaseDefaultTempo;
  // Unsigned magnitudes: the divider is faster on them, and a numerator
  // below 2^32 takes the 32-bit divide.
  const uint64_t half = static_cast<uint64_t>(bpm >> 1);
  const uint64_t mag = static_cast<uint64_t>(ticks >= 0 ? ticks : -ticks);
  const uint64_t num = mag * kFramesPerTickNumerator + half;
  const uint64_t q = num <= UINT32_MAX ? static_cast<uint32_t>(num) / static_cast<uint32_t>(bpm)
                                       : num / static_cast<uint32_t>(bpm);
  return ticks >= 0 ? static_cast<int64_t>(q) : -static_cast<int64_t>(q);
}

// floor(frames x bpm / 6000), also for negative frames.
inline int64_t frames_to_ticks(int64_t frames, int32_t bpm) {
  constexpr int64_t kFastLimit = int64_t{1} << 32;  // 2^32 x 2^31 bounds the product by 2^63
  if (frames <= -kFastLimit || frames >= kFastLimit) [[unlikely]]
    return frames_to_ticks_wide(frames, bpm);
  if (bpm <= 0) bpm = kTimeBaseDefaultTempo;
  const int64_t p = frames * bpm;
  // Flooring division by a constant: bias negative products down first.
  const int64_t biased = p >= 0 ? p : p - (kFramesPerTickNumerator - 1);
  return biased / kFramesPerTickNumerator;
}
