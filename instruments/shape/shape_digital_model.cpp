// Digital shapes 28 and 32..36: the plucked string, the bell, the drum, the
// kick, the cymbal and the snare. A strike (the state's strike flag, also
// set when the algorithm changes) starts a new excitation.
#include <cstring>

#include "core/fixed.h"
#include "instruments/shape/shape_algorithms.h"
#include "instruments/shape/shape_dsp.h"
#include "instruments/shape/shape_tables.h"

using shp::clamp16;
using shp::curve_control;
using shp::sine_at;

using shp::inc_at;
using shp::noise16;
using shp::take_strike;
using shp::write_pair;

// ---------------------------------------------------------------------------
// Plucked string: three rotating strings, each a line holding one period
// read at the pitch's rate; positions the read passes are averaged with
// their neighbours at random, which damps the string.

void pluck_render(DigitalShapeState* s, const uint8_t*, int16_t* out, int32_t n) {
  PluckState& p = s->u.pluck;
  const uint32_t inc = s->increment * 2;  // two output samples per step
  if (take_strike(s)) {
    PluckString& str = p.string[p.next];
    p.next = (p.next + 1) % kPluckStrings;
    // The line is halved while it is longer than twice the period in steps:
    // the read passes at most two positions per step, and a short string
    // keeps enough positions (at least 8) for an even damping.
    int bits = 10;
    while (bits > 3 && (static_cast<uint64_t>(inc) << bits) > (uint64_t{1} << 33)) --bits;
    str.length_bits = bits;
    str.excitation = 1 << bits;
    str.previous = 0;
    str.phase = 0;
    str.increment = inc;
    // Brightness 8192..57342, in Q16 of the noise's one-pole: a short line
    // (a high string) passes less of it, keeping its tone even.
    str.brightness = ((s->color * 3 / 2 + 8192) * (bits + 6)) >> 4;
  }
  const int32_t t = s->timbre;
  // Damping from timbre: below the middle every passed position is
  // averaged and scaled down by f; above it none is scaled and fewer are
  // averaged (threshold g out of 2^17).
  int32_t g = 65535;
  int32_t scale = 32768;
  if (t < 16384) {
    int32_t factor = 4096 - static_cast<int32_t>(s->increment / 16384);
    if (factor < 256) factor = 256;
    scale = 32768 - factor * (16384 - t) / 16384;
  } else {
    g = 131072 - 31 * t / 8;
  }
  for (int32_t k = 0; k < n; k += 2) {
    int32_t sum = 0;
    for (PluckString& str : p.string) {
      if (str.length_bits == 0) continue;  // never plucked
      const int32_t len = 1 << str.length_bits;
      const int32_t mask = len - 1;
      const int shift = 32 - str.length_bits;
      if (str.excitation > 0) {
        const int32_t x = (noise16() * str.brightness) >> 16;
        const int32_t w = (str.previous + 3 * x) / 4;
        str.line[len - str.excitation] = static_cast<int16_t>(w);
        str.previous = w;
        if (--str.excitation == 0) str.line[len] = str.line[0];
      } else {
        const uint32_t before = str.phase;
        str.phase += str.increment;
        // Positions passed: from the one after `before` up to the new one.
        int32_t from = static_cast<int32_t>(before >> shift);
        const int32_t to = static_cast<int32_t>(str.phase >> shift);
        // The left neighbour's value before this pass changed it, so the
        // average stays centred on the position.
        int32_t left = str.line[(from - 1) & mask];
        while (from != to) {
          from = (from + 1) & mask;
          const int32_t i = (from - 1) & mask;
          const int32_t here = str.line[i];
          if (static_cast<int32_t>(shape_noise() >> 15) <= g) {
            // Centred on the position, so that the damping does not move
            // the wave along the line (which would detune the string).
            const int32_t avg = (left + 2 * here + str.line[(i + 1) & mask]) / 4;
            str.line[i] = static_cast<int16_t>((avg * scale) >> 15);
            if (i == 0) str.line[len] = str.line[0];  // the guard mirrors the first sample
          }
          left = here;
        }
      }
      const int32_t i = static_cast<int32_t>(str.phase >> shift);
      const int32_t frac = static_cast<int32_t>((str.phase << str.length_bits) >> 17);  // 15 bits
      sum += str.line[i] + (((str.line[i + 1] - str.line[i]) * frac) >> 15);
    }
    write_pair(out, k, p.previous, clamp16(sum));
  }
}

// ---------------------------------------------------------------------------
// Bell: eleven decaying sine partials at half rate.

void bell_render(DigitalShapeState* s, const uint8_t*, int16_t* out, int32_t n) {
  constexpr int kPartials = 11;
  constexpr int32_t kStart = 1 << 30;
  constexpr int32_t kNoDecayAbove = 31999;
  BellState& b = s->u.bell;
  // Inharmonicity: each partial's offset is stretched (color above the
  // middle) or squeezed (below) by up to 1/8.
  auto retune = [&](int i) {
    const int32_t offset = kBellOffset[i] + ((kBellOffset[i] * (s->color - 16384)) >> 17);
    const uint32_t inc = inc_at(s->pitch + 1536 + offset);  // an octave up: the half rate
    b.increment[i] = inc < 0x7F000000u ? inc : 0;            // partials past the half-rate Nyquist stay silent
  };
  if (take_strike(s)) {
    for (int i = 0; i < kPartials; ++i) {
      b.amplitude[i] = kStart;
      b.phase[i] = 0;
      retune(i);
    }
  }
  for (int j = 0; j < 3; ++j) retune((b.rotation + j) % kPartials);
  b.rotation = (b.rotation + 3) % kPartials;
  if (s->timbre <= kNoDecayAbove) {
    const int32_t d = (32767 - s->timbre) / 256;
    const int32_t mix = d * d / 128;  // 0..127, of 128: toward the short ring
    for (int i = 0; i < kPartials; ++i) {
      const int64_t factor = kBellDecayLong[i] + (((kBellDecayShort[i] - kBellDecayLong[i]) * mix) >> 7);
      b.amplitude[i] = static_cast<int32_t>((b.amplitude[i] * factor) >> 16);
    }
  }
  for (int32_t k = 0; k < n; k += 2) {
    int32_t y = 0;
    for (int i = 0; i < kPartials; ++i) {
      if (!b.increment[i]) continue;
      b.phase[i] += b.increment[i];
      y += ((b.amplitude[i] >> 15) * sine_at(b.phase[i])) >> 19;
    }
    write_pair(out, k, b.previous, clamp16(y));
  }
}

// ---------------------------------------------------------------------------
// Drum: six decaying membrane modes and smoothed noise.

void drum_render(DigitalShapeState* s, const uint8_t*, int16_t* out, int32_t n) {
  constexpr int kModes = 6;
  constexpr int32_t kStart = 1 << 30;
  constexpr int32_t kNoDecayFrom = 32000;
  DrumState& d = s->u.drum;
  if (take_strike(s)) {
    for (int i = 0; i < kModes; ++i) {
      d.amplitude[i] = kStart;
      d.phase[i] = 0;
    }
  }
  if (s->timbre < kNoDecayFrom) {
    // Per block; the higher modes fade faster.
    const int32_t loss = (kNoDecayFrom - s->timbre) >> 5;
    for (int i = 0; i < kModes; ++i) {
      const int64_t factor = 65536 - loss * (i + 2) / 2;
      d.amplitude[i] = static_cast<int32_t>((d.amplitude[i] * factor) >> 16);
    }
  }
  uint32_t inc[kModes];
  for (int i = 0; i < kModes; ++i) inc[i] = inc_at(s->pitch + kDrumOffset[i]);
  const int32_t coef = curve_control(kShapeMorphCoefficient,
                                     static_cast<int32_t>(fx::clamp(s->pitch + s->color / 4 - 1536, 0, 32767)));
  // Color: modes alone below 12887, noise joining up to the middle, modes
  // fading out above it.
  const int32_t c = s->color;
  const int32_t mode_gain = c < 16384 ? 32767 : 32767 - (c - 16384) * 2;
  const int32_t noise_gain = c < 12887 ? 0 : (c < 16384 ? (c - 12887) * 9 : 32767);
  const int32_t envelope = d.amplitude[0] >> 15;  // the noise follows the fundamental mode
  for (int32_t k = 0; k < n; ++k) {
    int32_t modes = 0;
    for (int i = 0; i < kModes; ++i) modes += ((d.amplitude[i] >> 15) * sine_at(d.phase[i] += inc[i])) >> 18;
    int32_t x = noise16();
    for (int32_t& stage : d.noise) x = stage += ((x - stage) * coef) >> 15;
    const int32_t noise = (((x * envelope) >> 15) * noise_gain) >> 15;
    out[k] = static_cast<int16_t>(clamp16(((modes * mode_gain) >> 15) + 2 * noise));
  }
}

// ---------------------------------------------------------------------------
// Kick: decaying pulses into a resonant band-pass at the pitch, two samples
// per step.

void kick_render(DigitalShapeState* s, const uint8_t*, int16_t* out, int32_t n) {
  constexpr int32_t kFirstPulse = 275251;
  constexpr int32_t kSecondPulse = -13763;
  constexpr int32_t kSecondDelay = 4;      // steps between the two pulses
  constexpr int32_t kPunch = 18000;        // counted down by kPunchStep per step: 70 steps, about 3 ms
  constexpr int32_t kPunchStep = 256;
  constexpr int32_t kPunchCutoff = 2176;
  KickState& q = s->u.kick;
  if (take_strike(s)) {
    q.pulse[0] = kFirstPulse;
    q.delay = kSecondDelay;
    q.punch = kPunch;
  }
  q.svf.mode = kSvfBandPass;
  const int64_t e = 65535 - 2 * s->timbre;
  // The cube scaled into the resonance curve: 16257 at timbre 0 up to 32640.
  const int32_t resonance = static_cast<int32_t>(fx::clamp(32640 - ((e * e * e) >> 34), 0, 32767));
  const int32_t c2 = static_cast<int32_t>((static_cast<int64_t>(s->color) * s->color) >> 15);
  const int32_t coef = static_cast<int32_t>((static_cast<int64_t>(c2) * c2 >> 16) * 3 + 128);  // Q16
  for (int32_t k = 0; k < n; k += 2) {
    if (q.delay > 0 && --q.delay == 0) q.pulse[1] = kSecondPulse;
    // The filter runs at half rate: an octave up in its curve.
    svf_tune(&q.svf, s->pitch + 1536 + (q.punch > 0 ? kPunchCutoff : 0), resonance);
    if (q.punch > 0) q.punch -= kPunchStep;
    const int32_t excitation = q.pulse[0] + q.pulse[1];
    q.pulse[0] = static_cast<int32_t>((static_cast<int64_t>(q.pulse[0]) * 3340) >> 12);
    q.pulse[1] = static_cast<int32_t>((static_cast<int64_t>(q.pulse[1]) * 3072) >> 12);
    const int32_t y = svf_process(&q.svf, excitation);
    q.low += static_cast<int32_t>((static_cast<int64_t>(excitation / 16 + y - q.low) * coef) >> 16);
    write_pair(out, k, q.previous, clamp16(q.low));
  }
}

// ---------------------------------------------------------------------------
// Cymbal: six detuned squares through a band-pass, clocked noise through a
// high-pass, crossfaded by color.

void cymbal_render(DigitalShapeState* s, const uint8_t*, int16_t* out, int32_t n) {
  static constexpr uint32_t kRatio[6] = {16384, 24273, 12561, 18417, 22452, 31858};  // of 16384
  CymbalState& c = s->u.cymbal;
  c.tone.mode = kSvfBandPass;
  c.noise.mode = kSvfHighPass;
  const int32_t base_pitch = s->pitch < 22528 ? s->pitch / 2 + 5120 : 16383;
  const uint32_t base = inc_at(base_pitch) >> 1;
  uint32_t inc[6];
  for (int i = 0; i < 6; ++i) inc[i] = static_cast<uint32_t>((static_cast<uint64_t>(base) * kRatio[i]) >> 14);
  const uint32_t clock = base * 24;
  svf_tune(&c.tone, s->timbre / 2, 12000);
  svf_tune(&c.noise, s->timbre / 2, 2000);
  const int32_t mix = 2 * s->color;  // 0..65534: tone to noise
  for (int32_t k = 0; k < n; ++k) {
    int32_t signs = 0;
    for (int i = 0; i < 6; ++i) signs += static_cast<int32_t>((c.phase[i] += inc[i]) >> 31) * 2 - 1;
    const uint32_t before = c.clock;
    c.clock += clock;
    if (c.clock < before) c.held = noise16();
    const int32_t tone = svf_process(&c.tone, signs * 5461);
    const int32_t noise = svf_process(&c.noise, c.held);
    out[k] = static_cast<int16_t>(clamp16(static_cast<int32_t>(
        (static_cast<int64_t>(tone) * (65535 - mix) + static_cast<int64_t>(noise) * mix) >> 16)));
  }
}

// ---------------------------------------------------------------------------
// Snare: two struck resonators and a filtered noise burst.

void snare_render(DigitalShapeState* s, const uint8_t*, int16_t* out, int32_t n) {
  static constexpr int32_t kPulse[3] = {491520, -32768, 13107};
  constexpr int32_t kPulseDecay = 3340;  // of 4096 per sample, as the kick's
  constexpr int32_t kNoiseDecay = 4088;  // the noise burst's envelope: about 10 ms
  SnareState& q = s->u.snare;
  if (take_strike(s)) std::memcpy(q.pulse, kPulse, sizeof q.pulse);
  const int32_t b = static_cast<int32_t>(fx::clamp(49152 + (s->color > 16384 ? s->color - 16384 : 0) - s->pitch, 0, 65535));
  q.drum[0].mode = q.drum[1].mode = q.noise.mode = kSvfBandPass;
  svf_tune(&q.drum[0], s->pitch + 1536, (b >> 5) + 29000);
  svf_tune(&q.drum[1], s->pitch + 3072, (b >> 5) + 26500);
  svf_tune(&q.noise, s->pitch + 7680, 8000);
  const int32_t amount = (s->timbre < 14336 ? s->timbre : 14336) * 2 + 512;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t a = svf_process(&q.drum[0], q.pulse[0] / 8);
    const int32_t d = svf_process(&q.drum[1], q.pulse[1]);
    const int32_t x = svf_process(&q.noise, (noise16() * (q.pulse[2] >> 2)) >> 12);
    q.pulse[0] = static_cast<int32_t>((static_cast<int64_t>(q.pulse[0]) * kPulseDecay) >> 12);
    q.pulse[1] = static_cast<int32_t>((static_cast<int64_t>(q.pulse[1]) * kPulseDecay) >> 12);
    q.pulse[2] = static_cast<int32_t>((static_cast<int64_t>(q.pulse[2]) * kNoiseDecay) >> 12);
    out[k] = static_cast<int16_t>(clamp16(a + d + ((x * amount) >> 14)));
  }
}
