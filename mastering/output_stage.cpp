// Excite and width, gain and the two output stages; see output_stage.h.
//
// Sections: conversions, excite and width, live stage, render stage.
#include "mastering/output_stage.h"

#include "core/fixed.h"
#include "core/shared_word.h"
#include "mastering/master_math.h"
#include "mastering/master_settings.h"

OutputLive g_output_live{};
OutputRender g_output_render{};

// Indexed by target_index, in tenths of a LUFS. The 0 of the last entry is not used by
// loudness_target_value, which reads the setting instead.
const LoudnessTarget kLoudnessTarget[kLoudnessTargets] = {
    {"-14 Stream", -140}, {"-16 Apple", -160}, {"-9 Club", -90}, {"-7 Loud", -70}, {"Free", 0},
};

namespace {

constexpr int64_t kOne28 = int64_t{1} << 28;
constexpr int64_t kOne30 = int64_t{1} << 30;
// Width, excite and the live gain all move once per this many frames.
constexpr int kGlideFrames = 16;
// At 48 kHz the live lookahead is 72 frames and the render one 240. The live limiter's lookahead
// adds to the delay heard in the preview, so it is the shorter.
constexpr int32_t kLiveLookaheadUs = 1500, kLiveReleaseMs = 80;
constexpr int32_t kRenderLookaheadUs = 5000, kRenderReleaseMs = 120;

}  // namespace

// ---------------------------------------------------------------- conversions

uint64_t gain_of_cdb(int64_t cdb) { return master_exp2(static_cast<int32_t>(cdb * 10885 / 100)); }

// 6.02 dB are one doubling, or 65536 in the exponent. A ceiling of -10 (-1.0 dB) gives -10886, a
// gain near 0.891 and a magnitude near 7476000. The shift by 30 removes the gain's Q30 scale.
int32_t ceiling_magnitude(int32_t ceiling_db10) {
  const uint64_t g = master_exp2(static_cast<int32_t>(int64_t{ceiling_db10} * 655360 / 602));
  return fx::sat32(static_cast<int64_t>((static_cast<unsigned __int128>(g) * 8388607) >> 30));
}

int32_t loudness_target_value() {
  const int32_t i = word_load(g_master_settings.target_index);
  // Only indexes 0 to 3 read the table; 4 and any stray value fall through to the free target, so
  // the array is not overrun.
  if (i >= 0 && i < kLoudnessTargets - 1) return kLoudnessTarget[i].lufs10;
  return word_load(g_master_settings.free_target);
}

int32_t preview_gain_cdb() {
  const int32_t take = word_load(g_master_take_loudness);
  if (!word_load(g_master_settings.preview) || take < -999) return 0;
  // Tenths become hundredths of a dB: a target of -140 and a take of -200 give 600, or +6 dB. A
  // take louder than the target gets a negative gain.
  return (loudness_target_value() - take) * 10;
}

// ---------------------------------------------------------------- excite and width

void highpass_design(HighPass& f, int32_t frequency_hz, int32_t rate) {
  // The frequency as a fraction of a turn, with 2^32 for the whole turn: 120 Hz at 48000 is
  // 10737418. The rate must not be zero.
  const uint32_t w = static_cast<uint32_t>((uint64_t(uint32_t(frequency_hz)) << 32) / uint32_t(rate));
  const int64_t alpha = int64_t{master_sin(w)} * 100 / 142;  // Q = 0.71
  const int64_t s = master_sin(w >> 1);
  // cos w = 1 - 2 sin^2(w / 2), so the sine function is enough for both.
  const int64_t cw = kOne30 - 2 * fx::mul_shr(s, s, 30);
  const int64_t a0 = kOne30 + alpha;
  // Numerator and a0 are both Q30; the shift by 28 before the division leaves a Q28 quotient.
  auto q28 = [a0](int64_t num) { return fx::sat32(static_cast<int64_t>((static_cast<__int128>(num) << 28) / a0)); };
  f.c.b0 = f.c.b2 = q28((kOne30 + cw) / 2);
  f.c.b1 = q28(-(kOne30 + cw));
  f.c.a1 = q28(-2 * cw);
  f.c.a2 = q28(kOne30 - alpha);
  f.st[0] = f.st[1] = {};
}

void excite_width_init(ExciteWidth& s, int32_t rate) {
  highpass_design(s.excite_hp, 3500, rate);
  highpass_design(s.side_hp, 120, rate);
  // The first block then starts at the current settings instead of gliding there.
  s.width_cur = s.excite_cur = -1;
}

namespace {

// 1/8 of the way plus one step, so the value lands on its target.
int32_t glide(int32_t cur, int32_t target) {
  if (cur == target) return cur;
  // Without the extra step a distance under 8 would divide to 0 and never close. From 256 to 512
  // the first step gives 289; the last one moves by 1 and cannot overshoot.
  return cur + (target - cur) / 8 + (target > cur ? 1 : -1);
}

// Cubic soft saturation of the highs: x - x^3 / (3 x 2^46), a quarter of it.
int64_t excite_curve(int32_t h) {
  // Full saturation is reached at |h| = 2^21, where x is 2^23, the cube term 2^23 / 3 and the
  // result 2^23 / 6 = 1398101. The cube can reach 2^69, hence the 128-bit product.
  const int64_t x = fx::clamp(int64_t{h} * 4, -(int64_t{1} << 23), int64_t{1} << 23);
  const int64_t cube = static_cast<int64_t>(fx::mul128(x, x) * x / (static_cast<__int128>(3) << 46));
  return (x - cube) / 4;
}

}  // namespace

void excite_width_process(ExciteWidth& s, int32_t* frames, int count) {
  // Percent to 1/256: 100 becomes 256, 200 becomes 512.
  const int32_t width_t = word_load(g_master_settings.width) * 256 / 100;
  const int32_t excite_t = word_load(g_master_settings.excite) * 256 / 100;
  const bool mono_bass = word_load(g_master_settings.mono_bass) != 0;
  if (s.width_cur < 0) s.width_cur = width_t;
  if (s.excite_cur < 0) s.excite_cur = excite_t;
  for (int j = 0; j < count; ++j) {
    // j restarts with each call, so a call always glides on its first frame; 512 frames make 32
    // steps.
    if (j % kGlideFrames == 0) {
      s.width_cur = glide(s.width_cur, width_t);
      s.excite_cur = glide(s.excite_cur, excite_t);
    }
    int32_t* f = frames + 2 * j;
    if (s.excite_cur > 0) {
      for (int ch = 0; ch < 2; ++ch) {
        const int32_t h = biquad28_step(s.excite_hp.c, s.excite_hp.st[ch], f[ch]);
        f[ch] = fx::sat32(f[ch] + ((excite_curve(h) * s.excite_cur * 90) >> 16));
      }
    }
    // Mid and side would lose a bit even at 100% width: 3 and 0 give mid 1 and side 1, which come
    // back as 2 and 0.
    if (s.width_cur == 256 && !mono_bass) continue;
    const int64_t mid = (int64_t{f[0]} + f[1]) >> 1;
    int64_t side = (int64_t{f[0]} - f[1]) >> 1;
    if (mono_bass) side = biquad28_step(s.side_hp.c, s.side_hp.st[0], static_cast<int32_t>(side));
    const int64_t sw = (side * s.width_cur) >> 8;
    f[0] = fx::sat32(mid + sw);
    f[1] = fx::sat32(mid - sw);
  }
}

namespace {

void apply_gain(int32_t* frames, int count, uint64_t gain) {
  // 128-bit: a large gain times a loud sample passes 63 bits.
  for (int i = 0; i < 2 * count; ++i) frames[i] = fx::sat32(fx::mul_shr(frames[i], static_cast<int64_t>(gain), 30));
}

}  // namespace

// ---------------------------------------------------------------- live stage

void output_live_init(int32_t rate) {
  // The high-pass design divides by the rate, so an unknown rate of 0 needs a value.
  if (rate <= 0) rate = 48000;
  OutputLive& o = g_output_live;
  excite_width_init(o.ew, rate);
  limiter_init(o.lim, rate, kLiveLookaheadUs, kLiveReleaseMs, false);
  o.gain = static_cast<uint64_t>(kOne30);
}

void output_live_process(int32_t* frames, int count) {
  OutputLive& o = g_output_live;
  const int64_t target = static_cast<int64_t>(gain_of_cdb(preview_gain_cdb()));
  if (!word_load(g_master_compare)) excite_width_process(o.ew, frames, count);
  // Without the limiter's buffer the loudness gain is left out too, so no boosted signal goes out
  // unlimited.
  if (!o.lim.mem) return;
  for (int start = 0; start < count; start += kGlideFrames) {
    const int64_t g = static_cast<int64_t>(o.gain);
    // One 32nd of the way every 16 frames, which turns a change of target into a ramp. The
    // division truncates, so the gain may stop up to 31 units of 2^-30 short.
    o.gain = static_cast<uint64_t>(g + (target - g) / 32);
    apply_gain(frames + 2 * start, count - start < kGlideFrames ? count - start : kGlideFrames, o.gain);
  }
  // With Preview off the target gain is 0 dB and the limiter is passed by, which also takes its
  // delay away.
  if (word_load(g_master_settings.preview)) {
    limiter_set_ceiling(o.lim, ceiling_magnitude(word_load(g_master_settings.ceiling)));
    limiter_process(o.lim, frames, count);
  }
}

void output_live_free() { limiter_free(g_output_live.lim); }

// ---------------------------------------------------------------- render stage

int32_t output_render_init(int32_t rate, int32_t gain_cdb) {
  if (rate <= 0) rate = 48000;
  OutputRender& o = g_output_render;
  excite_width_init(o.ew, rate);
  o.gain = gain_of_cdb(gain_cdb);
  // Without the buffer the ceiling is not set and 0 is returned in place of a delay.
  if (!limiter_init(o.lim, rate, kRenderLookaheadUs, kRenderReleaseMs, true)) return 0;
  limiter_set_ceiling(o.lim, ceiling_magnitude(g_master_settings.ceiling));
  return o.lim.delay_len;
}

void output_render_set_ceiling(int32_t ceiling_db10) {
  limiter_set_ceiling(g_output_render.lim, ceiling_magnitude(ceiling_db10));
}

void output_render_process(int32_t* frames, int count, int mode) {
  OutputRender& o = g_output_render;
  if (mode == 0 || mode == 1) excite_width_process(o.ew, frames, count);
  apply_gain(frames, count, o.gain);
  // Modes 1 and 2 come out later by the delay that output_render_init returned; mode 0 is not
  // delayed.
  if (mode == 1 || mode == 2) limiter_process(o.lim, frames, count);
}

void output_render_free() { limiter_free(g_output_render.lim); }
