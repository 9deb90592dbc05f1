// The mastering chain's second stage, "CHARACTER": a stereo-linked bus
// compressor whose threshold follows the take loudness and the Amount, with a
// soft knee, an optional 90 Hz sidechain high-pass, optional cubic saturation
// and automatic make-up (0..+12 dB).
//
// The chain's runner (the audio process live, the main task in a render):
// character_init, character_process, character_set_makeup_override.
// Main task (panel): character_makeup_display, character_take_max_reduction;
// they read words the runner publishes at the end of each call.
#pragma once

#include <cstdint>

struct CharacterPreset {
  const char* name;
  int32_t ratio100;
  int32_t attack_ms;
  int32_t release_ms;
  int32_t knee_cdb;  // knee width in 0.01 dB
  bool sidechain_highpass;
  bool saturation;
  const char* description;
};

inline constexpr int kCharacterPresets = 4;
extern const CharacterPreset kCharacterPreset[kCharacterPresets];

struct CharacterState {
  int32_t rate;
  int64_t hp_c;  // sidechain high-pass, Q30
  int32_t hp_x[2], hp_y[2];
  int32_t reduction;  // smoothed, 0.01 dB
  int64_t makeup;     // 0.01 dB x 256; -1 = unset
  uint64_t gain;      // applied, Q30
  uint64_t e_in, e_out;
  int32_t makeup_override;  // 0.01 dB, -1 = automatic
  // Published for the panel (shared words).
  int32_t max_reduction;
  int32_t makeup_published;
};

extern CharacterState g_character;

void character_init(int32_t rate);
void character_process(int32_t* frames, int count);
void character_set_makeup_override(int32_t cdb);
// Make-up in 0.01 dB when the compressor is on, else 0.
int32_t character_makeup_display();
// The largest reduction (0.01 dB) since the last call, then cleared.
int32_t character_take_max_reduction();

// The static curve: the reduction in 0.01 dB for an overshoot x (0.01 dB)
// with the preset's ratio and knee.
int32_t character_static_reduction(const CharacterPreset& p, int64_t x);
// Thousandths of 1 - 1/ratio.
int32_t character_slope(const CharacterPreset& p);
