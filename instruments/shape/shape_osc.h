// Shape oscillator: the sound source of one synthesizer voice.
// Audio process only: one object per voice, owned by the instrument instance
// that renders it; set_shape / set_pitch / set_parameters / strike / render
// are all called from that instrument's render or MIDI handling, never
// across threads.
//
// An oscillator renders signed 16-bit mono samples of one of 48 shapes,
// driven by a pitch (1/128 semitone) and two 15-bit controls, timbre and
// color. Shapes 0..12 and 15 are built from band-limited waveform
// sub-oscillators; shapes 13..47 are digital algorithms (shape_digital.h).
#pragma once

#include <cstdint>

#include "instruments/shape/shape_digital.h"

inline constexpr int kShapeCount = 48;
inline constexpr int kShapeBlock = 24;        // samples per dispatch; blocks are rendered in even counts
inline constexpr int kShapePitchOffset = 1536; // an octave (12 x 128): internal pitch 0 is MIDI note -12
inline constexpr int kShapeControlMax = 32767; // timbre, color and pitch are 15-bit
inline constexpr int kWaveforms = 9;
inline constexpr int kWaveformPitchMax = 16384; // MIDI note 116: sub-oscillator pitch stops rising here

enum Waveform : int32_t {
  kWaveSaw = 0,        // band-limited saw
  kWaveVariableSaw,    // slope = parameter
  kWaveCurvedSaw,      // curve point = parameter, curvature = parameter2
  kWaveSquare,         // pulse width = parameter
  kWaveTriangle,
  kWaveSine,
  kWaveTriangleFold,   // fold amount = parameter
  kWaveSineFold,       // fold amount = parameter
  kWaveBuzz,           // harmonic content = parameter
};

struct WaveformOscillator {
  uint32_t phase;
  uint32_t increment;         // current phase increment; moves to target across each block
  uint32_t target_increment;
  int32_t waveform;           // 0..8, set by the owner before each render
  int32_t last_waveform;      // the waveform last run, -1 before the first
  int32_t pitch;              // 1/128 semitone, internal scale, limited to 0..16384 at render
  int32_t parameter;
  int32_t parameter2;         // curvature (curved saw only)
  int32_t previous_parameter; // the block's starting fold amount (fold waveforms)
  int32_t next_sample;        // the next sample with its share of the band-limiting residual
};

struct alignas(16) ShapeOscillator {
  int16_t timbre;  // 0..32767
  int16_t color;   // 0..32767
  int16_t pitch;   // 1/128 semitone including the 1536 offset, 0..32767
  int16_t shape;   // 0..47
  uint8_t strike;  // set by shape_osc_strike, consumed by shapes with an excitation
  uint8_t has_carry;
  int16_t carry;   // the odd sample of the last even-count block, owed to the next call
  int32_t previous_color;  // color at the end of the last block, for smoothing the mix
  int32_t previous_pitch;  // pitch of the last block, for the digital shapes' smoothing
  int32_t morph_low;       // one-pole state of the Morph shape
  WaveformOscillator sub[3];  // A, B and the third of the triple shapes
  uint8_t sync[kShapeBlock];  // sync written by sub A, read by sub B
  int16_t scratch[kShapeBlock]; // output of the second (and third) sub-oscillator
  DigitalShapeState digital;
};

void shape_osc_init(ShapeOscillator* o);
void shape_osc_set_shape(ShapeOscillator* o, int32_t shape);    // clamps to 0..47
void shape_osc_set_pitch(ShapeOscillator* o, int32_t pitch);    // 1/128 semitone, note 60 = 7680
void shape_osc_set_parameters(ShapeOscillator* o, int32_t timbre, int32_t color); // each clamped to 0..32767
void shape_osc_strike(ShapeOscillator* o);
// Renders n samples (any n; n <= 0 does nothing) into out, replacing it.
void shape_osc_render(ShapeOscillator* o, int16_t* out, int32_t n);

// One block of the current shape: count even, at most 24. sync_in may be null.
void shape_render_dispatch(ShapeOscillator* o, const uint8_t* sync_in, int16_t* out, int32_t count);

// One sub-oscillator over count samples (at most 24). sync_in: one byte per
// sample, 0 none, else 1 + the position (1/256 sample) of a master's wrap
// within it; may be null. sync_out (saw, variable saw, curved saw, square)
// receives the same for this oscillator's own wraps; may be null.
void waveform_osc_render(WaveformOscillator* w, const uint8_t* sync_in, int16_t* out, uint8_t* sync_out,
                         int32_t count);
