// Eight-band EQ: cookbook design in Q30, Q27 banks, direct form I with error
// feedback. See eq.h for who calls what.
//
// Sections: design, filtering, response.
#include "mastering/eq.h"

#include "core/fixed.h"
#include "core/shared_word.h"
#include "mastering/master_math.h"

// The zero-filled coefficients mean silence, since b0 is 0 as well. Run eq_clear_banks, or
// eq_design followed by eq_state_reset, before the first eq_process.
EqState g_eq{};

namespace {

constexpr int64_t kOne30 = int64_t{1} << 30;
constexpr int32_t kDefaultRate = 48000;

// ---------------------------------------------------------------- design

void set_pass(int32_t* c) {
  c[0] = kEqOne;
  c[1] = c[2] = c[3] = c[4] = 0;
}

// An exact match, so pass-through is only recognised once the glide in eq_process has landed on
// the target to the last bit.
bool is_pass(const int32_t* c) { return c[0] == kEqOne && c[1] == 0 && c[2] == 0 && c[3] == 0 && c[4] == 0; }

// Q30 x Q30 -> Q30; shelf terms can pass 63 bits before the shift.
int64_t q30mul(int64_t a, int64_t b) { return fx::mul_shr(a, b, 30); }

// Cosine of a phase from its half angle: exact near 0, where the sine of
// small angles is most precise.
int64_t cos_half_angle(uint32_t phase) {
  // Uses cos w = 1 - 2 sin²(w/2); halving the phase halves the angle because 2^32 is one full
  // turn.
  const int64_t s = master_sin(phase >> 1);
  return kOne30 - 2 * q30mul(s, s);
}

// The fraction num/den of a turn, scaled to 32 bits: 1000 Hz at 48000 gives 89478485. A ratio of 1
// wraps to 0.
uint32_t phase_of(int64_t num, int64_t den) {
  return static_cast<uint32_t>((static_cast<__int128>(num) << 32) / den);
}

void design_band(const EqBand& b, int32_t rate, int32_t* out) {
  // Pass-through goes in first, so each early return below leaves a usable band.
  set_pass(out);
  const int32_t f = b.frequency_hz;
  const bool gain_type = b.type == kEqLowShelf || b.type == kEqBell || b.type == kEqHighShelf;
  // The upper limit is 49% of the rate: at 8000 the right side is 7840, so 3920 Hz passes through
  // and 3919 Hz is designed.
  if (!b.enabled || f <= 9 || int64_t{2} * f >= rate - rate / 50) return;
  // Shelves and bells at 0 dB become exact pass-through instead of a filter that merely rounds
  // close to it. Cuts have no gain, so theirs is ignored.
  if (b.type < kEqLowCut || b.type > kEqHighCut || (gain_type && b.gain_db10 == 0)) return;

  const uint32_t w = phase_of(f, rate);
  const int64_t cw = cos_half_angle(w);
  const int64_t sw = master_sin(w);
  // The floor of 0.2 also keeps a zero or negative Q out of the division below.
  const int64_t q = b.q100 < 20 ? 20 : b.q100;
  const int64_t alpha = sw * 100 / (2 * q);
  // 10^(gain/40) and its root; 54427/100 is log2(10)/40 per 0.1 dB in Q16.
  const int64_t A = static_cast<int64_t>(master_exp2(static_cast<int32_t>(int64_t{b.gain_db10} * 54427 / 100)));
  // Halving the exponent gives the square root. For +6.0 dB the exponents are 32656 and 16328 in
  // Q16, so A is about 1.4125 and sA about 1.1885.
  const int64_t sA = static_cast<int64_t>(master_exp2(static_cast<int32_t>(int64_t{b.gain_db10} * 54427 / 200)));

  int64_t r[6];  // b0, b1, b2, a0, a1, a2
  switch (b.type) {
    case kEqLowCut:
      r[0] = (kOne30 + cw) / 2, r[1] = -(kOne30 + cw), r[2] = (kOne30 + cw) / 2;
      r[3] = kOne30 + alpha, r[4] = -2 * cw, r[5] = kOne30 - alpha;
      break;
    case kEqHighCut:
      r[0] = (kOne30 - cw) / 2, r[1] = kOne30 - cw, r[2] = (kOne30 - cw) / 2;
      r[3] = kOne30 + alpha, r[4] = -2 * cw, r[5] = kOne30 - alpha;
      break;
    case kEqBell: {
      const int64_t aA = q30mul(alpha, A);
      // alpha / A must stay in Q30, so the numerator is shifted up before dividing.
      const int64_t a_A = static_cast<int64_t>((static_cast<__int128>(alpha) << 30) / A);
      r[0] = kOne30 + aA, r[1] = -2 * cw, r[2] = kOne30 - aA;
      r[3] = kOne30 + a_A, r[4] = -2 * cw, r[5] = kOne30 - a_A;
      break;
    }
    // Both shelves share these terms; the high shelf is the low shelf with the sign of each cosine
    // term flipped.
    default: {
      const int64_t ap = A + kOne30, am = A - kOne30;
      const int64_t amc = q30mul(am, cw), apc = q30mul(ap, cw);
      const int64_t sa2 = 2 * q30mul(sA, alpha);
      if (b.type == kEqLowShelf) {
        r[0] = q30mul(A, ap - amc + sa2), r[1] = 2 * q30mul(A, am - apc), r[2] = q30mul(A, ap - amc - sa2);
        r[3] = ap + amc + sa2, r[4] = -2 * (am + apc), r[5] = ap + amc - sa2;
      } else {
        r[0] = q30mul(A, ap + amc + sa2), r[1] = -2 * q30mul(A, am + apc), r[2] = q30mul(A, ap + amc - sa2);
        r[3] = ap - amc + sa2, r[4] = 2 * (am - apc), r[5] = ap - amc - sa2;
      }
      break;
    }
  }
  if (r[3] <= 0) return;
  // Skips index 3, a0: all others are divided by it, so the filter can take it as exactly 1 and
  // not store it.
  const int src[kEqCoefs] = {0, 1, 2, 4, 5};
  for (int i = 0; i < kEqCoefs; ++i)
    out[i] = fx::sat32(static_cast<int64_t>((static_cast<__int128>(r[src[i]]) << 27) / r[3]));
}

}  // namespace

void eq_set_defaults(MasterSettings& s) {
  // Both cuts are disabled and the other bands have 0 gain, so design_band turns each of them into
  // pass-through and the default EQ leaves samples untouched.
  static constexpr EqBand kDefaults[kEqBands] = {
      {kEqLowCut, 0, 25, 0, 71},     {kEqLowShelf, 1, 80, 0, 71}, {kEqBell, 1, 200, 0, 100},
      {kEqBell, 1, 600, 0, 100},     {kEqBell, 1, 2000, 0, 100},  {kEqBell, 1, 5000, 0, 100},
      {kEqHighShelf, 1, 10000, 0, 71}, {kEqHighCut, 0, 19000, 0, 71},
  };
  for (int i = 0; i < kEqBands; ++i) s.eq[i] = kDefaults[i];
  s.eq_on = 1;
}

void eq_design(const MasterSettings& s, int32_t rate) {
  if (rate <= 0) rate = kDefaultRate;
  const int32_t spare = 1 - word_load(g_eq.active);
  EqBank& bank = g_eq.banks[spare];
  for (int i = 0; i < kEqBands; ++i) {
    if (word_load(s.eq_on))
      design_band(s.eq[i], rate, bank.c[i]);
    else
      set_pass(bank.c[i]);
  }
  g_eq.rate = rate;
  // Must come after the last coefficient write. The release pairs with the acquire in eq_process,
  // so a filter that sees the new index also sees the whole bank.
  word_store_release(g_eq.active, spare);
}

// Also overwrites the filter's own coefficients and history without synchronisation, so it must
// not overlap eq_process. The active index can stay as it is because both banks end up equal.
void eq_clear_banks() {
  for (EqBank& b : g_eq.banks)
    for (auto& c : b.c) set_pass(c);
  for (auto& c : g_eq.working) set_pass(c);
  for (auto& band : g_eq.ch)
    for (EqChannelState& st : band) st = {};
  if (g_eq.rate == 0) g_eq.rate = kDefaultRate;
}

// Jumps straight to the active bank with no glide and empties the histories, for the start of a
// new stream.
void eq_state_reset() {
  const EqBank& bank = g_eq.banks[word_load_acquire(g_eq.active)];
  for (int i = 0; i < kEqBands; ++i)
    for (int k = 0; k < kEqCoefs; ++k) g_eq.working[i][k] = bank.c[i][k];
  for (auto& band : g_eq.ch)
    for (EqChannelState& st : band) st = {};
}

// ---------------------------------------------------------------- filtering

void eq_process(int32_t* frames, int count) {
  const EqBank& bank = g_eq.banks[word_load_acquire(g_eq.active) & 1];
  for (int start = 0; start < count; start += kEqPiece) {
    // Pieces restart with each call: 77 frames run as 32, 32 and 13, which makes three glide
    // steps.
    const int n = count - start < kEqPiece ? count - start : kEqPiece;
    int32_t* p = frames + 2 * start;
    // The bands are in series: each one filters the whole piece in place before the next reads it.
    for (int b = 0; b < kEqBands; ++b) {
      int32_t* c = g_eq.working[b];
      for (int k = 0; k < kEqCoefs; ++k) {
        // Covers a quarter of the remaining distance per piece: 100 away becomes 75, then 57, then
        // 43. At a distance of 3 or less the step truncates to 0 and the target is copied, so the
        // glide ends exactly.
        const int32_t step = static_cast<int32_t>((int64_t{bank.c[b][k]} - c[k]) / 4);
        c[k] = step == 0 ? bank.c[b][k] : c[k] + step;
      }
      for (int ch = 0; ch < 2; ++ch) {
        EqChannelState& st = g_eq.ch[b][ch];
        if (is_pass(c)) {
          // Track the input so the band can come in without a step.
          const int32_t last = p[2 * (n - 1) + ch];
          // A one-frame piece has no earlier sample, so the last one stands for both.
          const int32_t before = n > 1 ? p[2 * (n - 2) + ch] : last;
          st = {last, before, last, before, 0};
          continue;
        }
        int32_t x1 = st.x1, x2 = st.x2, y1 = st.y1, y2 = st.y2;
        int64_t rem = st.remainder;
        for (int j = 0; j < n; ++j) {
          const int32_t x = p[2 * j + ch];
          // 128 bits: five Q27 products of 32-bit samples can pass 63 bits.
          const __int128 acc = static_cast<__int128>(fx::mul64(c[0], x)) + fx::mul64(c[1], x1) +
                               fx::mul64(c[2], x2) - fx::mul64(c[3], y1) - fx::mul64(c[4], y2) + rem;
          const __int128 y = acc >> 27;
          // The bits lost in the shift, from 0 to 2^27 - 1, are added to the next sample's sum.
          // They are taken before saturation, so clipped excess is not carried along.
          rem = static_cast<int64_t>(acc - (y << 27));
          const int32_t out = fx::sat32(fx::sat64(y));
          // The history keeps the saturated output, which bounds what the feedback terms can see.
          x2 = x1, x1 = x, y2 = y1, y1 = out;
          p[2 * j + ch] = out;
        }
        st = {x1, x2, y1, y2, rem};
      }
    }
  }
}

// ---------------------------------------------------------------- response

int32_t eq_response_db(int band, int64_t frequency_x256) {
  const int32_t rate = g_eq.rate > 0 ? g_eq.rate : kDefaultRate;
  // Requests at or above half the rate are read 1 Hz below it: at 48000, 24000 Hz becomes 23999
  // Hz.
  if (frequency_x256 >= int64_t{rate} * 128) frequency_x256 = (int64_t{rate} / 2 - 1) * 256;
  if (frequency_x256 < 0) frequency_x256 = 0;
  const uint32_t w = phase_of(frequency_x256, int64_t{rate} * 256);
  const int64_t c1 = cos_half_angle(w), s1 = master_sin(w);
  const int64_t c2 = cos_half_angle(w * 2), s2 = master_sin(w * 2);
  const EqBank& bank = g_eq.banks[word_load_acquire(g_eq.active) & 1];
  int64_t total = 0;
  for (int b = 0; b < kEqBands; ++b) {
    if (band >= 0 && b != band) continue;
    const int32_t* c = bank.c[b];
    if (is_pass(c)) continue;
    // Q27 parts of numerator and denominator.
    const int64_t nr = c[0] + ((c[1] * c1 + c[2] * c2) >> 30), ni = (c[1] * s1 + c[2] * s2) >> 30;
    // The stored a0 is an implied 1, hence kEqOne. The minus sign of the sines is dropped in both
    // fractions because only squared magnitudes follow.
    const int64_t dr = kEqOne + ((c[3] * c1 + c[4] * c2) >> 30), di = (c[3] * s1 + c[4] * s2) >> 30;
    unsigned __int128 n2 = static_cast<unsigned __int128>(fx::mul128(nr, nr)) + fx::mul128(ni, ni);
    unsigned __int128 d2 = static_cast<unsigned __int128>(fx::mul128(dr, dr)) + fx::mul128(di, di);
    while ((n2 >> 64) != 0 || (d2 >> 64) != 0) n2 >>= 2, d2 >>= 2;
    // Both powers were shifted by the same amount, so the difference of their logs is unaffected.
    const int64_t l = int64_t{master_log2_or_floor(static_cast<uint64_t>(n2))} -
                      master_log2_or_floor(static_cast<uint64_t>(d2));
    // Doubling the power adds 65536 to l, which gives 30.103 and rounds to 30, or 3.0 dB. Rounding
    // is per band, so a sum over eight bands can be off by about 0.4 dB.
    total += fx::div_round(l * 30103, 65536000);  // nearest 0.1 dB
  }
  return static_cast<int32_t>(total);
}
