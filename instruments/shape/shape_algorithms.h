// The digital algorithms' render functions, by family, for the dispatch in
// shape_digital.cpp. Audio process only, like the state they run on.
#pragma once

#include <cstdint>

#include "instruments/shape/shape_digital.h"

using AlgorithmRender = void (*)(DigitalShapeState*, const uint8_t*, int16_t*, int32_t);

// Ring modulation, swarm, toy, digital filters, formants and FM.
void ring_mod_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void swarm_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void toy_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void digital_lp_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void digital_peak_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void digital_bp_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void digital_hp_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void vosim_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void vowel_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void vowel_fof_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void harmonics_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void fm_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void feedback_fm_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void chaotic_fm_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);

// Physical models and percussion.
void pluck_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void bell_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void drum_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void kick_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void cymbal_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
void snare_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n);
