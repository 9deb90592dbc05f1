// Dore 64 chip engine: the instance record and its operations.
// Audio process only (render, handle_midi, reset, is_sounding; the mix-down
// calls the same in the main task while the audio process renders nothing);
// init runs wherever the host rebuilds the instance.
#pragma once

#include <cstdint>

inline constexpr int kDoreVoices = 3;
inline constexpr int kDoreStack = 8;                   // notes the mono stack holds
inline constexpr uint32_t kDoreNoiseSeed = (1u << 23) - 8;
inline constexpr uint32_t kDoreRandomSeed = 24301;
inline constexpr int32_t kDoreFilterLimit = (1 << 20) - 1;  // filter states within +-(2^20 - 1)
inline constexpr int32_t kDorePitchMax = 32511;        // 1/256 semitone, note 127 less one step

enum DoreStage : int32_t { kEnvAttack = 0, kEnvDecay = 1, kEnvRelease = 2 };

struct ChipVoice {
  uint32_t phase;
  uint32_t increment;   // per sample, 2^32 cycle
  uint32_t noise;       // 23-bit shift register
  int32_t pulse_width;  // 12-bit compare value 16..4080
  uint8_t wave;         // chip waveform bits (triangle 1, saw 2, pulse 4, noise 8)
  uint8_t ring;         // triangle inverted by the modulator's top bit
  uint8_t sync;         // phase restarts on the modulator's sync event
  uint8_t filtered;     // feeds the filter rather than the direct mix
  int32_t level;        // envelope 0..255
  int32_t stage;        // DoreStage
  int32_t rate_counter; // 1/256 chip cycles toward the next envelope step
  int32_t exp_counter;  // envelope steps toward the next decay or release step
  int32_t gate;
  int32_t note;
  int32_t velocity;
  int32_t arp_step;     // poly: arpeggio step and frames since the note began
  int32_t frames;
  int32_t sweep;        // pitch-sweep offset, 1/256 semitone
  uint32_t age;
};

struct ChipInstance {
  ChipVoice voices[kDoreVoices];
  int32_t stack[kDoreStack];  // mono: held notes, oldest first
  int32_t stack_count;
  // Mono: the last non-empty held list, which the arpeggio keeps playing
  // through the release.
  int32_t played[kDoreStack];
  int32_t played_count;
  int32_t mono_note;     // the note that started the current mono phrase
  int32_t glide_pitch;   // note << 8
  int32_t arp_step;      // mono arpeggio step, frames since the note began, pitch sweep
  int32_t frames;
  int32_t sweep;
  int32_t random_index;  // the "Random" direction's current entry
  uint32_t vibrato_phase;
  uint32_t pwm_phase;
  uint32_t random;
  int32_t cutoff_position;  // 0..1023
  int32_t cutoff_seen;      // the Cutoff value the position last followed
  int32_t low;              // filter states
  int32_t band;
  int32_t countdown;        // samples to the next player frame
  uint32_t age_counter;
  // Set by a note start (bit k poly voice k, bit 3 the mono phrase) and
  // cleared after the next sample: a frame that falls on that very sample is
  // the note's first, not its second.
  int32_t fresh;
};

void dore_init(void* instance);
void dore_reset(void* instance);
int32_t dore_is_sounding(const void* instance);
void dore_handle_midi(void* instance, int32_t* values, uint32_t message);
// Adds n (1..24) samples at 16-bit scale to buffer.
void dore_render(void* instance, const int32_t* values, int32_t* buffer, int32_t n);

// One clock of the 23-bit noise register, and its 8-bit output.
constexpr uint32_t dore_noise_clock(uint32_t r) {
  const uint32_t bit = ((r >> 22) ^ (r >> 17)) & 1u;
  return ((r << 1) | bit) & 0x7FFFFFu;
}
constexpr int32_t dore_noise_output(uint32_t r) {
  return static_cast<int32_t>(((r >> 22) & 1) << 7 | ((r >> 20) & 1) << 6 | ((r >> 16) & 1) << 5 |
                              ((r >> 13) & 1) << 4 | ((r >> 11) & 1) << 3 | ((r >> 7) & 1) << 2 |
                              ((r >> 4) & 1) << 1 | ((r >> 2) & 1));
}
// The 6581's soft knee on a filter output.
constexpr int32_t dore_6581_knee(int32_t out) {
  if (out > 60000) return out / 4 + 45000;
  if (out < -60000) return out / 4 - 45000;
  return out;
}
