// Dore 64 parameter tables, choice and value texts, layout, controller map
// and the chip's given tables.
#include "instruments/dore/dore_params.h"

#include <cstdio>

// Describes the Dore 64's parameters and translates their stored numbers into text and controller
// messages into stored numbers. The name, minimum, maximum and kind arrays run in parallel,
// indexed by parameter number, so a new parameter needs an entry at the same place in each.
// dore_format_value first asks dore_option_name for a choice text and otherwise writes the number
// with its unit. dore_control_change finds the parameter in the controller map and writes to the
// caller's values; the tables themselves are constant.
const char* const kDoreParamNames[kDoreParams] = {
    "Chip model",      "Voices",          "Arpeggio",        "Arp speed (frames)", "Arp direction",
    "Player rate",     "Waveform",        "Attack wave",     "Pulse width",        "PWM speed",
    "PWM depth",       "Attack",          "Decay",           "Sustain",            "Release",
    "Layer (voice 2)", "Layer waveform",  "Layer 2 (voice 3)", "Detune / ratio",   "Filter",
    "Filtered voices", "Cutoff",          "Resonance",       "Filter sweep",       "Pitch sweep",
    "Vibrato depth",   "Vibrato speed",   "Vibrato delay",   "Glide",              "Velocity",
    "Level",
};

// Arp speed is the only parameter that starts at 1: a note lasts at least one frame.
const int16_t kDoreParamMin[kDoreParams] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// For a choice this is the index of its last option, so it has to grow with the list: seven layer
// names give 6, 44 arpeggios give 43.
const int16_t kDoreParamMax[kDoreParams] = {1,   1,   43, 8,   4,  3,   7,   5,   127, 127, 127,
                                            15,  15,  15, 15,  6,  7,   4,   127, 6,   2,   127,
                                            15,  127, 127, 127, 127, 127, 127, 127, 127};
// The kind decides whether dore_format_value looks for a choice text at all. The two entries of 1
// are the filter and pitch sweeps, which rest at 64.
const uint8_t kDoreParamKind[kDoreParams] = {3, 3, 2, 0, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 2,
                                             2, 2, 0, 2, 2, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0};

// Name, number of steps, then semitone offsets in playing order. The row number is the value
// stored in patches, so rows must keep their places. Row 0 has no steps of its own because the
// held notes take their place. A repeated offset sounds again: 0 0 12 12 plays each pitch twice.
const DoreArpeggio kDoreArpeggioTable[kDoreArpeggios] = {
    {"Chord: the notes held", 0, {}},
    {"Major 0 4 7", 3, {0, 4, 7}},
    {"Minor 0 3 7", 3, {0, 3, 7}},
    {"Major 7 0 4 7 11", 4, {0, 4, 7, 11}},
    {"Minor 7 0 3 7 10", 4, {0, 3, 7, 10}},
    {"Dominant 7 0 4 7 10", 4, {0, 4, 7, 10}},
    {"Sus4 0 5 7", 3, {0, 5, 7}},
    {"Sus2 0 2 7", 3, {0, 2, 7}},
    {"Diminished 0 3 6", 3, {0, 3, 6}},
    {"Augmented 0 4 8", 3, {0, 4, 8}},
    {"Major 6 0 4 7 9", 4, {0, 4, 7, 9}},
    {"Minor 6 0 3 7 9", 4, {0, 3, 7, 9}},
    {"Major 9 0 4 7 14", 4, {0, 4, 7, 14}},
    {"Minor 9 0 3 7 14", 4, {0, 3, 7, 14}},
    {"Power 0 7", 2, {0, 7}},
    {"Octave 0 12", 2, {0, 12}},
    {"Two octaves 0 12 24", 3, {0, 12, 24}},
    {"Fifth + octave 0 7 12", 3, {0, 7, 12}},
    {"Major + octave 0 4 7 12", 4, {0, 4, 7, 12}},
    {"Minor + octave 0 3 7 12", 4, {0, 3, 7, 12}},
    {"Major up-down", 6, {0, 4, 7, 12, 7, 4}},
    {"Minor up-down", 6, {0, 3, 7, 12, 7, 3}},
    {"Major 3 octaves", 7, {0, 4, 7, 12, 16, 19, 24}},
    {"Minor 3 octaves", 7, {0, 3, 7, 12, 15, 19, 24}},
    {"Bounce 0 12 0 7", 4, {0, 12, 0, 7}},
    {"Echo octave 0 0 12 12", 4, {0, 0, 12, 12}},
    {"Broken minor 0 7 3 10", 4, {0, 7, 3, 10}},
    {"Arcade 0 12 7 19", 4, {0, 12, 7, 19}},
    {"Bell 0 12 24 12", 4, {0, 12, 24, 12}},
    {"Zap up 0 12 24 36", 4, {0, 12, 24, 36}},
    {"Zap down 36 24 12 0", 4, {36, 24, 12, 0}},
    {"Trill semitone 0 1", 2, {0, 1}},
    {"Trill tone 0 2", 2, {0, 2}},
    {"Octave down 0 -12", 2, {0, -12}},
    {"Sub bounce 0 -12 0 12", 4, {0, -12, 0, 12}},
    {"Minor 11 0 3 7 10 17", 5, {0, 3, 7, 10, 17}},
    {"Major 7 #11 0 4 7 11 18", 5, {0, 4, 7, 11, 18}},
    {"Fourths 0 5 10", 3, {0, 5, 10}},
    {"Pentatonic 0 2 4 7 9", 5, {0, 2, 4, 7, 9}},
    {"Minor pentatonic 0 3 5 7 10", 5, {0, 3, 5, 7, 10}},
    {"Hard chord 0 0 4 7", 4, {0, 0, 4, 7}},
    {"Root stutter 0 0 0 12", 4, {0, 0, 0, 12}},
    {"Fifths stack 0 7 14", 3, {0, 7, 14}},
    {"Off: last note only", 1, {0}},
};

const int32_t kDoreAttackMs[kDoreRates] = {2, 8, 16, 24, 38, 56, 68, 80, 100, 250, 500, 800, 1000, 3000, 5000, 8000};
// Three times the attack time at each rate; the texts use it for both decay and release.
const int32_t kDoreDecayMs[kDoreRates] = {6,   24,  48,   72,   114,  168,  204,   240,
                                          300, 750, 1500, 2400, 3000, 9000, 15000, 24000};
// Multiplied by 255 level steps, a period comes close to the attack time in microseconds: 32 * 255
// = 8160 for the 8 ms of rate 1, and 31251 * 255 is about 7.97 million for the 8000 ms of rate 15.
const int32_t kDoreRatePeriod[kDoreRates] = {9,   32,  63,   95,   149,  220,   267,   313,
                                             392, 977, 1954, 3126, 3907, 11720, 19532, 31251};

constexpr uint8_t kGap = kLayoutGap;
// Display order, with kGap between groups. Every parameter stands here once, so the length is 31
// plus 6 gaps and must change with either.
const uint8_t kDoreLayout[kDoreLayoutLen] = {
    kDChipModel,   kDVoices,       kDPlayerRate,     kGap,          kDArpeggio,     kDArpSpeed,
    kDArpDirection, kGap,          kDWaveform,       kDAttackWave,  kDPulseWidth,   kDPwmSpeed,
    kDPwmDepth,    kGap,           kDAttack,         kDDecay,       kDSustain,      kDRelease,
    kGap,          kDLayer,        kDLayerWaveform,  kDLayer2,      kDDetune,       kGap,
    kDFilter,      kDFilteredVoices, kDCutoff,       kDResonance,   kDFilterSweep,  kGap,
    kDPitchSweep,  kDVibratoDepth, kDVibratoSpeed,   kDVibratoDelay, kDGlide,       kDVelocity,
    kDLevel,
};

// Each controller appears once, as the search stops at the first match. Every parameter listed has
// a minimum of 0, so a controller at 0 stays in range.
const InstrumentCcPair kDoreCcMap[kDoreCcMapLen] = {
    {74, kDCutoff},        {71, kDResonance},   {16, kDPulseWidth}, {17, kDPwmDepth},
    {1, kDVibratoDepth},   {18, kDDetune},      {19, kDFilterSweep}, {73, kDAttack},
    {75, kDDecay},         {72, kDRelease},     {5, kDGlide},
};

namespace {

// ---- choice lists ----

const char* const kChipNames[] = {"6581 (warm, dirty filter)", "8580 (clean, deep filter)", nullptr};
const char* const kVoiceNames[] = {"Mono: chords become arpeggios", "Poly: 3 voices", nullptr};
const char* const kDirectionNames[] = {"Up", "Down", "Up and down", "Random", "As played", nullptr};
const char* const kRateNames[] = {"50 Hz (European machines)", "60 Hz (American machines)", "100 Hz (double speed)",
                                  "200 Hz (4x speed)", nullptr};
// As in the other lists, the position is the stored value and the closing null is the only mark of
// the end.
const char* const kWaveNames[] = {"Triangle",       "Sawtooth",         "Pulse",        "Noise",
                                  "Saw + Triangle", "Pulse + Triangle", "Pulse + Saw",  "Pulse + Saw + Triangle",
                                  nullptr};
const char* const kAttackWaveNames[] = {"None",     "Noise hit (1 frame)", "Noise (3 frames)", "Pulse hit",
                                        "Saw hit",  "Triangle hit",        nullptr};
const char* const kLayerNames[] = {"Off",     "Octave down", "Octave up", "Fifth up", "Detuned",
                                   "Hard sync (voice 1 silent)", "Ring modulation (voice 1 silent)", nullptr};
// Layer 2 offers the first five layer names.
const char* const kLayer2Names[] = {"Off", "Octave down", "Octave up", "Fifth up", "Detuned", nullptr};
const char* const kFilterNames[] = {"Off",       "Low pass",           "Band pass",       "High pass",
                                    "Low + band pass", "Notch (low + high)", "Band + high pass", nullptr};
const char* const kFilteredNames[] = {"Voice 1", "Voices 1 and 2", "All voices", nullptr};

// The null-ended choice list of a parameter, null for one without.
const char* const* choices(int32_t param) {
  // The arpeggio is not among the cases: its names lie in kDoreArpeggioTable, and dore_option_name
  // handles it before calling here.
  switch (param) {
    case kDChipModel: return kChipNames;
    case kDVoices: return kVoiceNames;
    case kDArpDirection: return kDirectionNames;
    case kDPlayerRate: return kRateNames;
    case kDWaveform:
    case kDLayerWaveform: return kWaveNames;
    case kDAttackWave: return kAttackWaveNames;
    case kDLayer: return kLayerNames;
    case kDLayer2: return kLayer2Names;
    case kDFilter: return kFilterNames;
    case kDFilteredVoices: return kFilteredNames;
    default: return nullptr;
  }
}

// Envelope parameters whose controllers arrive at 0..127 but hold 0..15.
bool takes_eighths(int32_t param) {
  // Sustain also holds 0..15 but no controller is mapped to it; one added to kDoreCcMap would need
  // sustain listed here too.
  return param == kDAttack || param == kDDecay || param == kDRelease || param == kDResonance;
}

}  // namespace

// Writes the first matching parameter and leaves values untouched for an unmapped controller.
// Dividing by 8 brings 0..127 to 0..15: 127 becomes 15, 64 becomes 8 and anything below 8 becomes
// 0.
void dore_control_change(int32_t* values, int32_t controller, int32_t value) {
  for (const auto& pair : kDoreCcMap) {
    if (pair.controller == controller) {
      values[pair.param] = takes_eighths(pair.param) ? value / 8 : value;
      return;
    }
  }
}

const char* dore_option_name(int32_t param, int32_t index) {
  // Must come first, since the arpeggio branch below tests only the upper limit before it indexes
  // the table.
  if (index < 0) return nullptr;
  if (param == kDArpeggio) return index < kDoreArpeggios ? kDoreArpeggioTable[index].name : nullptr;
  const char* const* list = choices(param);
  if (!list) return nullptr;
  // The lists carry no length, so they are walked up to the null; a direct list[index] could read
  // past the end. Waveform index 8 meets the null after eight names and returns null.
  for (int32_t i = 0; list[i]; ++i)
    if (i == index) return list[i];
  return nullptr;
}

void dore_format_value(const int32_t* values, int32_t param, char* text, int32_t size) {
  if (!text || size <= 0) return;
  // A parameter outside the table leaves this empty string, so the caller gets a terminated text
  // whenever the buffer has room for one.
  text[0] = '\0';
  if (param < 0 || param >= kDoreParams) return;
  const auto n = static_cast<size_t>(size);
  // Widened to long to match the %ld formats below.
  const long v = values[param];
  if (kDoreParamKind[param] != kParamSlider) {
    const char* choice = dore_option_name(param, values[param]);
    // A stored value outside the list has no name and falls through to the number, so waveform 8
    // reads "8". The sweeps come this way too, as they are not sliders but have no list.
    if (choice) {
      std::snprintf(text, n, "%s", choice);
      return;
    }
  }
  // With 16 rates the mask keeps the index in 0..15 whatever is stored, so the time tables are not
  // read out of bounds: 17 would look up rate 1. It works only while kDoreRates is a power of two.
  const int32_t rate = values[param] & (kDoreRates - 1);
  switch (param) {
    case kDArpSpeed: std::snprintf(text, n, "%ld frame%s per note", v, v >= 2 ? "s" : ""); break;
    case kDAttack: std::snprintf(text, n, "%ld  (%ld ms)", v, static_cast<long>(kDoreAttackMs[rate])); break;
    case kDDecay:
    case kDRelease: std::snprintf(text, n, "%ld  (%ld ms)", v, static_cast<long>(kDoreDecayMs[rate])); break;
    case kDSustain:
    case kDResonance: std::snprintf(text, n, "%ld / 15", v); break;
    // Sweeps are stored around 64 and shown as a signed distance from it: 64 reads "None", 65 "+1"
    // and 0 "-64". The plus flag in the format prints the sign of positive values.
    case kDFilterSweep:
    case kDPitchSweep:
      if (v == 64)
        std::snprintf(text, n, "None");
      else
        std::snprintf(text, n, "%+ld", v - 64);
      break;
    case kDVibratoDelay: std::snprintf(text, n, "%ld frames", v); break;
    default: std::snprintf(text, n, "%ld", v); break;
  }
}
