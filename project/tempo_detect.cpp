// Tempo detection on the converted 48 kHz samples, integer only.
//
// An energy envelope in 5 ms blocks gives an onset signal (the rises of the
// envelope); its autocorrelation over lags of 0.33 to 3.44 seconds is scored
// by a comb over the first four multiples of each beat candidate; the best
// beat's four-beat lag is refined to a thousandth of a block by a parabola
// through the peak and its neighbours, and the tempo folded into one octave.
// The four-beat lag is measured rather than the beat itself because the
// refinement error is then divided by four.
#include "project/tempo_detect.h"

#include <cstdlib>

#include "core/cpu_features.h"
#include "core/limits.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr int64_t kBlockFrames = 240;                      // 5 ms at 48 kHz
constexpr int64_t kMinFrames = 6 * lim::kFrameRate;        // shorter sounds have too few beats
constexpr int64_t kMaxBlocks = 90 * lim::kFrameRate / kBlockFrames;  // analyse 90 s at most
constexpr int32_t kMinBeat = 66;    // blocks: 181.8 BPM
constexpr int32_t kMaxBeat = 172;   // blocks: 69.8 BPM
constexpr int32_t kBeatsPerBar = 4; // the comb's multiples and the refined lag
constexpr int32_t kMaxLag = kBeatsPerBar * kMaxBeat;  // 688 blocks
constexpr int32_t kLagSlots = kMaxLag + 2;            // a[0..689]
constexpr int32_t kLagSearch = 3;   // blocks either side of 4T for the refined peak
constexpr int64_t kHalfBlock = 500; // thousandths of a block
// Tenths of a BPM times a beat in thousandths of a block:
// 60 s x 10 x 1000 / 5 ms = 120000000.
constexpr int64_t kTempoNumerator = 120000000;
constexpr int32_t kFoldLow = 850;
constexpr int32_t kFoldHigh = 1700;
constexpr int64_t kThousandths = 1000;  // the refined lag's unit per block

}  // namespace

int32_t tempo_fold(int32_t t) {
  while (t > kFoldHigh) t >>= 1;
  while (t >= 1 && t < kFoldLow) t <<= 1;
  return t;
}

namespace {

// ---- portable loops ----

// Envelope: mean magnitude of the first channel per block.
void envelope_plain(const int16_t* samples, int64_t n, int32_t channels, int32_t* env) {
  for (int64_t b = 0; b < n; ++b) {
    const int16_t* p = samples + b * kBlockFrames * channels;
    int64_t sum = 0;
    for (int64_t i = 0; i < kBlockFrames; ++i) {
      const int32_t x = p[i * channels];
      sum += x < 0 ? -x : x;
    }
    env[b] = static_cast<int32_t>(sum / kBlockFrames);
  }
}

// Autocorrelation, normalised by the number of products.
void autocorrelation_plain(const int32_t* onset, int64_t n, int64_t* ac) {
  for (int32_t lag = kMinBeat; lag <= kMaxLag; ++lag) {
    int64_t sum = 0;
    const int64_t count = n - lag;
    for (int64_t k = 0; k < count; ++k) sum += static_cast<int64_t>(onset[k]) * onset[k + lag];
    ac[lag] = sum / count;
  }
}

// ---- wide loops ----
//
// The same sums on the 16-bit lanes of AVX2. A block's magnitude sum (at
// most 240 x 32768) fits 32 bits. Onsets of at most 32767 fit signed 16-bit
// lanes; two of their products summed (at most 2 x 32767^2) fit a signed
// 32-bit lane and two such sums an unsigned one, which is then widened into
// 64-bit sums.

#if defined(__x86_64__)

constexpr int64_t kOnsetPad = 32;  // zero onsets after the last, read by the last vectors
constexpr int32_t kMaxWideOnset = INT16_MAX;

bool g_allow_wide = cpu_has_avx2();

// Magnitudes of the first channel of one or two: each lane pair multiplied
// by its sign (and the second channel's by 0) sums to the first channel's
// magnitude, exactly, -32768 included.
__attribute__((target("avx2"))) void envelope_avx2(const int16_t* samples, int64_t n, int32_t channels,
                                                   int32_t* env) {
  constexpr int64_t kLanes = 16;
  const int64_t per_block = kBlockFrames * channels;  // 240 or 480 samples: whole vectors
  const __m256i keep = channels == 1 ? _mm256_set1_epi32(-1) : _mm256_set1_epi32(0xFFFF);
  const __m256i one = _mm256_set1_epi16(1);
  for (int64_t b = 0; b < n; ++b) {
    const int16_t* p = samples + b * per_block;
    __m256i sum = _mm256_setzero_si256();
    for (int64_t i = 0; i < per_block; i += kLanes) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
      const __m256i sign = _mm256_and_si256(_mm256_or_si256(_mm256_srai_epi16(v, 15), one), keep);
      sum = _mm256_add_epi32(sum, _mm256_madd_epi16(v, sign));
    }
    __m128i half = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    half = _mm_add_epi32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(1, 0, 3, 2)));
    half = _mm_add_epi32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(2, 3, 0, 1)));
    env[b] = _mm_cvtsi128_si32(half) / static_cast<int32_t>(kBlockFrames);
  }
}

__attribute__((target("avx2"))) inline int64_t lanes_sum(__m256i acc) {
  const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  return _mm_cvtsi128_si64(_mm_add_epi64(half, _mm_unpackhi_epi64(half, half)));
}

__attribute__((target("avx2"))) void autocorrelation_avx2(const int16_t* o, int64_t n, int64_t* ac) {
  const __m256i zero = _mm256_setzero_si256();
  for (int32_t lag = kMinBeat; lag <= kMaxLag; ++lag) {
    const int64_t count = n - lag;
    const int16_t* q = o + lag;
    __m256i acc = _mm256_setzero_si256();
    for (int64_t k = 0; k < count; k += 32) {
      const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(o + k));
      const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(o + k + 16));
      const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + k));
      const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + k + 16));
      const __m256i s = _mm256_add_epi32(_mm256_madd_epi16(a0, b0), _mm256_madd_epi16(a1, b1));
      acc = _mm256_add_epi64(_mm256_add_epi64(acc, _mm256_unpacklo_epi32(s, zero)),
                             _mm256_unpackhi_epi32(s, zero));
    }
    ac[lag] = lanes_sum(acc) / count;
  }
}

// The wide sums where every onset fits a 16-bit lane and the copy of the
// onsets can be had; false leaves the work to the portable loop.
bool autocorrelation_wide(const int32_t* onset, int64_t n, int64_t* ac) {
  if (!g_allow_wide) return false;
  for (int64_t k = 0; k < n; ++k) {
    if (onset[k] > kMaxWideOnset) return false;
  }
  auto* o = static_cast<int16_t*>(std::calloc(static_cast<size_t>(n + kOnsetPad), sizeof(int16_t)));
  if (o == nullptr) return false;
  for (int64_t k = 0; k < n; ++k) o[k] = static_cast<int16_t>(onset[k]);
  autocorrelation_avx2(o, n, ac);
  std::free(o);
  return true;
}

void envelope(const int16_t* samples, int64_t n, int32_t channels, int32_t* env) {
  if (g_allow_wide && (channels == 1 || channels == 2)) envelope_avx2(samples, n, channels, env);
  else envelope_plain(samples, n, channels, env);
}

#else

bool g_allow_wide = false;

bool autocorrelation_wide(const int32_t*, int64_t, int64_t*) { return false; }

void envelope(const int16_t* samples, int64_t n, int32_t channels, int32_t* env) {
  envelope_plain(samples, n, channels, env);
}

#endif

// ---- analysis ----

// Onsets, autocorrelation, comb, refinement of the envelope.
int32_t analyse(const int32_t* env, int64_t n, int32_t* onset, int64_t* ac) {
  onset[0] = 0;
  for (int64_t b = 1; b < n; ++b) {
    const int32_t d = env[b] - env[b - 1];
    onset[b] = d > 0 ? d : 0;
  }
  if (!autocorrelation_wide(onset, n, ac)) autocorrelation_plain(onset, n, ac);

  // Comb over the beat candidates; the smaller beat wins a tie.
  int32_t best = kMinBeat;
  int64_t best_score = 0;
  for (int32_t t = kMinBeat; t <= kMaxBeat; ++t) {
    const int64_t score = ac[t] + ac[2 * t] / 2 + ac[3 * t] / 3 + ac[4 * t] / 4;
    if (t == kMinBeat || score > best_score) {
      best = t;
      best_score = score;
    }
  }
  // A best beat at either end of the range is a slope, not a peak.
  if (best == kMinBeat || best == kMaxBeat || best_score <= 0) return 0;

  int32_t m = kBeatsPerBar * best - kLagSearch;
  for (int32_t lag = m + 1; lag <= kBeatsPerBar * best + kLagSearch; ++lag) {
    if (ac[lag] > ac[m]) m = lag;
  }

  // Parabola through the peak and its neighbours.
  const int64_t y0 = ac[m - 1];
  const int64_t y1 = ac[m];
  const int64_t y2 = ac[m + 1];
  const int64_t c = y0 - 2 * y1 + y2;
  int64_t f = 0;
  if (c < 0) {
    f = kHalfBlock * (y0 - y2) / c;
    if (f > kHalfBlock) f = kHalfBlock;
    if (f < -kHalfBlock) f = -kHalfBlock;
  }
  const int64_t p = kThousandths * m + f;
  if (p <= 3) return 0;  // the shifts below would divide by zero

  const int64_t t = ((p >> 3) + kTempoNumerator) / (p >> 2);
  return tempo_fold(static_cast<int32_t>(t));
}

}  // namespace

void tempo_scan_begin(TempoScan* scan, int64_t frames, int32_t channels) {
  *scan = TempoScan{};
  if (channels <= 0 || frames < kMinFrames) return;
  int64_t n = frames / kBlockFrames;
  if (n > kMaxBlocks) n = kMaxBlocks;
  // Without work memory the sound simply has no tempo.
  scan->env = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(n)));
  if (scan->env == nullptr) return;
  scan->blocks = n;
  scan->channels = channels;
}

void tempo_scan_upto(TempoScan* scan, const int16_t* samples, int64_t frames_done) {
  if (scan->env == nullptr) return;
  int64_t end = frames_done / kBlockFrames;
  if (end > scan->blocks) end = scan->blocks;
  if (end <= scan->done) return;
  envelope(samples + scan->done * kBlockFrames * scan->channels, end - scan->done, scan->channels,
           scan->env + scan->done);
  scan->done = end;
}

int32_t tempo_scan_end(TempoScan* scan) {
  int32_t result = 0;
  if (scan->env != nullptr && scan->done == scan->blocks) {
    const int64_t n = scan->blocks;
    auto* onset = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(n)));
    auto* ac = static_cast<int64_t*>(std::calloc(kLagSlots, sizeof(int64_t)));
    if (onset != nullptr && ac != nullptr) result = analyse(scan->env, n, onset, ac);
    std::free(onset);
    std::free(ac);
  }
  std::free(scan->env);
  *scan = TempoScan{};
  return result;
}

int32_t tempo_detect(const int16_t* samples, int64_t frames, int32_t channels) {
  if (samples == nullptr) return 0;
  TempoScan scan;
  tempo_scan_begin(&scan, frames, channels);
  tempo_scan_upto(&scan, samples, frames);
  return tempo_scan_end(&scan);
}

int32_t tempo_detect_allow_wide(int32_t on) {
  const int32_t was = g_allow_wide ? 1 : 0;
  g_allow_wide = on != 0 && cpu_has_avx2();
  return was;
}

void tempo_onset_autocorrelation(const int32_t* onset, int64_t n, int64_t* ac) {
  if (!autocorrelation_wide(onset, n, ac)) autocorrelation_plain(onset, n, ac);
}
