// Digital shapes: the dispatch that prepares the shared state, the period of
// a pitch, and the comb (algorithm 2, shape 15 "Saw comb").
//
// The comb runs the oscillator's saw through a fractional delay line tuned
// by timbre around the pitch's period, with feedback from color: negative
// feedback below the middle (hollow, odd harmonics), positive above.
#include "instruments/shape/shape_digital.h"

#include <cstring>

#include "core/fixed.h"
#include "instruments/shape/shape_algorithms.h"
#include "instruments/shape/shape_dsp.h"
#include "instruments/shape/shape_tables.h"

namespace {

constexpr int32_t kIncrementPitchMax = 16383;  // the increment is taken below the waveforms' top pitch
constexpr int32_t kDelayPitchMax = 16384;      // periods stop shortening at note 116
constexpr int32_t kTimbreMiddle = 16384;       // comb delay pitch equals the note's pitch here
constexpr int kGlideShift = 4;                 // the delay pitch moves 1/16 of the way per block
constexpr int kCombFracBits = 15;              // tap interpolation
constexpr uint32_t kCombMask = kCombLength - 1;

// Every algorithm's record fits the space the comb's line takes anyway.
static_assert(sizeof(DigitalShapeState::u) == sizeof(CombState));

constexpr int kFirstFm = 12;  // FM, Feedback FM and Chaotic FM read timbre through the FM response
constexpr int kLastFm = 14;

uint32_t g_noise = 33;  // the shared noise; seeded once, never again

void comb_render(DigitalShapeState* s, const uint8_t* sync_in, int16_t* out, int32_t count) {
  CombState& c = s->u.comb;
  const int64_t target = static_cast<int64_t>((s->timbre - kTimbreMiddle) / 2 + s->pitch) << 16;
  if (s->init) {
    // A fresh comb starts on its target instead of sweeping up from pitch 0.
    c.pitch_q16 = static_cast<int32_t>(target);
    s->init = 0;
  } else {
    c.pitch_q16 = static_cast<int32_t>((target + 15 * static_cast<int64_t>(c.pitch_q16)) >> kGlideShift);
  }
  const int32_t p = static_cast<int32_t>(fx::shr_round(c.pitch_q16, 16));
  uint32_t d = pitch_to_delay(p);
  if (d > kCombMaxDelay) d = kCombMaxDelay;
  const uint32_t whole = d >> 16;
  const int32_t frac = static_cast<int32_t>((d >> 1) & ((1u << kCombFracBits) - 1));
  const int32_t f = kCombFeedback[s->color >> 7] +
                    (((kCombFeedback[(s->color >> 7) + 1] - kCombFeedback[s->color >> 7]) * (s->color & 127)) >> 7);
  uint32_t w = c.write;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t a = c.line[(w - whole) & kCombMask];
    const int32_t b = c.line[(w - whole - 1) & kCombMask];
    const int32_t tap = a + (((b - a) * frac) >> kCombFracBits);
    const int32_t x = out[k];
    c.line[w] = static_cast<int16_t>(fx::clamp(x / 2 + ((f * tap) >> 15), -32767, 32767));
    out[k] = static_cast<int16_t>(fx::clamp((2 * tap + x) / 2, -32767, 32767));
    w = (w + 1) & kCombMask;
  }
  c.write = w;
}

// Algorithms by number (shape - 13).
const AlgorithmRender kAlgorithms[kDigitalAlgorithms] = {
    ring_mod_render,    swarm_render,       comb_render,         toy_render,
    digital_lp_render,  digital_peak_render, digital_bp_render,  digital_hp_render,
    vosim_render,       vowel_render,       vowel_fof_render,    harmonics_render,
    fm_render,          feedback_fm_render, chaotic_fm_render,   pluck_render,
    bowed_render,       pipe_render,        flute_render,        bell_render,
    drum_render,        kick_render,        cymbal_render,       snare_render,
    wavetable_render,   wave_map_render,    wave_line_render,    paraphonic_render,
    filtered_noise_render, twin_peaks_render, digital_noise_render, granular_render,
    particle_render,    modem_render,       mystery_render,
};

}  // namespace

uint32_t shape_noise() {
  g_noise = g_noise * 1664525u + 1013904223u;
  return g_noise;
}

uint32_t shape_noise_state() { return g_noise; }
void shape_noise_restore(uint32_t state) { g_noise = state; }

void svf_tune(Svf* f, int32_t cutoff, int32_t resonance) {
  cutoff = static_cast<int32_t>(fx::clamp(cutoff, 0, 65535));
  resonance = static_cast<int32_t>(fx::clamp(resonance, 0, 32767));
  // A cleared filter (damping 0, which the curve never gives) has its
  // coefficients still to compute, whatever the first settings.
  if (cutoff != f->cutoff || resonance != f->resonance || f->damping == 0) {
    f->cutoff = cutoff;
    f->resonance = resonance;
    f->dirty = 1;
  }
}

int32_t svf_process(Svf* f, int32_t input) {
  constexpr int32_t kDriveKnee = 4096;  // band level above which the drive acts in proportion
  if (f->dirty) {
    f->f = shp::curve_read(kSvfCutoff, f->cutoff);
    const int32_t i = f->resonance >> 7;
    f->damping = kSvfDamping[i] + (((kSvfDamping[i + 1] - kSvfDamping[i]) * (f->resonance & 127)) >> 7);
    f->dirty = 0;
  }
  int64_t coef = f->f;
  int64_t damping = f->damping;
  const int64_t band = f->band;
  if (f->drive) {
    coef += f->drive * (band > kDriveKnee ? band / 16 : 128) / 512;
    if (band > kDriveKnee) damping += band / 8 - 256;
  }
  const int64_t low = fx::clamp(f->low + ((coef * band) >> 15), -32767, 32767);
  const int64_t high = input - low - ((damping * band) >> 15);
  f->low = static_cast<int32_t>(low);
  f->high = static_cast<int32_t>(fx::clamp(high, -32767, 32767));
  f->band = static_cast<int32_t>(fx::clamp(band + ((coef * high) >> 15), -32767, 32767));
  if (f->mode == kSvfBandPass) return f->band;
  if (f->mode == kSvfHighPass) return f->high;
  return f->low;
}

uint32_t pitch_to_delay(int32_t pitch) {
  pitch = static_cast<int32_t>(fx::clamp(pitch, 0, kDelayPitchMax));
  int octaves = 0;
  if (pitch < kShapePitchTableBase) {
    octaves = (kShapePitchTableBase - pitch + kShapeOctave - 1) / kShapeOctave;
    pitch += octaves * kShapeOctave;
  }
  const int32_t rel = pitch - kShapePitchTableBase;
  const int32_t i = rel >> kShapePitchStepBits;
  const int32_t frac = rel & ((1 << kShapePitchStepBits) - 1);
  uint32_t v = kShapePitchDelay[i];
  if (frac) {
    // The table falls: interpolate by subtracting.
    v -= static_cast<uint32_t>((static_cast<uint64_t>(v - kShapePitchDelay[i + 1]) * static_cast<uint32_t>(frac)) >>
                               kShapePitchStepBits);
  }
  return v >> (kShapeDelayOctaves - octaves);
}

void digital_shape_dispatch(DigitalShapeState* s, const uint8_t* sync_in, int16_t* out, int32_t count) {
  s->algorithm = static_cast<int32_t>(fx::clamp(s->algorithm, 0, kDigitalAlgorithms - 1));
  if (s->algorithm >= kFirstFm && s->algorithm <= kLastFm)
    s->timbre = static_cast<int16_t>(shp::curve_read(kFmResponse, 2 * s->timbre));
  if (s->algorithm != s->last_algorithm) {
    std::memset(&s->u, 0, sizeof s->u);
    s->init = 1;
    s->strike = 1;
    s->last_algorithm = s->algorithm;
  }
  const int32_t pitch = s->pitch;
  s->increment = shape_pitch_increment(pitch < kIncrementPitchMax ? pitch : kIncrementPitchMax);
  s->delay_length = pitch_to_delay(pitch);
  s->pitch = static_cast<int16_t>(fx::clamp(pitch, 0, kDigitalPitchMax));
  if (count <= 0) return;
  kAlgorithms[s->algorithm](s, sync_in, out, count > kDigitalBlock ? kDigitalBlock : count);
}
