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

#include "core/limits.h"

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

// Envelope, onsets, autocorrelation, comb, refinement.
int32_t analyse(const int16_t* samples, int64_t n, int32_t channels, int32_t* env,
                int32_t* onset, int64_t* ac) {
  // Envelope: mean magnitude of the first channel per block.
  for (int64_t b = 0; b < n; ++b) {
    const int16_t* p = samples + b * kBlockFrames * channels;
    int64_t sum = 0;
    for (int64_t i = 0; i < kBlockFrames; ++i) {
      const int32_t x = p[i * channels];
      sum += x < 0 ? -x : x;
    }
    env[b] = static_cast<int32_t>(sum / kBlockFrames);
  }
  onset[0] = 0;
  for (int64_t b = 1; b < n; ++b) {
    const int32_t d = env[b] - env[b - 1];
    onset[b] = d > 0 ? d : 0;
  }

  // Autocorrelation, normalised by the number of products.
  for (int32_t lag = kMinBeat; lag <= kMaxLag; ++lag) {
    int64_t sum = 0;
    const int64_t count = n - lag;
    for (int64_t k = 0; k < count; ++k) sum += static_cast<int64_t>(onset[k]) * onset[k + lag];
    ac[lag] = sum / count;
  }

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

int32_t tempo_detect(const int16_t* samples, int64_t frames, int32_t channels) {
  if (samples == nullptr || channels <= 0 || frames < kMinFrames) return 0;
  int64_t n = frames / kBlockFrames;
  if (n > kMaxBlocks) n = kMaxBlocks;

  auto* env = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(n)));
  auto* onset = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(n)));
  auto* ac = static_cast<int64_t*>(std::calloc(kLagSlots, sizeof(int64_t)));
  int32_t result = 0;
  // Without work memory the sound simply has no tempo.
  if (env != nullptr && onset != nullptr && ac != nullptr) {
    result = analyse(samples, n, channels, env, onset, ac);
  }
  std::free(env);
  std::free(onset);
  std::free(ac);
  return result;
}
