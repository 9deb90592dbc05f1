// Zurur Arezedoraz voice engine.
//
// Eight voices, each a shape oscillator followed by a two-pole
// state-variable filter (run twice per sample), optional drive, a filter
// and an amplitude envelope and velocity scaling; one triangle LFO and the
// pitch bend are shared. With Voices at 1 the instrument plays legato from a
// 16-note stack on voice 0.
//
// Sections: parameter access; voices (start, release, freeing, stealing);
// MIDI; render. A render run first prepares every sounding voice (glide;
// pitch, timbre and cutoff once per run; the oscillator's samples), then
// advances the envelopes, then filters up to four voices side by side, so
// that their independent filter recursions overlap on the core. The result
// is the same, sample for sample, as running each voice in turn.
#include "instruments/zurur/zurur_voice.h"

#include <algorithm>
#include <cstdint>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/cpu_features.h"
#include "core/fixed.h"
#include "instruments/zurur/zurur_params.h"
#include "instruments/zurur/zurur_tables.h"

namespace {

constexpr int32_t kBendCentre = 8192;

constexpr int32_t kPitchShift = 15;       // voice pitch is note << 15
constexpr int32_t kOscPitchShift = 8;     // voice pitch >> 8 is 1/128 semitone
constexpr int32_t kNote60 = 60 * 128;     // oscillator pitch of note 60, the key-tracking centre
constexpr int32_t kCentre = 64;           // centred sliders
constexpr int32_t kValueStep = 258;       // 0..127 to 0..32766
constexpr int32_t kGlideOne = 65536;      // glide fractions are Q16
constexpr int32_t kKeyTrackNum = 8554;    // full key tracking: 8.554 cutoff positions per semitone
constexpr int32_t kKeyTrackDen = 127 * 128000;
constexpr int32_t kCutoffScale = 8;       // Cutoff 0..127 to position 0..1016
constexpr int32_t kCutoffTop = kZururCutoffSteps - 1;
constexpr int32_t kDriveOffset = 8;       // drive gain (Drive + 8) x 8, Q6
constexpr int32_t kDriveScale = 8;
constexpr int32_t kDriveLimit = 32768;

// The patch's values clamped to their ranges: a damaged project file must not
// index outside a table or overflow a product.
struct Params {
  int32_t v[kZururParams];
};

Params read_params(const int32_t* values) {
  Params p;
  for (int i = 0; i < kZururParams; ++i)
    p.v[i] = static_cast<int32_t>(fx::clamp(values[i], kZururParamMin[i], kZururParamMax[i]));
  return p;
}

int32_t voice_count(const int32_t* values) { return static_cast<int32_t>(fx::clamp(values[kZVoices], 1, kZururVoices)); }

MacroInstance* as_instance(void* p) { return static_cast<MacroInstance*>(p); }

// ---- voices ------------------------------------------------------------------

void free_voice(MacroVoice* v) {
  v->note = -1;
  v->gate = 0;
  v->amp_stage = kStageIdle;
  v->filter_stage = kStageIdle;
  v->amp_level = 0;
  v->filter_level = 0;
  v->low = 0;
  v->band = 0;
}

// Voices above the voice count are no longer rendered, so a release there
// would never end: free them whenever the count is read.
void free_voices_above(MacroInstance* in, int32_t count) {
  for (int32_t i = count; i < kZururVoices; ++i)
    if (in->voices[i].amp_stage != kStageIdle || in->voices[i].note >= 0) free_voice(&in->voices[i]);
}

void start_voice(MacroInstance* in, MacroVoice* v, int32_t note, int32_t velocity, const Params& p) {
  v->target = note << kPitchShift;
  v->note = note;
  v->velocity = velocity;
  v->gate = 1;
  v->age = ++in->age_counter;
  v->amp_stage = kStageAttack;
  v->filter_stage = kStageAttack;
  if (p.v[kZAmpAttack] == 0) v->amp_level = kZururLevelFull;
  shape_osc_set_shape(v->oscillator, p.v[kZModel]);
  shape_osc_strike(v->oscillator);
}

void release_voice(MacroVoice* v) {
  v->gate = 0;
  if (v->amp_stage != kStageIdle) {
    v->amp_stage = kStageRelease;
    v->filter_stage = kStageRelease;
  }
}

// Legato move of the mono voice: no restart of envelopes or oscillator.
void move_legato(MacroVoice* v, int32_t note, const Params& p) {
  v->note = note;
  v->target = note << kPitchShift;
  if (p.v[kZGlide] == 0) v->pitch = v->target;
}

// Oldest by age counter distance, so a wrapped counter still finds it.
MacroVoice* oldest(MacroInstance* in, int32_t count, bool releasing_only) {
  MacroVoice* best = nullptr;
  uint32_t best_span = 0;
  for (int32_t i = 0; i < count; ++i) {
    MacroVoice* v = &in->voices[i];
    if (releasing_only && v->amp_stage != kStageRelease) continue;
    const uint32_t span = in->age_counter - v->age;
    if (!best || span > best_span) {
      best = v;
      best_span = span;
    }
  }
  return best;
}

// Removes the note when the stack holds it; the later notes move down.
void stack_remove(MacroInstance* in, int32_t note) {
  for (int32_t i = 0; i < in->stack_count; ++i) {
    if (in->stack[i] != note) continue;
    for (int32_t j = i + 1; j < in->stack_count; ++j) in->stack[j - 1] = in->stack[j];
    --in->stack_count;
    return;
  }
}

// ---- MIDI --------------------------------------------------------------------

void note_on(MacroInstance* in, int32_t note, int32_t velocity, const Params& p) {
  const int32_t count = voice_count(p.v);
  if (count > 1) {
    MacroVoice* v = nullptr;
    for (int32_t i = 0; i < count && !v; ++i)
      if (in->voices[i].amp_stage == kStageIdle) v = &in->voices[i];
    if (!v) v = oldest(in, count, true);
    if (!v) v = oldest(in, count, false);
    start_voice(in, v, note, velocity, p);
    v->pitch = v->target;
    return;
  }
  if (in->stack_count < kZururStack) in->stack[in->stack_count++] = note;
  MacroVoice* v = &in->voices[0];
  if (v->amp_stage == kStageIdle) {
    start_voice(in, v, note, velocity, p);
    v->pitch = v->target;
  } else if (v->gate && v->amp_stage != kStageRelease) {
    move_legato(v, note, p);
  } else {
    start_voice(in, v, note, velocity, p);
    if (p.v[kZGlide] == 0) v->pitch = v->target;
  }
}

void note_off(MacroInstance* in, int32_t note, const Params& p) {
  if (voice_count(p.v) > 1) {
    for (MacroVoice& v : in->voices)
      if (v.gate && v.note == note) release_voice(&v);
    // The stack holds only keys still down, so that a later switch to mono
    // never glides back to a note released meanwhile.
    stack_remove(in, note);
    return;
  }
  MacroVoice* v = &in->voices[0];
  if (in->stack_count == 0) {
    release_voice(v);
    return;
  }
  stack_remove(in, note);
  if (in->stack_count == 0) {
    release_voice(v);
  } else if (v->gate) {
    move_legato(v, in->stack[in->stack_count - 1], p);
  } else if (v->note == note) {
    release_voice(v);
  }
}

void controller(MacroInstance* in, int32_t* values, int32_t number, int32_t value) {
  if (number == static_cast<int32_t>(kCcAllSoundOff)) {
    for (MacroVoice& v : in->voices) free_voice(&v);
    in->stack_count = 0;
  } else if (number == static_cast<int32_t>(kCcAllNotesOff)) {
    for (MacroVoice& v : in->voices) release_voice(&v);
    // Every key counts as up now: a note left on the stack would otherwise
    // be taken up again by the next mono release and hang.
    in->stack_count = 0;
  } else {
    zurur_control_change(values, number, value);
  }
}

// ---- render ------------------------------------------------------------------

// One envelope step of a level on 0..2^30.
inline void envelope_step(int32_t* stage, int32_t* level, int32_t attack, int32_t decay, int32_t sustain,
                          int32_t release) {
  switch (*stage) {
    case kStageAttack:
      *level += attack;
      if (*level >= kZururLevelFull) {
        *level = kZururLevelFull;
        *stage = kStageDecay;
      }
      break;
    case kStageDecay:
      *level -= decay;
      if (*level <= sustain) {
        *level = sustain;
        *stage = kStageSustain;
      }
      break;
    case kStageRelease:
      *level -= release;
      if (*level <= 0) {
        *level = 0;
        *stage = kStageIdle;
      }
      break;
    default:
      break;
  }
}

inline int32_t sustain_level(int32_t value) {
  return static_cast<int32_t>(fx::floor_div(static_cast<int64_t>(value) << 30, 127));
}

// Moves the pitch toward its target. The fraction of a small distance would
// round to no step at all and leave the pitch short of its note; the pitch
// then moves by at least one unit.
inline void glide(MacroVoice* v, uint32_t fraction) {
  const int32_t distance = v->target - v->pitch;
  if (distance == 0) return;
  int32_t step = static_cast<int32_t>(fx::div_trunc(static_cast<int64_t>(distance) * fraction, kGlideOne));
  if (step == 0) step = distance > 0 ? 1 : -1;
  v->pitch += step;
}

// What every voice of a run shares, read once from the patch.
struct RunShared {
  int64_t d;      // Q15 damping
  int32_t gain;   // drive gain, 0 without drive
  int32_t type;   // 0 low, 1 band, 2 high pass
  int32_t fa, fd, fs, fr;  // filter envelope rates and sustain level
  int32_t aa, ad, as, ar;  // amplitude envelope
};

// One voice's per-run values and its per-sample state, held in locals.
struct VoiceRun {
  MacroVoice* v;
  int64_t f;      // Q15 cutoff coefficient for this run
  int64_t scale;  // velocity factor x Level, at most 128 x 127
  int64_t low, band;
  int32_t filter_stage, filter_level, amp_stage, amp_level;
};

// Per run: glide, then pitch, timbre and cutoff from the levels at the start
// of the run; the oscillator renders the run into the voice's scratch.
void prepare_voice(VoiceRun* r, MacroVoice* v, const Params& p, int32_t lfo, int32_t bend, int32_t n) {
  glide(v, kZururGlide[p.v[kZGlide]]);
  const int32_t h = v->filter_level >> 16;  // 0..16384

  // 1/128 semitone: vibrato up to a semitone, bend +-2 semitones (bend / 32),
  // the envelope up to about +-24 semitones.
  int32_t osc_pitch = (v->pitch >> kOscPitchShift) + ((lfo * p.v[kZVibrato]) >> 15) + ((bend * 256) >> 13) +
                      ((((h * (p.v[kZEnvPitch] - kCentre)) >> 9) * 3) >> 1);
  if (osc_pitch < 0) osc_pitch = 0;
  shape_osc_set_pitch(v->oscillator, osc_pitch);
  // 15-bit controls; the envelope and the LFO reach about half the range.
  const int32_t timbre = p.v[kZTimbre] * kValueStep + ((h * (p.v[kZEnvTimbre] - kCentre)) >> 5) +
                         ((lfo * p.v[kZLfoTimbre]) >> 8);
  shape_osc_set_parameters(v->oscillator, timbre, p.v[kZColor] * kValueStep);
  shape_osc_render(v->oscillator, v->scratch, n);

  r->v = v;
  // The softest resonances meet the top of the cutoff table beyond the
  // filter's stable range (it latches onto its limits): hold f back there.
  r->f = std::min(kZururCutoff[zurur_cutoff_position(p.v, v->pitch, v->filter_level, lfo)],
                  kZururCutoffLimit[p.v[kZResonance]]);
  // Velocity factor 1..128: Velocity 127 scales fully by the note's velocity.
  r->scale = static_cast<int64_t>(128 - (((127 - v->velocity) * p.v[kZVelocity]) >> 7)) * p.v[kZLevel];
  r->low = v->low;
  r->band = v->band;
  r->filter_stage = v->filter_stage;
  r->filter_level = v->filter_level;
  r->amp_stage = v->amp_stage;
  r->amp_level = v->amp_level;
}

// Filter states within +-262143. The limit rarely binds: one predictable
// branch costs less on the filter's dependency chain than two selects.
inline int64_t clamp_state(int64_t s) {
  if (__builtin_expect(static_cast<uint64_t>(s + kZururFilterLimit) > 2u * kZururFilterLimit, 0))
    s = s < 0 ? -kZururFilterLimit : kZururFilterLimit;
  return s;
}

// The step an envelope takes at every sample of an n-sample run when it
// stays in its stage throughout (sustain and idle: 0); kNoSlope when a stage
// ends within the run, which then goes step by step.
constexpr int64_t kNoSlope = INT64_MIN;
inline int64_t envelope_slope(int32_t stage, int32_t level, int32_t attack, int32_t decay, int32_t sustain,
                              int32_t release, int32_t n) {
  switch (stage) {
    case kStageAttack: return int64_t(level) + int64_t(n) * attack < kZururLevelFull ? attack : kNoSlope;
    case kStageDecay: return int64_t(level) - int64_t(n) * decay > sustain ? -int64_t(decay) : kNoSlope;
    case kStageRelease: return int64_t(level) - int64_t(n) * release > 0 ? -int64_t(release) : kNoSlope;
    default: return 0;
  }
}

// Both envelopes over the run. They do not depend on the filter, so they run
// apart from it; the amplitude level after each step, times the voice's
// velocity and level factor, is kept per sample for the mix.
// Amplitude gain per sample and voice, (level >> 15) x scale (below 2^29),
// sample by sample so that one sample's voices lie side by side.
using Gains = int32_t[kZururRun][kZururVoices];

// ramps_written: the gains of an amplitude that stays in its stage for the
// run (a straight line) are already in place (fill_ramps_wide).
void run_envelopes(VoiceRun* r, const RunShared& s, Gains& gains, int lane, int32_t n, bool ramps_written) {
  int32_t stage = r->filter_stage, level = r->filter_level;
  const int64_t filter_slope = envelope_slope(stage, level, s.fa, s.fd, s.fs, s.fr, n);
  if (filter_slope != kNoSlope) {
    level = static_cast<int32_t>(level + filter_slope * n);
  } else {
    for (int32_t k = 0; k < n; ++k) envelope_step(&stage, &level, s.fa, s.fd, s.fs, s.fr);
  }
  r->filter_stage = stage;
  r->filter_level = level;

  stage = r->amp_stage;
  level = r->amp_level;
  const int64_t amp_slope = envelope_slope(stage, level, s.aa, s.ad, s.as, s.ar, n);
  if (amp_slope != kNoSlope) {
    const int32_t step = static_cast<int32_t>(amp_slope);
    const int32_t scale = static_cast<int32_t>(r->scale);
    if (!ramps_written)
      for (int32_t k = 0; k < n; ++k) gains[k][lane] = ((level + (k + 1) * step) >> 15) * scale;
    level += n * step;
  } else {
    for (int32_t k = 0; k < n; ++k) {
      envelope_step(&stage, &level, s.aa, s.ad, s.as, s.ar);
      gains[k][lane] = (level >> 15) * static_cast<int32_t>(r->scale);
    }
  }
  r->amp_stage = stage;
  r->amp_level = level;
}

// Per sample for N voices side by side: the filter twice, drive, and each
// voice's share of the buffer. The voices' filter recursions are independent
// chains, so running them together keeps the core busy.
template <int N, int Type, bool Drive>
void run_filters(VoiceRun* r, const Gains& gains, int lane, const RunShared& s, int32_t* buffer, int32_t n) {
  int64_t low[N], band[N], f[N];
  const int16_t* x[N];
  for (int i = 0; i < N; ++i) {
    low[i] = r[i].low;
    band[i] = r[i].band;
    f[i] = r[i].f;
    x[i] = r[i].v->scratch;
  }
  const int64_t d = s.d;
  for (int32_t k = 0; k < n; ++k) {
    int32_t sum = 0;
#pragma GCC unroll 4  // N is at most 4
    for (int i = 0; i < N; ++i) {
      const int64_t in = x[i][k];
      int64_t lo = low[i], bd = band[i], high = 0;
#pragma GCC unroll 2
      for (int pass = 0; pass < 2; ++pass) {
        lo += (f[i] * bd) >> 15;
        high = in - lo - ((bd * d) >> 15);
        bd = clamp_state(bd + ((f[i] * high) >> 15));
        lo = clamp_state(lo);
      }
      low[i] = lo;
      band[i] = bd;
      int64_t y = Type == 1 ? bd : (Type == 2 ? high : lo);
      if (Drive) {  // gain in Q6, then a cubic soft clip of full scale
        const int64_t m = fx::clamp((s.gain * y) >> 6, -kDriveLimit, kDriveLimit);
        y = (3 * m - ((m * ((m * m) >> 15)) >> 15)) >> 1;
      }
      // Q15 level x velocity (Q7) x Level (64 is unity) = 2^28.
      sum += static_cast<int32_t>((y * gains[k][lane + i]) >> 28);
    }
    buffer[k] += sum;
  }
  for (int i = 0; i < N; ++i) {
    r[i].low = low[i];
    r[i].band = band[i];
  }
}

// ---- the same filter on AVX2 ------------------------------------------------
//
// Four voices per 256-bit register, one voice per 64-bit lane, its value in
// the lane's low 32 bits (every state, input and shifted product fits 32
// bits; the high halves carry nothing that is read). _mm256_mul_epi32 gives
// the exact 64-bit products; a 64-bit logical shift leaves the low 32 bits of
// the arithmetic shift, which is all that is kept. So the result is the
// portable loop's, bit for bit. Up to eight voices run as two registers.

#if defined(__x86_64__)
#define QV_ZURUR_WIDE 1

struct WideGroup {
  __m256i low, band, f;
};

__attribute__((target("avx2"))) inline __m256i wide_shr(__m256i product, int s) {
  return _mm256_srli_epi64(product, s);
}

__attribute__((target("avx2"))) inline __m256i wide_clamp(__m256i v) {
  return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_set1_epi32(-kZururFilterLimit)),
                          _mm256_set1_epi32(kZururFilterLimit));
}

template <int Type, bool Drive>
__attribute__((target("avx2"))) inline __m256i wide_step(WideGroup* g, __m256i x, __m256i d, __m256i gain) {
  __m256i high = x;
#pragma GCC unroll 2
  for (int pass = 0; pass < 2; ++pass) {
    g->low = _mm256_add_epi32(g->low, wide_shr(_mm256_mul_epi32(g->f, g->band), 15));
    high = _mm256_sub_epi32(_mm256_sub_epi32(x, g->low), wide_shr(_mm256_mul_epi32(g->band, d), 15));
    g->band = wide_clamp(_mm256_add_epi32(g->band, wide_shr(_mm256_mul_epi32(g->f, high), 15)));
    g->low = wide_clamp(g->low);
  }
  __m256i y = Type == 1 ? g->band : (Type == 2 ? high : g->low);
  if (Drive) {  // every product below 2^31: 32-bit lanes suffice
    __m256i m = _mm256_srai_epi32(_mm256_mullo_epi32(gain, y), 6);
    m = _mm256_min_epi32(_mm256_max_epi32(m, _mm256_set1_epi32(-kDriveLimit)), _mm256_set1_epi32(kDriveLimit));
    const __m256i cube = _mm256_srai_epi32(_mm256_mullo_epi32(m, _mm256_srai_epi32(_mm256_mullo_epi32(m, m), 15)), 15);
    y = _mm256_srai_epi32(_mm256_sub_epi32(_mm256_add_epi32(m, _mm256_add_epi32(m, m)), cube), 1);
  }
  return y;
}

template <int Groups, int Type, bool Drive>
__attribute__((target("avx2"))) void run_filters_wide(VoiceRun* r, int count, Gains& gains, const RunShared& s,
                                                      int32_t* buffer, int32_t n) {
  constexpr int kLanes = 4 * Groups;
  alignas(16) int16_t xs[kZururRun][kLanes];  // inputs, a sample's lanes side by side
  static constexpr int16_t kSilence[kZururRun] = {};
  const int16_t* rows[kLanes];
  int64_t low[kLanes] = {}, band[kLanes] = {}, f[kLanes] = {};
  for (int i = 0; i < kLanes; ++i) {
    if (i < count) {
      rows[i] = r[i].v->scratch;
      low[i] = r[i].low, band[i] = r[i].band, f[i] = r[i].f;
    } else {  // an empty lane: no input, no gain, no state
      rows[i] = kSilence;
      for (int32_t k = 0; k < n; ++k) gains[k][i] = 0;
    }
  }
  int32_t k0 = 0;
  if (Groups == 2) {  // eight samples of eight voices at a time: an 8 x 8 transpose of 16-bit words
    for (; k0 + 8 <= n; k0 += 8) {
      __m128i v[8], t[8];
      for (int i = 0; i < 8; ++i) v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[i] + k0));
      for (int i = 0; i < 4; ++i) {
        t[2 * i] = _mm_unpacklo_epi16(v[2 * i], v[2 * i + 1]);
        t[2 * i + 1] = _mm_unpackhi_epi16(v[2 * i], v[2 * i + 1]);
      }
      for (int i = 0; i < 2; ++i) {
        v[4 * i] = _mm_unpacklo_epi32(t[4 * i], t[4 * i + 2]);
        v[4 * i + 1] = _mm_unpackhi_epi32(t[4 * i], t[4 * i + 2]);
        v[4 * i + 2] = _mm_unpacklo_epi32(t[4 * i + 1], t[4 * i + 3]);
        v[4 * i + 3] = _mm_unpackhi_epi32(t[4 * i + 1], t[4 * i + 3]);
      }
      for (int i = 0; i < 4; ++i) {
        _mm_store_si128(reinterpret_cast<__m128i*>(xs[k0 + 2 * i]), _mm_unpacklo_epi64(v[i], v[i + 4]));
        _mm_store_si128(reinterpret_cast<__m128i*>(xs[k0 + 2 * i + 1]), _mm_unpackhi_epi64(v[i], v[i + 4]));
      }
    }
  }
  for (int i = 0; i < kLanes; ++i)
    for (int32_t k = k0; k < n; ++k) xs[k][i] = rows[i][k];
  WideGroup g[Groups];
  for (int j = 0; j < Groups; ++j) {
    const int b = 4 * j;
    g[j].low = _mm256_set_epi64x(low[b + 3], low[b + 2], low[b + 1], low[b]);
    g[j].band = _mm256_set_epi64x(band[b + 3], band[b + 2], band[b + 1], band[b]);
    g[j].f = _mm256_set_epi64x(f[b + 3], f[b + 2], f[b + 1], f[b]);
  }
  const __m256i d = _mm256_set1_epi64x(s.d);
  const __m256i gain = _mm256_set1_epi32(s.gain);
  const __m256i even = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  for (int32_t k = 0; k < n; ++k) {
    __m256i sum = _mm256_setzero_si256();
#pragma GCC unroll 2
    for (int j = 0; j < Groups; ++j) {
      const __m256i x = _mm256_cvtepi16_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&xs[k][4 * j])));
      const __m256i a = _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&gains[k][4 * j])));
      const __m256i y = wide_step<Type, Drive>(&g[j], x, d, gain);
      sum = _mm256_add_epi32(sum, wide_shr(_mm256_mul_epi32(y, a), 28));
    }
    __m128i v = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(sum, even));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));  // swap the halves
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));  // swap neighbours
    buffer[k] += _mm_cvtsi128_si32(v);
  }
  alignas(32) int32_t out_low[2 * kLanes], out_band[2 * kLanes];
  for (int j = 0; j < Groups; ++j) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(&out_low[8 * j]), g[j].low);
    _mm256_store_si256(reinterpret_cast<__m256i*>(&out_band[8 * j]), g[j].band);
  }
  for (int i = 0; i < count; ++i) {
    r[i].low = out_low[2 * i];
    r[i].band = out_band[2 * i];
  }
}

// Every lane's gains for the run at once, before run_envelopes: the
// straight-line amplitudes (the same test as run_envelopes) are written
// here, every other lane gets 0 (run_envelopes then steps the lanes whose
// stage ends within the run; the filter clears the empty ones anyway).
// The levels stay within 0..2^30 over the run (that is what makes the line
// straight), so a logical shift is the arithmetic one, and
// (level >> 15) x scale < 2^29 fits a 32-bit product; adding the step per
// sample gives level + (k + 1) step.
__attribute__((target("avx2"))) void fill_ramps_wide(const VoiceRun* r, int count, const RunShared& s,
                                                     Gains& gains, int32_t n) {
  alignas(32) int32_t level[kZururVoices] = {}, step[kZururVoices] = {}, scale[kZururVoices] = {};
  for (int i = 0; i < count; ++i) {
    const int64_t slope = envelope_slope(r[i].amp_stage, r[i].amp_level, s.aa, s.ad, s.as, s.ar, n);
    if (slope == kNoSlope) continue;
    step[i] = static_cast<int32_t>(slope);
    level[i] = r[i].amp_level + step[i];
    scale[i] = static_cast<int32_t>(r[i].scale);
  }
  __m256i lv = _mm256_load_si256(reinterpret_cast<const __m256i*>(level));
  const __m256i st = _mm256_load_si256(reinterpret_cast<const __m256i*>(step));
  const __m256i sc = _mm256_load_si256(reinterpret_cast<const __m256i*>(scale));
  for (int32_t k = 0; k < n; ++k) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(gains[k]), _mm256_mullo_epi32(_mm256_srli_epi32(lv, 15), sc));
    lv = _mm256_add_epi32(lv, st);
  }
}

using WideRun = void (*)(VoiceRun*, int, Gains&, const RunShared&, int32_t*, int32_t);

template <int Groups>
WideRun select_wide_run(const RunShared& s) {
  static constexpr WideRun kRuns[3][2] = {
      {run_filters_wide<Groups, 0, false>, run_filters_wide<Groups, 0, true>},
      {run_filters_wide<Groups, 1, false>, run_filters_wide<Groups, 1, true>},
      {run_filters_wide<Groups, 2, false>, run_filters_wide<Groups, 2, true>},
  };
  return kRuns[s.type][s.gain != 0];
}

const bool g_cpu_wide = cpu_has_avx2();
bool g_use_wide = g_cpu_wide;
#endif

using FilterRun = void (*)(VoiceRun*, const Gains&, int, const RunShared&, int32_t*, int32_t);

// The filter type and the drive hold for the run: one loop for each.
template <int N>
FilterRun select_filter_run(const RunShared& s) {
  static constexpr FilterRun kRuns[3][2] = {
      {run_filters<N, 0, false>, run_filters<N, 0, true>},
      {run_filters<N, 1, false>, run_filters<N, 1, true>},
      {run_filters<N, 2, false>, run_filters<N, 2, true>},
  };
  return kRuns[s.type][s.gain != 0];
}

void finish_voice(const VoiceRun& r) {
  MacroVoice* v = r.v;
  v->low = static_cast<int32_t>(r.low);
  v->band = static_cast<int32_t>(r.band);
  v->filter_stage = r.filter_stage;
  v->filter_level = r.filter_level;
  v->amp_stage = r.amp_stage;
  v->amp_level = r.amp_level;
  if (v->amp_stage == kStageIdle) {
    v->low = 0;
    v->band = 0;
    v->note = -1;
  }
}

void render_run(MacroInstance* in, const int32_t* values, int32_t* buffer, int32_t n) {
  const Params p = read_params(values);
  const int32_t count = voice_count(p.v);
  free_voices_above(in, count);

  // Triangle from the phase's top 18 bits: folded at the half cycle, then
  // centred and halved to -32768..32767.
  in->lfo_phase += static_cast<uint32_t>(n) * kZururLfoRate[p.v[kZLfoRate]];
  int32_t tri = static_cast<int32_t>(in->lfo_phase) >> 14;
  if (tri < 0) tri = ~tri;
  const int32_t lfo = (tri - 65536) >> 1;

  // Oscillators in voice order: the digital shapes share one noise source.
  VoiceRun runs[kZururVoices];
  int active = 0;
  for (int32_t i = 0; i < count; ++i)
    if (in->voices[i].amp_stage != kStageIdle) prepare_voice(&runs[active++], &in->voices[i], p, lfo, in->bend, n);
  if (active == 0) return;

  RunShared s;
  s.d = kZururDamping[p.v[kZResonance]];
  s.gain = p.v[kZDrive] == 0 ? 0 : (p.v[kZDrive] + kDriveOffset) * kDriveScale;
  s.type = p.v[kZFilterType];
  s.fa = kZururEnvRate[p.v[kZFilterAttack]];
  s.fd = kZururEnvRate[p.v[kZFilterDecay]];
  s.fs = sustain_level(p.v[kZFilterSustain]);
  s.fr = kZururEnvRate[p.v[kZFilterRelease]];
  s.aa = kZururEnvRate[p.v[kZAmpAttack]];
  s.ad = kZururEnvRate[p.v[kZAmpDecay]];
  s.as = sustain_level(p.v[kZAmpSustain]);
  s.ar = kZururEnvRate[p.v[kZAmpRelease]];

  alignas(32) Gains gains;
#ifdef QV_ZURUR_WIDE
  if (g_use_wide) {
    fill_ramps_wide(runs, active, s, gains, n);
    for (int i = 0; i < active; ++i) run_envelopes(&runs[i], s, gains, i, n, true);
    (active > 4 ? select_wide_run<2>(s) : select_wide_run<1>(s))(runs, active, gains, s, buffer, n);
    for (int i = 0; i < active; ++i) finish_voice(runs[i]);
    return;
  }
#endif
  for (int i = 0; i < active; ++i) run_envelopes(&runs[i], s, gains, i, n, false);
  int done = 0;
  const FilterRun four = select_filter_run<4>(s), two = select_filter_run<2>(s), one = select_filter_run<1>(s);
  for (; active - done >= 4; done += 4) four(runs + done, gains, done, s, buffer, n);
  if (active - done >= 2) {
    two(runs + done, gains, done, s, buffer, n);
    done += 2;
  }
  if (active - done == 1) one(runs + done, gains, done, s, buffer, n);
  for (int i = 0; i < active; ++i) finish_voice(runs[i]);
}

}  // namespace

// ---- descriptor operations ---------------------------------------------------

int32_t zurur_cutoff_position(const int32_t* values, int32_t pitch, int32_t filter_level, int32_t lfo) {
  const int32_t key = (pitch >> kOscPitchShift) - kNote60;
  // Key tracking in 1/128 semitone around note 60, the filter envelope up to
  // +-1008 positions, Cutoff in steps of 8, the LFO up to +-1016.
  const int64_t position =
      fx::div_trunc(static_cast<int64_t>(values[kZKeyTracking]) * key * kKeyTrackNum, kKeyTrackDen) +
      (((values[kZFilterEnv] - kCentre) * (filter_level >> 16)) >> 10) + values[kZCutoff] * kCutoffScale +
      ((lfo * values[kZLfoCutoff]) >> 12);
  return static_cast<int32_t>(fx::clamp(position, 0, kCutoffTop));
}

int32_t zurur_use_wide_filter(int32_t on) {
#ifdef QV_ZURUR_WIDE
  const int32_t before = g_use_wide ? 1 : 0;
  g_use_wide = on && g_cpu_wide;
  return before;
#else
  (void)on;
  return 0;
#endif
}

void zurur_init(void* instance) {
  MacroInstance* in = as_instance(instance);
  for (int i = 0; i < kZururVoices; ++i) {
    in->voices[i].oscillator = &in->oscillators[i];
    shape_osc_init(&in->oscillators[i]);
    in->voices[i].note = -1;
  }
}

void zurur_reset(void* instance) {
  MacroInstance* in = as_instance(instance);
  for (MacroVoice& v : in->voices) free_voice(&v);
  in->stack_count = 0;
  in->bend = 0;
}

int32_t zurur_is_sounding(const void* instance) {
  const MacroInstance* in = static_cast<const MacroInstance*>(instance);
  for (const MacroVoice& v : in->voices)
    if (v.amp_stage != kStageIdle) return 1;
  return 0;
}

void zurur_handle_midi(void* instance, int32_t* values, uint32_t message) {
  MacroInstance* in = as_instance(instance);
  const uint32_t status = (message >> 16) & 0xF0;  // channel ignored
  const int32_t data1 = static_cast<int32_t>((message >> 8) & 0x7F);
  const int32_t data2 = static_cast<int32_t>(message & 0x7F);
  const Params p = read_params(values);
  free_voices_above(in, voice_count(p.v));
  if (status == kMidiNoteOn && data2 > 0) {
    note_on(in, data1, data2, p);
  } else if (status == kMidiNoteOn || status == kMidiNoteOff) {
    note_off(in, data1, p);
  } else if (status == kMidiControl) {
    controller(in, values, data1, data2);
  } else if (status == kMidiPitchBend) {
    in->bend = ((data2 << 7) | data1) - kBendCentre;
  }
}

void zurur_render(void* instance, const int32_t* values, int32_t* buffer, int32_t n) {
  // The host renders runs of at most 24; a longer call is split the same way.
  MacroInstance* in = as_instance(instance);
  for (int32_t done = 0; done < n;) {
    const int32_t run = n - done < kZururRun ? n - done : kZururRun;
    render_run(in, values, buffer + done, run);
    done += run;
  }
}
