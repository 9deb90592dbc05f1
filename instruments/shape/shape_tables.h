// Lookup tables of the shape oscillator, generated offline (tools/gen_shape_osc,
// tools/gen_shape_digital). Constant data: any thread may read them.
#pragma once

#include <cstdint>

inline constexpr int kShapePitchEntries = 97;   // one octave in steps of 16 pitch units, plus the end point
inline constexpr int kShapePitchTableBase = 14848; // pitch of entry 0 (note 104); entry 96 is 16384
inline constexpr int kShapePitchStepBits = 4;   // 16 pitch units per entry
inline constexpr int kShapeOctave = 1536;       // pitch units per octave
inline constexpr int kShapeCurvePoints = 257;   // 256 segments plus the end point
inline constexpr int kShapeBuzzBands = 16;      // 15 bands of 1024 pitch units plus the top table
inline constexpr int kShapeBuzzLength = 1024;   // samples per buzz cycle
inline constexpr int kShapeDelayOctaves = 10;   // the period table is scaled up by 2^10

extern const uint32_t kShapePitchIncrement[kShapePitchEntries]; // phase increment per sample
extern const uint32_t kShapePitchDelay[kShapePitchEntries];     // period, 16.16 << 10
extern const int16_t kShapeSine[kShapeCurvePoints];             // one cycle
extern const int16_t kShapeOverdrive[kShapeCurvePoints];        // by offset sample >> 8
extern const int16_t kShapeFoldTriangle[kShapeCurvePoints];     // by offset sample >> 8
extern const int16_t kShapeFoldSine[kShapeCurvePoints];         // by offset sample >> 8
extern const int16_t kShapeMorphCoefficient[kShapeCurvePoints]; // Q15, by cutoff position >> 7
extern const int16_t kShapeTripleInterval[kShapeCurvePoints];   // pitch offset, by parameter >> 7
extern const int16_t kShapeBuzz[kShapeBuzzBands][kShapeBuzzLength + 1];
extern const int16_t kCombFeedback[kShapeCurvePoints];          // Q15, by color >> 7

// Phase increment per sample for a pitch (1/128 semitone, internal scale,
// limited to 0..16384): the table's octave, shifted right once per octave
// below it.
uint32_t shape_pitch_increment(int32_t pitch);

// Digital algorithms (tools/gen_shape_models).
extern const int16_t kFmResponse[kShapeCurvePoints]; // modulation index by timbre >> 7
extern const int32_t kToyTaps[4];                    // filter over the toy's four held values
extern const int16_t kVowelHz[8][3];                 // formant frequencies at scale 456 (color 16384)
extern const int16_t kVowelAmp[8][3];                // Q15
extern const int16_t kConsonantHz[8][3];             // the last four unvoiced
extern const int16_t kConsonantAmp[8][3];
extern const int16_t kFofHz[5][5][5];                // [vowel by timbre][voice by color][formant]
extern const int16_t kFofGain[5][5][5];              // Q15
extern const int16_t kSvfCutoff[kShapeCurvePoints];  // Q15 frequency coefficient by cutoff pitch >> 8
extern const int32_t kSvfDamping[kShapeCurvePoints]; // Q15 damping by resonance >> 7
extern const int16_t kBellOffset[11];                // partial pitch offsets
extern const int32_t kBellDecayShort[11];            // Q16 per block
extern const int32_t kBellDecayLong[11];
extern const int16_t kDrumOffset[6];                 // mode pitch offsets
inline constexpr int kWaveCount = 64;
inline constexpr int kWaveLength = 129;              // 128 samples and a guard
extern const uint8_t kWaveBank[kWaveCount * kWaveLength]; // unsigned around 128
extern const uint8_t kWaveBanks[20][18];             // count, then up to 17 waves
extern const uint8_t kWaveMap[16][16];
extern const uint8_t kWaveLine[64];
extern const int16_t kChords[16][3];                 // intervals above the root, pitch units
extern const uint8_t kWavePairs[32][2];
extern const int16_t kGrainWindow[kShapeCurvePoints];
extern const uint32_t kGrainRate[kShapeCurvePoints]; // envelope phase per sample by timbre >> 7
extern const int16_t kBowFriction[kShapeCurvePoints];  // Q15 reflection by relative velocity
extern const int16_t kFluteJet[kShapeCurvePoints];     // by offset sample >> 8
extern const uint32_t kFilterStart[4];  // digital filters' resonance phase at each restart
extern const uint64_t kMysteryMessage;  // 2-bit beep codes, low bits first; code 3 ends it
