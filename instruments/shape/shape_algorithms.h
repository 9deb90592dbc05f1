// The digital algorithms' render functions, by family, for the dispatch in
// shape_digital.cpp. Audio process only, like the state they run on.
#pragma once

#include <cstdint>

#include "instruments/shape/shape_digital.h"
#include "instruments/shape/shape_tables.h"

namespace shp {

// Passes the pitch on unclamped. The dispatch caps it at 16383 before computing s->increment, yet
// leaves s->pitch as high as 17920, so the two can differ for the same note.
inline uint32_t inc_at(int32_t pitch) { return shape_pitch_increment(pitch); }

// Shared noise as a signed 16-bit sample.
inline int32_t noise16() { return static_cast<int32_t>(shape_noise() >> 16) - 32768; }

// A null sync means no reset at any sample; the pointer is tested first so that sync[k] is never
// read through null.
inline bool synced(const uint8_t* sync, int32_t k) { return sync && sync[k]; }

// Consumes the strike flag: true when a new excitation starts.
inline bool take_strike(DigitalShapeState* s) {
  // The dispatch also sets strike when the algorithm changes, so a newly chosen one is excited in
  // its first block.
  const bool struck = s->strike != 0;
  // Cleared at once, so a second call in the same block returns false: take it once and keep the
  // result.
  s->strike = 0;
  return struck;
}

// Two output samples per step: the average of the previous and the new
// step's value, then the new one.
inline void write_pair(int16_t* out, int32_t k, int16_t& previous, int32_t now) {
  // Fills k and k + 1, so the caller steps k by 2 and needs an even count. With previous 100 and
  // now 300 it writes 200, then 300.
  out[k] = static_cast<int16_t>((previous + now) / 2);
  // Narrowed without a clamp: the caller must keep now within 16 bits.
  out[k + 1] = static_cast<int16_t>(now);
  // Updated only after the average has used the old value; kept in the state record, it joins the
  // next block smoothly to this one.
  previous = static_cast<int16_t>(now);
}

}  // namespace shp

using AlgorithmRender = void (*)(DigitalShapeState*, const uint8_t*, int16_t*, int32_t);

// Ring modulation, swarm, toy, digital filters, formants and FM.
void ring_mod_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void swarm_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
// Algorithm 3: slot 2 of the dispatch table is comb_render, which is local to shape_digital.cpp.
void toy_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void digital_lp_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void digital_peak_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void digital_bp_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void digital_hp_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void vosim_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void vowel_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void vowel_fof_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void harmonics_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
// For algorithms 12 to 14 the dispatch has already put s->timbre through kFmResponse, so applying
// the curve again would bend it twice.
void fm_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void feedback_fm_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void chaotic_fm_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);

// Physical models and percussion.
void pluck_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void bowed_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void pipe_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void flute_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void bell_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void drum_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
// The Svf filters in the drum records start zeroed; svf_tune takes damping 0 as untuned and marks
// them dirty.
void kick_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void cymbal_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void snare_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);

// Wavetables, noise, granular and paraphonic.
void wavetable_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void wave_map_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void wave_line_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void paraphonic_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void filtered_noise_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void twin_peaks_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
// Draws from shape_noise advance one generator shared by all voices, so an added draw shifts what
// the others receive.
void digital_noise_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void granular_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void particle_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void modem_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
// Algorithm 34, the last; the dispatch clamps higher numbers to it.
void mystery_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
