// Delay: a stereo echo with up to two seconds per channel, a one-pole high
// cut in the feedback path, and a ping-pong mode in which the mono input
// enters on the left and the echoes cross sides on every repeat. The delay
// time is free in milliseconds or locked to the project tempo; a tempo or
// parameter change only moves the read distance, the lines keep their
// contents.
#include "core/fixed.h"
#include "effects/effect_dsp.h"
#include "effects/effect_shared.h"

namespace {

enum Param { kSync, kTimeMs, kProjectTempo, kFeedback, kHighCut, kPingPong, kMix };

constexpr int32_t kRing = 96000;       // two seconds at 48 kHz per channel
constexpr int32_t kMaxDelay = kRing - 1;
constexpr int32_t kFramesPerMs = lim::kFrameRate / 1000;
// Note lengths in units of 96 per quarter note: "1/1" .. "1/16".
constexpr int32_t kNoteUnits[10] = {0, 384, 192, 144, 96, 64, 72, 48, 32, 24};
constexpr int32_t kUnitsToFrames = 30000;  // frames x BPM per unit: 48000 x 60 / 96

struct DelayData {
  int32_t tempo_used;
  int32_t frames;    // delay time D
  int32_t feedback;  // 16.16
  int32_t high_cut;  // one-pole coefficient, 16.16
  int32_t ping_pong;
  EffectMixGains mix;
  int32_t write;
  int32_t lp_left;
  int32_t lp_right;
  int16_t ring_left[kRing];
  int16_t ring_right[kRing];
};

int32_t delay_frames(const InsertSlot* slot, int32_t tempo) {
  const int32_t sync = effect_clamp(effect_param(slot, kSync), 0, 9);
  int32_t d;
  if (sync == 0) {
    const int32_t ms = effect_clamp(effect_param(slot, kTimeMs), INT32_MIN, 2000);
    d = ms < 1 ? kFramesPerMs : ms * kFramesPerMs;
  } else {
    d = kNoteUnits[sync] * kUnitsToFrames / tempo;
    if (d == 0) d = 1;
  }
  return d > kMaxDelay ? kMaxDelay : d;
}

void recompute(const InsertSlot* slot, DelayData* d, int32_t tempo) {
  d->tempo_used = tempo;
  d->frames = delay_frames(slot, tempo);
  d->feedback = effect_percent_q16(effect_clamp(effect_param(slot, kFeedback), 0, 95));
  d->high_cut = effect_onepole_coeff(effect_clamp(effect_param(slot, kHighCut), 500, 20000));
  d->ping_pong = effect_param(slot, kPingPong) != 0;
  d->mix = effect_mix_gains(effect_param(slot, kMix));
}

inline int32_t scaled(int32_t v, int32_t g) { return static_cast<int32_t>((static_cast<int64_t>(v) * g) >> 16); }

}  // namespace

size_t fx_delay_data_bytes() { return sizeof(DelayData); }

void fx_delay_process(InsertSlot* slot, EffectState* state, int32_t* left, int32_t* right, int32_t n,
                      int32_t tempo) {
  auto* d = effect_data<DelayData>(state);
  const bool stale = effect_take_version(slot, state);
  if (stale || d->tempo_used != tempo) recompute(slot, d, tempo);

  const int32_t f = d->feedback;
  const int32_t c = d->high_cut;
  const EffectMixGains mix = d->mix;
  int32_t w = d->write;
  int32_t lp_l = d->lp_left;
  int32_t lp_r = d->lp_right;
  for (int32_t i = 0; i < n; ++i) {
    int32_t r = w - d->frames;
    if (r < 0) r += kRing;
    effect_onepole(lp_l, d->ring_left[r], c);
    effect_onepole(lp_r, d->ring_right[r], c);
    const int32_t in_l = left[i];
    const int32_t in_r = right[i];
    int64_t wl, wr;
    if (d->ping_pong) {
      wl = ((static_cast<int64_t>(in_l) + in_r) >> 1) + scaled(lp_r, f);
      wr = scaled(lp_l, f);
    } else {
      wl = static_cast<int64_t>(in_l) + scaled(lp_l, f);
      wr = static_cast<int64_t>(in_r) + scaled(lp_r, f);
    }
    d->ring_left[w] = fx::sat16(wl);
    d->ring_right[w] = fx::sat16(wr);
    left[i] = effect_mix(in_l, lp_l, mix);
    right[i] = effect_mix(in_r, lp_r, mix);
    if (++w == kRing) w = 0;
  }
  d->write = w;
  d->lp_left = lp_l;
  d->lp_right = lp_r;
}
