// Digital shapes of the shape oscillator: the shared state record, its
// dispatch and the pitch-to-period conversion.
// Audio process only (through the owning ShapeOscillator); no other thread
// touches a DigitalShapeState.
//
// The digital shapes (oscillator shapes 13..47, algorithm = shape - 13) run
// on one state record per oscillator. The dispatch copies the oscillator's
// controls in, clears the per-algorithm state when the algorithm changes and
// computes the phase increment and the period for the pitch. The algorithms
// themselves live by family in shape_digital_tone.cpp (13..27),
// shape_digital_model.cpp and shape_digital_guide.cpp (28..36) and
// shape_digital_wave.cpp (37..47); the comb (shape 15) in shape_digital.cpp.
// Every per-algorithm record fits the union the comb's line sizes.
#pragma once

#include <cstdint>

inline constexpr int kDigitalAlgorithms = 35;       // shapes 13..47
inline constexpr int kDigitalBlock = 24;            // most samples per algorithm call
inline constexpr int kDigitalPitchMax = 17920;      // stored pitch limit after the increment is taken
inline constexpr int kCombAlgorithm = 2;            // shape 15 - 13
inline constexpr int kCombLength = 8192;            // delay line samples (2^13, a power of two for the wrap)
inline constexpr uint32_t kCombMaxDelay = 1u << 29; // 8192 samples in 16.16: the longest delay the line holds

struct CombState {
  int16_t line[kCombLength];
  uint32_t write;       // next position written, 0..8191
  int32_t pitch_q16;    // delay pitch p in 1/128 semitone, 16 fraction bits so the glide lands on its target
};

struct RingModState {
  uint32_t phase[3];
};

struct SwarmState {
  uint32_t phase[7];
  int32_t low;  // one-pole low-pass state; the output is the input minus it
};

struct ToyState {
  uint32_t phase;
  int32_t count;      // sub-steps until the held value is recomputed
  int32_t held;       // 0..255
};

struct DigitalFilterState {
  uint32_t phase;
  uint32_t resonance_phase;
  int32_t integral;
};

struct VosimState {
  uint32_t phase;
  uint32_t formant[2];
};

struct VowelState {
  uint32_t phase;
  uint32_t formant[3];
  int32_t consonant_blocks;  // blocks the consonant still holds
  int32_t consonant;
  int32_t jitter;            // phase increment offset of this glottal cycle
};

struct FofState {
  uint32_t phase;
  int32_t y1[5];
  int32_t y2[5];
  int16_t previous;
};

struct HarmonicsState {
  uint32_t phase[12];
  int64_t amplitude[12];  // Q31 shares of full scale, gliding to their targets
  int16_t previous;
};

struct FmState {
  uint32_t carrier;
  uint32_t modulator;
  int32_t index;     // the last block's index, the start of this block's ramp
  int32_t previous;  // last output sample
};

// State-variable filter of the drums and the filtered noise.
struct Svf {
  uint8_t dirty;      // set when cutoff or resonance change; the coefficients follow at the next sample
  int32_t cutoff;     // pitch units, 0..65535
  int32_t resonance;  // 0..32767
  int32_t mode;       // 1 band-pass, 2 high-pass, otherwise low-pass
  int32_t drive;      // 0: none
  int32_t f;          // Q15 frequency coefficient
  int32_t damping;    // Q15
  int32_t low;
  int32_t band;
  int32_t high;       // the last high-pass output
};

enum SvfMode : int32_t { kSvfLowPass = 0, kSvfBandPass = 1, kSvfHighPass = 2 };

// Sets cutoff and resonance, marking the filter dirty only when they change.
void svf_tune(Svf* f, int32_t cutoff, int32_t resonance);
int32_t svf_process(Svf* f, int32_t input);

inline constexpr int kPluckStrings = 3;
inline constexpr int kPluckLength = 1024;  // longest string line; one guard sample follows

struct PluckString {
  int16_t line[kPluckLength + 1];
  int32_t length_bits;  // the line holds 2^length_bits samples
  int32_t excitation;   // samples of noise still to write
  int32_t previous;     // last written excitation sample
  int32_t brightness;
  uint32_t phase;       // read position, the line's index in the top bits
  uint32_t increment;
};

struct PluckState {
  PluckString string[kPluckStrings];
  int32_t next;  // the string the next strike plucks
  int16_t previous;
};

struct BowedState {
  int8_t nut[4096];     // the string between bow and nut, 8-bit
  int8_t bridge[1024];  // between bow and bridge
  uint32_t write;       // next write position of both lines
  int32_t reflection;   // the bridge's one-pole state
  int32_t body[2];      // the body resonator's last two outputs
  int16_t previous;
};

struct PipeState {
  int16_t bore[2048];
  uint32_t write;
  int32_t returning;  // the last sample back from the bell, for the averaging
  int32_t low;        // the output one-pole
};

struct FluteState {
  int8_t bore[4096];
  int8_t jet[1024];
  uint32_t write;
  int32_t filter;     // the bore filter's previous input
  int16_t previous;
};

struct BellState {
  uint32_t phase[11];
  uint32_t increment[11];
  int32_t amplitude[11];  // Q30
  int32_t rotation;       // the first of the three partials retuned this block
  int16_t previous;
};

struct DrumState {
  uint32_t phase[6];
  int32_t amplitude[6];  // Q30
  int32_t noise[3];      // the noise's three one-pole stages
};

struct KickState {
  Svf svf;
  int32_t pulse[2];
  int32_t delay;  // steps until the second pulse fires
  int32_t punch;  // raises the cutoff while above 0
  int32_t low;
  int16_t previous;
};

struct CymbalState {
  Svf tone;
  Svf noise;
  uint32_t phase[6];
  uint32_t clock;
  int32_t held;
};

struct SnareState {
  Svf drum[2];
  Svf noise;
  int32_t pulse[3];
};

struct WavetableState {
  uint32_t phase;
  int32_t selector;  // color with hysteresis
};

struct WaveLineState {
  uint32_t phase;
  int32_t smoothed;   // the scan position's stored value
  int32_t previous;   // the last block's wave
};

struct ParaphonicState {
  uint32_t phase[4];
  int16_t previous;
};

struct FilteredNoiseState {
  Svf svf;
};

struct TwinPeaksState {
  int32_t y1[2];
  int32_t y2[2];
  int16_t previous;
};

struct DigitalNoiseState {
  uint32_t clock;
  uint32_t loop;      // loop phase: the private generator restarts at its wraps
  uint32_t seed;      // taken from the shared noise at the strike
  uint32_t noise;     // the private generator
  int32_t held;
  int32_t timbre;     // with hysteresis 16
  int32_t color;      // with hysteresis 64
};

struct Grain {
  uint32_t phase;
  uint32_t increment;
  uint32_t envelope;  // 0 idle
  uint32_t rate;
};

struct GranularState {
  Grain grain[4];
};

struct ParticleState {
  int32_t y1[3];
  int32_t y2[3];
  int32_t b1[3];      // Q15 2 r cos of each resonator
  int32_t amplitude;  // Q16
};

struct ModemState {
  uint32_t carrier;
  uint32_t clock;
  int32_t symbol;     // 0..1087 within the frame
  int32_t data;       // smoothed color
  int32_t byte;
};

struct MysteryState {
  uint32_t phase;
  uint32_t noise_phase;
  int32_t remaining;  // samples left in the current tone or silence
  int32_t code;       // position in the message
  int32_t tone;       // 1 while a beep sounds
  int32_t level;      // the noise tone's random walk
};

struct DigitalShapeState {
  uint32_t phase;
  uint32_t increment;     // phase increment per sample for the current pitch
  uint32_t delay_length;  // the pitch's period in samples, 16.16
  int16_t timbre;         // copied from the oscillator before every block
  int16_t color;
  int16_t pitch;          // smoothed oscillator pitch, limited to 0..17920 once the increment is taken
  uint8_t init;           // set when the algorithm changes; the algorithm clears it at its first render
  uint8_t strike;         // the oscillator's strike; set too when the algorithm changes
  int32_t algorithm;      // 0..34, requested
  int32_t last_algorithm; // the algorithm last prepared, -1 before the first
  union {                 // per-algorithm state, cleared when the algorithm changes
    CombState comb;
    RingModState ring;
    SwarmState swarm;
    ToyState toy;
    DigitalFilterState filter;
    VosimState vosim;
    VowelState vowel;
    FofState fof;
    HarmonicsState harmonics;
    FmState fm;
    PluckState pluck;
    BowedState bowed;
    PipeState pipe;
    FluteState flute;
    BellState bell;
    DrumState drum;
    KickState kick;
    CymbalState cymbal;
    SnareState snare;
    WavetableState wavetable;
    WaveLineState wave_line;
    ParaphonicState paraphonic;
    FilteredNoiseState filtered_noise;
    TwinPeaksState twin_peaks;
    DigitalNoiseState digital_noise;
    GranularState granular;
    ParticleState particle;
    ModemState modem;
    MysteryState mystery;
  } u;
};

// The noise shared by every voice's digital shapes: a linear congruential
// generator seeded once (33) and never reseeded. Audio process only.
uint32_t shape_noise();
// The generator's state, and its return to a state read before: for a test
// that plays the same voices twice and needs the same draws both times.
uint32_t shape_noise_state();
void shape_noise_restore(uint32_t state);

// Period length in 16.16 samples for an oscillator pitch (1/128 semitone,
// limited to 0..16384).
uint32_t pitch_to_delay(int32_t pitch);

// The caller stores algorithm, timbre, color, pitch and strike first. The
// dispatch prepares the state (a changed algorithm starts from a cleared
// state; increment and period for the pitch; the pitch limit) and runs the
// algorithm over count samples (even, at most 24). sync_in may be null. For
// the comb, out holds its input saw.
void digital_shape_dispatch(DigitalShapeState* s, const uint8_t* sync_in, int16_t* out, int32_t count);
