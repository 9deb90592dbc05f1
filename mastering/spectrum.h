// The spectrum guide's measurements: an 8192-point integer FFT, powers on a
// grid of 60 bands of 1/6 octave from 20 Hz, the take's average curve, the
// live curve and stereo measure from the chain's mid and side rings, the
// genre targets, learning a target, and the deviation per region.
// Main task only (the rings are read behind the total the audio process
// publishes).
#pragma once

#include <cstdint>

#include "mastering/spectrum_target.h"

inline constexpr int kFftSize = 8192;
inline constexpr int kFftBins = kFftSize / 2;
inline constexpr int kRegions = 4;
inline constexpr int32_t kNoBandLevel = -999;

// The 128 KB work area: parts, Hann window and twiddles, all Q30.
struct FftArea {
  int32_t re[kFftSize];
  int32_t im[kFftSize];
  int32_t window[kFftSize];
  int32_t cos[kFftBins];
  int32_t neg_sin[kFftBins];
};

struct BinMap {
  int8_t band[kFftBins];  // -1: no band
  uint16_t bins[kSpectrumBands];
  int32_t rate;           // 0: not built
};

struct SpectrumCurve {
  int32_t level[kSpectrumBands];  // 0.1 dB, normalised
  int32_t valid;
};

struct StereoMeasure {
  int32_t level[kSpectrumBands];  // 0.1 dB below the loudest band, kNoBandLevel none
  int32_t side_share[kSpectrumBands];  // per mille
  int32_t correlation;                 // per mille
  uint64_t mid[kSpectrumBands];
  uint64_t side[kSpectrumBands];
  uint32_t count;
  int32_t valid;
};

struct SpectrumState {
  FftArea* fft;
  BinMap map;
  SpectrumCurve take;
  SpectrumCurve live;
  uint64_t live_power[kSpectrumBands];
  uint32_t live_count;
  StereoMeasure stereo;
};

extern SpectrumState g_spectrum;
// Band centres in Hz x 256 (filled by spectrum_targets_build).
extern int32_t band_centre_table[kSpectrumBands];

int fft_alloc();
void fft_free();
void spectrum_bin_map_build(int32_t rate);
// Transforms the work area's parts in place (the DFT / 8192) and returns each
// band's mean power per bin.
void fft_band_powers(uint64_t* out);
void spectrum_curve_from_powers(const uint64_t* powers, int32_t* curve);
int spectrum_take_analyse(const int32_t* frames, uint32_t count, int32_t rate, int32_t* curve);
int spectrum_live_update(const int32_t* mid_ring, const int32_t* side_ring, uint32_t mask, uint32_t end,
                         int32_t rate);
void spectrum_live_reset();
void stereo_live_reset();
void spectrum_targets_build();
void spectrum_target_learn(const int32_t (*curves)[kSpectrumBands], int count, int slot);
// For the selected target; returns whether a live curve exists.
int spectrum_region_deviation(int32_t* deviation, int32_t* tolerance);
