// The Dore 64 chip engine: three oscillators with the chip's waveforms, hard
// sync and ring modulation, one envelope per voice with the chip's rate
// periods, and a two-pass state-variable filter per revision. Pitch, pulse
// width, arpeggio, vibrato, sweeps and glide change once per player frame on
// the instance's own countdown; the oscillators, envelopes and filter run per
// sample in integer arithmetic.
//
// A frame has two halves: frame_advance moves the counters on (steps, sweeps,
// glide, the modulation phases), frame_apply turns the state into each
// voice's increment, waveform and routing and changes nothing else. A note
// start applies at once so that the note sounds from its first sample.
//
// Sections: parameters; frame; MIDI; per sample; operations.
#include "instruments/dore/dore_voice.h"

#include <cstring>
#include <utility>

#include "core/fixed.h"
#include "instruments/dore/dore_params.h"
#include "instruments/dore/dore_tables.h"
#include "instruments/instrument.h"

namespace {

// ---- parameters ----

// Chip cycles (1/256) per sample: 985248 Hz / 48000 Hz x 256.
constexpr int32_t kRateStep = 5255;
constexpr int32_t kSemitone = 256;       // pitch unit: 1/256 semitone
constexpr int32_t kNoiseRaise = 36 * kSemitone;  // noise sounds three octaves up
constexpr int32_t kSweepLimit = 15360;   // 60 semitones
constexpr int32_t kSustainStep = 17;     // Sustain 15 is level 255
constexpr int32_t kLevelTop = 255;
constexpr int64_t kGatedScore = 1000000; // a gated voice is stolen only after every free one
constexpr int32_t kLevelScore = 1000;    // a quiet released voice goes before a loud one
constexpr int32_t kNoiseFrames = 3;      // "Noise (3 frames)"
constexpr int32_t kFreshMono = 1 << kDoreVoices;  // fresh bit of the mono phrase

// A parameter within its range; the rate parameters and Resonance keep their
// low four bits as the chip does.
int32_t get(const int32_t* v, int32_t p) {
  if (p == kDAttack || p == kDDecay || p == kDRelease || p == kDResonance) return v[p] & (kDoreRates - 1);
  return static_cast<int32_t>(fx::clamp(v[p], kDoreParamMin[p], kDoreParamMax[p]));
}

// A 16-bit triangle (-32768..32767) of a phase's upper bits.
int32_t tri16(uint32_t phase) {
  const int32_t x = static_cast<int32_t>(phase >> 16);
  return x < 32768 ? 2 * x - 32768 : 98303 - 2 * x;
}

uint32_t increment_for(int32_t pitch) {
  const auto p = static_cast<int32_t>(fx::clamp(pitch, 0, kDorePitchMax));
  return static_cast<uint32_t>(fx::mulu64(kDoreCoarse[p >> 8], kDoreFine[p & 255]) >> 16);
}

bool is_poly(const int32_t* v) { return get(v, kDVoices) == 1; }

// ---- frame ----

int32_t pulse_width(const ChipInstance* in, const int32_t* v) {
  const int64_t swing = int64_t{tri16(in->pwm_phase)} * get(v, kDPwmDepth) * 2000 / 127 / 32768;
  return static_cast<int32_t>(fx::clamp(get(v, kDPulseWidth) * 31 + 32 + swing, 16, 4080));
}

int32_t vibrato(const ChipInstance* in, const int32_t* v, int32_t frames) {
  if (frames < get(v, kDVibratoDelay)) return 0;
  return static_cast<int32_t>(int64_t{tri16(in->vibrato_phase)} * get(v, kDVibratoDepth) * 512 / 127 / 32768);
}

// The waveform of the note's voice in its `frames`th frame: the attack wave
// while it lasts, else `normal`.
uint8_t note_wave(const int32_t* v, int32_t frames, uint8_t normal) {
  switch (get(v, kDAttackWave)) {
    case kAttackNoiseHit: return frames == 0 ? kWaveNoise : normal;
    case kAttackNoise3: return frames < kNoiseFrames ? kWaveNoise : normal;
    case kAttackPulse: return frames == 0 ? kWavePulse : normal;
    case kAttackSaw: return frames == 0 ? kWaveSaw : normal;
    case kAttackTriangle: return frames == 0 ? kWaveTriangle : normal;
    default: return normal;
  }
}

void set_voice(ChipVoice& w, uint8_t wave, int32_t pitch, bool filtered) {
  if (wave == kWaveNoise) pitch += kNoiseRaise;
  w.wave = wave;
  w.increment = increment_for(pitch);
  w.filtered = filtered ? 1 : 0;
}

// The mono note list: the held notes or the arpeggio entry's notes, ordered
// by the direction. Returns its length (0 before any note).
int32_t mono_list(const ChipInstance* in, const int32_t* v, int32_t* out) {
  if (in->played_count <= 0) return 0;
  const int32_t arp = get(v, kDArpeggio);
  const int32_t dir = get(v, kDArpDirection);
  int32_t n = 0;
  if (arp == kArpHeld) {
    for (int32_t i = 0; i < in->played_count; ++i) out[n++] = in->played[i];
    if (dir != kArpAsPlayed) {
      for (int32_t i = 1; i < n; ++i)  // insertion sort, at most eight notes
        for (int32_t j = i; j > 0 && out[j - 1] > out[j]; --j) std::swap(out[j - 1], out[j]);
    }
  } else {
    const int32_t last = in->played[in->played_count - 1];
    const DoreArpeggio& e = kDoreArpeggioTable[arp];
    for (int32_t i = 0; i < e.count; ++i) out[n++] = last + e.offsets[i];
  }
  if (dir == kArpDown) {
    for (int32_t i = 0; i < n / 2; ++i) std::swap(out[i], out[n - 1 - i]);
  } else if (dir == kArpUpDown && n >= 3) {
    for (int32_t i = n - 2; i >= 1; --i) out[2 * n - 2 - i] = out[i];
    n = 2 * (n - 1);
  }
  return n;
}

// Longest list: eight held notes up and down.
constexpr int32_t kListMax = 2 * (kDoreStack - 1);

int32_t mono_index(const ChipInstance* in, const int32_t* v, int32_t len) {
  const int32_t at = get(v, kDArpDirection) == kArpRandom ? in->random_index : in->arp_step;
  return at % len;
}

void apply_mono(ChipInstance* in, const int32_t* v) {
  int32_t list[kListMax];
  const int32_t len = mono_list(in, v, list);
  if (len == 0) return;
  const int32_t note = list[mono_index(in, v, len)];
  const bool glides = len == 1 && get(v, kDGlide) > 0;
  const int32_t base = (glides ? in->glide_pitch : note * kSemitone) + in->sweep + vibrato(in, v, in->frames);
  const int32_t layer = get(v, kDLayer);
  const int32_t layer2 = get(v, kDLayer2);
  const int32_t detune = get(v, kDDetune);
  const uint8_t layer_wave = kDoreWaveBits[get(v, kDLayerWaveform)];
  const bool filter = get(v, kDFilter) != kFilterOff;
  const int32_t fv = get(v, kDFilteredVoices);
  const bool voice1_drives = layer == kLayerSync || layer == kLayerRing;

  ChipVoice* w = in->voices;
  const uint8_t wave1 = voice1_drives ? 0 : note_wave(v, in->frames, kDoreWaveBits[get(v, kDWaveform)]);
  set_voice(w[0], wave1, base, filter);
  w[0].sync = w[0].ring = 0;

  // Intervals shared by both layers; voice 3 detunes downward.
  const int32_t detuned = detune * 128 / 127;
  auto interval = [&](int32_t mode, int32_t detune_sign, int32_t& shift) {
    switch (mode) {
      case kLayerOctDown: shift = -12 * kSemitone; return true;
      case kLayerOctUp: shift = 12 * kSemitone; return true;
      case kLayerFifth: shift = 7 * kSemitone; return true;
      case kLayerDetuned: shift = detune_sign * detuned; return true;
      default: shift = 0; return false;
    }
  };
  int32_t shift2 = 0;
  uint8_t wave2 = interval(layer, 1, shift2) ? layer_wave : 0;
  if (layer == kLayerSync) {
    shift2 = detune * 36 * kSemitone / 127 +
             static_cast<int32_t>(int64_t{tri16(in->pwm_phase)} * get(v, kDPwmDepth) * 12 * kSemitone / 127 / 32768);
    wave2 = layer_wave;
  } else if (layer == kLayerRing) {
    shift2 = detune * 24 * kSemitone / 127;
    wave2 = kWaveTriangle;
  }
  set_voice(w[1], wave2, base + shift2, filter && (fv >= 1 || voice1_drives));
  w[1].sync = layer == kLayerSync ? 1 : 0;
  w[1].ring = layer == kLayerRing ? 1 : 0;

  int32_t shift3 = 0;
  const uint8_t wave3 = interval(layer2, -1, shift3) ? layer_wave : 0;
  set_voice(w[2], wave3, base + shift3, filter && fv == 2);
  w[2].sync = w[2].ring = 0;
}

void apply_poly(ChipInstance* in, const int32_t* v) {
  const int32_t arp = get(v, kDArpeggio);
  const bool filter = get(v, kDFilter) != kFilterOff;
  const uint8_t wave = kDoreWaveBits[get(v, kDWaveform)];
  for (ChipVoice& w : in->voices) {
    w.sync = w.ring = 0;
    if (!w.gate && w.level == 0) continue;
    int32_t offset = 0;
    if (arp != kArpHeld && arp != kArpLastNote) {
      const DoreArpeggio& e = kDoreArpeggioTable[arp];
      offset = e.offsets[w.arp_step % e.count] * kSemitone;
    }
    set_voice(w, note_wave(v, w.frames, wave), w.note * kSemitone + offset + w.sweep + vibrato(in, v, w.frames),
              filter);
  }
}

void frame_apply(ChipInstance* in, const int32_t* v) {
  const int32_t pw = pulse_width(in, v);
  for (ChipVoice& w : in->voices) w.pulse_width = pw;
  if (is_poly(v))
    apply_poly(in, v);
  else
    apply_mono(in, v);
}

int32_t swept(int32_t sweep, const int32_t* v) {
  return static_cast<int32_t>(fx::clamp(sweep + (get(v, kDPitchSweep) - 64) * 64, -kSweepLimit, kSweepLimit));
}

// One frame later for a note: its frame count, arpeggio step and sweep.
// Returns whether the step advanced.
bool note_frame(int32_t& frames, int32_t& step, int32_t& sweep, const int32_t* v) {
  ++frames;
  sweep = swept(sweep, v);
  if (frames % get(v, kDArpSpeed) != 0) return false;
  ++step;
  return true;
}

void advance_mono(ChipInstance* in, const int32_t* v) {
  if (in->played_count <= 0) return;
  // "Random" takes the entry (state >> 16) mod the list length, our choice:
  // the generator's low bits repeat with short periods.
  if (note_frame(in->frames, in->arp_step, in->sweep, v) && get(v, kDArpDirection) == kArpRandom) {
    int32_t list[kListMax];
    const int32_t len = mono_list(in, v, list);
    in->random = in->random * 1664525u + 1013904223u;
    in->random_index = static_cast<int32_t>((in->random >> 16) % static_cast<uint32_t>(len));
  }
  int32_t list[kListMax];
  const int32_t len = mono_list(in, v, list);
  const int32_t target = list[mono_index(in, v, len)] * kSemitone;
  const int32_t glide = get(v, kDGlide);
  if (len == 1 && glide > 0)
    in->glide_pitch = target + static_cast<int32_t>(int64_t{in->glide_pitch - target} * (glide * 31000 / 127) / 32768);
  else
    in->glide_pitch = target;
}

void frame_advance(ChipInstance* in, const int32_t* v) {
  in->pwm_phase += static_cast<uint32_t>(get(v, kDPwmSpeed)) * 20u * 65536u;
  in->vibrato_phase += static_cast<uint32_t>(get(v, kDVibratoSpeed) * 100 + 512) * 32768u;
  // The position follows the Cutoff knob (so its controller and automation
  // act on a held note) and the sweep.
  const int32_t cutoff = get(v, kDCutoff);
  in->cutoff_position = static_cast<int32_t>(fx::clamp(
      in->cutoff_position + (cutoff - in->cutoff_seen) * 8 + (get(v, kDFilterSweep) - 64) * 4, 0, kDoreCutoffSteps - 1));
  in->cutoff_seen = cutoff;
  // A note that started on this very sample is in its first frame.
  if (is_poly(v)) {
    for (int32_t k = 0; k < kDoreVoices; ++k) {
      ChipVoice& w = in->voices[k];
      if ((w.gate || w.level > 0) && !(in->fresh & (1 << k))) note_frame(w.frames, w.arp_step, w.sweep, v);
    }
  } else if (!(in->fresh & kFreshMono)) {
    advance_mono(in, v);
  }
}

// ---- MIDI ----

void restart_cutoff(ChipInstance* in, const int32_t* v) {
  in->cutoff_seen = get(v, kDCutoff);
  in->cutoff_position = in->cutoff_seen * 8;
}

// A gate change restarts the rate counter, so that what the previous stage's
// longer period left in it does not cut the new stage short.
void gate_on(ChipVoice& w, int32_t velocity) {
  w.gate = 1;
  w.rate_counter = 0;
  w.stage = kEnvAttack;
  w.velocity = velocity;
}

void gate_off(ChipVoice& w) {
  w.gate = 0;
  w.rate_counter = 0;
  w.stage = kEnvRelease;
}

void poly_note_on(ChipInstance* in, const int32_t* v, int32_t note, int32_t velocity) {
  int32_t pick = 0;
  int64_t best = INT64_MAX;
  for (int32_t k = 0; k < kDoreVoices; ++k) {
    const ChipVoice& w = in->voices[k];
    const int64_t score = w.gate ? int64_t{w.age} + kGatedScore : int64_t{w.level} * kLevelScore + w.age;
    if (score < best) {
      best = score;
      pick = k;
    }
  }
  ChipVoice& w = in->voices[pick];
  w.note = note;
  gate_on(w, velocity);
  w.arp_step = w.frames = w.sweep = 0;
  w.age = ++in->age_counter;
  restart_cutoff(in, v);
  in->fresh |= 1 << pick;
}

void copy_played(ChipInstance* in) {
  std::memcpy(in->played, in->stack, sizeof(in->stack));
  in->played_count = in->stack_count;
}

void remove_from_stack(ChipInstance* in, int32_t note) {
  int32_t n = 0;
  for (int32_t i = 0; i < in->stack_count; ++i)
    if (in->stack[i] != note) in->stack[n++] = in->stack[i];
  in->stack_count = n;
}

// A held note joins the stack; otherwise the phrase starts anew.
void mono_note_on(ChipInstance* in, const int32_t* v, int32_t note, int32_t velocity) {
  if (in->stack_count > 0 && in->voices[0].gate) {
    remove_from_stack(in, note);  // a repeated key moves to the top
    if (in->stack_count == kDoreStack) {
      std::memmove(in->stack, in->stack + 1, (kDoreStack - 1) * sizeof(int32_t));
      --in->stack_count;
    }
    in->stack[in->stack_count++] = note;
    copy_played(in);
    return;
  }
  in->stack[0] = note;
  in->stack_count = 1;
  copy_played(in);
  in->mono_note = note;
  in->arp_step = in->frames = in->sweep = in->random_index = 0;
  restart_cutoff(in, v);
  if (get(v, kDGlide) == 0 || in->glide_pitch == 0) in->glide_pitch = note * kSemitone;
  for (ChipVoice& w : in->voices) gate_on(w, velocity);
  in->fresh |= kFreshMono;
}

void note_off(ChipInstance* in, const int32_t* v, int32_t note) {
  if (is_poly(v)) {
    for (ChipVoice& w : in->voices)
      if (w.gate && w.note == note) gate_off(w);
    return;
  }
  remove_from_stack(in, note);
  if (in->stack_count > 0) {
    copy_played(in);
    return;
  }
  for (ChipVoice& w : in->voices) gate_off(w);
}

void all_off(ChipInstance* in, bool silence) {
  for (ChipVoice& w : in->voices) {
    gate_off(w);
    if (silence) w.level = 0;
  }
  in->stack_count = 0;
}

// ---- per sample ----

// Modulator of each voice for sync and ring: voice 1 drives 2, 2 drives 3,
// 3 drives 1.
constexpr int32_t kModulator[kDoreVoices] = {2, 0, 1};

// The quadratic correction (Q15) of a falling unit edge at phase 0, for a
// step of dt.
inline int32_t blep(uint32_t t, uint32_t dt) {
  // Within one step of the edge on either side (dt stays below 2^31).
  if (static_cast<uint32_t>(t + dt) >= 2 * dt) return 0;
  if (t < dt) {
    const int64_t x = (int64_t{t} << 15) / dt;
    return static_cast<int32_t>(2 * x - (x * x >> 15) - 32768);
  }
  const uint64_t to_edge = (uint64_t{1} << 32) - t;
  const int64_t x = static_cast<int64_t>((to_edge << 15) / dt);
  return static_cast<int32_t>((x * x >> 15) - 2 * x + 32768);
}

int32_t wave_out(const ChipVoice& w, const ChipVoice& mod) {
  const uint32_t ph = w.phase;
  switch (w.wave) {
    case 0: return 0;
    case kWaveSaw: return static_cast<int32_t>(ph >> 16) - 32768 - blep(ph, w.increment);
    case kWavePulse: {
      const auto edge = static_cast<uint32_t>(w.pulse_width) << 20;
      const int32_t naive = (ph >> 20) >= static_cast<uint32_t>(w.pulse_width) ? 32767 : -32768;
      return static_cast<int32_t>(
          fx::clamp(naive + blep(ph - edge, w.increment) - blep(ph, w.increment), -32768, 32767));
    }
    case kWaveNoise: return (dore_noise_output(w.noise) - 128) * 256;
    default: break;
  }
  uint32_t x = 0xFFF;
  if (w.wave & kWaveTriangle) {
    const uint32_t top = (ph >> 31) ^ (w.ring ? mod.phase >> 31 : 0);
    x &= ((top ? ~ph : ph) >> 19) & 0xFFF;
  }
  if (w.wave & kWaveSaw) x &= ph >> 20;
  if (w.wave & kWavePulse) x &= (ph >> 20) >= static_cast<uint32_t>(w.pulse_width) ? 0xFFF : 0;
  if (w.wave & kWaveNoise) x &= static_cast<uint32_t>(dore_noise_output(w.noise)) << 4;
  return (static_cast<int32_t>(x) - 2048) * 16;
}

// The parameters the per-sample work reads, taken once per render call and
// after each frame (the cutoff position moves only there).
struct Live {
  int32_t period[3];  // rate period x 256 per envelope stage
  int32_t sustain_level;
  int32_t filter;
  int32_t chip;
  int64_t f, d;       // filter coefficient and damping
  int32_t level;
  int32_t factor[kDoreVoices];  // velocity factor per voice, 0..128
};

Live live_of(const ChipInstance* in, const int32_t* v) {
  Live l{};
  l.period[kEnvAttack] = kDoreRatePeriod[get(v, kDAttack)] * 256;
  l.period[kEnvDecay] = kDoreRatePeriod[get(v, kDDecay)] * 256;
  l.period[kEnvRelease] = kDoreRatePeriod[get(v, kDRelease)] * 256;
  l.sustain_level = get(v, kDSustain) * kSustainStep;
  l.filter = get(v, kDFilter);
  l.chip = get(v, kDChipModel);
  l.f = kDoreCutoff[l.chip][in->cutoff_position];
  l.d = kDoreDamping[l.chip][get(v, kDResonance)];
  l.level = get(v, kDLevel);
  const int32_t amount = get(v, kDVelocity);
  for (int32_t k = 0; k < kDoreVoices; ++k) l.factor[k] = 128 - (127 - in->voices[k].velocity) * amount / 127;
  return l;
}

void envelope_step(ChipVoice& w, int32_t sustain_level) {
  if (w.stage == kEnvAttack) {
    if (++w.level >= kLevelTop) {
      w.level = kLevelTop;
      w.stage = kEnvDecay;
      w.exp_counter = 0;
    }
    return;
  }
  const int32_t floor = w.stage == kEnvDecay ? sustain_level : 0;
  if (w.level <= floor) return;
  if (++w.exp_counter >= dore_exp_period(w.level)) {
    w.exp_counter = 0;
    --w.level;
  }
}

void envelope(ChipVoice& w, const Live& l) {
  w.rate_counter += kRateStep;
  while (w.rate_counter >= l.period[w.stage]) {
    w.rate_counter -= l.period[w.stage];
    envelope_step(w, l.sustain_level);
  }
}

void oscillators(ChipInstance* in) {
  bool event[kDoreVoices];
  for (int32_t k = 0; k < kDoreVoices; ++k) {
    ChipVoice& w = in->voices[k];
    const uint64_t from = w.phase;
    const uint64_t to = from + w.increment;
    w.phase = static_cast<uint32_t>(to);
    event[k] = !(from >> 31) && (w.phase >> 31);
    // Rising edges of phase bit 27 passed in this step.
    constexpr uint64_t kBit27 = uint64_t{1} << 27;
    for (uint64_t c = ((to + kBit27) >> 28) - ((from + kBit27) >> 28); c > 0; --c) w.noise = dore_noise_clock(w.noise);
  }
  for (int32_t k = 0; k < kDoreVoices; ++k)
    if (in->voices[k].sync && event[kModulator[k]]) in->voices[k].phase = 0;
}

int64_t filter_run(ChipInstance* in, const Live& l, int32_t input) {
  int32_t high = 0;
  for (int pass = 0; pass < 2; ++pass) {
    in->low = static_cast<int32_t>(fx::clamp(in->low + (l.f * in->band >> 15), -kDoreFilterLimit, kDoreFilterLimit));
    high = static_cast<int32_t>(input / 2 - int64_t{in->low} - (l.d * in->band >> 15));
    in->band = static_cast<int32_t>(fx::clamp(in->band + (l.f * high >> 15), -kDoreFilterLimit, kDoreFilterLimit));
  }
  int64_t out = 0;
  switch (l.filter) {
    case kFilterLow: out = in->low; break;
    case kFilterBand: out = in->band; break;
    case kFilterHigh: out = high; break;
    case kFilterLowBand: out = int64_t{in->low} + in->band; break;
    case kFilterNotch: out = int64_t{in->low} + high; break;
    case kFilterBandHigh: out = int64_t{in->band} + high; break;
    default: break;
  }
  if (l.chip == 0) out = out > 60000 ? out / 4 + 45000 : out < -60000 ? out / 4 - 45000 : out;
  return out;
}

int32_t sample(ChipInstance* in, const Live& l) {
  oscillators(in);
  int64_t direct = 0;
  int32_t filtered = 0;
  bool feeds = false;
  for (int32_t k = 0; k < kDoreVoices; ++k) {
    ChipVoice& w = in->voices[k];
    envelope(w, l);
    if (w.level == 0) continue;
    const int32_t out = wave_out(w, in->voices[kModulator[k]]) * w.level * l.factor[k] >> 15;
    if (w.filtered) {
      filtered += out;
      feeds = true;
    } else {
      direct += out;
    }
  }
  if (feeds && l.filter != kFilterOff) {
    direct += filter_run(in, l, filtered) * 2;
  } else {
    in->low -= in->low / 256;
    in->band -= in->band / 256;
  }
  return static_cast<int32_t>(direct * l.level * 3 / 1024);
}

}  // namespace

// ---- operations ----

void dore_init(void* instance) {
  auto* in = static_cast<ChipInstance*>(instance);
  for (ChipVoice& w : in->voices) {
    w.stage = kEnvRelease;
    w.noise = kDoreNoiseSeed;
  }
  in->random = kDoreRandomSeed;
}

void dore_reset(void* instance) {
  auto* in = static_cast<ChipInstance*>(instance);
  all_off(in, true);
  in->low = in->band = 0;
}

int32_t dore_is_sounding(const void* instance) {
  const auto* in = static_cast<const ChipInstance*>(instance);
  for (const ChipVoice& w : in->voices)
    if (w.gate || w.level > 0) return 1;
  return 0;
}

void dore_handle_midi(void* instance, int32_t* values, uint32_t message) {
  auto* in = static_cast<ChipInstance*>(instance);
  const uint32_t status = (message >> 16) & 0xF0;
  const auto d1 = static_cast<int32_t>((message >> 8) & 0x7F);
  const auto d2 = static_cast<int32_t>(message & 0x7F);
  if (status == kMidiControl) {
    if (d1 == static_cast<int32_t>(kCcAllSoundOff))
      all_off(in, true);
    else if (d1 == static_cast<int32_t>(kCcAllNotesOff))
      all_off(in, false);
    else
      dore_control_change(values, d1, d2);
    return;
  }
  if (status == kMidiNoteOn && d2 > 0) {
    if (is_poly(values))
      poly_note_on(in, values, d1, d2);
    else
      mono_note_on(in, values, d1, d2);
    frame_apply(in, values);
  } else if (status == kMidiNoteOff || status == kMidiNoteOn) {
    note_off(in, values, d1);
  }
}

void dore_render(void* instance, const int32_t* values, int32_t* buffer, int32_t n) {
  auto* in = static_cast<ChipInstance*>(instance);
  Live live = live_of(in, values);
  for (int32_t i = 0; i < n; ++i) {
    if (in->countdown <= 0) {
      frame_advance(in, values);
      frame_apply(in, values);
      in->countdown = kDoreFrameLength[get(values, kDPlayerRate)];
      live = live_of(in, values);
    }
    --in->countdown;
    in->fresh = 0;
    buffer[i] += sample(in, live);
  }
}
