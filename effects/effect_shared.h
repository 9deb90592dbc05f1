// Rules every insert-effect type shares. Any task: all pure; the sine table
// is constant data built at compile time, so it exists before any effect runs.
//
// Signal: signed 32-bit samples at 16-bit scale (full scale 32767, beyond is
// legal). Formats: 16.16 (65536 = 1.0) for gains and one-pole coefficients,
// Q28 for biquad and state-variable coefficients, Q30 for angles and
// sine/cosine, levels as log2 in 16.16 (one unit = 6.0206 dB).
//
// Sections: constants and state access; parameter reads; decibels and
// levels; one-pole and time constants; the dry/wet law; trigonometry;
// tempo-locked phase; the soft clipper.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/limits.h"
#include "core/shared_word.h"
#include "effects/effect_catalogue.h"
#include "effects/insert_slot.h"

// ---- constants and state access -------------------------------------------

inline constexpr int32_t kFxOne = 65536;               // 1.0 in 16.16
inline constexpr int64_t kQ28One = int64_t{1} << 28;   // 1.0 in Q28
inline constexpr int64_t kQ30One = int64_t{1} << 30;   // 1.0 in Q30
inline constexpr int64_t kQ30Pi = 3373259426;          // pi in Q30 (rounded)
inline constexpr int64_t kQ30HalfPi = 1686629713;      // pi/2 in Q30 (rounded)
inline constexpr int64_t kQ30QuarterPi = 843314857;    // pi/4 in Q30 (rounded)
inline constexpr int32_t kEffectChunk = 16;            // frames per detector / coefficient step
inline constexpr int32_t kEffectMaxFrames = 8192;      // largest block the mixer passes
inline constexpr int32_t kLevelSilent = -30 * 65536;   // block level of digital silence (log2)

// The type's data follows the header at a 16-byte boundary, so any type may
// hold 64-bit words.
inline constexpr size_t kEffectHeaderBytes = (sizeof(EffectState) + 15) & ~size_t{15};

template <class T>
inline T* effect_data(EffectState* state) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(state) + kEffectHeaderBytes);
}

// The tempo the DSP uses: below 20 BPM counts as 120.
constexpr int32_t effect_tempo(int32_t bpm) {
  return bpm < lim::kMinTempo ? lim::kDefaultTempo : bpm;
}

// Clamp for the DSP's own limits (Hz clamps and the like).
constexpr int32_t effect_clamp(int32_t v, int32_t lo, int32_t hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// ---- the version protocol ---------------------------------------------------

// True when the state's coefficients are stale (its version_copy differs
// from the slot's version, or a reset set it to -1); then the copy is taken,
// and the caller recomputes. A slot version of 0xFFFFFFFF reads as -1 and
// simply recomputes every block until the next change.
inline bool effect_take_version(const InsertSlot* slot, EffectState* state) {
  const int32_t v = static_cast<int32_t>(word_load_acquire(slot->version));
  if (state->version_copy != -1 && state->version_copy == v) return false;
  word_store(state->version_copy, v);
  return true;
}

// ---- parameter reads --------------------------------------------------------

// Parameter word `index` of the slot, clamped to its descriptor's min..max
// for the slot's type, so out-of-range words (from a file or automation) act
// as the nearest limit. 0 when the type has no such parameter.
int32_t effect_param(const InsertSlot* slot, int32_t index);

// ---- decibels and levels ----------------------------------------------------

// Tenths of a dB as log2 16.16 (d x 1088.529, truncated toward zero).
constexpr int32_t effect_db_to_log2(int32_t tenths_db) {
  return static_cast<int32_t>(static_cast<int64_t>(tenths_db) * 1088529 / 1000);
}
// Tenths of a dB as a linear 16.16 gain.
uint32_t effect_db_to_gain(int32_t tenths_db);
// Level of a chunk as log2 16.16: log2 of the largest absolute sample of
// either channel minus 15.0 (0 = full scale), kLevelSilent when all are 0.
int32_t effect_block_level(const int32_t* left, const int32_t* right, int32_t n);

// ---- one-pole and time constants --------------------------------------------

// One-pole low-pass coefficient for a corner in Hz: 1 - e^(-2 pi f / 48000).
int32_t effect_onepole_coeff(int32_t hz);
// One step of the one-pole: y += ((x - y) x c) >> 16. Returns the new y.
inline int32_t effect_onepole(int32_t& y, int32_t x, int32_t c) {
  y = static_cast<int32_t>(y + ((static_cast<int64_t>(x) - y) * c >> 16));
  return y;
}
// Per-frame smoothing coefficient 1 - e^(-1 / (4.8 t)) for a time constant
// t in tenths of a millisecond (t >= 1), or in milliseconds (t >= 1).
int32_t effect_smooth_coeff_tenths_ms(int32_t tenths_ms);
int32_t effect_smooth_coeff_ms(int32_t ms);

// Percentage as a 16.16 fraction, (p x 65536) / 100.
constexpr int32_t effect_percent_q16(int32_t p) {
  return static_cast<int32_t>(static_cast<int64_t>(p) * 65536 / 100);
}

// ---- the dry/wet law ----------------------------------------------------------

struct EffectMixGains {
  int32_t dry;  // 16.16
  int32_t wet;  // 16.16
};
// Mix percentage (clamped 0..100): dry 1.0 up to 50 then falling to 0 at
// 100; wet rising from 0 to 1.0 at 50 and staying there.
EffectMixGains effect_mix_gains(int32_t mix_percent);
// (input x dry + effect x wet) >> 16 as one 64-bit sum.
inline int32_t effect_mix(int32_t input, int32_t effect, EffectMixGains g) {
  const int64_t sum = static_cast<int64_t>(input) * g.dry + static_cast<int64_t>(effect) * g.wet;
  const int64_t out = sum >> 16;
  return out > INT32_MAX ? INT32_MAX : (out < INT32_MIN ? INT32_MIN : static_cast<int32_t>(out));
}

// ---- trigonometry -------------------------------------------------------------

struct EffectSinCos {
  int64_t sin;  // Q30
  int64_t cos;  // Q30
};
// Sine and cosine of an angle in Q30 radians, valid for 0..pi (a negative
// angle counts as 0); above pi gives sine 0 and cosine -1.0.
EffectSinCos effect_sincos(int64_t angle_q30);
// Sine in 16.16 (-65536..65536) of a 32-bit phase (2^32 = one turn), from
// a 1025-entry table with linear interpolation.
int32_t effect_sine(uint32_t phase);
// The table itself: entry i = sin(2 pi i / 1024) in 16.16 from
// effect_sincos, entries 512..1023 the negated 0..511, entry 1024 = entry 0.
inline constexpr int kEffectSineSteps = 1024;
extern const std::array<int32_t, kEffectSineSteps + 1> kEffectSineTable;

// ---- tempo-locked phase -------------------------------------------------------

// The fraction 0..65535 of a cycle of `thirty_seconds` 32nd notes at timeline
// frame `frame` and tempo `bpm` (already through effect_tempo):
// ((frame x bpm) mod P) x 65536 / P with P = thirty_seconds x 360000,
// unsigned 64-bit. A cycle of n sixteenths is 2n 32nds.
uint32_t effect_sync_phase(uint32_t frame, int32_t bpm, uint32_t thirty_seconds);

// ---- the soft clipper ---------------------------------------------------------

// x - x^3 / (3 x 2^30) for x in -32768..32768, with x^3 / 2^30 taken as
// (x x ((x x x) >> 15)) >> 15 and the division by 3 truncating.
constexpr int32_t effect_soft_clip(int32_t x) {
  const int64_t x64 = x;
  const int64_t cube = (x64 * ((x64 * x64) >> 15)) >> 15;
  return static_cast<int32_t>(x64 - cube / 3);
}
