// The Chorus/Flanger insert effect: a sine-modulated fractional delay per
// channel, the two LFOs a quarter turn apart for stereo width, with feedback
// into the line (inverted in Flanger mode). Both modes share the one delay
// line, so switching mode keeps what is in it.
#include <cstdint>

#include "core/fixed.h"
#include "effects/effect_catalogue.h"
#include "effects/effect_dsp.h"
#include "effects/effect_shared.h"
#include "effects/fx_types_b.h"

namespace {

enum : int32_t { kMode, kRate, kDepth, kDelay, kFeedback, kMix };
enum : int32_t { kChorus, kFlanger };

constexpr uint64_t kRateDivisor = 4800000;          // hundredths of a Hz at 48 kHz
constexpr int64_t kTenthMsFrames = 31457280;        // 0.1 ms = 4.8 frames, in 16.16, x 100
constexpr int32_t kDepthPerPercent = 655;           // percent as a 16.16 fraction
constexpr uint32_t kQuarterTurn = uint32_t{1} << 30;
constexpr int64_t kMinDelay = int64_t{1} << 16;     // 1.0 frame
constexpr int64_t kMaxDelay = int64_t{4094} << 16;  // keeps i and i - 1 inside the ring
constexpr int32_t kRingMask = kChorusRing - 1;

void recompute(const InsertSlot* slot, ChorusData* d) {
  d->increment = static_cast<uint32_t>((static_cast<uint64_t>(effect_param(slot, kRate)) << 32) /
                                       kRateDivisor);
  d->centre = static_cast<int32_t>(effect_param(slot, kDelay) * kTenthMsFrames / 100);
  d->depth = effect_param(slot, kDepth) * kDepthPerPercent;
  d->feedback = effect_percent_q16(effect_param(slot, kFeedback));
  if (effect_param(slot, kMode) == kFlanger) d->feedback = -d->feedback;
  d->mix = effect_mix_gains(effect_param(slot, kMix));
}

inline int32_t read_line(const int16_t* ring, int32_t w, int32_t sine, int64_t centre, int64_t depth) {
  int64_t delay = centre + ((centre * ((depth * sine) >> 16)) >> 16);
  delay = fx::clamp(delay, kMinDelay, kMaxDelay);
  const int32_t i = (w - static_cast<int32_t>(delay >> 16)) & kRingMask;
  const int64_t frac = delay & 0xFFFF;
  const int64_t a = ring[i];
  const int64_t b = ring[(i - 1) & kRingMask];
  return static_cast<int32_t>(a + (((b - a) * frac) >> 16));
}

}  // namespace

size_t fx_chorus_data_bytes() { return sizeof(ChorusData); }

void fx_chorus_process(InsertSlot* slot, EffectState* state, int32_t* left, int32_t* right,
                       int32_t n, int32_t tempo) {
  ChorusData* d = effect_data<ChorusData>(state);
  if (effect_take_version(slot, state)) {
    recompute(slot, d);
  }
  const int64_t f = d->feedback;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t w = d->write;
    const int32_t vl = read_line(d->ring[0], w, effect_sine(d->phase), d->centre, d->depth);
    const int32_t vr = read_line(d->ring[1], w, effect_sine(d->phase + kQuarterTurn), d->centre, d->depth);
    d->ring[0][w] = fx::sat16(int64_t{left[i]} + ((vl * f) >> 16));
    d->ring[1][w] = fx::sat16(int64_t{right[i]} + ((vr * f) >> 16));
    left[i] = effect_mix(left[i], vl, d->mix);
    right[i] = effect_mix(right[i], vr, d->mix);
    d->write = (w + 1) & kRingMask;
    d->phase += d->increment;
  }
}
