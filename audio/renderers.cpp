// The renderers of the audio process: playback (the latched loop folded into
// pieces, the metronome and the DSP-load figure), scrubbing (the playhead
// chases the transport's scrub target at a variable speed, read from one
// mixed span per block) and the Mastering Assistant's preview. None of them
// allocates; the scrub state and its span buffer are static.
//
// Sections: play; scrub; preview.
#include "audio/renderers.h"

#include <cstring>

#include "audio/master_playback.h"
#include "audio/mixer.h"
#include "core/fixed.h"
#include "core/limits.h"
#include "core/live_settings.h"
#include "core/shared_word.h"
#include "core/transport.h"
#include "platform/timer/timer.h"

// ---------------------------------------------------------------------------
// Play

void mixer_render_play(int16_t* out, uint32_t n, uint32_t* counter, uint32_t eclock_frequency) {
  const uint64_t t0 = eclock_frequency ? timer::eclock_now() : 0;
  const Transport& t = g_transport;
  const uint64_t loop_start = word_load(t.latched_loop_start);
  const uint64_t loop_end = word_load(t.latched_loop_end);
  const bool looping = word_load(t.latched_loop_on) && loop_end > loop_start;
  const uint32_t flags =
      word_load(t.metronome) && word_load(g_live.met_audio) ? kMixFull | kMixClick : kMixFull;

  for (uint32_t o = 0; o < n;) {
    const uint64_t p = uint64_t{*counter} + o;  // unfolded
    uint64_t len = n - o;
    uint64_t frame = p;
    if (looping) {
      const uint64_t span = loop_end - loop_start;
      uint64_t boundary = loop_end;
      if (p >= loop_end) {
        const uint64_t k = (p - loop_end) / span;
        boundary = loop_end + (k + 1) * span;
        frame = loop_start + (p - loop_end) % span;
      }
      if (boundary - p < len) len = boundary - p;
    }
    if (len > kMixerMaxBlock) len = kMixerMaxBlock;
    mixer_render_block(static_cast<uint32_t>(frame), out + 2 * o, static_cast<uint32_t>(len), flags);
    o += static_cast<uint32_t>(len);
  }
  *counter += n;

  // Load per mille of the block's duration at 48 kHz.
  constexpr int32_t kAverageWeight = 8;  // the average follows an eighth of each new block
  const uint64_t block_ticks = uint64_t{n} * eclock_frequency / lim::kFrameRate;
  if (eclock_frequency && block_ticks > 0) {
    constexpr uint64_t kPerMille = 1000;
    const uint64_t elapsed = timer::eclock_now() - t0;
    const uint64_t per_mille = elapsed > UINT64_MAX / kPerMille ? UINT64_MAX : elapsed * kPerMille / block_ticks;
    const int32_t m = per_mille > INT32_MAX ? INT32_MAX : static_cast<int32_t>(per_mille);
    Transport& w = g_transport;
    const int64_t average = (int64_t{m} + (kAverageWeight - 1) * int64_t{word_load(w.load_average)}) / kAverageWeight;
    word_store(w.load_average, fx::sat32(average));
    if (m > word_load(w.load_peak)) word_store(w.load_peak, m);
  }
}

// ---------------------------------------------------------------------------
// Scrub

namespace {

// Positions and speeds in 16.16 frames.
constexpr int kFracBits = 16;
constexpr int64_t kOneFrame = int64_t{1} << kFracBits;
constexpr int64_t kFracMask = kOneFrame - 1;
constexpr int64_t kRestSpeed = 4095;      // below 1/16 frame per frame counts as still
constexpr int64_t kMaxTravel = 8190 * kOneFrame;  // one span of 8192 frames with its guards
constexpr int32_t kFadeOutFrames = 96;    // 2 ms when the playhead comes to rest
constexpr int32_t kFadeInFrames = 48;     // 1 ms after a jump
constexpr int64_t kSpanGuard = 3;         // frames before and after the travelled range
constexpr int32_t kApproachNum = 3;       // each block covers three quarters of the way
constexpr int32_t kApproachDen = 4;

struct ScrubState {
  int64_t position;
  int64_t speed;
  int16_t last_left;
  int16_t last_right;
  int32_t jump;
  int32_t started;     // a position has been published
  uint32_t published;  // the integer position published last
};
ScrubState g_scrub{};

int16_t g_span[kMixerMaxBlock * 2];

// The increment of output frame i: constant, or a linear ramp from `from`
// to `to` across the block.
struct Increments {
  int64_t from;
  int64_t to;
  bool ramp;
  int64_t at(uint32_t i, uint32_t n) const {
    return ramp ? from + (to - from) * static_cast<int64_t>(i) / static_cast<int64_t>(n - 1) : from;
  }
};

uint32_t published_frame(int64_t position) {
  return static_cast<uint32_t>(fx::clamp(position >> kFracBits, 0, UINT32_MAX));
}

void publish_peaks(int32_t left, int32_t right) {
  word_store(g_transport.peak_left, left);
  word_store(g_transport.peak_right, right);
}

}  // namespace

uint32_t mixer_render_scrub(uint32_t* position, int16_t* out, uint32_t n) {
  if (n == 0) return 0;
  if (n > kMixerMaxBlock) n = kMixerMaxBlock;  // the caller silences the rest
  ScrubState& s = g_scrub;
  if (!s.started || *position != s.published) {
    // A new scrub command: start there with a fade-in.
    s.position = int64_t{*position} << kFracBits;
    s.speed = 0;
    s.last_left = s.last_right = 0;
    s.jump = 1;
    s.started = 1;
  }
  const int64_t target = int64_t{word_load(g_transport.scrub_target)} << kFracBits;
  const int64_t step = (target - s.position) * kApproachNum / kApproachDen;  // toward zero

  if (step > -kOneFrame && step < kOneFrame && s.speed >= -kRestSpeed && s.speed <= kRestSpeed) {
    // Coming to rest: fade the last pair out, then silence.
    s.speed = 0;
    s.position += step;
    std::memset(out, 0, sizeof(int16_t) * 2 * n);
    if (!s.jump) {
      for (uint32_t i = 0; i < n && i < static_cast<uint32_t>(kFadeOutFrames); ++i) {
        const int32_t g = kFadeOutFrames - static_cast<int32_t>(i);
        out[2 * i] = static_cast<int16_t>(s.last_left * g / kFadeOutFrames);
        out[2 * i + 1] = static_cast<int16_t>(s.last_right * g / kFadeOutFrames);
      }
    }
    s.last_left = s.last_right = 0;
    publish_peaks(0, 0);
    s.published = *position = published_frame(s.position);
    s.jump = 1;
    return n;
  }

  Increments inc{0, 0, false};
  if (step > kMaxTravel) {
    s.position += step - kMaxTravel;
    inc.from = kMaxTravel / n;
  } else if (step < -kMaxTravel) {
    s.position += step + kMaxTravel;
    inc.from = -kMaxTravel / n;
  } else {
    const int64_t a = step / n;
    const int64_t p = s.speed;
    // A ramp from p to 2a - p covers the same distance with a continuous
    // speed; it must stay within 0..3a, on the side of a.
    const bool fits = n > 1 && ((a > 0 && p >= 0 && p <= 2 * a) || (a < 0 && p <= 0 && p >= 2 * a));
    inc = fits ? Increments{p, 2 * a - p, true} : Increments{a, a, false};
  }

  // The source span covers the travelled range with guard frames.
  int64_t end = s.position;
  for (uint32_t i = 0; i < n; ++i) end += inc.at(i, n);
  const int64_t lo = (s.position < end ? s.position : end) >> kFracBits;
  const int64_t hi = (s.position < end ? end : s.position) >> kFracBits;
  const int64_t v = lo - 1 < 0 ? 0 : lo - 1;
  int64_t w = hi - v + kSpanGuard;
  if (w > kMixerMaxBlock) w = kMixerMaxBlock;
  mixer_render_block(static_cast<uint32_t>(v), g_span, static_cast<uint32_t>(w), 0);  // no automation, effects or click

  int32_t peak_l = 0;
  int32_t peak_r = 0;
  int64_t pos = s.position;
  int64_t last_inc = inc.from;
  for (uint32_t i = 0; i < n; ++i) {
    int64_t k = (pos >> kFracBits) - v;
    if (k < 0) k = 0;
    int64_t frac = pos & kFracMask;
    if (k + 1 >= w) {
      k = w - 2;  // past the span: its last sample
      frac = kFracMask;
    }
    const int64_t l0 = g_span[2 * k];
    const int64_t r0 = g_span[2 * k + 1];
    int64_t l = l0 + (((g_span[2 * k + 2] - l0) * frac) >> kFracBits);
    int64_t r = r0 + (((g_span[2 * k + 3] - r0) * frac) >> kFracBits);
    if (s.jump && i < static_cast<uint32_t>(kFadeInFrames)) {
      l = l * static_cast<int64_t>(i) / kFadeInFrames;
      r = r * static_cast<int64_t>(i) / kFadeInFrames;
    }
    const int16_t ol = fx::sat16(l);
    const int16_t orr = fx::sat16(r);
    out[2 * i] = ol;
    out[2 * i + 1] = orr;
    const int32_t al = ol < 0 ? -ol : ol;
    const int32_t ar = orr < 0 ? -orr : orr;
    peak_l = al > peak_l ? al : peak_l;
    peak_r = ar > peak_r ? ar : peak_r;
    last_inc = inc.at(i, n);
    pos += last_inc;
  }
  s.position = pos;
  publish_peaks(peak_l, peak_r);
  s.published = *position = published_frame(pos);
  s.speed = last_inc;
  s.jump = 0;
  s.last_left = out[2 * (n - 1)];
  s.last_right = out[2 * (n - 1) + 1];
  return n;
}

// ---------------------------------------------------------------------------
// Preview

void mixer_render_preview(int16_t* out, uint32_t n) {
  // The Mastering Assistant's feed fills the block and sets the master peaks.
  master_playback_fill(out, static_cast<int32_t>(n));
}
