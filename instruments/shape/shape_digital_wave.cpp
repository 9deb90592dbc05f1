// Digital shapes 37..47: the wave bank's shapes (wavetables, wave map, wave
// line, paraphonic), the noises, the grains, the modem and the beeps.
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
using shp::take_strike;
using shp::write_pair;

namespace {

constexpr uint32_t kQuarter = 0x40000000u;

// Sample of wave w at a 32-bit phase: the top 7 bits select, the next 16
// interpolate (the guard sample closes the cycle).
inline int32_t wave_at(int32_t w, uint32_t phase) {
  const uint8_t* t = kWaveBank + w * kWaveLength;
  const int32_t i = static_cast<int32_t>(phase >> 25);
  const int32_t f = static_cast<int32_t>((phase >> 9) & 0xFFFF);
  const int32_t a = t[i] * 256 - 32768, b = t[i + 1] * 256 - 32768;
  return a + (((b - a) * f) >> 16);
}

inline int32_t xfade(int32_t a, int32_t b, int32_t g) {  // g Q16 toward b
  return a + static_cast<int32_t>((static_cast<int64_t>(b - a) * g) >> 16);
}

// A stored control that follows its input only when it moves more than
// `band` away.
inline int32_t hysteresis(int32_t stored, int32_t input, int32_t band) {
  return (input - stored > band || stored - input > band) ? input : stored;
}

// Two phase steps of half the increment, their reads averaged: the wave
// shapes' stand-in for band-limiting.
template <typename Read>
inline int32_t two_half_steps(uint32_t& phase, uint32_t half, Read read) {
  phase += half;
  const int32_t a = read(phase);
  phase += half;
  return (a + read(phase)) / 2;
}

}  // namespace

// ---------------------------------------------------------------------------
// Wavetables: a bank by color, a crossfaded pair of its waves by timbre.

void wavetable_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n) {
  constexpr int32_t kBand = 64;
  WavetableState& w = s->u.wavetable;
  if (s->init) {
    w.selector = s->color;
    s->init = 0;
  }
  w.selector = hysteresis(w.selector, s->color, kBand);
  const int32_t bank = w.selector * 20 / 32768;
  const int32_t count = kWaveBanks[bank][0];
  const int32_t d = s->timbre * 2 * count;
  const int32_t i = d >> 16;
  const int32_t a = kWaveBanks[bank][1 + i];
  const int32_t b = kWaveBanks[bank][1 + (i + 1 < count ? i + 1 : count - 1)];  // the last wave pairs with itself
  const int32_t g = d & 65535;
  const uint32_t half = s->increment / 2;
  for (int32_t k = 0; k < n; ++k) {
    if (synced(sync, k)) w.phase = 0;
    const int32_t y = two_half_steps(w.phase, half, [&](uint32_t p) { return xfade(wave_at(a, p), wave_at(b, p), g); });
    out[k] = static_cast<int16_t>(clamp16(y));
  }
}

// ---------------------------------------------------------------------------
// Wave map: four neighbouring waves of the grid, crossfaded both ways.

void wave_map_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n) {
  WavetableState& w = s->u.wavetable;
  const int32_t row = s->timbre * 15 / 32768, col = s->color * 15 / 32768;
  const int32_t gr = (s->timbre * 30) & 65504, gc = (s->color * 30) & 65504;
  const int32_t w00 = kWaveMap[row][col], w01 = kWaveMap[row][col + 1];
  const int32_t w10 = kWaveMap[row + 1][col], w11 = kWaveMap[row + 1][col + 1];
  const uint32_t half = s->increment / 2;
  for (int32_t k = 0; k < n; ++k) {
    if (synced(sync, k)) w.phase = 0;
    const int32_t y = two_half_steps(w.phase, half, [&](uint32_t p) {
      return xfade(xfade(wave_at(w00, p), wave_at(w01, p), gc), xfade(wave_at(w10, p), wave_at(w11, p), gc), gr);
    });
    out[k] = static_cast<int16_t>(clamp16(y));
  }
}

// ---------------------------------------------------------------------------
// Wave line: a smoothed scan along 64 waves; color coarsens the reading.

namespace {

// Reading mode m (0..3) of wave w: 0 interpolated, 1 with a 4-bit
// fraction, 2 without interpolation, 3 holding every fourth sample.
inline int32_t line_read(int32_t w, uint32_t phase, int32_t mode) {
  switch (mode) {
    case 0:
      return wave_at(w, phase);
    case 1:
      return wave_at(w, phase & 0xFFF00000u);
    case 2:
      return wave_at(w, phase & 0xFE000000u);
    default:
      return wave_at(w, phase & 0xF8000000u);
  }
}

}  // namespace

void wave_line_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n) {
  WaveLineState& w = s->u.wave_line;
  if (s->init) {
    w.smoothed = 2 * s->timbre;  // the scan's resting value
    w.previous = -1;
    s->init = 0;
  }
  const int32_t t = 3 * w.smoothed + 2 * s->timbre;
  w.smoothed = t / 4;
  const int32_t wave = kWaveLine[(t >> 12) & 63];
  const int32_t from = w.previous < 0 ? wave : w.previous;
  const int32_t mode = s->color >> 13;
  const int32_t next_mode = mode < 3 ? mode + 1 : 3;
  const int32_t gm = (s->color * 8) & 65535;
  for (int32_t k = 0; k < n; ++k) {
    if (synced(sync, k)) w.phase = 0;
    w.phase += s->increment;
    const int32_t g = (k + 1) * 65535 / n;  // from the last block's wave to this one's
    const int32_t a = xfade(line_read(from, w.phase, mode), line_read(wave, w.phase, mode), g);
    const int32_t b = xfade(line_read(from, w.phase, next_mode), line_read(wave, w.phase, next_mode), g);
    out[k] = static_cast<int16_t>(clamp16(xfade(a, b, gm)));
  }
  w.previous = wave;
}

// ---------------------------------------------------------------------------
// Paraphonic: the root and a three-note chord, each reading a wave pair.

void paraphonic_render(DigitalShapeState* s, const uint8_t*, int16_t* out, int32_t n) {
  ParaphonicState& p = s->u.paraphonic;
  if (take_strike(s))
    for (uint32_t& ph : p.phase) ph = shape_noise();
  const int32_t chord = s->color >> 11;
  const int32_t within = s->color & 2047;
  const int32_t next = chord < 15 ? chord + 1 : 15;  // never past the 16th chord
  // Each chord holds below the middle of its color range, then glides to
  // the next one across 960..1087 and holds that one above.
  const int32_t g = within < 960 ? 0 : (within > 1087 ? 65536 : (within - 960) * 512);
  uint32_t inc[4] = {s->increment * 2, 0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const int32_t interval = kChords[chord][i] + (((kChords[next][i] - kChords[chord][i]) * g) >> 16);
    inc[i + 1] = inc_at(s->pitch + interval) * 2;
  }
  const int32_t pair = s->timbre >> 10;
  const int32_t a = kWavePairs[pair][0], b = kWavePairs[pair][1];
  const int32_t gw = (s->timbre & 1023) * 64;
  for (int32_t k = 0; k < n; k += 2) {
    int32_t y = 0;
    for (int v = 0; v < 4; ++v) {
      p.phase[v] += inc[v];
      y += xfade(wave_at(a, p.phase[v]), wave_at(b, p.phase[v]), gw);
    }
    write_pair(out, k, p.previous, clamp16(y / 4));
  }
}

// ---------------------------------------------------------------------------
// Filtered noise: the shared noise through a state-variable filter morphing
// from low-pass through band-pass to high-pass.

void filtered_noise_render(DigitalShapeState* s, const uint8_t*, int16_t* out, int32_t n) {
  Svf& f = s->u.filtered_noise.svf;
  f.mode = kSvfBandPass;
  svf_tune(&f, s->pitch, s->timbre);
  // Gain compensation: the resonant peak grows as the damping falls.
  const int32_t gain = static_cast<int32_t>(fx::clamp(int64_t{f.damping ? f.damping : 65536} / 2 + 1024, 0, 32767));
  const int32_t c = s->color;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t band = svf_process(&f, noise16() / 2);
    // The high-pass joins on a square law: white noise is so bright above
    // the cutoff that a linear share would take over at once.
    const int32_t h = c - 16384;
    const int32_t y = c < 16384 ? (f.low * (16384 - c) + band * c) >> 14
                                : (band * (32767 - c) + f.high * ((h * h) >> 14)) >> 14;
    out[k] = static_cast<int16_t>(clamp16(static_cast<int32_t>((static_cast<int64_t>(y) * gain) >> 14)));
  }
}

// ---------------------------------------------------------------------------
// Twin peaks noise: noise into two resonant two-pole filters, at half rate.

void twin_peaks_render(DigitalShapeState* s, const uint8_t*, int16_t* out, int32_t n) {
  TwinPeaksState& t = s->u.twin_peaks;
  const int64_t r = s->timbre / 128 + 65240;  // Q16 pole radius
  const int64_t r2 = (r * r) >> 16;
  const int32_t pitches[2] = {s->pitch, s->pitch + s->color / 2 - 8192};
  int64_t b1[2];
  for (int i = 0; i < 2; ++i) {
    // An octave up: the half rate.
    const uint32_t w = inc_at(static_cast<int32_t>(fx::clamp(pitches[i], 0, 16384)) + 1536);
    b1[i] = (2 * r * sine_at(w + kQuarter)) >> 15;
  }
  const int32_t input_gain = static_cast<int32_t>(65536 - r) + 16;  // keeps the peaks' level even
  const int32_t boost = 8191 - s->timbre / 4;
  for (int32_t k = 0; k < n; k += 2) {
    const int32_t x = (noise16() * input_gain) >> 12;
    int32_t sum = 0;
    for (int i = 0; i < 2; ++i) {
      const int64_t y = ((b1[i] * t.y1[i] - r2 * t.y2[i]) >> 16) + x;
      t.y2[i] = t.y1[i];
      t.y1[i] = static_cast<int32_t>(fx::clamp(y, -(1 << 24), 1 << 24));
      sum += t.y1[i] >> 7;
    }
    const int32_t y = clamp16(sum + static_cast<int32_t>((static_cast<int64_t>(boost) * sum) >> 13));
    write_pair(out, k, t.previous, curve_signed(kShapeOverdrive, y));
  }
}

// ---------------------------------------------------------------------------
// Digital noise: sample-and-hold values of a private generator that restarts
// from its seed at every wrap of a loop phase, so the pattern repeats.

void digital_noise_render(DigitalShapeState* s, const uint8_t* sync, int16_t* out, int32_t n) {
  DigitalNoiseState& d = s->u.digital_noise;
  if (s->init) {
    d.timbre = s->timbre;
    d.color = s->color;
    s->init = 0;
  }
  if (take_strike(s)) {
    d.seed = d.noise = shape_noise();
    d.loop = 0;
  }
  d.timbre = hysteresis(d.timbre, s->timbre, 16);
  d.color = hysteresis(d.color, s->color, 64);
  // The clock runs 8, 4 or 2 times the pitch's rate: faster for low notes.
  const int32_t speed = s->pitch < 5120 ? 8 : (s->pitch < 10240 ? 4 : 2);
  const uint32_t clock = s->increment * static_cast<uint32_t>(speed);
  const uint32_t loop = inc_at(static_cast<int32_t>(fx::clamp(s->pitch + (d.timbre - 16384) / 2, 0, 16384))) / 16;
  const int32_t q = d.color >> 8;
  const int32_t step = q < 4 ? 32768 : 65536 / (q / 4 + 1);
  for (int32_t k = 0; k < n; ++k) {
    if (synced(sync, k)) d.clock = 0;
    const uint32_t before_loop = d.loop;
    d.loop += loop;
    if (d.loop < before_loop) {
      d.noise = d.seed;
      d.clock = 0;
    }
    const uint32_t before = d.clock;
    d.clock += clock;
    if (d.clock < before) {
      d.noise = d.noise * 1664525u + 1013904223u;
      const int32_t v = static_cast<int32_t>(d.noise >> 16);  // 0..65535
      d.held = (v / step) * step - 32768 + step / 2;
    }
    out[k] = static_cast<int16_t>(clamp16(d.held));
  }
}

// ---------------------------------------------------------------------------
// Granular cloud: four windowed sine grains, restarted at random.

void granular_render(DigitalShapeState* s, const uint8_t*, int16_t* out, int32_t n) {
  GranularState& g = s->u.granular;
  for (Grain& grain : g.grain) {
    if (grain.envelope == 0 && (shape_noise() >> 30) == 0) {
      grain.rate = kGrainRate[s->timbre >> 7];
      const int64_t spread = (static_cast<int64_t>(s->color) * noise16()) >> 15;  // -color..color
      grain.increment = static_cast<uint32_t>(s->increment + ((static_cast<int64_t>(s->increment) * spread) >> 15));
      grain.phase = 0;
      grain.envelope = 1;
    }
  }
  for (int32_t k = 0; k < n; ++k) {
    int32_t y = 0;
    for (Grain& grain : g.grain) {
      if (grain.envelope == 0) continue;
      const uint32_t before = grain.envelope;
      grain.envelope += grain.rate;
      if (grain.envelope < before) {  // finished
        grain.envelope = 0;
        continue;
      }
      grain.phase += grain.increment;
      y += (sine_at(grain.phase) * shp::curve_read(kGrainWindow, static_cast<int32_t>(grain.envelope >> 16))) >> 15;
    }
    out[k] = static_cast<int16_t>(clamp16(y));
  }
}

// ---------------------------------------------------------------------------
// Particle noise: random impulses ringing three randomly tuned resonators.

void particle_render(DigitalShapeState* s, const uint8_t*, int16_t* out, int32_t n) {
  constexpr int32_t kFeedback = 32506;  // of 32768
  constexpr int32_t kCoefficient = 32636;
  constexpr int32_t kDecay = 64763;     // of 65536 per step
  ParticleState& p = s->u.particle;
  for (int32_t k = 0; k < n; k += 2) {
    int32_t x = 0;
    if (static_cast<int32_t>(shape_noise() >> 9) < s->timbre + 1024) {
      for (int i = 0; i < 3; ++i) {
        const int32_t spread = (s->color * noise16()) >> 16;
        const uint32_t w = inc_at(static_cast<int32_t>(fx::clamp(s->pitch + spread, 0, 16384)) + 1536);
        p.b1[i] = static_cast<int32_t>((int64_t{2} * kCoefficient * sine_at(w + kQuarter)) >> 15);
      }
      p.amplitude = 65535;
      x = noise16();
    }
    int32_t sum = 0;
    for (int i = 0; i < 3; ++i) {
      const int64_t y = ((static_cast<int64_t>(p.b1[i]) * p.y1[i]) >> 15) - ((static_cast<int64_t>(kFeedback) * p.y2[i]) >> 15) +
                        ((static_cast<int64_t>(x) * p.amplitude) >> 18);
      p.y2[i] = p.y1[i];
      p.y1[i] = static_cast<int32_t>(fx::clamp(y, -(1 << 20), 1 << 20));
      sum += p.y1[i];
    }
    p.amplitude = static_cast<int32_t>((static_cast<int64_t>(p.amplitude) * kDecay) >> 16);
    const int32_t y = clamp16(sum);
    out[k] = out[k + 1] = static_cast<int16_t>(y);
  }
}

// ---------------------------------------------------------------------------
// Digital modulation: a quadrature carrier sending 2-bit symbols in frames.

namespace {

constexpr int32_t kLevel = 23100;
constexpr int32_t kPreamble = 32;   // symbols of byte 0
constexpr int32_t kMarkA = 48;      // then 16 of byte 153, cosine inverted
constexpr int32_t kMarkB = 64;      // then 16 of byte 204
constexpr int32_t kFrame = 1088;    // data up to here
constexpr int32_t kConstellation[4][2] = {{kLevel, kLevel}, {kLevel, -kLevel}, {-kLevel, kLevel}, {-kLevel, -kLevel}};

}  // namespace

void modem_render(DigitalShapeState* s, const uint8_t*, int16_t* out, int32_t n) {
  ModemState& m = s->u.modem;
  if (take_strike(s)) {
    m.symbol = 0;
    m.clock = 0;
    m.data = s->color;
  }
  m.data = (s->color + 3 * m.data) / 4;
  const uint32_t clock = inc_at(static_cast<int32_t>(fx::clamp(s->pitch + (s->timbre - 32767) / 8 - 1536, 0, 16384)));
  for (int32_t k = 0; k < n; ++k) {
    const uint32_t before = m.clock;
    m.clock += clock;
    if (m.clock < before && ++m.symbol == kFrame) m.symbol = 0;
    int32_t byte;
    if (m.symbol < kPreamble) {
      byte = 0;
    } else if (m.symbol < kMarkA) {
      byte = 153;
    } else if (m.symbol < kMarkB) {
      byte = 204;
    } else {
      if ((m.symbol & 3) == 0 && m.clock < before) m.byte = m.data >> 9;
      byte = m.byte;
    }
    const int32_t bits = (byte >> (2 * (3 - (m.symbol & 3)))) & 3;
    const int32_t sine_level = kConstellation[bits][0];
    int32_t cosine_level = kConstellation[bits][1];
    if (m.symbol >= kPreamble && m.symbol < kMarkA) cosine_level = -cosine_level;
    m.carrier += s->increment;
    const int32_t y = (sine_level * sine_at(m.carrier) + cosine_level * sine_at(m.carrier + kQuarter)) >> 15;
    out[k] = static_cast<int16_t>(clamp16(y));
  }
}

// ---------------------------------------------------------------------------
// Mystery: a beep message in tone and silence lengths of 2, 4, 8 or 16
// units, over a noisy tone, through a soft saturation.

namespace {

constexpr int32_t kPauseUnits = 100;

}  // namespace

void mystery_render(DigitalShapeState* s, const uint8_t*, int16_t* out, int32_t n) {
  MysteryState& m = s->u.mystery;
  const int32_t unit = (32767 - s->timbre) / 4 + 3600;
  if (take_strike(s)) {
    m.code = 0;
    m.remaining = 0;
    m.tone = 0;
    m.level = s->color / 8 + 1024;
  }
  const int32_t floor = s->color / 8 + 1024;
  m.level += noise16() >> 9;
  m.level = static_cast<int32_t>(fx::clamp(m.level, floor, 16000));
  const uint32_t noise_inc = s->increment + (s->increment >> 3);
  for (int32_t k = 0; k < n; ++k) {
    if (m.remaining <= 0) {
      const int32_t code = static_cast<int32_t>((kMysteryMessage >> (2 * m.code)) & 3);
      if (code == 3) {
        m.code = 0;
        m.tone = 0;
        m.remaining = kPauseUnits * unit;
      } else {
        m.tone = !m.tone;
        m.remaining = (2 << code) * unit;
        ++m.code;
      }
    }
    --m.remaining;
    m.phase += s->increment;
    m.noise_phase += noise_inc;
    int32_t y = m.tone ? sine_at(m.phase) * 3 / 4 : 0;
    y += (((sine_at(m.noise_phase) * noise16()) >> 15) * m.level) >> 15;
    y = clamp16(y);
    y += static_cast<int32_t>((static_cast<int64_t>(s->color) * ((y * y) / 16384)) / 32768);
    out[k] = static_cast<int16_t>(clamp16(y));
  }
}
