// The Zevo Zivu voice: one monophonic bass line with a note stack, slide and
// accent, a band-limited saw or pulse through a four-stage low-pass filter
// with saturating feedback, drive and two envelopes.
//
// Who may call: the audio process (or the mix-down in the main task) owns an
// instance: init, reset, handle_midi, render, is_sounding.
#pragma once

#include <cstdint>

#include "instruments/instrument_patch.h"

inline constexpr int32_t kZevoParams = 36;
inline constexpr int32_t kZevoStack = 8;  // notes the stack remembers

enum ZevoParam : int32_t {
  kZvWaveform = 0,
  kZvTuning,
  kZvCutoff,
  kZvResonance,
  kZvEnvMod,
  kZvDecay,
  kZvAccent,
  kZvSlide,
  kZvDrive,
  kZvLevel,
  kZvSoundParams,  // 10: the ten values a preset stores
};

struct AcidVoice {
  uint32_t phase;
  int32_t pitch;   // current, note << 8 (1/256 semitone)
  int32_t target;  // where a slide goes
  int32_t s1, s2, s3, s4;  // filter stages
  int32_t hp;              // the feedback path's high-pass state
  int32_t filter_env;      // Q30
  int32_t sweep;           // accent sweep, Q30
  int32_t amp;             // amplifier envelope, Q30
  int32_t gate;
  int32_t accent;  // velocity above 109
  int32_t attack;  // the amplifier is still rising
  int32_t stack[kZevoStack];
  int32_t stack_count;
};

// The filter's feedback for a Resonance value, Q12 (4.0 at 127).
int64_t zevo_feedback(int64_t resonance);

void zevo_init(void* instance);
void zevo_reset(void* instance);
int32_t zevo_is_sounding(const void* instance);
void zevo_handle_midi(void* instance, InstrumentPatch* patch, uint32_t message);
void zevo_render(void* instance, const InstrumentPatch* patch, int32_t* buffer, int32_t n);
void zevo_control_change(int32_t* values, int32_t controller, int32_t value);
