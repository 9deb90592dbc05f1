/*
 * Measures audio as a 60-band curve and compares it with target curves. Samples go through the
 * window into the one work area in g_spectrum, fft_band_powers transforms them there and averages
 * the power of each band through the bin map, and spectrum_curve_from_powers turns that into a
 * levelled curve. The take path weighs its blocks equally, while the live path keeps running
 * averages until they are reset. Both paths allocate the work area and build the map on demand; a
 * direct caller of fft_band_powers must have done both. Genre targets stay empty until
 * spectrum_targets_build has run.
 */
#include "mastering/spectrum.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "mastering/master_math.h"
#include "mastering/master_settings.h"
#include "platform/exec/exec.h"

SpectrumState g_spectrum{};
int32_t band_centre_table[kSpectrumBands];

namespace {

constexpr int kFftBits = 13;
constexpr int32_t kQuietMid = 16775;  // about -54 dBFS
constexpr uint32_t kWholeEveryBlock = 4923392;
constexpr uint32_t kWholeSpread = 4915200;
constexpr uint32_t kStereoAverage = 12;
constexpr uint32_t kLiveAverage = 117;
// Region r runs from its own entry up to, not including, the next one, so the last entry must
// equal the band count.
constexpr int kRegionFirst[kRegions + 1] = {0, 17, 34, 48, 60};

int32_t abs32(int32_t v) { return v < 0 ? -v : v; }

// 10 x log10 in 0.1 dB of a Q16 base-2 logarithm.
int32_t db10_of_log2(int64_t l) { return int32_t(l * 30103 / 65536000); }

// Takes the mean of bands 14 to 53, about 100 Hz to 10 kHz, off every band, so loudness drops out
// and curves compare by shape.
void normalise(int32_t* c) {
  int64_t sum = 0;
  for (int k = 14; k <= 53; ++k) sum += c[k];
  const int32_t mean = int32_t(sum / 40);
  for (int k = 0; k < kSpectrumBands; ++k) c[k] -= mean;
}

// The window times 8192 ring values (mid or side) into the real part; returns the
// largest magnitude before the window.
int32_t load_windowed(const int32_t* ring, uint32_t mask, uint32_t start) {
  FftArea& a = *g_spectrum.fft;
  int32_t peak = 0;
  for (int j = 0; j < kFftSize; ++j) {
    // The index may wrap past 2^32; the mask still finds the right slot, provided the ring length
    // is a power of two.
    const int32_t v = ring[(start + uint32_t(j)) & mask];
    peak = abs32(v) > peak ? abs32(v) : peak;
    a.re[j] = int32_t((int64_t(v) * a.window[j]) >> 30);
    // The previous transform left its output here, so a real input needs this cleared.
    a.im[j] = 0;
  }
  return peak;
}

uint32_t bit_reverse(uint32_t v) {
  uint32_t r = 0;
  for (int b = 0; b < kFftBits; ++b) r |= ((v >> b) & 1) << (kFftBits - 1 - b);
  return r;
}

void ensure_map(int32_t rate) {
  if (g_spectrum.map.rate != rate) spectrum_bin_map_build(rate);
}

}  // namespace

int fft_alloc() {
  if (g_spectrum.fft != nullptr) return 1;
  auto* a = static_cast<FftArea*>(exec::alloc_vec(sizeof(FftArea)));
  if (a == nullptr) return 0;
  for (int j = 0; j < kFftSize; ++j) {
    // A full turn is 2^32, so j << 19 is j / 8192 of a turn. The subtraction needs 64 bits: at j =
    // 4096 the cosine is -1 and the difference is 2^31.
    a->window[j] = int32_t((int64_t(kQ30One) - master_cos(uint32_t(j) << 19)) / 2);
  }
  for (int i = 0; i < kFftBins; ++i) {
    a->cos[i] = master_cos(uint32_t(i) << 19);
    a->neg_sin[i] = -master_sin(uint32_t(i) << 19);
  }
  g_spectrum.fft = a;
  return 1;
}

void fft_free() {
  exec::free_vec(g_spectrum.fft);
  g_spectrum.fft = nullptr;
}

void spectrum_bin_map_build(int32_t rate) {
  BinMap& m = g_spectrum.map;
  std::memset(m.bins, 0, sizeof m.bins);
  m.band[0] = -1;
  const int32_t base = master_log2(20u * kFftSize);
  for (int n = 1; n < kFftBins; ++n) {
    // Sixth-octaves above 20 Hz in Q16, with the frequency n x rate / 8192 left undivided by
    // putting 8192 into base. At 48000 Hz bin 3 (17.6 Hz) gets no band and bin 4 (23.4 Hz) gives
    // 1.37, so band 1; band 0 stays without bins.
    const int64_t x = 6 * int64_t(master_log2(uint64_t(n) * uint64_t(rate)) - base);
    const int64_t band = x >= 0 ? x >> 16 : -1;
    m.band[n] = int8_t(band >= 0 && band < kSpectrumBands ? band : -1);
    if (m.band[n] >= 0) ++m.bins[m.band[n]];
  }
  m.rate = rate;
}

void fft_band_powers(uint64_t* out) {
  FftArea& a = *g_spectrum.fft;
  for (uint32_t i = 0; i < uint32_t(kFftSize); ++i) {
    const uint32_t j = bit_reverse(i);
    // The passes below need bit-reversed input order. Swapping just when i < j stops a pair from
    // being swapped back.
    if (i < j) {
      std::swap(a.re[i], a.re[j]);
      std::swap(a.im[i], a.im[j]);
    }
  }
  for (int len = 2; len <= kFftSize; len <<= 1) {
    const int half = len / 2;
    // The twiddle table is laid out for the full length, so shorter passes stride through it:
    // length 2 uses entry 0, length 8192 steps by 1.
    const int step = kFftSize / len;
    for (int i = 0; i < kFftSize; i += len) {
      for (int k = 0; k < half; ++k) {
        const int64_t c = a.cos[k * step], s = a.neg_sin[k * step];
        const int64_t vr = a.re[i + k + half], vi = a.im[i + k + half];
        const int64_t tr = (vr * c - vi * s) >> 30;
        const int64_t ti = (vr * s + vi * c) >> 30;
        const int64_t ur = a.re[i + k], ui = a.im[i + k];
        // Halving in each of the 13 passes gives the 1 / 8192 scale and keeps the sums within 32
        // bits.
        a.re[i + k] = int32_t((ur + tr) >> 1);
        a.im[i + k] = int32_t((ui + ti) >> 1);
        a.re[i + k + half] = int32_t((ur - tr) >> 1);
        a.im[i + k + half] = int32_t((ui - ti) >> 1);
      }
    }
  }
  uint64_t sum[kSpectrumBands] = {};
  for (int n = 1; n < kFftBins; ++n) {
    const int b = g_spectrum.map.band[n];
    if (b < 0) continue;
    sum[b] += uint64_t(int64_t(a.re[n]) * a.re[n]) + uint64_t(int64_t(a.im[n]) * a.im[n]);
  }
  for (int b = 0; b < kSpectrumBands; ++b) {
    // A mean, not a sum, so that the wide upper bands don't read louder just for holding more
    // bins.
    out[b] = g_spectrum.map.bins[b] != 0 ? sum[b] / g_spectrum.map.bins[b] : 0;
  }
}

void spectrum_curve_from_powers(const uint64_t* powers, int32_t* curve) {
  int32_t level[kSpectrumBands];
  bool has[kSpectrumBands];
  for (int k = 0; k < kSpectrumBands; ++k) {
    has[k] = g_spectrum.map.bins[k] != 0 && powers[k] != 0;
    level[k] = has[k] ? db10_of_log2(master_log2(powers[k] + 1)) : 0;
  }
  // Gaps: the nearest band above with a level, else the band below.
  int32_t t[kSpectrumBands];
  int above = -1;
  // Going down, a gap takes the level last seen above it. Gaps at the top have none yet and carry
  // a marker for the next loop.
  for (int k = kSpectrumBands - 1; k >= 0; --k) {
    if (has[k]) above = k;
    t[k] = above >= 0 ? level[above] : 0;
    if (above < 0) t[k] = 0x7FFFFFFF;  // filled from below next
  }
  for (int k = 0; k < kSpectrumBands; ++k) {
    // Going up, t[k - 1] is already settled. Band 0 is still marked here just when no band has a
    // level, and the curve then starts from zeros.
    if (t[k] == 0x7FFFFFFF) t[k] = k == 0 ? 0 : t[k - 1];
  }
  // Sound falling by 4.5 dB per octave comes out flat. Multiplying first keeps the steps within an
  // octave: band 1 gets 7, band 6 gets 45.
  for (int k = 0; k < kSpectrumBands; ++k) t[k] += 45 * k / 6;  // +4.5 dB per octave
  normalise(t);
  for (int k = 0; k < kSpectrumBands; ++k) {
    const int32_t lo = t[k > 0 ? k - 1 : k], hi = t[k < kSpectrumBands - 1 ? k + 1 : k];
    curve[k] = (lo + 2 * t[k] + hi) / 4;
  }
}

int spectrum_take_analyse(const int32_t* frames, uint32_t count, int32_t rate, int32_t* curve) {
  if (count < uint32_t(kFftSize) || !fft_alloc()) return 0;
  // A rate of 0 would match the unbuilt map's own 0 and leave it unbuilt.
  ensure_map(rate != 0 ? rate : 48000);
  const uint32_t blocks = count / kFftSize;
  // Long takes are sampled evenly, using some 600 to 1200 blocks. With 14400000 frames there are
  // 1757 blocks and every is 2, so 879 are read.
  const uint32_t every = count < kWholeEveryBlock ? 1 : count / kWholeSpread;
  FftArea& a = *g_spectrum.fft;
  uint64_t sum[kSpectrumBands] = {};
  uint32_t used = 0;
  for (uint32_t b = 0; b < blocks; b += every) {
    const int32_t* f = frames + 2 * size_t(b) * kFftSize;
    int32_t peak = 0;
    for (int j = 0; j < kFftSize; ++j) {
      const int32_t mid = (f[2 * j] + f[2 * j + 1]) >> 1;
      peak = abs32(mid) > peak ? abs32(mid) : peak;
      a.re[j] = int32_t((int64_t(mid) * a.window[j]) >> 30);
      a.im[j] = 0;
    }
    // Quiet blocks are left out of both sum and used, so pauses don't pull the average down.
    if (peak <= kQuietMid) continue;
    uint64_t p[kSpectrumBands];
    fft_band_powers(p);
    for (int k = 0; k < kSpectrumBands; ++k) sum[k] += p[k];
    ++used;
  }
  // With nothing but quiet blocks the caller's curve is left unwritten.
  if (used == 0) return 0;
  for (uint64_t& s : sum) s /= used;
  spectrum_curve_from_powers(sum, curve);
  return 1;
}

namespace {

// avg moves by (new - avg) / n, signed.
void follow(uint64_t* avg, const uint64_t* now, uint32_t n) {
  for (int k = 0; k < kSpectrumBands; ++k) {
    // The difference can be negative, hence the signed arithmetic. With n = 1 the new value
    // replaces the average; a difference smaller than n is cut to 0 and changes nothing.
    avg[k] = uint64_t(int64_t(avg[k]) + (int64_t(now[k]) - int64_t(avg[k])) / int64_t(n));
  }
}

void stereo_update(const uint64_t* mid, const uint64_t* side) {
  StereoMeasure& s = g_spectrum.stereo;
  // n grows 1, 2, 3 up to the cap, giving a plain mean first and a sliding one after. The count
  // goes up after both calls so mid and side share the same n.
  follow(s.mid, mid, s.count + 1 < kStereoAverage ? s.count + 1 : kStereoAverage);
  follow(s.side, side, s.count + 1 < kStereoAverage ? s.count + 1 : kStereoAverage);
  ++s.count;
  uint64_t largest = 0;
  for (int k = 0; k < kSpectrumBands; ++k) largest = s.mid[k] + s.side[k] > largest ? s.mid[k] + s.side[k] : largest;
  __int128 m = 0, sd = 0;
  for (int k = 0; k < kSpectrumBands; ++k) {
    const uint64_t both = s.mid[k] + s.side[k];
    if (both > 0) {
      s.side_share[k] = int32_t(__int128(s.side[k]) * 1000 / both);
      // The loudest band reads 0 and the others fall below it: a quarter of its power is -2 in
      // log2, so -60.
      s.level[k] = db10_of_log2(int64_t(master_log2(both)) - master_log2(largest));
    } else {
      s.level[k] = kNoBandLevel;
      s.side_share[k] = 0;
    }
    // Multiplying by the bin count turns the mean back into total power, so each band weighs by
    // its width.
    m += __int128(s.mid[k]) * g_spectrum.map.bins[k];
    sd += __int128(s.side[k]) * g_spectrum.map.bins[k];
  }
  // Mid alone gives 1000, side alone -1000, three parts mid to one part side 500. No power at all
  // reads as mono.
  s.correlation = m + sd == 0 ? 1000 : int32_t((m - sd) * 1000 / (m + sd));
  s.valid = 1;
}

}  // namespace

int spectrum_live_update(const int32_t* mid_ring, const int32_t* side_ring, uint32_t mask, uint32_t end,
                         int32_t rate) {
  if (!fft_alloc()) return 0;
  ensure_map(rate != 0 ? rate : 48000);
  const uint32_t start = end - uint32_t(kFftSize);
  // The gate looks at the mid alone and comes before any averaging, so a quiet mid leaves the live
  // curve and the stereo measure as they were.
  if (load_windowed(mid_ring, mask, start) <= kQuietMid) return 0;
  uint64_t mid[kSpectrumBands];
  fft_band_powers(mid);
  if (side_ring != nullptr) {
    // This overwrites the work area, so the mid's powers must already have been taken out.
    load_windowed(side_ring, mask, start);
    uint64_t side[kSpectrumBands];
    fft_band_powers(side);
    stereo_update(mid, side);
  }
  const uint32_t n = g_spectrum.live_count + 1 < kLiveAverage ? g_spectrum.live_count + 1 : kLiveAverage;
  follow(g_spectrum.live_power, mid, n);
  ++g_spectrum.live_count;
  spectrum_curve_from_powers(g_spectrum.live_power, g_spectrum.live.level);
  g_spectrum.live.valid = 1;
  return 1;
}

void spectrum_live_reset() {
  std::memset(g_spectrum.live_power, 0, sizeof g_spectrum.live_power);
  // A zero count makes the next block replace the average outright. The stereo measure has its own
  // count and reset.
  g_spectrum.live_count = 0;
  g_spectrum.live.valid = 0;
}

void stereo_live_reset() { g_spectrum.stereo = StereoMeasure{}; }

namespace {

struct Genre {
  const char* name;
  int16_t values[13];
};
constexpr int kBreakpoints = 13;
constexpr int32_t kBreakpointHz[kBreakpoints] = {20, 40, 60, 100, 200, 500, 1000, 2000, 4000, 8000, 12000, 16000, 20000};
constexpr int16_t kGenreTolerance[kBreakpoints] = {60, 40, 35, 30, 25, 20, 20, 20, 25, 30, 35, 45, 60};
constexpr Genre kGenres[6] = {
    {"Balanced", {-80, 10, 20, 15, 5, 0, -5, -10, -10, -20, -40, -80, -160}},
    {"Modern pop", {-60, 25, 30, 20, 5, -5, -10, -5, 0, -5, -20, -50, -120}},
    {"Club / bass heavy", {-40, 40, 50, 35, 5, -10, -10, -10, -5, -10, -30, -70, -140}},
    {"Techno", {-50, 30, 45, 30, 0, -15, -15, -10, 0, 0, -20, -60, -130}},
    {"House", {-50, 25, 40, 30, 5, -5, -10, -10, -5, -10, -30, -70, -140}},
    {"Trance", {-60, 20, 30, 20, 0, -5, -5, 0, 5, 5, -15, -50, -120}},
};

}  // namespace

void spectrum_targets_build() {
  for (int k = 0; k < kSpectrumBands; ++k) {
    // The centre lies (2k + 1) / 12 octaves above 20 Hz: band 0 is 21.19 Hz, stored as 5424.
    const uint64_t g = master_exp2(int32_t((2 * k + 1) * kQ16One / 12));
    band_centre_table[k] = int32_t((uint64_t(20 * 256) * g + (uint64_t(1) << 29)) >> 30);
  }
  int32_t p[kBreakpoints];
  const int32_t base = master_log2(20);
  for (int i = 0; i < kBreakpoints; ++i) p[i] = 6 * (master_log2(uint64_t(kBreakpointHz[i])) - base);
  for (int g = 0; g < 6; ++g) {
    int32_t level[kSpectrumBands], tol[kSpectrumBands];
    for (int k = 0; k < kSpectrumBands; ++k) {
      const int32_t x = k * kQ16One + kQ16One / 2;
      // Stopping at the last but one breakpoint keeps l + 1 inside the tables.
      int l = 0;
      while (l < kBreakpoints - 2 && x >= p[l + 1]) ++l;
      int64_t v = (int64_t(x) - p[l]) * 65536 / (p[l + 1] - p[l]);
      v = v < 0 ? 0 : (v > 65536 ? 65536 : v);
      const Genre& gr = kGenres[g];
      // For Balanced, band 0 lies 1/12 of the way from -80 to 10, which gives -73 before
      // normalising.
      level[k] = int32_t(gr.values[l] + ((int64_t(gr.values[l + 1] - gr.values[l]) * v) >> 16));
      tol[k] = int32_t(kGenreTolerance[l] + ((int64_t(kGenreTolerance[l + 1] - kGenreTolerance[l]) * v) >> 16));
    }
    normalise(level);
    SpectrumTarget& t = g_spectrum_targets[g];
    std::memset(t.name, 0, sizeof t.name);
    std::snprintf(t.name, sizeof t.name, "%s", kGenres[g].name);
    for (int k = 0; k < kSpectrumBands; ++k) {
      t.level[k] = int16_t(level[k]);
      t.tolerance[k] = int16_t(tol[k]);
    }
    t.references = 0;
  }
  // The count is only raised, so a learnt target survives a rebuild.
  if (g_spectrum_target_count < 6) g_spectrum_target_count = 6;
}

void spectrum_target_learn(const int32_t (*curves)[kSpectrumBands], int count, int slot) {
  if (count < 1 || slot < 0 || slot >= kSpectrumSlots) return;
  int32_t level[kSpectrumBands];
  SpectrumTarget& t = g_spectrum_targets[slot];
  for (int k = 0; k < kSpectrumBands; ++k) {
    int64_t sum = 0;
    int32_t lo = curves[0][k], hi = curves[0][k];
    for (int i = 0; i < count; ++i) {
      sum += curves[i][k];
      lo = curves[i][k] < lo ? curves[i][k] : lo;
      hi = curves[i][k] > hi ? curves[i][k] : hi;
    }
    level[k] = int32_t(sum / count);
    const int32_t half = (hi - lo) / 2;
    // Half the spread between references plus a margin, wider at both ends of the range. One
    // reference has no spread, so its middle bands get 12, lifted to 18, and the outer ones 22.
    const int32_t tol = half + (k >= 6 && k <= 54 ? 12 : 22);
    t.tolerance[k] = int16_t(tol > 18 ? tol : 18);
  }
  normalise(level);
  for (int k = 0; k < kSpectrumBands; ++k) t.level[k] = int16_t(level[k]);
  std::memset(t.name, 0, sizeof t.name);
  std::snprintf(t.name, sizeof t.name, "My references (%ld)", static_cast<long>(count));
  t.references = count;
  // Makes the slot selectable, since spectrum_region_deviation falls back to target 0 for a
  // selection at or past the count.
  if (g_spectrum_target_count < slot + 1) g_spectrum_target_count = slot + 1;
}

int spectrum_region_deviation(int32_t* deviation, int32_t* tolerance) {
  int32_t sel = g_master_settings.spectrum_target;
  sel = sel >= 0 && sel < g_spectrum_target_count ? sel : 0;
  const SpectrumTarget& t = g_spectrum_targets[sel];
  const bool live = g_spectrum.live.valid != 0;
  for (int r = 0; r < kRegions; ++r) {
    int64_t d = 0, tol = 0;
    for (int k = kRegionFirst[r]; k < kRegionFirst[r + 1]; ++k) {
      // Positive means louder than the target. Without a live curve the level counts as 0, so the
      // result is the target negated and the return value 0 tells the caller.
      d += (live ? g_spectrum.live.level[k] : 0) - t.level[k];
      tol += t.tolerance[k];
    }
    const int n = kRegionFirst[r + 1] - kRegionFirst[r];
    deviation[r] = int32_t(d / n);
    tolerance[r] = int32_t(tol / n);
  }
  return live ? 1 : 0;
}
