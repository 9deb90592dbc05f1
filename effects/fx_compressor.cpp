// Compressor: a stereo-linked feed-forward compressor working in the log2
// domain. The detector takes the peak of each 16-frame chunk, the envelope
// follows the target reduction with attack/release retention factors, and
// the gain ramps linearly across each chunk so that a step in the envelope
// does not click. The chunks restart at every block.
#include "core/fixed.h"
#include "core/shared_word.h"
#include "effects/effect_dsp.h"
#include "effects/effect_shared.h"

namespace {

enum Param { kThreshold, kRatio, kAttack, kRelease, kGain };

struct CompressorData {
  int32_t threshold;  // log2 16.16
  int32_t ratio;      // tenths, 10..200
  int32_t attack;     // retention per chunk, 16.16
  int32_t release;    // retention per chunk, 16.16
  int32_t makeup;     // log2 16.16
  int32_t env;        // gain reduction, log2 16.16
  int32_t gain;       // current linear gain, 16.16; 0 = not yet set
};

constexpr int32_t kRatioUnity = 10;  // 1.0:1 in tenths
// e^(-16 / (4.8 t)) per 16-frame chunk: 16 x 65536 x log2(e) / 4.8 over
// t x 48000000000, scaled so that the division keeps precision.
constexpr int64_t kRetentionNumerator = 15127753523200000;
constexpr int64_t kRetentionDivisor = 48000000000;
// Tenths of a dB per log2 16.16 unit: 60.206 / 65536, as 60206 / 65536000.
constexpr int64_t kMeterNumerator = 60206;
constexpr int64_t kMeterDivisor = 65536000;

int32_t retention(int32_t tenths_ms) {
  const int64_t e = kRetentionNumerator / (static_cast<int64_t>(tenths_ms) * kRetentionDivisor);
  return static_cast<int32_t>(effect_exp2(static_cast<int32_t>(-e)));
}

void recompute(const InsertSlot* slot, CompressorData* d) {
  d->threshold = effect_db_to_log2(effect_param(slot, kThreshold));
  d->ratio = effect_clamp(effect_param(slot, kRatio), 10, 200);
  d->attack = retention(effect_clamp(effect_param(slot, kAttack), 1, 2000));
  d->release = retention(effect_clamp(effect_param(slot, kRelease), 10, 3000) * 10);
  d->makeup = effect_db_to_log2(effect_param(slot, kGain));
  if (d->gain == 0) d->gain = static_cast<int32_t>(effect_exp2(d->makeup));
}

}  // namespace

size_t fx_compressor_data_bytes() { return sizeof(CompressorData); }

void fx_compressor_process(InsertSlot* slot, EffectState* state, int32_t* left, int32_t* right,
                           int32_t n, int32_t tempo) {
  auto* d = effect_data<CompressorData>(state);
  if (effect_take_version(slot, state)) recompute(slot, d);

  int64_t env = d->env;
  int64_t prev = d->gain;
  for (int32_t start = 0; start < n; start += kEffectChunk) {
    const int32_t m = n - start < kEffectChunk ? n - start : kEffectChunk;
    int32_t* l = left + start;
    int32_t* r = right + start;
    const int64_t over = static_cast<int64_t>(effect_block_level(l, r, m)) - d->threshold;
    const int64_t target = over > 0 ? over * (d->ratio - kRatioUnity) / d->ratio : 0;
    const int64_t factor = env < target ? d->attack : d->release;
    env = target + (((env - target) * factor) >> 16);
    const int64_t g = effect_exp2(static_cast<int32_t>(fx::clamp(d->makeup - env, INT32_MIN, INT32_MAX)));
    for (int32_t k = 1; k <= m; ++k) {
      const int64_t gk = prev + ((g - prev) * k) / m;
      l[k - 1] = fx::sat32((gk * l[k - 1]) >> 16);
      r[k - 1] = fx::sat32((gk * r[k - 1]) >> 16);
    }
    prev = g;
  }
  d->env = static_cast<int32_t>(env);
  d->gain = static_cast<int32_t>(prev);
  word_store(slot->gain_reduction, static_cast<int32_t>(env * kMeterNumerator / kMeterDivisor));
}
