// Character compressor; see character.h.
#include "mastering/character.h"

#include "core/fixed.h"
#include "core/shared_word.h"
#include "mastering/master_math.h"
#include "mastering/master_settings.h"

// Row order is the meaning of comp_preset: moving a row changes what an existing setting selects.
const CharacterPreset kCharacterPreset[kCharacterPresets] = {
    {"Clean", 150, 30, 300, 600, false, false, "1.5:1, slow and gentle: glues the mix without colour"},
    {"Transparent", 200, 10, 200, 800, true, false, "2:1, wide knee, the sub-bass does not drive it: no pumping"},
    {"Warm", 250, 20, 250, 500, false, true, "2.5:1 with soft tape-like saturation: thicker, warmer"},
    {"Punch", 350, 35, 90, 300, true, false, "3.5:1, slow attack lets the transients through, fast release"},
};

CharacterState g_character{};

namespace {

constexpr uint64_t kUnity = uint64_t{1} << 30;
// The detector, the smoothing and the make-up advance once per chunk of 16 frames. The constants
// behind wa, wr and the 9000 of the energy averages have this size built in and must change with
// it.
constexpr int kChunk = 16;
constexpr int64_t kMakeupMax = 1200 * 256;  // +12.00 dB
constexpr int32_t kSilenceCdb = -14400;

// Largest r with r^2 <= v.
uint64_t isqrt(uint64_t v) {
  // Tries bits from 31 down and keeps each one whose square still fits. The candidate stays below
  // 2^32, so t * t cannot wrap.
  uint64_t r = 0;
  for (int b = 31; b >= 0; --b) {
    const uint64_t t = r | (uint64_t{1} << b);
    if (t * t <= v) r = t;
  }
  return r;
}

// 0.01 dB of a level ratio given as a Q16 log2 difference, truncating.
int64_t cdb_of_log2(int64_t l) { return l * 30103 / 6553600; }

}  // namespace

// Truncates: Punch gives 250 * 1000 / 350 = 714. A ratio100 of 100 yields 0, hence no compression;
// it must not be 0.
int32_t character_slope(const CharacterPreset& p) { return (p.ratio100 - 100) * 1000 / p.ratio100; }

int32_t character_static_reduction(const CharacterPreset& p, int64_t x) {
  const int64_t k = p.knee_cdb, s = character_slope(p);
  if (2 * x <= -k) return 0;
  if (2 * x < k) return static_cast<int32_t>(s * ((x + k / 2) * (x + k / 2) / (2 * k)) / 1000);
  return static_cast<int32_t>(s * x / 1000);
}

void character_init(int32_t rate) {
  CharacterState& c = g_character;
  // The override outlives the reset, so it may be set before init.
  const int32_t override = c.makeup_override;
  c = {};
  c.makeup_override = override;
  c.rate = rate > 0 ? rate : 48000;
  // Feedback factor of a one-pole filter, about 0.988 at 48 kHz.
  c.hp_c = (int64_t{1} << 30) - 607186620000LL / c.rate;  // 2 pi x 90 Hz in Q30
  c.gain = kUnity;
  // Zero is a valid make-up, so -1 asks the next active call to seed it.
  c.makeup = -1;
}

void character_set_makeup_override(int32_t cdb) { g_character.makeup_override = cdb; }

int32_t character_makeup_display() {
  return word_load(g_master_settings.comp_on) ? word_load(g_character.makeup_published) : 0;
}

int32_t character_take_max_reduction() {
  return std::atomic_ref<int32_t>(g_character.max_reduction).exchange(0, std::memory_order_relaxed);
}

namespace {

// Glides the gain to unity by 1/64 of the gap per frame instead of jumping, which would click.
// Once at unity the loop ends and samples pass unchanged.
void bypass(int32_t* frames, int count) {
  CharacterState& c = g_character;
  for (int j = 0; j < count && c.gain != kUnity; ++j) {
    const int64_t g = static_cast<int64_t>(c.gain);
    c.gain = static_cast<uint64_t>(g + (static_cast<int64_t>(kUnity) - g) / 64);
    const int64_t off = static_cast<int64_t>(c.gain) - static_cast<int64_t>(kUnity);
    // The division truncates to 0 for gaps under 64, so without this snap the gain would never
    // arrive.
    if (off <= 4095 && off >= -4095) c.gain = kUnity;
    for (int ch = 0; ch < 2; ++ch)
      frames[2 * j + ch] = fx::sat32(fx::mul_shr(frames[2 * j + ch], static_cast<int64_t>(c.gain), 30));
  }
  c.reduction = 0;
  c.makeup = -1;
}

}  // namespace

void character_process(int32_t* frames, int count) {
  CharacterState& c = g_character;
  const MasterSettings& s = g_master_settings;
  const int32_t take = word_load(g_master_take_loudness);
  if (!word_load(s.comp_on) || take < -999) {
    bypass(frames, count);
    word_store(c.makeup_published, int32_t{0});
    return;
  }
  // The second modulo folds negatives into range: -1 becomes 3.
  const CharacterPreset& p = kCharacterPreset[((word_load(s.comp_preset) % 4) + 4) % 4];
  const int64_t amount = word_load(s.comp_amount);
  // Share of the gap closed per chunk, in Q16: 65536 * 16 * 1000 / (ms * rate). 30 ms at 48 kHz
  // gives 728, about 1/90, and 30 ms is 90 chunks.
  const int64_t wa = static_cast<int64_t>(1048576000ULL / (uint64_t(p.attack_ms) * uint64_t(c.rate)));
  const int64_t wr = static_cast<int64_t>(1048576000ULL / (uint64_t(p.release_ms) * uint64_t(c.rate)));
  // The negated threshold in 0.01 dB; take counts tenths of a dB. A take of -140 with amount 0
  // gives 800, a threshold of -8 dB; amount 100 lowers it to -23 dB.
  const int64_t offset = 15 * amount - 10 * int64_t{take} - 600;
  const int32_t override = c.makeup_override;
  // Seeds with half the reduction expected at an overshoot of 15 * amount - 300, so the slow loop
  // below starts near its goal. Warm at 100: 1200 gives 720, halved to 3.60 dB.
  if (c.makeup < 0)
    c.makeup = override >= 0 ? int64_t{override} * 256
                             : int64_t{character_static_reduction(p, 15 * amount - 300) / 2} * 256;
  // Saturation: y - a y^3 / (1000 x 2^46), its input held at the cubic's
  // turning point so that a larger input never comes out smaller.
  const int64_t a = p.saturation ? amount * 123 / 50 : 0;
  // Where the cubic's slope 1 - 3 a y^2 / (1000 x 2^46) reaches zero. For a = 246 that is about
  // 1.16 times 2^23. An a of 0 skips both the division and the saturation.
  const int64_t turn = a > 0 ? static_cast<int64_t>(isqrt(static_cast<uint64_t>(
                                   (static_cast<unsigned __int128>(1000) << 46) / static_cast<uint64_t>(3 * a))))
                             : 0;
  int32_t max_red = word_load(c.max_reduction);

  for (int start = 0; start < count; start += kChunk) {
    const int m = count - start < kChunk ? count - start : kChunk;
    int32_t* f = frames + 2 * start;
    // 1. Detector.
    unsigned __int128 sum = 0;
    for (int j = 0; j < m; ++j) {
      uint32_t v = 0;
      for (int ch = 0; ch < 2; ++ch) {
        int32_t x = f[2 * j + ch];
        if (p.sidechain_highpass) {
          const int64_t y = fx::mul_shr(c.hp_c, int64_t{x} - c.hp_x[ch] + c.hp_y[ch], 30);
          c.hp_x[ch] = x;
          c.hp_y[ch] = fx::sat32(y);
          x = c.hp_y[ch];
        }
        const uint32_t ax = fx::uabs32(x);
        // The louder channel drives both, so they get the same gain and the stereo image holds
        // still.
        if (ax > v) v = ax;
      }
      // Squares reach 2^62 and sixteen of them 2^66, hence the 128-bit sum.
      sum += fx::mulu64(v, v);
    }
    const unsigned __int128 mean128 = sum / static_cast<unsigned>(m);
    const uint64_t mean = (mean128 >> 64) ? UINT64_MAX : static_cast<uint64_t>(mean128);
    // 2^23 is full scale, so its square 2^46 reads as 0 dB; a mean of 2^44 gives -602. A mean of
    // zero has no logarithm and takes the silence floor.
    const int64_t d = mean < 1 ? kSilenceCdb : cdb_of_log2(int64_t{master_log2(mean)} - 46 * 65536);
    // 2.-3. Target and smoothed reduction.
    const int64_t w = character_static_reduction(p, d + offset);
    const int64_t coef = c.reduction < w ? wa : wr;
    // The shift rounds down, so a release moves by at least 1 and does reach its target.
    c.reduction = static_cast<int32_t>(c.reduction + (((w - c.reduction) * coef) >> 16));
    if (c.reduction > max_red) max_red = c.reduction;
    // 4.-6. Gain, ramped across the chunk.
    const int64_t target_cdb = (c.makeup >> 8) - c.reduction;
    // 108.85 turns 0.01 dB into Q16 log2 of amplitude: -602 becomes about -65527, close to half
    // gain.
    const int64_t g = static_cast<int64_t>(master_exp2(static_cast<int32_t>(target_cdb * 10885 / 100)));
    const int64_t prev = static_cast<int64_t>(c.gain);
    uint64_t in_e = 0, out_e = 0;
    for (int j = 0; j < m; ++j) {
      // The last frame lands exactly on g, where the next chunk's ramp starts, so no step is
      // heard.
      const int64_t gj = prev + (j + 1) * (g - prev) / m;
      for (int ch = 0; ch < 2; ++ch) {
        const int32_t x = f[2 * j + ch];
        in_e += static_cast<uint64_t>(fx::mul64(x, x)) >> 24;
        int64_t y = fx::mul_shr(x, gj, 30);
        if (a > 0) {
          y = fx::clamp(y, -turn, turn);
          const int64_t cube = static_cast<int64_t>(fx::mul128(y, y) * y >> 46);
          y -= static_cast<int64_t>(fx::mul128(a, cube) / 1000);
        }
        const int32_t out = fx::sat32(y);
        out_e += static_cast<uint64_t>(fx::mul64(out, out)) >> 24;
        f[2 * j + ch] = out;
      }
    }
    // 7.-9. Long-term energies and the make-up that evens them.
    c.e_in = static_cast<uint64_t>(static_cast<int64_t>(c.e_in) + (static_cast<int64_t>(in_e) - static_cast<int64_t>(c.e_in)) / 9000);
    c.e_out = static_cast<uint64_t>(static_cast<int64_t>(c.e_out) + (static_cast<int64_t>(out_e) - static_cast<int64_t>(c.e_out)) / 9000);
    if (override >= 0) {
      c.makeup = int64_t{override} * 256;
    } else if (c.e_in > 64 && c.e_out > 64) {
      // e_out already contains the make-up, so this is a feedback loop that settles when both
      // energies match. Near silence it is skipped and the make-up holds. Differences below 12
      // (0.12 dB) truncate to no movement.
      const int64_t dd = cdb_of_log2(int64_t{master_log2(c.e_in)} - master_log2(c.e_out));
      c.makeup = fx::clamp(c.makeup + dd * 256 / 3000, 0, kMakeupMax);
    }
    c.gain = static_cast<uint64_t>(g);
  }
  word_store(c.makeup_published, static_cast<int32_t>(c.makeup >> 8));
  word_store(c.max_reduction, max_red);
}
