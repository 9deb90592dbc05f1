// The drum engine of Rhythm 8 and Rhythm 9: a note-on clears and starts its
// voice; render runs only the active voices, one voice at a time over the
// run, each with its own noise generator seeded at the trigger from the
// instance's, so the output is the same for any partition of the render.
//
// Sections: note map and constants; triggering; the voices; render.
#include "instruments/rhythm/rhythm_voice.h"

#include <array>
#include <cstring>
#include <utility>

#include "instruments/instrument.h"
#include "instruments/rhythm/rhythm_tables.h"

// ---- note map and constants ----

namespace {

constexpr int32_t kFirstNote = 35;
constexpr int32_t kLastNote = 82;
constexpr int8_t kNone = -1;
// Notes 35..82 in order; kNone marks the gaps.
constexpr int8_t kNoteMap[kLastNote - kFirstNote + 1] = {
    kDrumBass,      kDrumBass,      kDrumRimshot,   kDrumSnare,     kDrumClap,      kDrumSnare,     // 35..40
    kDrumLowTom,    kDrumClosedHat, kDrumLowTom,    kDrumClosedHat, kDrumMidTom,    kDrumOpenHat,   // 41..46
    kDrumMidTom,    kDrumHighTom,   kDrumCrash,     kDrumHighTom,   kDrumRide,      kDrumCrash,     // 47..52
    kDrumRide,      kDrumMaracas,   kDrumCrash,     kDrumCowbell,   kDrumCrash,     kNone,          // 53..58
    kDrumRide,      kDrumHighConga, kDrumHighConga, kDrumHighConga, kDrumHighConga, kDrumLowConga,  // 59..64
    kDrumLowConga,  kDrumLowConga,  kNone,          kNone,          kDrumMaracas,   kDrumMaracas,   // 65..70
    kNone,          kNone,          kNone,          kNone,          kDrumClaves,    kDrumClaves,    // 71..76
    kDrumClaves,    kNone,          kNone,          kNone,          kNone,          kDrumMaracas,   // 77..82
};

constexpr int32_t kFull = 1 << 30;        // Q30 envelope at full
constexpr int32_t kEndLevel = 1 << 14;    // envelopes at or below this end the voice...
constexpr int32_t kEndAfter = 1000;       // ...once it has run this many samples
constexpr int32_t kChokeIndex = 0;        // a closed hat ends an open hat in about 20 ms
constexpr int32_t kSquare = 24000;        // each metal oscillator's swing
constexpr int32_t kClapGap = 480;         // 10 ms between the three claps
constexpr int32_t kMaracasAttack = 96;    // samples of the maracas' attack ramp
constexpr int32_t kOpenDamp = 32768;      // damping 1: a plain two-pole slope
constexpr int32_t kRate = 48000;

// Per-sample Q30 factors of the fixed envelopes.
constexpr int32_t kBassPitch8 = 1057158955;   // 0.984556
constexpr int32_t kFallSlow = 1067346618;     // 0.994044: R9 bass pitch, toms
constexpr int32_t kTomPitch9 = 1070520503;    // 0.997: the R9 toms fall more slowly
constexpr int32_t kBassClick = 1043761879;    // 0.972079
constexpr int32_t kSnarePitch = 1060667944;   // 0.987824
constexpr int32_t kClapBurst = 1050073333;    // 0.977957
constexpr int32_t kCongaPitch = 1063004406;   // 0.99

// Base frequencies in sixteenths of a hertz (the metal voices' are fractional).
constexpr uint32_t hz16(uint32_t hz) { return hz * 16; }
constexpr uint32_t kHatHz16[kRhythmOscs] = {3285, 4870, 5914, 8363, hz16(540), hz16(800)};
constexpr uint32_t kRideHz16[kRhythmOscs] = {hz16(263), hz16(400), hz16(421),
                                             hz16(531), hz16(698), hz16(1123)};

// Where each voice's decay index starts and how far Decay moves it.
struct DecaySpan {
  int8_t start;
  int8_t span;
};
constexpr DecaySpan kDecaySpan[kRhythmDrums] = {
    {0, 62}, {2, 20}, {2, 50}, {0, 16}, {8, 48}, {20, 42}, {18, 44}, {0, 22},
    {6, 44}, {6, 44}, {6, 44}, {6, 40}, {4, 40}, {4, 40}, {2, 36}, {0, 30},
};
constexpr int32_t kBassSpan9 = 58;
constexpr int32_t kSnareNoiseStart = 4, kSnareNoiseSpan = 40;
constexpr int32_t kCowbellFastIndex = 4;

uint32_t lcg(uint32_t x) { return x * 1664525u + 1013904223u; }

int32_t value7(const int32_t* v, int32_t drum, int32_t col) { return v[drum * kRhythmColumns + col] & 0x7F; }

int32_t decay_factor(int32_t start, int32_t span, int32_t decay) {
  return kRhythmDecay[start + decay * span / 127];
}

// Hz x 2^32 / 48000, times the tune ratio (Q16).
uint32_t increment(uint32_t hz16_value, uint32_t ratio) {
  return static_cast<uint32_t>(((uint64_t{hz16_value} << 28) / kRate * ratio) >> 16);
}

}  // namespace

int32_t rhythm_note_voice(int32_t note) {
  if (note < kFirstNote || note > kLastNote) return kNone;
  return kNoteMap[note - kFirstNote];
}

// ---- triggering ----

namespace {

void set_filter(RhythmFilter& f, int32_t coef, int32_t damp) {
  f.coef = coef;
  f.damp = damp;
}

void trigger(RhythmInstance& in, const int32_t* values, int32_t drum, int32_t velocity) {
  RhythmVoice& v = in.voices[drum];
  std::memset(&v, 0, sizeof v);
  const bool r9 = in.model == 9;
  const int32_t tune = value7(values, drum, kColTune);
  const int32_t decay = value7(values, drum, kColDecay);
  const int32_t tone = value7(values, drum, kColTone);
  const int32_t level = value7(values, drum, kColLevel);
  const uint32_t ratio = kRhythmTune[tune];
  in.noise = lcg(in.noise);
  v.noise = in.noise;
  v.gain = level * (velocity * 88 / 127 + 40) / 4;
  v.tone = tone;
  v.active = 1;
  v.env = kFull;
  v.env_factor = decay_factor(kDecaySpan[drum].start, kDecaySpan[drum].span, decay);
  auto osc = [&](int i, uint32_t hz16_value) { v.inc[i] = increment(hz16_value, ratio); };
  auto pitch = [&](int32_t factor, int32_t depth) {
    v.pitch_env = kFull;
    v.pitch_factor = factor;
    v.pitch_depth = depth;
  };

  switch (drum) {
    case kDrumBass:
      osc(0, hz16(r9 ? 52 : 49));
      pitch(r9 ? kFallSlow : kBassPitch8, r9 ? 160 : 32);  // R9: five times as strong
      if (r9) v.env_factor = decay_factor(0, kBassSpan9, decay);
      set_filter(v.f1, kRhythmTone[tone], 30000);
      v.env2 = kFull;
      v.env2_factor = kBassClick;
      break;
    case kDrumSnare:
      osc(0, hz16(r9 ? 190 : 180));
      osc(1, hz16(r9 ? 340 : 330));
      pitch(kSnarePitch, 8);
      set_filter(v.f1, r9 ? 13700 : 10961, kOpenDamp);
      set_filter(v.f2, r9 ? 24585 : 21286, kOpenDamp);
      v.env2 = kFull;
      v.env2_factor = decay_factor(kSnareNoiseStart, kSnareNoiseSpan, decay);
      break;
    case kDrumClap: {
      const int32_t shifted = r9 ? (tone + 16 > 127 ? 127 : tone + 16) : tone;
      set_filter(v.f1, kRhythmTone[shifted], 9000);
      v.env_factor = kClapBurst;
      v.env2_factor = decay_factor(kDecaySpan[drum].start, kDecaySpan[drum].span, decay);
      break;
    }
    case kDrumClosedHat:
    case kDrumOpenHat:
    case kDrumCrash:
      for (int i = 0; i < kRhythmOscs; ++i) osc(i, kHatHz16[i]);
      set_filter(v.f1, 16000, 16000);
      set_filter(v.f2, kRhythmTone[tone], kOpenDamp);
      if (drum == kDrumClosedHat) {
        RhythmVoice& open = in.voices[kDrumOpenHat];
        if (open.active) open.env_factor = kRhythmDecay[kChokeIndex];
      }
      break;
    case kDrumRide:
      for (int i = 0; i < kRhythmOscs; ++i) osc(i, kRideHz16[i]);
      set_filter(v.f1, 9000, 16000);
      set_filter(v.f2, kRhythmTone[tone], kOpenDamp);
      break;
    case kDrumRimshot:
      osc(0, hz16(455));
      osc(1, hz16(1667));
      set_filter(v.f1, 12000, 20000);
      break;
    case kDrumLowTom:
    case kDrumMidTom:
    case kDrumHighTom: {
      constexpr uint32_t kTomHz[3] = {92, 132, 178};
      osc(0, hz16(kTomHz[drum - kDrumLowTom]));
      pitch(r9 ? kTomPitch9 : kFallSlow, r9 ? 16 : 12);
      set_filter(v.f1, 2770, kOpenDamp);
      break;
    }
    case kDrumCowbell:
      osc(0, hz16(540));
      osc(1, hz16(800));
      set_filter(v.f1, 11000, 12000);
      v.env_factor = kRhythmDecay[kCowbellFastIndex];
      v.env2 = kFull;
      v.env2_factor = decay_factor(kDecaySpan[drum].start, kDecaySpan[drum].span, decay);
      break;
    case kDrumHighConga:
    case kDrumLowConga:
      osc(0, hz16(drum == kDrumHighConga ? 370 : 252));
      pitch(kCongaPitch, 4);
      break;
    case kDrumClaves:
      osc(0, hz16(2500));
      break;
    case kDrumMaracas:
      set_filter(v.f1, 20000, kOpenDamp);
      break;
    default:
      break;
  }
}

}  // namespace

void rhythm_init8(void* instance) {
  auto* in = static_cast<RhythmInstance*>(instance);
  in->model = 8;
  in->noise = 0x1234567;
}

void rhythm_init9(void* instance) {
  auto* in = static_cast<RhythmInstance*>(instance);
  in->model = 9;
  in->noise = 0x7654321;
}

void rhythm_reset(void* instance) {
  auto* in = static_cast<RhythmInstance*>(instance);
  for (RhythmVoice& v : in->voices) v.active = 0;
}

int32_t rhythm_is_sounding(const void* instance) {
  const auto* in = static_cast<const RhythmInstance*>(instance);
  for (const RhythmVoice& v : in->voices)
    if (v.active) return 1;
  return 0;
}

void rhythm_handle_midi(void* instance, InstrumentPatch* patch, uint32_t message) {
  auto* in = static_cast<RhythmInstance*>(instance);
  const uint32_t status = (message >> 16) & 0xF0;
  const int32_t data1 = static_cast<int32_t>((message >> 8) & 0x7F);
  const int32_t data2 = static_cast<int32_t>(message & 0x7F);
  if (status == kMidiControl) {
    if (data1 == static_cast<int32_t>(kCcAllSoundOff) || data1 == static_cast<int32_t>(kCcAllNotesOff))
      rhythm_reset(in);
    return;
  }
  if (status != kMidiNoteOn || data2 == 0) return;
  const int32_t drum = rhythm_note_voice(data1);
  if (drum >= 0) trigger(*in, patch->values, drum, data2);
}

// ---- the voices ----

namespace {

int32_t mul30(int32_t level, int32_t factor) {
  return static_cast<int32_t>((int64_t{level} * factor) >> 30);
}

// One filter step, run twice per sample. The high-pass takes the new
// low-pass and the damped band in one product, (coef + damp) x band, which
// keeps the chain from band to band short.
inline void filter(RhythmFilter& f, int32_t in) {
  const int64_t both = int64_t{f.coef} + f.damp;
  for (int pass = 0; pass < 2; ++pass) {
    f.high = in - f.low - static_cast<int32_t>((both * f.band) >> 15);
    f.low += static_cast<int32_t>((int64_t{f.coef} * f.band) >> 15);
    f.band += static_cast<int32_t>((int64_t{f.coef} * f.high) >> 15);
  }
}

// The band-pass output brought back to unit gain at its peak.
int32_t band_level(const RhythmFilter& f) { return static_cast<int32_t>((int64_t{f.band} * f.damp) >> 15); }

int32_t sine(uint32_t phase) {
  const uint32_t i = phase >> 22;
  const int32_t frac = static_cast<int32_t>((phase >> 6) & 0xFFFF);
  const int32_t a = kRhythmSine[i], b = kRhythmSine[i + 1];
  return a + static_cast<int32_t>((int64_t{b - a} * frac) >> 16);
}

int32_t noise(RhythmVoice& v) {
  v.noise = lcg(v.noise);
  return static_cast<int32_t>(v.noise) >> 16;
}

int32_t apply(int32_t x, int32_t env) { return static_cast<int32_t>((int64_t{x} * (env >> 15)) >> 15); }

// The pitch envelope lifts every oscillator by depth / 16 of its increment.
uint32_t lifted(const RhythmVoice& v, int i) {
  const uint64_t lift = ((uint64_t{v.inc[i]} * static_cast<uint32_t>(v.pitch_env >> 10)) >> 20) * v.pitch_depth >> 4;
  return v.inc[i] + static_cast<uint32_t>(lift);
}

// The six squares averaged: each oscillator in its upper half takes
// 2 x 24000 / 6 off the all-high sum.
inline int32_t metal(RhythmVoice& v, bool with_noise) {
  int32_t low_halves = 0;
  for (int i = 0; i < kRhythmOscs; ++i) {
    low_halves += static_cast<int32_t>(v.phase[i] >> 31);
    v.phase[i] += v.inc[i];
  }
  int32_t x = kSquare - low_halves * (2 * kSquare / kRhythmOscs);
  if (with_noise) x = (x + noise(v)) / 2;
  filter(v.f1, x);
  filter(v.f2, band_level(v.f1));
  return v.f2.high;
}

// One sample of voice `drum`, its envelopes applied, before the gain.
template <int32_t drum, bool r9>
inline int32_t voice_sample(RhythmVoice& v) {
  switch (drum) {
    case kDrumBass: {
      int32_t s = sine(v.phase[0]);
      v.phase[0] += lifted(v, 0);
      if (r9) {
        s = s > 26213 ? 32767 : s < -26213 ? -32767 : s * 5 / 4;
        s = s + s / 2 - static_cast<int32_t>(int64_t{s} * s * s / (int64_t{2} * 32768 * 32768));
      }
      filter(v.f1, noise(v));
      const int32_t click = r9 ? v.f1.high : band_level(v.f1);
      return apply(s, v.env) + apply(click, v.env2) * (v.tone + 20) / 96;
    }
    case kDrumSnare: {
      const int32_t lo = sine(v.phase[0]), hi = sine(v.phase[1]);
      v.phase[0] += lifted(v, 0);
      v.phase[1] += lifted(v, 1);
      filter(v.f1, noise(v));
      filter(v.f2, v.f1.high);
      return apply((lo + hi * 2 / 3) / 2, v.env) + apply(v.f2.low, v.env2) * (v.tone + 8) / 96;
    }
    case kDrumClap: {
      if (v.count == kClapGap || v.count == 2 * kClapGap) v.env = kFull;
      if (v.count == 2 * kClapGap) v.env2 = kFull / 2;
      filter(v.f1, noise(v));
      return apply(band_level(v.f1), v.env) + apply(band_level(v.f1), v.env2);
    }
    case kDrumClosedHat:
    case kDrumOpenHat:
      return apply(metal(v, r9), v.env);
    case kDrumCrash:
      return apply(metal(v, true), v.env);
    case kDrumRide:
      return apply(metal(v, r9), v.env);
    case kDrumRimshot: {
      int32_t x = (sine(v.phase[0]) + sine(v.phase[1])) / 2;
      v.phase[0] += v.inc[0];
      v.phase[1] += v.inc[1];
      if (r9) x += noise(v) / 4;
      filter(v.f1, x);
      return apply(v.f1.high, v.env);
    }
    case kDrumLowTom:
    case kDrumMidTom:
    case kDrumHighTom: {
      const int32_t s = sine(v.phase[0]);
      v.phase[0] += lifted(v, 0);
      filter(v.f1, noise(v));
      return apply(s + v.f1.low * v.tone / 256, v.env);
    }
    case kDrumCowbell: {
      const int32_t x = ((v.phase[0] & 0x80000000u) ? -kSquare : kSquare) +
                        ((v.phase[1] & 0x80000000u) ? -kSquare : kSquare);
      v.phase[0] += v.inc[0];
      v.phase[1] += v.inc[1];
      filter(v.f1, x / 2);
      const int32_t b = band_level(v.f1);
      return (apply(b, v.env) + 3 * apply(b, v.env2)) / 4;
    }
    case kDrumHighConga:
    case kDrumLowConga: {
      const int32_t s = sine(v.phase[0]);
      v.phase[0] += lifted(v, 0);
      return apply(s, v.env);
    }
    case kDrumClaves: {
      const int32_t s = sine(v.phase[0]);
      v.phase[0] += v.inc[0];
      return apply(s, v.env);
    }
    case kDrumMaracas: {
      filter(v.f1, noise(v));
      const int32_t x = apply(v.f1.high, v.env);
      return v.count < kMaracasAttack ? x * v.count / kMaracasAttack : x;
    }
    default:
      return 0;
  }
}

constexpr bool has_env2(int32_t drum) {
  return drum == kDrumBass || drum == kDrumSnare || drum == kDrumClap || drum == kDrumCowbell;
}
constexpr bool has_pitch_env(int32_t drum) {
  return drum == kDrumBass || drum == kDrumSnare || (drum >= kDrumLowTom && drum <= kDrumHighTom) ||
         drum == kDrumHighConga || drum == kDrumLowConga;
}


// A voice over a run: the voice's kind is fixed for the whole loop, and the
// voice is worked on as a local copy the buffer cannot alias.
template <int32_t drum, bool r9>
void run(RhythmVoice& voice, int32_t* buffer, int32_t n) {
  RhythmVoice v = voice;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t x = voice_sample<drum, r9>(v);
    buffer[k] += static_cast<int32_t>((int64_t{x} * v.gain) >> 12);
    v.env = mul30(v.env, v.env_factor);
    if constexpr (has_env2(drum)) v.env2 = mul30(v.env2, v.env2_factor);
    if constexpr (has_pitch_env(drum)) v.pitch_env = mul30(v.pitch_env, v.pitch_factor);
    if (++v.count > kEndAfter && v.env <= kEndLevel && v.env2 <= kEndLevel) {
      v.active = 0;
      break;
    }
  }
  voice = v;
}

using RunFn = void (*)(RhythmVoice&, int32_t*, int32_t);
template <bool r9, int32_t... drums>
constexpr std::array<RunFn, kRhythmDrums> runs(std::integer_sequence<int32_t, drums...>) {
  return {&run<drums, r9>...};
}
constexpr auto kRuns8 = runs<false>(std::make_integer_sequence<int32_t, kRhythmDrums>{});
constexpr auto kRuns9 = runs<true>(std::make_integer_sequence<int32_t, kRhythmDrums>{});

}  // namespace

// ---- render ----

void rhythm_render(void* instance, const InstrumentPatch* patch, int32_t* buffer, int32_t n) {
  auto* in = static_cast<RhythmInstance*>(instance);
  const auto& table = in->model == 9 ? kRuns9 : kRuns8;
  for (int32_t drum = 0; drum < kRhythmDrums; ++drum)
    if (in->voices[drum].active) table[drum](in->voices[drum], buffer, n);
}
