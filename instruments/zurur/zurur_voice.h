// Zurur Arezedoraz voice engine: the instance record and its operations.
// Audio process only (render, handle_midi, reset, is_sounding; the mix-down
// calls the same in the main task while the audio process renders nothing);
// init runs wherever the host rebuilds the instance.
#pragma once

#include <cstdint>

#include "instruments/shape/shape_osc.h"
#include "instruments/zurur/zurur_presets.h"

inline constexpr int32_t kZururLevelFull = 1 << 30;  // envelope levels run 0..2^30
inline constexpr int32_t kZururFilterLimit = 262143;  // filter states kept within +-(2^18 - 1)

enum ZururStage : int32_t { kStageIdle = 0, kStageAttack, kStageDecay, kStageSustain, kStageRelease };

struct MacroVoice {
  ShapeOscillator* oscillator;  // this voice's oscillator inside the same instance
  int32_t note;                 // MIDI note, -1 when free
  int32_t gate;                 // nonzero while the key is held
  int32_t velocity;             // 0..127
  uint32_t age;                 // age counter when the voice last started
  int32_t pitch;                // current pitch, note << 15
  int32_t target;               // target pitch, note << 15
  int32_t amp_stage;
  int32_t filter_stage;
  int32_t amp_level;            // 0..2^30
  int32_t filter_level;         // 0..2^30
  int32_t low;                  // filter states, within +-262143
  int32_t band;
  int16_t scratch[kZururRun];   // oscillator output of the current run
};

struct MacroInstance {
  ShapeOscillator oscillators[kZururVoices];  // first, so each keeps its 16-byte alignment
  MacroVoice voices[kZururVoices];
  uint32_t lfo_phase;
  int32_t bend;                 // -8192..8191
  uint32_t age_counter;
  int32_t stack[kZururStack];   // mono note stack, oldest first
  int32_t stack_count;
};

// The instance is placed by the host at a 16-byte boundary; the
// oscillators' own alignment then holds inside it.
static_assert(alignof(MacroInstance) == 16);

void zurur_init(void* instance);
void zurur_reset(void* instance);
int32_t zurur_is_sounding(const void* instance);
void zurur_handle_midi(void* instance, int32_t* values, uint32_t message);
// Adds n (1..24) samples at 16-bit scale to buffer.
void zurur_render(void* instance, const int32_t* values, int32_t* buffer, int32_t n);

// Tests only, before any render: 0 forces the portable filter loop, nonzero
// allows the AVX2 one where the processor has it. Returns the previous choice.
int32_t zurur_use_wide_filter(int32_t on);

// Cutoff table position (0..1023) for a voice pitch (note << 15), a filter
// envelope level (0..2^30) and the LFO (-32768..32767); values in range.
int32_t zurur_cutoff_position(const int32_t* values, int32_t pitch, int32_t filter_level, int32_t lfo);
