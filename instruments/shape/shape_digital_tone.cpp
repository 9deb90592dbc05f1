// Digital shapes 13, 14 and 16..27: ring modulation, the saw swarm, the toy,
// the digital filters, the formant shapes and the three FMs.
//
// Every algorithm keeps its phases in its own per-algorithm record, so a
// change of algorithm (which clears that record) restarts them.
#include <cstring>

#include "core/fixed.h"
#include "instruments/shape/shape_algorithms.h"
#include "instruments/shape/shape_dsp.h"
#include "instruments/shape/shape_tables.h"

using shp::clamp16;
using shp::curve_control;
using shp::curve_signed;
using shp::inc_at;
using shp::noise16;
using shp::sine_at;
using shp::synced;

namespace {

constexpr int32_t kMiddle = 16384;
constexpr uint32_t kQuarter = 0x40000000u;  // a quarter cycle: sine to cosine


}  // namespace

// ---------------------------------------------------------------------------
// Ring modulation: three sines multiplied, through the overdrive curve.

void ring_mod_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n) {
  RingModState& r = s->u.ring;
  const uint32_t inc[3] = {s->increment, inc_at(s->pitch + (s->timbre - kMiddle) / 4),
                           inc_at(s->pitch + (s->color - kMiddle) / 4)};
  for (int32_t k = 0; k < n; ++k) {
    if (synced(sync, k)) r.phase[0] = r.phase[1] = r.phase[2] = 0;
    const int32_t a = sine_at(r.phase[0] += inc[0]);
    const int32_t b = sine_at(r.phase[1] += inc[1]);
    const int32_t c = sine_at(r.phase[2] += inc[2]);
    out[k] = static_cast<int16_t>(curve_signed(kShapeOverdrive, (((a * b) >> 15) * c) >> 15));
  }
}

// ---------------------------------------------------------------------------
// Saw swarm: seven saws spread around the pitch, summed, read through the
// overdrive curve, then high-passed.

void swarm_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n) {
  SwarmState& w = s->u.swarm;
  if (s->strike) {
    // The centre saw keeps its phase; the others start anywhere.
    for (int i = 1; i < 7; ++i) w.phase[i] = shape_noise();
    s->strike = 0;
  }
  // Detune step in 2^-28 of the increment per saw: up to about +-7.5 % (126
  // cents) for the outer pair at full timbre. The square passes 32 bits.
  const int64_t t = s->timbre + 1024;
  const int64_t step = -3 * t * t / 512;
  uint32_t inc[7];
  for (int i = 0; i < 7; ++i)
    inc[i] = s->increment + static_cast<uint32_t>((static_cast<int64_t>(s->increment) * step * (i - 3)) >> 28);
  const int32_t c = s->color;
  const int32_t cutoff = c <= 10921 ? s->pitch + (24 * c - 262128) / 32 : s->pitch + 12 * (c - 10922) / 32;
  const int32_t coef = curve_control(kShapeMorphCoefficient, static_cast<int32_t>(fx::clamp(cutoff, 0, 32767)));
  int32_t low = w.low;
  for (int32_t k = 0; k < n; ++k) {
    if (synced(sync, k)) std::memset(w.phase, 0, sizeof w.phase);
    int32_t sum = 0;
    for (int i = 0; i < 7; ++i) sum += static_cast<int32_t>((w.phase[i] += inc[i]) >> 16) - 32768;
    const int32_t x = curve_signed(kShapeOverdrive, sum / 8);
    low += ((x - low) * coef) >> 15;
    out[k] = static_cast<int16_t>(clamp16(x - low));
  }
  w.low = low;
}

// ---------------------------------------------------------------------------
// Toy: a sample-and-hold of the phase's top byte, bit-mangled by color, at a
// rate set by timbre; four sub-steps per sample through a 4-tap filter.

void toy_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n) {
  constexpr int32_t kOffset = 28208;  // the filter's mid output
  ToyState& t = s->u.toy;
  const uint32_t inc = s->increment / 4;
  const int32_t hold = 512 - s->timbre / 64;
  const uint32_t c = static_cast<uint32_t>(s->color) >> 8;  // 0..127
  const uint32_t add = static_cast<uint32_t>(s->color) / 512;
  for (int32_t k = 0; k < n; ++k) {
    if (synced(sync, k)) t.phase = 0;
    int32_t sum = 0;
    for (int sub = 0; sub < 4; ++sub) {
      t.phase += inc;
      if (--t.count <= 0) {
        t.count = hold;
        const uint32_t x = t.phase >> 24;
        t.held = static_cast<int32_t>((((x ^ (c << 1)) & (255u ^ (c >> 2))) + add) & 255u);
      }
      sum += kToyTaps[sub] * t.held;
    }
    out[k] = static_cast<int16_t>((sum >> 8) - kOffset);
  }
}

// ---------------------------------------------------------------------------
// Digital filters: a resonance sine restarted at every cycle of the
// fundamental and windowed by the fundamental's phase.

namespace {

enum FilterKind { kLowPass, kPeak, kBandPass, kHighPass };

template <FilterKind kKind>
void digital_filter(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n) {
  DigitalFilterState& f = s->u.filter;
  const uint32_t inc = s->increment;
  uint32_t res_inc = inc_at(s->pitch + (s->timbre - 2048) / 2);
  if (res_inc < inc) res_inc = inc;  // the resonance never falls below the fundamental
  // Integration gain 2 pi inc / 2^32 (25736 / 4096 for 2 pi): the integral
  // of a unit sine keeps unit amplitude.
  const int64_t gain = static_cast<int64_t>(res_inc) * 25736;
  const int32_t c = s->color;
  const bool triangle = c > 16383;
  const int32_t mix = c < kMiddle ? 4 * c : 4 * (32767 - c);  // 0 at the ends, most at the middle
  for (int32_t k = 0; k < n; ++k) {
    const uint32_t before = f.phase;
    f.phase += inc;
    if (f.phase < before || synced(sync, k)) {
      if (synced(sync, k)) f.phase = 0;
      f.resonance_phase = kFilterStart[kKind];
    }
    f.resonance_phase += res_inc;
    const uint32_t p = f.phase;
    const int32_t window = triangle ? static_cast<int32_t>((p < 0x80000000u ? p : ~p) >> 15)
                                    : 65535 - static_cast<int32_t>(p >> 16);
    const int32_t burst = sine_at(f.resonance_phase);
    const int32_t shaped = static_cast<int32_t>((static_cast<int64_t>(burst) * window) >> 16);
    // The windowed and the plain burst, crossfaded by color.
    const int32_t x = static_cast<int32_t>((static_cast<int64_t>(shaped) * mix + static_cast<int64_t>(burst) * (65535 - mix)) >> 16);
    int32_t y = x;
    if (kKind == kLowPass || kKind == kPeak) {
      f.integral += static_cast<int32_t>((x * gain) >> 44);
      f.integral -= f.integral >> 7;  // leak: no drift of DC
      f.integral = clamp16(f.integral);
      y = kKind == kLowPass ? f.integral : (f.integral + x) / 2;
    }
    out[k] = static_cast<int16_t>(clamp16(y));
  }
}

}  // namespace

void digital_lp_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n) {
  digital_filter<kLowPass>(s, sync, out, n);
}
void digital_peak_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n) {
  digital_filter<kPeak>(s, sync, out, n);
}
void digital_bp_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n) {
  digital_filter<kBandPass>(s, sync, out, n);
}
void digital_hp_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n) {
  digital_filter<kHighPass>(s, sync, out, n);
}

// ---------------------------------------------------------------------------
// Vosim: two sine formants restarted at each cycle under a falling envelope.

void vosim_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n) {
  constexpr int32_t kRestartSample = -24576;
  // Formant pitches: the first from note 56 up 32 semitones by timbre, the
  // second from note 68 up 32 semitones by color.
  VosimState& v = s->u.vosim;
  const uint32_t f1 = inc_at(8704 + s->timbre / 8);
  const uint32_t f2 = inc_at(10240 + s->color / 8);
  for (int32_t k = 0; k < n; ++k) {
    const uint32_t before = v.phase;
    v.phase += s->increment;
    if (v.phase < before || synced(sync, k)) {
      if (synced(sync, k)) v.phase = 0;
      v.formant[0] = v.formant[1] = 0;
      out[k] = kRestartSample;
      continue;
    }
    const int32_t env = 65535 - static_cast<int32_t>(v.phase >> 16);
    const int32_t y = (sine_at(v.formant[0] += f1) + sine_at(v.formant[1] += f2)) / 2;
    out[k] = static_cast<int16_t>((y * env) >> 16);
  }
}

// ---------------------------------------------------------------------------
// Vowel: three formant oscillators restarted at each glottal cycle.

namespace {

// Formant frequency in Hz x color scale to phase increment: 2^32 / 48000 /
// 456, 456 being the scale at color 16384 where the tables are tuned.
constexpr int64_t kHzScaleToInc = 196;
constexpr int kConsonantBlocks = 159;
constexpr int32_t kUnvoicedNoise = 4095;
constexpr int kFirstUnvoiced = 4;

}  // namespace

void vowel_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n) {
  VowelState& v = s->u.vowel;
  if (s->strike) {
    v.consonant = static_cast<int32_t>(shape_noise() >> 29);
    v.consonant_blocks = kConsonantBlocks;
    s->strike = 0;
  }
  const int64_t scale = s->color / 64 + 200;
  uint32_t finc[3];
  int32_t amp[3];
  const bool consonant = v.consonant_blocks > 0;
  if (consonant) {
    --v.consonant_blocks;
    for (int i = 0; i < 3; ++i) {
      finc[i] = static_cast<uint32_t>(kConsonantHz[v.consonant][i] * scale * kHzScaleToInc);
      amp[i] = kConsonantAmp[v.consonant][i];
    }
  } else {
    const int32_t a = s->timbre >> 12;
    const int32_t b = a < 7 ? a + 1 : 7;
    const int32_t fr = s->timbre & 4095;
    for (int i = 0; i < 3; ++i) {
      const int32_t hz = kVowelHz[a][i] + (((kVowelHz[b][i] - kVowelHz[a][i]) * fr) >> 12);
      finc[i] = static_cast<uint32_t>(hz * scale * kHzScaleToInc);
      amp[i] = kVowelAmp[a][i] + (((kVowelAmp[b][i] - kVowelAmp[a][i]) * fr) >> 12);
    }
  }
  const bool unvoiced = consonant && v.consonant >= kFirstUnvoiced;
  for (int32_t k = 0; k < n; ++k) {
    const uint32_t before = v.phase;
    v.phase += s->increment + static_cast<uint32_t>(v.jitter);
    if (v.phase < before || synced(sync, k)) {
      if (synced(sync, k)) v.phase = 0;
      v.formant[0] = v.formant[1] = v.formant[2] = 0;
      // Each glottal cycle runs up to 1/64 longer or shorter.
      v.jitter = (static_cast<int32_t>(shape_noise() >> 24) - 128) * static_cast<int32_t>(s->increment >> 13);
    }
    int32_t y = 0;
    for (int i = 0; i < 3; ++i) y += (amp[i] * sine_at(v.formant[i] += finc[i])) >> 15;
    y = (y * 5) >> 3;
    const int32_t weight = 65535 - static_cast<int32_t>(v.phase >> 16);
    y = static_cast<int32_t>((static_cast<int64_t>(y) * weight) >> 16);
    if (unvoiced) y += (noise16() * kUnvoicedNoise) >> 15;
    out[k] = static_cast<int16_t>(curve_signed(kShapeOverdrive, clamp16(y)));
  }
}

// ---------------------------------------------------------------------------
// Vowel FOF: five two-pole resonators excited by a band-limited pulse train,
// at half rate.

namespace {

constexpr int64_t kHalfRateHzToInc = 178957;  // 2^32 / 24000
constexpr int32_t kFofRadius = 16214;         // Q14 pole radius: 80 Hz bandwidth at 24 kHz
constexpr int32_t kFofRadius2 = 16045;        // its square
constexpr int32_t kFofStateMax = 1 << 24;

// Bilinear read of the formant grid by two 15-bit controls (13-bit fractions).
inline int32_t grid_read(const int16_t (*t)[5][5], int32_t timbre, int32_t color, int formant) {
  const int32_t a = timbre >> 13, b = color >> 13;
  const int32_t fa = timbre & 8191, fb = color & 8191;
  const int32_t v00 = t[a][b][formant], v01 = t[a][b + 1][formant];
  const int32_t v10 = t[a + 1][b][formant], v11 = t[a + 1][b + 1][formant];
  const int32_t lo = v00 + (((v01 - v00) * fb) >> 13);
  const int32_t hi = v10 + (((v11 - v10) * fb) >> 13);
  return lo + (((hi - lo) * fa) >> 13);
}

}  // namespace

void vowel_fof_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n) {
  FofState& f = s->u.fof;
  int32_t b1[5], g[5];
  for (int i = 0; i < 5; ++i) {
    const int32_t hz = grid_read(kFofHz, s->timbre, s->color, i);
    const int32_t cosine = sine_at(static_cast<uint32_t>(hz * kHalfRateHzToInc) + kQuarter);
    b1[i] = (2 * kFofRadius * cosine) >> 15;
    g[i] = grid_read(kFofGain, s->timbre, s->color, i);
  }
  // The pulse train band-limited for twice the pitch (the half rate).
  const int32_t band = static_cast<int32_t>(fx::clamp((s->pitch + 1536) >> 10, 0, kShapeBuzzBands - 1));
  const int16_t* pulse = kShapeBuzz[band];
  const uint32_t inc = s->increment * 2;
  for (int32_t k = 0; k < n; k += 2) {
    if (synced(sync, k) || synced(sync, k + 1)) f.phase = 0;
    f.phase += inc;
    const int32_t x = pulse[f.phase >> 22] >> 6;
    int64_t sum = 0;
    for (int i = 0; i < 5; ++i) {
      const int64_t y = ((static_cast<int64_t>(b1[i]) * f.y1[i] - static_cast<int64_t>(kFofRadius2) * f.y2[i]) >> 14) + x;
      f.y2[i] = f.y1[i];
      f.y1[i] = static_cast<int32_t>(fx::clamp(y, -kFofStateMax, kFofStateMax));
      sum += static_cast<int64_t>(f.y1[i]) * g[i];
    }
    const int32_t now = static_cast<int32_t>(fx::clamp(sum >> 14, -32767, 32767));
    out[k] = static_cast<int16_t>((f.previous + now) / 2);
    out[k + 1] = static_cast<int16_t>(now);
    f.previous = static_cast<int16_t>(now);
  }
}

// ---------------------------------------------------------------------------
// Harmonics: twelve sine harmonics under a peak moved by timbre, at half
// rate.

void harmonics_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n) {
  constexpr int kCount = 12;
  constexpr int64_t kTotal = (int64_t{1} << 31) - 1;
  HarmonicsState& h = s->u.harmonics;
  const uint32_t inc = s->increment * 2;
  // Peak position in 1/256 harmonic (0 = the fundamental), width from color
  // mirrored at the middle; a second peak, half as high, an octave of
  // harmonic number above.
  const int32_t centre = s->timbre * 12 / 128;
  const int32_t c = s->color < kMiddle ? s->color : 32767 - s->color;
  const int64_t q = (c / 64) * (c / 64) / 1024;
  const int64_t width = q * q + 4;
  int64_t target[kCount];
  int64_t total = 0;
  for (int i = 0; i < kCount; ++i) {
    // Harmonics at or above the half-rate Nyquist stay silent.
    if (static_cast<uint64_t>(inc) * (i + 1) >= 0x80000000ull) {
      target[i] = 0;
      continue;
    }
    const int64_t d1 = i * 256 - centre;
    const int64_t d2 = i * 256 - (2 * centre + 256);
    target[i] = (width << 16) / (width + d1 * d1 / 256) + (width << 15) / (width + d2 * d2 / 256);
    total += target[i];
  }
  if (total == 0) {
    target[0] = 1;
    total = 1;
  }
  for (int i = 0; i < kCount; ++i) target[i] = target[i] * kTotal / total;
  if (s->init) {
    for (int i = 0; i < kCount; ++i) h.amplitude[i] = target[i];
    s->init = 0;
  }
  for (int32_t k = 0; k < n; k += 2) {
    if (synced(sync, k) || synced(sync, k + 1)) std::memset(h.phase, 0, sizeof h.phase);
    int64_t y = 0;
    for (int i = 0; i < kCount; ++i) {
      h.amplitude[i] += (target[i] - h.amplitude[i]) >> 8;
      h.phase[i] += inc * static_cast<uint32_t>(i + 1);
      y += (h.amplitude[i] >> 16) * sine_at(h.phase[i]);
    }
    const int32_t now = clamp16(static_cast<int32_t>(y >> 15));
    out[k] = static_cast<int16_t>((h.previous + now) / 2);
    out[k + 1] = static_cast<int16_t>(now);
    h.previous = static_cast<int16_t>(now);
  }
}

// ---------------------------------------------------------------------------
// FM: a modulator sine moving the carrier's phase. Timbre arrives already
// through the FM response curve. Phase offsets wrap modulo 2^32 like the
// phases themselves.

namespace {

enum FmKind { kPlain, kFeedback, kChaotic };

template <FmKind kKind>
void fm(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n) {
  FmState& f = s->u.fm;
  const uint32_t mod_base = inc_at(s->pitch + s->color / 2 - 6656);
  const uint32_t mod_inc = mod_base / 2;
  const uint32_t chaos_unit = mod_base / 512;
  int32_t target = s->timbre;
  if (kKind == kFeedback) {
    const int32_t factor = static_cast<int32_t>(fx::clamp(32767 - 4 * (s->pitch + (s->color - kMiddle) / 2 - 9216), 0, 32767));
    target = (target * factor) >> 15;
  }
  if (s->init) {
    f.index = target;
    s->init = 0;
  }
  const int32_t from = f.index;
  const int32_t delta = target - from;
  for (int32_t k = 0; k < n; ++k) {
    if (synced(sync, k)) f.carrier = f.modulator = 0;
    const int32_t index = from + delta * (k + 1) / n;
    uint32_t mod_phase;
    if (kKind == kChaotic) {
      f.modulator += chaos_unit * static_cast<uint32_t>((f.previous >> 9) + 129);
      mod_phase = f.modulator;
    } else {
      f.modulator += mod_inc;
      mod_phase = kKind == kFeedback ? f.modulator + (static_cast<uint32_t>(f.previous) << 14) : f.modulator;
    }
    const int32_t m = sine_at(mod_phase);
    const uint32_t scale = kKind == kPlain ? 4u : 2u;
    f.carrier += s->increment;
    f.previous = sine_at(f.carrier + static_cast<uint32_t>(index * m) * scale);
    out[k] = static_cast<int16_t>(f.previous);
  }
  f.index = target;
}

}  // namespace

void fm_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n) { fm<kPlain>(s, sync, out, n); }
void feedback_fm_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n) {
  fm<kFeedback>(s, sync, out, n);
}
void chaotic_fm_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n) {
  fm<kChaotic>(s, sync, out, n);
}
