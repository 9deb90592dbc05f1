// Loudness and true peak; see loudness.h.
//
// Sections: K-weighting, live meter, history, readout, offline.
#include "mastering/loudness.h"

#include <cstddef>

#include "core/fixed.h"
#include "core/shared_word.h"
#include "mastering/master_math.h"
#include "mastering/master_settings.h"
#include "mastering/true_peak_table.h"
#include "platform/exec/exec.h"

LoudnessMeter g_loudness_meter{};
LoudnessHistory g_loudness_history{};

namespace {

// 1.0 in Q30, the format of the sines, cosines and tangents below.
constexpr int64_t kOne30 = int64_t{1} << 30;
constexpr int32_t kLog2FullScaleEnergy = 42 * 65536;  // (2^23)^2 >> 4
constexpr int32_t kAbsoluteGate = -699;               // above -70.0 LUFS
// One bin per 0.1 LU from -70.0 LUFS: a level s lands in bin s + 700, so -699 goes to bin 1 and 99
// to bin 799.
constexpr int kRangeBins = 800;

// Energies stick at the maximum instead of wrapping, since a wrapped sum would read as a quiet
// block.
uint64_t sat_add(uint64_t a, uint64_t b) {
  uint64_t s;
  return __builtin_add_overflow(a, b, &s) ? UINT64_MAX : s;
}

uint64_t sat_u64(unsigned __int128 v) { return (v >> 64) ? UINT64_MAX : static_cast<uint64_t>(v); }

// 10 log10 of a mean energy relative to full scale, 0.01 dB.
int64_t cdb_of_mean(uint64_t mean) {
  // The logarithm is Q16 and one doubling is 3.0103 dB, hence 30103 / (100 x 65536). A mean of
  // 2^41, half of full scale, gives -301. The division truncates towards zero.
  return (int64_t{master_log2_or_floor(mean)} - kLog2FullScaleEnergy) * 30103 / 6553600;
}

// ---------------------------------------------------------------- K-weighting

// tan of a phase in Q30, the cosine from the half angle below a quarter turn.
int64_t tan_q30(uint32_t phase) {
  // A full turn is 2^32. For a phase of 2^29, an eighth of a turn, h is about 0.3827, c becomes 1
  // - 2 x 0.1464 = 0.7071, equal to s, and the result is 1.0.
  const int64_t s = master_sin(phase);
  int64_t c;
  if (phase < (uint32_t{1} << 30)) {
    const int64_t h = master_sin(phase >> 1);
    c = kOne30 - 2 * fx::mul_shr(h, h, 30);
  } else {
    c = master_cos(phase);
  }
  // A zero cosine would divide by zero; it yields INT32_MAX, just under 2.0 in Q30.
  return c == 0 ? INT32_MAX : (s << 30) / c;
}

// Quotient of two Q30 values in Q28, which an int32 holds up to just under 8.0; larger ones
// saturate. The shift is done in 128 bits so the numerator cannot overflow first.
int32_t q28_of(int64_t num, int64_t a0) {
  return fx::sat32(static_cast<int64_t>((static_cast<__int128>(num) << 28) / a0));
}

}  // namespace

// Derives both filters for the rate from K = tan(pi f / fs) and K / Q, all in Q30, and normalises
// by a0 at the end. A rate of zero or less is treated as 48000.
void kweight_design(KWeighting& k, int32_t rate) {
  if (rate <= 0) rate = 48000;
  {
    // 840.987 Hz of a turn: half of the shelf's 1681.974 Hz, so tan(pi f / fs).
    const uint32_t ph = static_cast<uint32_t>((static_cast<unsigned __int128>(840987) << 32) / (uint64_t(rate) * 1000));
    const int64_t K = tan_q30(ph), K2 = fx::mul_shr(K, K, 30);
    const int64_t KQ = K * 1000000 / 707175;
    // Q30 forms of 10^(3.99984 / 20), about 1.5849, and of that to the power 0.49967, about
    // 1.2587; loudness_test.cpp derives the same two in double precision.
    const int64_t Vh = 1701735515, Vb = 1351541308;
    const int64_t VbKQ = fx::mul_shr(Vb, KQ, 30);
    const int64_t a0 = kOne30 + KQ + K2;
    // The coefficients must keep this relation: at 0 Hz numerator and denominator both add up to 4
    // K2, so the gain is 1, and at half the rate they come to 4 Vh and 4, so the gain is Vh.
    k.shelf.b0 = q28_of(Vh + VbKQ + K2, a0);
    k.shelf.b1 = q28_of(2 * (K2 - Vh), a0);
    k.shelf.b2 = q28_of(Vh - VbKQ + K2, a0);
    k.shelf.a1 = q28_of(2 * (K2 - kOne30), a0);
    k.shelf.a2 = q28_of(kOne30 - KQ + K2, a0);
  }
  {
    // 19.0675 Hz of a turn: half of the high-pass's 38.135 Hz.
    const uint32_t ph = static_cast<uint32_t>((static_cast<unsigned __int128>(190675) << 32) / (uint64_t(rate) * 10000));
    const int64_t K = tan_q30(ph), K2 = fx::mul_shr(K, K, 30);
    const int64_t KQ = K * 1000000 / 500327;
    const int64_t a0 = kOne30 + KQ + K2;
    // Plain 1, -2, 1 in Q28, not divided by a0 as the shelf's numerator is. Normalising it would
    // shift the loudness readings.
    k.highpass.b0 = 1 << 28;
    k.highpass.b1 = -(1 << 29);
    k.highpass.b2 = 1 << 28;
    k.highpass.a1 = q28_of(2 * (K2 - kOne30), a0);
    k.highpass.a2 = q28_of(kOne30 - KQ + K2, a0);
  }
}

int32_t loudness_of_mean(uint64_t mean) {
  if (mean < 1) return kNoLevel;
  // Takes off the 0.691 dB of BS.1770, here 69 hundredths, then rounds to tenths: a full-scale
  // mean of 2^42 gives -69 and reads -7.
  return static_cast<int32_t>(fx::div_round(cdb_of_mean(mean) - 69, 10));
}

// ---------------------------------------------------------------- live meter

void loudness_meter_init(int32_t rate) {
  // Clears filters, peak window and the block in progress, but leaves ring_written and tp_max
  // alone; loudness_reset moves the history to the current count and clears the maximum, so a new
  // measurement needs both calls.
  LoudnessMeter& m = g_loudness_meter;
  kweight_design(m.kw, rate > 0 ? rate : 48000);
  for (auto& ch : m.st)
    for (Biquad28State& s : ch) s = {};
  for (auto& h : m.tp_hist)
    for (int32_t& v : h) v = 0;
  m.tp_pos = 0;
  m.tp_hold = 0;
  m.block_len = rate > 0 ? static_cast<uint32_t>(rate / 10) : 4800;
  // A rate below 10 would give blocks of no frames, and the history divides by this length.
  if (m.block_len == 0) m.block_len = 1;
  m.block_frames = 0;
  m.block_energy = 0;
}

// The interpolator only runs while a sample that could raise the maximum is
// in its span: |interpolated| <= K / 256 x the span's largest sample, so a
// span below maximum x 256 / K cannot raise it. The maximum is the same as
// with every frame interpolated.
void loudness_meter_process(const int32_t* frames, int count) {
  LoudnessMeter& m = g_loudness_meter;
  uint32_t tp = word_load(m.tp_max);
  // Were the factor 384, a maximum of 3000000 would give a gate of 2000000. While the maximum is 0
  // the gate is 0 too, so even silent frames are interpolated.
  uint64_t gate = uint64_t{tp} * 256 / uint32_t(true_peak_k_4x24);
  Biquad28State st[2][2] = {{m.st[0][0], m.st[0][1]}, {m.st[1][0], m.st[1][1]}};
  const KWeighting kw = m.kw;
  uint64_t energy = m.block_energy;
  uint32_t block_frames = m.block_frames;
  int32_t pos = m.tp_pos, hold = m.tp_hold;
  for (int j = 0; j < count; ++j) {
    // The position runs backwards, so w[n] below is the sample n frames ago. With pos 20 the
    // window covers entries 20 to 43, of which 24 to 43 are the second copies of 0 to 19.
    pos = pos == 0 ? kLoudnessTpTaps - 1 : pos - 1;
    const int32_t* f = frames + 2 * j;
    for (int ch = 0; ch < 2; ++ch) {
      const int32_t y = biquad28_highpass_step(kw.highpass, st[ch][1], biquad28_step(kw.shelf, st[ch][0], f[ch]));
      energy = sat_add(energy, static_cast<uint64_t>(fx::mul64(y, y)) >> 4);
      m.tp_hist[ch][pos] = m.tp_hist[ch][pos + kLoudnessTpTaps] = f[ch];
    }
    // A loud sample in either channel keeps both running for 24 frames, until it has passed
    // through every tap.
    if (fx::uabs32(f[0]) >= gate || fx::uabs32(f[1]) >= gate) hold = kLoudnessTpTaps;
    if (hold > 0) {
      --hold;
      for (int ch = 0; ch < 2; ++ch) {
        const int32_t* w = m.tp_hist[ch] + pos;
        for (int p = 0; p < 4; ++p) {
          const int32_t* c = true_peak_4x24[p];
          int64_t acc = 0;
          for (int n = 0; n < kLoudnessTpTaps; ++n) acc += fx::mul64(c[n], w[n]);
          const int64_t v = acc >> 30;
          const uint32_t a = fx::satu32(v < 0 ? -v : v);
          // The gate rises with the maximum, so later frames are skipped by the newest value.
          if (a > tp) tp = a, gate = uint64_t{tp} * 256 / uint32_t(true_peak_k_4x24);
        }
      }
    }
    if (++block_frames >= m.block_len) {
      m.ring[m.ring_written % kLoudnessRing] = energy;
      // Must follow the write of the entry: a reader that sees the new count then also sees the
      // energy. The count may wrap, because 64 divides 2^32 and the slots stay in sequence.
      word_store_release(m.ring_written, m.ring_written + 1);
      block_frames = 0;
      energy = 0;
    }
  }
  for (int ch = 0; ch < 2; ++ch) m.st[ch][0] = st[ch][0], m.st[ch][1] = st[ch][1];
  m.block_energy = energy;
  m.block_frames = block_frames;
  m.tp_pos = pos;
  m.tp_hold = hold;
  // Published once per call, after all frames are done.
  word_store(m.tp_max, tp);
}

// ---------------------------------------------------------------- history

int loudness_history_alloc() {
  // One allocation of 36000 x 20 = 720000 bytes is split into four arrays, the 8-byte ones first
  // so the int16 ones need no padding. A second call keeps the memory and the measurement as they
  // are.
  LoudnessHistory& h = g_loudness_history;
  if (h.energy) return 1;
  constexpr size_t n = kLoudnessHistoryBlocks;
  auto* mem = static_cast<unsigned char*>(exec::alloc_vec(n * (2 * sizeof(uint64_t) + 2 * sizeof(int16_t))));
  if (!mem) return 0;
  h.energy = reinterpret_cast<uint64_t*>(mem);
  h.energy_400ms = h.energy + n;
  h.momentary = reinterpret_cast<int16_t*>(h.energy_400ms + n);
  h.short_term = h.momentary + n;
  loudness_reset();
  return 1;
}

void loudness_history_free() {
  // energy is the start of the single allocation, so it is the only pointer to free; the others
  // point into it and are cleared with it.
  exec::free_vec(g_loudness_history.energy);
  g_loudness_history.energy = nullptr;
  g_loudness_history.energy_400ms = nullptr;
  g_loudness_history.momentary = nullptr;
  g_loudness_history.short_term = nullptr;
  g_loudness_history.count = 0;
}

void loudness_reset() {
  LoudnessHistory& h = g_loudness_history;
  h.count = 0;
  // Blocks still waiting in the ring are skipped. The arrays are not wiped: a count of 0 already
  // makes their contents unreachable.
  h.ring_taken = word_load_acquire(g_loudness_meter.ring_written);
  h.tp_max = 0;
  word_store(g_loudness_meter.tp_max, uint32_t{0});
  h.range = -1;
  h.range_count = 0;
}

uint32_t loudness_history_update() {
  LoudnessHistory& h = g_loudness_history;
  const LoudnessMeter& m = g_loudness_meter;
  if (!h.energy) return 0;
  const uint32_t written = word_load_acquire(m.ring_written);
  // The entry at written mod 64 may be under the pen: take at most 63.
  if (written - h.ring_taken >= kLoudnessRing) h.ring_taken = written - (kLoudnessRing - 1);
  const uint32_t tp = word_load(m.tp_max);
  if (tp > h.tp_max) h.tp_max = tp;
  const uint64_t bl = m.block_len;
  uint32_t moved = 0;
  while (h.count < kLoudnessHistoryBlocks && h.ring_taken != written) {
    const uint32_t i = h.count;
    const uint64_t e = m.ring[h.ring_taken % kLoudnessRing];
    ++h.ring_taken;
    h.energy[i] = e;
    // The first three blocks have no full 400 ms window yet, but still get entries so all four
    // arrays share one index.
    if (i < 3) {
      h.energy_400ms[i] = 0;
      h.momentary[i] = h.short_term[i] = static_cast<int16_t>(kNoLevel);
    } else {
      uint64_t p = 0;
      for (uint32_t k = i - 3; k <= i; ++k) p = sat_add(p, h.energy[k]);
      h.energy_400ms[i] = p;
      // Four block sums cover 4 x bl frames, so this is a mean per frame. A window ends at each
      // block, thus successive ones overlap by 300 ms.
      h.momentary[i] = static_cast<int16_t>(loudness_of_mean(p / (4 * bl)));
      if (i >= 29) {
        // Thirty blocks are three seconds. Any of them may be saturated, so the sum needs more
        // than 64 bits.
        unsigned __int128 s = 0;
        for (uint32_t k = i - 29; k <= i; ++k) s += h.energy[k];
        h.short_term[i] = static_cast<int16_t>(loudness_of_mean(sat_u64(s / (30 * bl))));
      } else {
        h.short_term[i] = static_cast<int16_t>(kNoLevel);
      }
    }
    ++h.count;
    ++moved;
  }
  if (h.count >= kLoudnessHistoryBlocks) h.ring_taken = written;  // a full history takes no more
  return moved;
}

int loudness_history_get(uint32_t index, int32_t* momentary, int32_t* short_term) {
  const LoudnessHistory& h = g_loudness_history;
  // On 0 the two outputs are left untouched. Indices 0 to 2 succeed but hold kNoLevel.
  if (!h.energy || index >= h.count) return 0;
  *momentary = h.momentary[index];
  *short_term = h.short_term[index];
  return 1;
}

// ---------------------------------------------------------------- readout

namespace {

int32_t loudness_range(const LoudnessHistory& h) {
  // Works on three-second levels, the first of which is at index 29: two passes find the gate and
  // then the spread between the 10th and 95th percentile.
  if (h.count < 30) return -1;
  // Energy mean of the candidates: 10^(S/100) in Q20 (S in 0.1 LUFS).
  uint64_t power = 0;
  uint32_t n = 0;
  for (uint32_t i = 29; i < h.count; ++i) {
    const int32_t s = h.short_term[i];
    if (s < kAbsoluteGate) continue;
    // 2177.066 is log2(10) / 100 in Q16, the exponent for one tenth. For s = -200 the exponent is
    // about -6.644 and the power 0.01, or some 10486 in Q20.
    power += master_exp2(static_cast<int32_t>(int64_t{s} * 2177066 / 1000)) >> 10;
    ++n;
  }
  if (n < 10) return -1;
  const int64_t mean_db10 = (int64_t{master_log2_or_floor(power / n)} - 20 * 65536) * 30103 / 65536000;
  // The relative gate lies 20 LU under the energy mean: a mean of -20.0 LUFS drops values at or
  // below -40.0.
  const int64_t gate = mean_db10 - 200;
  uint32_t bins[kRangeBins] = {};
  uint32_t counted = 0;
  for (uint32_t i = 29; i < h.count; ++i) {
    const int32_t s = h.short_term[i];
    if (s < kAbsoluteGate || s <= gate) continue;
    // Levels of +10.0 LUFS and above share the last bin. The gate above keeps s at -699 or more,
    // so the index cannot be negative.
    ++bins[s + 700 >= kRangeBins ? kRangeBins - 1 : s + 700];
    ++counted;
  }
  if (counted <= 1) return 0;
  int lo = -1, hi = kRangeBins - 1;
  uint64_t running = 0;
  for (int b = 0; b < kRangeBins; ++b) {
    running += bins[b];
    // With 40 values counted, lo is the bin of the 4th and hi that of the 38th. Since lo is
    // settled no later than hi, the result is never negative.
    if (lo < 0 && running * 100 >= uint64_t{counted} * 10) lo = b;
    if (running * 100 >= uint64_t{counted} * 95) {
      hi = b;
      break;
    }
  }
  return hi - lo;
}

}  // namespace

void loudness_readout(LoudnessReadout& out) {
  LoudnessHistory& h = g_loudness_history;
  // Before the meter is initialised the length is 0, and it is used as a divisor below.
  const uint64_t bl = g_loudness_meter.block_len ? g_loudness_meter.block_len : 4800;
  const uint32_t n = h.energy ? h.count : 0;
  out.blocks = static_cast<int32_t>(n);
  out.momentary = n ? h.momentary[n - 1] : kNoLevel;
  out.short_term = n ? h.short_term[n - 1] : kNoLevel;
  out.integrated = kNoLevel;
  if (n >= 4) {
    unsigned __int128 sum = 0;  // energies of up to an hour of blocks
    uint64_t k = 0;
    for (uint32_t i = 3; i < n; ++i)
      if (h.momentary[i] >= kAbsoluteGate) sum += h.energy_400ms[i] >> 2, ++k;
    const uint64_t mean1 = k ? sat_u64(sum / k) : 0;
    // The second gate is 10 LU under the mean of the windows that passed the first: a mean of
    // -23.0 gives -330. Below an energy of one per frame, -1540 lies under the absolute gate and
    // excludes nothing more.
    const int32_t gate = mean1 < bl ? -1540 : loudness_of_mean(mean1 / bl) - 100;
    sum = 0, k = 0;
    for (uint32_t i = 3; i < n; ++i)
      if (h.momentary[i] >= kAbsoluteGate && h.momentary[i] > gate) sum += h.energy_400ms[i] >> 2, ++k;
    if (k) out.integrated = loudness_of_mean(sat_u64(sum / k) / bl);
  }
  // The range scans the whole history twice, so it is redone after ten more blocks, one second,
  // and the cached value serves in between.
  if (h.energy && (n >= h.range_count + 10 || n < h.range_count)) {
    h.range = loudness_range(h);
    h.range_count = n;
  }
  out.range = h.energy ? h.range : -1;
  const uint32_t tp = h.tp_max;
  if (tp == 0) {
    out.true_peak = kNoLevel;
  } else {
    // Amplitude, so a doubling is 6.02 dB: 2^22 is one octave under full scale, giving -602 and
    // then -60 tenths.
    const int64_t d = (int64_t{master_log2(tp)} - 23 * 65536) * 602 / 65536;  // truncating
    out.true_peak = static_cast<int32_t>(fx::div_round(d, 10));
  }
}

// ---------------------------------------------------------------- offline

int32_t loudness_integrated_offline(const int32_t* frames, int64_t count, int32_t rate) {
  // Measures a whole buffer by the same two gates as loudness_readout, comparing in 0.01 LU
  // instead of tenths. Frames after the last full block are ignored, and a failed allocation also
  // returns kNoLevel.
  if (rate <= 0) return kNoLevel;
  const int64_t bl = rate / 10;
  const int64_t blocks = bl > 0 ? count / bl : 0;
  // One 400 ms window needs four blocks: at 48000 Hz, 19152 frames make only three and give no
  // value.
  if (blocks <= 3) return kNoLevel;
  auto* e = static_cast<uint64_t*>(exec::alloc_vec(size_t(blocks) * sizeof(uint64_t)));
  if (!e) return kNoLevel;
  KWeighting kw;
  kweight_design(kw, rate);
  Biquad28State l0{}, l1{}, r0{}, r1{};  // locals, so no store can alias them
  for (int64_t b = 0; b < blocks; ++b) {
    unsigned __int128 sum = 0;  // saturated once per block
    const int32_t* f = frames + 2 * b * bl;
    for (int64_t j = 0; j < bl; ++j) {
      const int32_t yl = biquad28_highpass_step(kw.highpass, l1, biquad28_step(kw.shelf, l0, f[2 * j]));
      const int32_t yr = biquad28_highpass_step(kw.highpass, r1, biquad28_step(kw.shelf, r0, f[2 * j + 1]));
      sum += (static_cast<uint64_t>(fx::mul64(yl, yl)) >> 4) + (static_cast<uint64_t>(fx::mul64(yr, yr)) >> 4);
    }
    e[b] = sat_u64(sum);
  }
  // Loudness of a block in 0.01 LUFS, or a value below every gate when its
  // 400 ms energy is under one per frame.
  auto block = [&](int64_t j, uint64_t& p) -> int64_t {
    p = sat_add(sat_add(e[j - 3], e[j - 2]), sat_add(e[j - 1], e[j]));
    if (p < uint64_t(4 * bl)) return INT64_MIN;
    return cdb_of_mean(p / uint64_t(4 * bl)) - 69;
  };
  unsigned __int128 sum = 0;
  uint64_t n = 0, p = 0;
  // Above -70.00 LUFS in hundredths. The comma keeps the sum and the count under the same
  // condition.
  for (int64_t j = 3; j < blocks; ++j)
    if (block(j, p) >= -6999) sum += p >> 2, ++n;
  const uint64_t mean1 = n ? sat_u64(sum / n) : 0;
  const int64_t gate = mean1 < uint64_t(bl) ? -15400 : cdb_of_mean(mean1 / uint64_t(bl)) - 69 - 1000;
  sum = 0, n = 0;
  for (int64_t j = 3; j < blocks; ++j) {
    const int64_t l = block(j, p);
    if (l >= -6999 && l > gate) sum += p >> 2, ++n;
  }
  // The lambda reads e, so the memory may go only after the second pass.
  exec::free_vec(e);
  return n ? loudness_of_mean(sat_u64(sum / n) / uint64_t(bl)) : kNoLevel;
}

int32_t true_peak_offline(const int32_t* frames, int64_t count) {
  // Finds the sample peak first, then interpolates eightfold only around samples of at least half
  // that peak. The result starts from the sample peak, so it is never lower.
  uint64_t peak = 0;
  for (int64_t i = 0; i < 2 * count; ++i) {
    const uint64_t a = fx::uabs32(frames[i]);
    if (a > peak) peak = a;
  }
  uint64_t best = peak;
  if (count > 64) {
    for (int ch = 0; ch < 2; ++ch) {
      int64_t next = 0;  // output frames below this were evaluated already
      for (int64_t k = 64; k < count; ++k) {
        if (fx::uabs32(frames[2 * k + ch]) < (peak >> 1)) continue;
        // Output frames k + 31 to k + 33 put sample k under the middle taps of the 64.
        // Neighbouring loud samples ask for the same frames, and next keeps each from being
        // computed twice. As k starts at 64, the window never reads before the buffer.
        for (int64_t j = k + 31 > next ? k + 31 : next; j <= k + 33 && j < count; ++j) {
          for (int p = 0; p < 8; ++p) {
            const int32_t* c = true_peak_8x64[p];
            int64_t acc = 0;
            for (int n = 0; n < 64; ++n) acc += fx::mul64(c[n], frames[2 * (j - n) + ch]);
            const int64_t v = acc >> 30;
            const uint64_t a = static_cast<uint64_t>(v < 0 ? -v : v);
            if (a > best) best = a;
          }
          next = j + 1;
        }
      }
    }
  }
  if (best == 0) return kNoLevel;
  return static_cast<int32_t>((int64_t{master_log2(best)} - 23 * 65536) * 602 / 655360);
}
