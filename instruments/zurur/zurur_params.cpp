// Zurur Arezedoraz parameter tables, value texts and controller map.
// The shape names cover all 48 models for the value text; the choice list
// offers only the first 40 (the rest stay reachable from project files).
#include "instruments/zurur/zurur_params.h"

#include <cstdio>

#include "core/fixed.h"

// Describes each parameter in parallel arrays and turns stored values into display text. Names,
// minimum, maximum and kind share one index, so inserting or moving a parameter means changing all
// of them together with the preset rows. The layout and the controller map use the parameter
// constants instead. The functions keep no state and work on the caller's value array.
const char* const kZururParamNames[kZururParams] = {
    "Model",          "Timbre",        "Color",        "Env > timbre",   "Cutoff",       "Resonance",
    "Filter type",    "Filter env",    "Filter attack", "Filter decay",  "Filter sustain", "Filter release",
    "Amp attack",     "Amp decay",     "Amp sustain",  "Amp release",    "Voices",       "Glide",
    "LFO rate",       "Vibrato",       "LFO > timbre", "LFO > cutoff",   "Velocity",     "Level",
    "Key tracking",   "Drive",         "Env > pitch",
};

const int16_t kZururParamMin[kZururParams] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                              0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// The entries below 127 are Model (47, the last shape), Filter type (2) and Voices (8).
const int16_t kZururParamMax[kZururParams] = {47,  127, 127, 127, 127, 127, 2,   127, 127, 127, 127, 127, 127, 127,
                                              127, 127, 8,   127, 127, 127, 127, 127, 127, 127, 127, 127, 127};
// 2 is the choice list, 3 the cycle and 1 a centred slider, used for both envelope depths at 3 and
// 7 and the pitch envelope at 26. The rest are plain sliders.
const uint8_t kZururParamKind[kZururParams] = {2, 0, 0, 1, 0, 0, 3, 1, 0, 0, 0, 0, 0, 0,
                                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

// The position is the model number that presets store, so reordering the names would mislabel
// existing sounds.
const char* const kZururShapeNames[kZururModels] = {
    "Curved saw",     "Morph",           "Saw / square",     "Sine / triangle", "Buzz",
    "Square + sub",   "Saw + sub",       "Square sync",      "Saw sync",        "Triple saw",
    "Triple square",  "Triple triangle", "Triple sine",      "Ring mod",        "Saw swarm",
    "Saw comb",       "Toy",             "Digital LP",       "Digital peak",    "Digital BP",
    "Digital HP",     "Vosim",           "Vowel",            "Vowel FOF",       "Harmonics",
    "FM",             "Feedback FM",     "Chaotic FM",       "Plucked string",  "Bowed string",
    "Blown pipe",     "Flute",           "Bell",             "Drum",            "Kick",
    "Cymbal",         "Snare",           "Wavetables",       "Wave map",        "Wave line",
    "Paraphonic",     "Filtered noise",  "Twin peaks noise", "Digital noise",   "Granular cloud",
    "Particle noise", "Digital modulation", "Mystery",
};

const char* const kZururCategoryNames[kZururCategories] = {
    "Analog", "Sync & Swarm", "Filter & Vocal", "FM", "Physical", "Drums", "Wavetable", "Club Classics",
};

constexpr uint8_t kGap = kLayoutGap;
const uint8_t kZururLayout[kZururLayoutLen] = {
    kZModel,       kZTimbre,        kZColor,         kZEnvTimbre,      kZEnvPitch,     kGap,
    kZFilterType,  kZCutoff,        kZResonance,     kZKeyTracking,    kZFilterEnv,    kZFilterAttack,
    kZFilterDecay, kZFilterSustain, kZFilterRelease, kGap,             kZAmpAttack,    kZAmpDecay,
    kZAmpSustain,  kZAmpRelease,    kGap,            kZVoices,         kZGlide,        kGap,
    kZLfoRate,     kZVibrato,       kZLfoTimbre,     kZLfoCutoff,      kGap,           kZDrive,
    kZVelocity,    kZLevel,
};

// Several entries follow MIDI custom: 1 is the modulation wheel, 5 portamento time, 72 release, 73
// attack and 74 brightness.
const InstrumentCcPair kZururCcMap[kZururCcMapLen] = {
    {74, kZCutoff},    {71, kZResonance}, {16, kZTimbre},    {17, kZColor},
    {18, kZEnvTimbre}, {77, kZFilterEnv}, {1, kZVibrato},    {73, kZAmpAttack},
    {75, kZAmpDecay},  {72, kZAmpRelease}, {76, kZLfoRate},  {5, kZGlide},
};

// Stores the value without clamping. That holds for 7-bit controller values because every mapped
// parameter spans 0 to 127; mapping Model, Filter type or Voices would need a clamp here. Unmapped
// controllers change nothing.
void zurur_control_change(int32_t* values, int32_t controller, int32_t value) {
  for (const auto& pair : kZururCcMap) {
    if (pair.controller == controller) {
      values[pair.param] = value;
      return;
    }
  }
}

// Null means there is no such option: index 39 is the last one offered, and parameters other than
// Model have none.
const char* zurur_option_name(int32_t param, int32_t index) {
  if (param != kZModel || index < 0 || index >= kZururNamedModels) return nullptr;
  return kZururShapeNames[index];
}

void zurur_format_value(const int32_t* values, int32_t param, char* text, int32_t size) {
  if (!text || size <= 0) return;
  // Set first, so an unknown parameter leaves an empty string and not stale text.
  text[0] = '\0';
  if (param < 0 || param >= kZururParams) return;
  const long v = values[param];
  switch (param) {
    case kZModel:
      std::snprintf(text, static_cast<size_t>(size), "%ld  %s", v,
                    (v >= 0 && v < kZururModels) ? kZururShapeNames[v] : "?");
      break;
    case kZEnvTimbre:
    case kZFilterEnv:  // centred sliders: 64 is no change
      std::snprintf(text, static_cast<size_t>(size), "%+ld", v - 64);
      break;
    case kZFilterType: {
      static const char* const kTypes[] = {"Low pass", "Band pass", "High pass"};
      // The clamp keeps the array index valid for any stored value: 9 reads "High pass" and -3
      // "Low pass".
      std::snprintf(text, static_cast<size_t>(size), "%s", kTypes[fx::clamp(v, 0, kZururParamMax[kZFilterType])]);
      break;
    }
    case kZVoices:
      // Values below the minimum of 1 read as mono too.
      if (v <= 1)
        std::snprintf(text, static_cast<size_t>(size), "1 (mono, legato)");
      else
        std::snprintf(text, static_cast<size_t>(size), "%ld", v);
      break;
    case kZKeyTracking:
      // Adding 63, half of 127, rounds to the nearest percent: 1 gives 163 / 127 = 1 and 64 gives
      // 6463 / 127 = 50.
      if (v == 0)
        std::snprintf(text, static_cast<size_t>(size), "Off");
      else
        std::snprintf(text, static_cast<size_t>(size), "%ld %%", (v * 100 + 63) / 127);  // percent, rounded
      break;
    case kZDrive:
      if (v == 0)
        std::snprintf(text, static_cast<size_t>(size), "Off");
      else
        std::snprintf(text, static_cast<size_t>(size), "%ld", v);
      break;
    // At 127 the sum is (3048 - 1536) / 63 = 24, and at 0 it is -1536 / 63 = -24. The centre has
    // its own branch because the signed format would print it as "+0 semitones", the text that 65
    // gets from 24 / 63 = 0.
    case kZEnvPitch:
      // Semitones of the full envelope: 24 per 63 steps from the centre 64,
      // truncated toward zero.
      if (v == 64)
        std::snprintf(text, static_cast<size_t>(size), "0");
      else
        std::snprintf(text, static_cast<size_t>(size), "%+ld semitones", (v * 24 - 1536) / 63);
      break;
    default:
      std::snprintf(text, static_cast<size_t>(size), "%ld", v);
      break;
  }
}
