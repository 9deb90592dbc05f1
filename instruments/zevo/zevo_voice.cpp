// The Zevo Zivu voice. Notes arrive through handle_midi (clips, live input
// and the step sequencer alike); render reads the patch at every call and
// runs oscillator and filter at two sub-steps per output sample, which the
// filter's resonance needs. All arithmetic is fixed point: envelopes and
// slide Q30, filter coefficients Q16, gains Q12 and Q8.
//
// Sections: notes; the saturation and the oscillator; render.
#include "instruments/zevo/zevo_voice.h"

#include <cstring>

#include "instruments/instrument.h"
#include "instruments/zevo/zevo_tables.h"

namespace {

constexpr int32_t kFull = 1 << 30;          // Q30 one
constexpr int32_t kAccentVelocity = 109;    // velocities above it are accented
constexpr int32_t kSilent = 65536;          // amplifier level below which the voice is idle
constexpr int32_t kAttackNear = 1 << 24;    // the attack ends this close to full

// Per-sample Q30 factors.
constexpr int32_t kAccentDecay = 1072677237;   // 0.999009: an accented note's filter envelope
constexpr int32_t kSweepFall = 1073517152;     // 0.999791
constexpr int32_t kSweepRise = 1072217622;     // 0.998580
constexpr int32_t kAttack = 1035797286;        // 0.964661 of the remaining distance
constexpr int32_t kHold = 1073694423;          // 0.999956
constexpr int32_t kRelease = 1057158955;       // 0.984556

constexpr int32_t kPitchMax = 32511;  // note 126 and 255/256
constexpr int32_t kHighPass = 393;    // Q16: the feedback path's DC blocker

AcidVoice& voice(void* instance) { return *static_cast<AcidVoice*>(instance); }

int64_t mul30(int64_t a, int64_t b) { return (a * b) >> 30; }

void stack_remove(AcidVoice& v, int32_t note) {
  int32_t w = 0;
  for (int32_t i = 0; i < v.stack_count; ++i)
    if (v.stack[i] != note) v.stack[w++] = v.stack[i];
  v.stack_count = w;
}

void stack_push(AcidVoice& v, int32_t note) {
  stack_remove(v, note);
  if (v.stack_count == kZevoStack) {
    std::memmove(v.stack, v.stack + 1, sizeof(int32_t) * (kZevoStack - 1));
    --v.stack_count;
  }
  v.stack[v.stack_count++] = note;
}

void silence(AcidVoice& v) {
  v.gate = 0;
  v.stack_count = 0;
  v.s1 = v.s2 = v.s3 = v.s4 = 0;
  v.hp = 0;
  v.filter_env = 0;
  v.sweep = 0;
  v.amp = 0;
  v.attack = 0;
}

}  // namespace

// ---- notes ----

int64_t zevo_feedback(int64_t resonance) { return resonance * (resonance + 127) * 8192 / 16129; }

void zevo_init(void*) {}

void zevo_reset(void* instance) { silence(voice(instance)); }

int32_t zevo_is_sounding(const void* instance) {
  const auto& v = *static_cast<const AcidVoice*>(instance);
  return v.gate || v.amp > kSilent ? 1 : 0;
}

void zevo_control_change(int32_t* values, int32_t controller, int32_t value) {
  switch (controller) {
    case 74: values[kZvCutoff] = value; break;
    case 71: values[kZvResonance] = value; break;
    case 16: values[kZvEnvMod] = value; break;
    case 17: values[kZvDecay] = value; break;
    case 18: values[kZvAccent] = value; break;
    case 19: values[kZvDrive] = value; break;
    case 5: values[kZvSlide] = value; break;
    default: break;
  }
}

void zevo_handle_midi(void* instance, InstrumentPatch* patch, uint32_t message) {
  AcidVoice& v = voice(instance);
  const uint32_t status = (message >> 16) & 0xF0;
  const int32_t note = static_cast<int32_t>((message >> 8) & 0x7F);
  const int32_t velocity = static_cast<int32_t>(message & 0x7F);
  if (status == kMidiNoteOn && velocity > 0) {
    v.accent = velocity > kAccentVelocity;
    if (v.gate) {  // legato: slide to the new note, no new attack
      stack_push(v, note);
      v.target = note << 8;
      return;
    }
    v.stack[0] = note;
    v.stack_count = 1;
    v.pitch = v.target = note << 8;
    v.filter_env = kFull;
    v.gate = 1;
    v.attack = 1;
  } else if (status == kMidiNoteOff || status == kMidiNoteOn) {
    stack_remove(v, note);
    if (v.stack_count > 0)
      v.target = v.stack[v.stack_count - 1] << 8;
    else
      v.gate = 0;
  } else if (status == kMidiControl) {
    if (note == static_cast<int32_t>(kCcAllSoundOff)) {
      silence(v);
    } else if (note == static_cast<int32_t>(kCcAllNotesOff)) {
      v.gate = 0;
      v.stack_count = 0;
    } else {
      zevo_control_change(patch->values, note, velocity);
    }
  }
}

// ---- the saturation and the oscillator ----

namespace {

constexpr int64_t kSatEdge = 49152;  // from here on the curve stays at its peak
constexpr int64_t kSatPeak = 32768;

// y = u - 4 u^3 / (27 x 2^30): rises to 32768 at |u| = 49152, then holds.
int64_t saturate(int64_t u) {
  if (u >= kSatEdge) return kSatPeak;
  if (u <= -kSatEdge) return -kSatPeak;
  return u - 4 * u * u * u / (int64_t{27} << 30);
}

// The naive saw at phase, corrected within one increment either side of its
// wrap by the quadratic residual (a band-limited step).
int32_t saw(uint32_t phase, uint32_t inc) {
  int32_t x = static_cast<int32_t>(phase >> 16) - 32768;
  const uint32_t unit = inc >> 15;
  if (unit == 0) return x;
  auto residual = [&](uint32_t distance) {
    int64_t t = distance / unit;
    if (t > 32768) t = 32768;
    return static_cast<int32_t>(32768 - (2 * t - t * t / 32768));
  };
  if (phase < inc)
    x += residual(phase);  // just after the wrap
  else if (phase > ~inc)
    x -= residual(0u - phase);  // just before it
  return x;
}

}  // namespace

// ---- render ----

void zevo_render(void* instance, const InstrumentPatch* patch, int32_t* buffer, int32_t n) {
  AcidVoice& v = voice(instance);
  const int32_t* p = patch->values;
  auto value7 = [&](int32_t i) { return static_cast<int64_t>(p[i] & 0x7F); };
  const bool square = p[kZvWaveform] != 0;
  int64_t tuning = p[kZvTuning];
  tuning = tuning < -12 ? -12 : tuning > 12 ? 12 : tuning;
  const int64_t cutoff = value7(kZvCutoff), reso = value7(kZvResonance), env_mod = value7(kZvEnvMod);
  const int64_t accent = value7(kZvAccent), drive = value7(kZvDrive), level = value7(kZvLevel);

  const int64_t decay = v.accent ? kAccentDecay : kZevoDecay[value7(kZvDecay) * 48 / 127];
  const int64_t accent_amount = (accent * 330 / 127) * (reso + 127) / 254;
  const int64_t cutoff_base = cutoff * 440 / 127 + 300 - env_mod * 90 / 127;
  const int64_t env_depth = env_mod * 420 / 127 + 60;
  const int64_t slide = kZevoSlide[value7(kZvSlide) * 50 / 127];
  const int64_t k = zevo_feedback(reso);
  const int64_t in_gain = reso * (reso + 127) * 16384 / (12 * 16129) + 4096;     // Q12
  const int64_t drive_gain = drive * drive * 2816 / 16129 + 256;                 // Q8
  const int64_t drive_out = 256 - drive * 100 / 127;

  int64_t s1 = v.s1, s2 = v.s2, s3 = v.s3, s4 = v.s4, hp = v.hp;
  for (int32_t i = 0; i < n; ++i) {
    if (v.pitch != v.target) {
      const int32_t moved = v.target + static_cast<int32_t>(mul30(v.pitch - v.target, slide));
      v.pitch = moved == v.pitch ? v.target : moved;  // the last 1/256 lands
    }
    int64_t pitch = tuning * 256 + v.pitch;
    pitch = pitch < 0 ? 0 : pitch > kPitchMax ? kPitchMax : pitch;
    const uint32_t inc =
        static_cast<uint32_t>((uint64_t{kZevoCoarse[pitch >> 8]} * kZevoFine[pitch & 255]) >> 16);

    v.filter_env = static_cast<int32_t>(mul30(v.filter_env, decay));
    if (v.accent && v.gate) {
      v.sweep = v.sweep < v.filter_env
                    ? v.filter_env - static_cast<int32_t>(mul30(v.filter_env - v.sweep, kSweepRise))
                    : v.filter_env + static_cast<int32_t>(mul30(v.sweep - v.filter_env, kSweepFall));
    } else {
      v.sweep = static_cast<int32_t>(mul30(v.sweep, v.sweep > 0 ? kSweepFall : kSweepRise));
    }
    if (!v.gate) {
      v.amp = static_cast<int32_t>(mul30(v.amp, kRelease));
    } else if (v.attack) {
      v.amp = kFull - static_cast<int32_t>(mul30(kFull - v.amp, kAttack));
      if (kFull - v.amp < kAttackNear) v.attack = 0;
    } else {
      v.amp = static_cast<int32_t>(mul30(v.amp, kHold));
    }

    int64_t pos = cutoff_base + (((v.filter_env >> 15) * env_depth) >> 15) + (((v.sweep >> 15) * accent_amount) >> 15);
    pos = pos < 0 ? 0 : pos > 1023 ? 1023 : pos;
    const int64_t g = kZevoCutoff[pos];

    int64_t acc = 0;
    for (int sub = 0; sub < 2; ++sub) {
      int64_t x = saw(v.phase, inc);
      if (square) x = (x - saw(v.phase + 0x80000000u, inc)) / 2;
      hp += ((s4 - hp) * kHighPass) >> 16;
      const int64_t u = x * in_gain / 4096 - (s4 - hp) * k / 4096;
      const int64_t y = saturate(u);
      s1 += ((y - s1) * g) >> 16;
      s2 += ((s1 - s2) * g) >> 16;
      s3 += ((s2 - s3) * g) >> 16;
      s4 += ((s3 - s4) * g) >> 16;
      acc += (3 * s4 + s3) / 4;
      v.phase += inc;
    }
    int64_t out = acc / 2;
    if (drive > 0) out = saturate(out * drive_gain / 256) * drive_out / 256;
    out = out * (v.amp >> 15) / 32768;
    out = out * (32768 + (v.sweep >> 15) * accent / 128) / 32768;
    buffer[i] += static_cast<int32_t>(out * level / 128);
  }
  v.s1 = static_cast<int32_t>(s1);
  v.s2 = static_cast<int32_t>(s2);
  v.s3 = static_cast<int32_t>(s3);
  v.s4 = static_cast<int32_t>(s4);
  v.hp = static_cast<int32_t>(hp);
}
