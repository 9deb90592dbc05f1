// Dore 64 parameters, value texts, window layout, controller map and the
// chip's given tables (arpeggios, waveform bits, envelope periods, player
// frame lengths). Constant tables (any thread); control_change runs in the
// audio process (live controllers) or the mixer (automation) on the track's
// patch.
#pragma once

#include <cstdint>

#include "instruments/instrument.h"

inline constexpr int kDoreParams = 31;
inline constexpr int kDoreLayoutLen = 37;
inline constexpr int kDoreCcMapLen = 11;
inline constexpr int kDoreArpeggios = 44;
inline constexpr int kDoreArpSteps = 8;  // offsets an arpeggio entry holds
inline constexpr int kDoreRates = 16;    // envelope rate values 0..15

// Parameter indexes, in the order of the patch values.
enum DoreParam : int32_t {
  kDChipModel = 0,
  kDVoices,
  kDArpeggio,
  kDArpSpeed,
  kDArpDirection,
  kDPlayerRate,
  kDWaveform,
  kDAttackWave,
  kDPulseWidth,
  kDPwmSpeed,
  kDPwmDepth,
  kDAttack,
  kDDecay,
  kDSustain,
  kDRelease,
  kDLayer,
  kDLayerWaveform,
  kDLayer2,
  kDDetune,
  kDFilter,
  kDFilteredVoices,
  kDCutoff,
  kDResonance,
  kDFilterSweep,
  kDPitchSweep,
  kDVibratoDepth,
  kDVibratoSpeed,
  kDVibratoDelay,
  kDGlide,
  kDVelocity,
  kDLevel,
};

enum DoreArpDirection : int32_t { kArpUp = 0, kArpDown, kArpUpDown, kArpRandom, kArpAsPlayed };
enum DoreAttackWave : int32_t { kAttackNone = 0, kAttackNoiseHit, kAttackNoise3, kAttackPulse, kAttackSaw, kAttackTriangle };
enum DoreLayer : int32_t { kLayerOff = 0, kLayerOctDown, kLayerOctUp, kLayerFifth, kLayerDetuned, kLayerSync, kLayerRing };
enum DoreFilterMode : int32_t { kFilterOff = 0, kFilterLow, kFilterBand, kFilterHigh, kFilterLowBand, kFilterNotch, kFilterBandHigh };

inline constexpr int32_t kArpHeld = 0;        // plays the held notes
inline constexpr int32_t kArpLastNote = 43;   // one step, offset 0

struct DoreArpeggio {
  const char* name;
  int8_t count;  // steps; 0 for the held notes
  int8_t offsets[kDoreArpSteps];
};

extern const char* const kDoreParamNames[kDoreParams];
extern const int16_t kDoreParamMin[kDoreParams];
extern const int16_t kDoreParamMax[kDoreParams];
extern const uint8_t kDoreParamKind[kDoreParams];
extern const uint8_t kDoreLayout[kDoreLayoutLen];
extern const InstrumentCcPair kDoreCcMap[kDoreCcMapLen];
extern const DoreArpeggio kDoreArpeggioTable[kDoreArpeggios];

// Chip waveform bits (triangle 1, saw 2, pulse 4, noise 8) per Waveform value.
inline constexpr uint8_t kDoreWaveBits[8] = {1, 2, 4, 8, 3, 5, 6, 7};
inline constexpr uint8_t kWaveTriangle = 1, kWaveSaw = 2, kWavePulse = 4, kWaveNoise = 8;
// The chip's published times per rate value.
extern const int32_t kDoreAttackMs[kDoreRates];
extern const int32_t kDoreDecayMs[kDoreRates];  // decay and release
// Chip cycles per envelope step per rate value.
extern const int32_t kDoreRatePeriod[kDoreRates];
// Samples per player frame for the four player rates (50, 60, 100, 200 Hz).
inline constexpr int32_t kDoreFrameLength[4] = {960, 800, 480, 240};

// Exponential-counter period for an envelope level.
constexpr int32_t dore_exp_period(int32_t level) {
  if (level <= 6) return 30;
  if (level <= 14) return 16;
  if (level <= 26) return 8;
  if (level <= 54) return 4;
  if (level <= 93) return 2;
  return 1;
}

void dore_control_change(int32_t* values, int32_t controller, int32_t value);
const char* dore_option_name(int32_t param, int32_t index);
// Writes the display text of values[param] into text (size bytes, terminated).
void dore_format_value(const int32_t* values, int32_t param, char* text, int32_t size);
