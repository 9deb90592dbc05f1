// The Rhythm 8 / Rhythm 9 drum engine: 16 voices, each triggered by a
// General MIDI note and decaying on its own. Both descriptors share it; the
// model number picks the Rhythm 9 variant of several voices.
//
// Who may call: the audio process (or the mix-down in the main task) owns an
// instance: init, reset, handle_midi, render, is_sounding. The note map and
// the tables are constant and may be read anywhere.
#pragma once

#include <cstdint>

#include "instruments/instrument_patch.h"

inline constexpr int32_t kRhythmDrums = 16;
inline constexpr int32_t kRhythmColumns = 4;  // Tune, Decay, Tone, Level
inline constexpr int32_t kRhythmParams = kRhythmDrums * kRhythmColumns;
inline constexpr int32_t kRhythmOscs = 6;     // the metal voices' square oscillators

enum RhythmDrum : int32_t {
  kDrumBass = 0, kDrumSnare, kDrumClap, kDrumClosedHat, kDrumOpenHat, kDrumCrash, kDrumRide,
  kDrumRimshot, kDrumLowTom, kDrumMidTom, kDrumHighTom, kDrumCowbell, kDrumHighConga,
  kDrumLowConga, kDrumClaves, kDrumMaracas,
};
enum RhythmColumn : int32_t { kColTune = 0, kColDecay, kColTone, kColLevel };

// Two-pole state-variable filter, Q15 coefficient and damping.
struct RhythmFilter {
  int32_t low;
  int32_t band;
  int32_t high;
  int32_t coef;
  int32_t damp;
};

struct RhythmVoice {
  int32_t active;
  int32_t count;      // samples since the trigger
  int32_t env;        // amplitude envelope, Q30 (2^30 full)
  int32_t env_factor; // its per-sample factor, Q30
  int32_t env2;       // the voice's second envelope (click, noise, tail, slow bell)
  int32_t env2_factor;
  int32_t pitch_env;  // pitch envelope, Q30
  int32_t pitch_factor;
  int32_t pitch_depth;  // how far the pitch envelope lifts the pitch, in sixteenths
  uint32_t phase[kRhythmOscs];
  uint32_t inc[kRhythmOscs];
  RhythmFilter f1;
  RhythmFilter f2;
  uint32_t noise;  // this hit's own noise generator, seeded from the instance's
  int32_t gain;
  int32_t tone;
};

struct RhythmInstance {
  RhythmVoice voices[kRhythmDrums];
  uint32_t noise;  // seeds each hit's generator, so a render's partition never matters
  int32_t model;   // 8 or 9
};

// The voice a note triggers, -1 for a note outside the map or in a gap.
int32_t rhythm_note_voice(int32_t note);

void rhythm_init8(void* instance);
void rhythm_init9(void* instance);
void rhythm_reset(void* instance);
int32_t rhythm_is_sounding(const void* instance);
void rhythm_handle_midi(void* instance, InstrumentPatch* patch, uint32_t message);
void rhythm_render(void* instance, const InstrumentPatch* patch, int32_t* buffer, int32_t n);
