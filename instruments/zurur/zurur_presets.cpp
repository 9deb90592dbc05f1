// Zurur Arezedoraz preset bank: 815 presets in 8 categories.
//
// Most of the bank follows rules: a shape prefix (the model it plays) and a
// sound word give three presets, " Soft", " Warm" and " Bright", that share
// the sound's template and differ only in Timbre and Color. The bank is
// built from those rules at compile time; the drums and the Club Classics
// are listed one by one.
//
// Sections: templates; families; drums; Club Classics; builder; operations.
#include "instruments/zurur/zurur_presets.h"

#include <array>
#include <cstring>

#include "instruments/instrument.h"

namespace {

constexpr int kTemplateValues = kZururParams - 3;  // parameters 3..26

// ---- templates ---------------------------------------------------------------

enum Sound : int { kPad, kStrings, kPluck, kBass, kSub, kLead, kKeys, kBrass, kArp, kSweep, kBell, kPerc };

struct Template {
  const char* word;
  uint8_t v[kTemplateValues];
};

constexpr Template kTemplates[] = {
    {"Pad", {64, 68, 18, 0, 74, 82, 90, 70, 88, 72, 85, 105, 88, 8, 0, 38, 4, 18, 10, 40, 48, 0, 0, 64}},
    {"Strings", {64, 82, 8, 0, 68, 60, 80, 90, 76, 62, 70, 112, 76, 8, 0, 52, 7, 8, 0, 45, 50, 0, 0, 64}},
    {"Pluck", {84, 44, 42, 0, 102, 0, 50, 0, 42, 0, 56, 0, 46, 8, 0, 50, 0, 0, 0, 92, 62, 0, 0, 64}},
    {"Bass", {64, 38, 56, 0, 96, 0, 55, 22, 26, 0, 62, 92, 26, 1, 16, 50, 0, 0, 0, 62, 68, 0, 0, 64}},
    {"Sub", {64, 28, 8, 0, 72, 0, 60, 40, 50, 2, 60, 120, 22, 1, 8, 50, 0, 0, 0, 40, 72, 0, 0, 64}},
    {"Lead", {64, 86, 46, 0, 82, 4, 62, 70, 42, 6, 70, 112, 42, 1, 36, 76, 26, 0, 0, 55, 58, 0, 0, 64}},
    {"Keys", {64, 76, 14, 0, 80, 0, 70, 50, 52, 0, 76, 58, 52, 8, 0, 50, 0, 0, 0, 100, 56, 0, 0, 64}},
    {"Brass", {64, 54, 34, 0, 100, 22, 56, 60, 36, 10, 52, 72, 36, 8, 0, 50, 0, 0, 0, 80, 56, 0, 0, 64}},
    {"Arp", {78, 60, 72, 0, 106, 0, 42, 12, 30, 0, 46, 22, 30, 8, 0, 50, 0, 0, 0, 82, 58, 0, 0, 64}},
    {"Sweep", {64, 36, 92, 0, 64, 90, 60, 64, 50, 92, 100, 110, 100, 8, 0, 22, 0, 52, 84, 30, 46, 0, 0, 64}},
    {"Bell", {64, 112, 6, 0, 64, 0, 60, 64, 50, 0, 102, 0, 96, 8, 0, 50, 0, 0, 0, 100, 54, 0, 0, 64}},
    {"Perc", {64, 127, 0, 0, 64, 0, 60, 64, 50, 0, 64, 0, 56, 8, 0, 50, 0, 0, 0, 110, 64, 0, 0, 64}},
};

struct Variant {
  const char* suffix;
  uint8_t timbre, color;
};
constexpr Variant kVariants[3] = {{" Soft", 26, 34}, {" Warm", 52, 52}, {" Bright", 88, 78}};

// ---- families ----------------------------------------------------------------

struct Prefix {
  const char* name;
  uint8_t model;
  bool sustained = false;  // the plucked string and the bell ring on: their templates hold and release long
};

struct Family {
  uint8_t category;
  std::array<Prefix, 11> prefixes;
  int prefix_count;
  std::array<Sound, 10> sounds;
  int sound_count;
};

constexpr Family kFamilies[] = {
    {kZCatAnalog,
     {{{"CSaw", 0}, {"Morph", 1}, {"SawSq", 2}, {"SinTri", 3}, {"Buzz", 4}, {"SqSub", 5}, {"SawSub", 6},
       {"3Saw", 9}, {"3Sq", 10}, {"3Tri", 11}, {"3Sine", 12}}},
     11,
     {kPad, kStrings, kPluck, kBass, kSub, kLead, kKeys, kBrass, kArp, kSweep},
     10},
    {kZCatSyncSwarm,
     {{{"SqSync", 7}, {"SawSync", 8}, {"Ring", 13}, {"Swarm", 14}, {"Comb", 15}, {"Toy", 16}}},
     6,
     {kLead, kPad, kBrass, kBass, kSweep, kArp},
     6},
    {kZCatFilterVocal,
     {{{"DigLP", 17}, {"DigPK", 18}, {"DigBP", 19}, {"DigHP", 20}, {"Vosim", 21}, {"Vowel", 22}, {"FOF", 23},
       {"Harm", 24}}},
     8,
     {kPad, kLead, kSweep, kKeys, kPluck, kStrings},
     6},
    {kZCatFm, {{{"FM", 25}, {"FbFM", 26}, {"Chaos", 27}}}, 3, {kKeys, kBell, kBass, kPluck, kPad, kLead, kBrass}, 7},
    {kZCatPhysical,
     {{{"Pluck", 28, true}, {"Bowed", 29}, {"Blown", 30}, {"Flute", 31}, {"Bell", 32, true}}},
     5,
     {kPerc, kPad, kKeys, kBell},
     4},
};

// The wavetables come after the drums in the bank.
constexpr Family kWavetables = {kZCatWavetable,
                                {{{"WTable", 37}, {"WMap", 38}, {"WLine", 39}}},
                                3,
                                {kPad, kKeys, kPluck, kLead, kSweep, kBass, kArp},
                                7};

// Sustained rings: filter sustain 100, no attack, full sustain, release at
// least 70.
constexpr int kRingFilterSustain = 100;
constexpr int kRingAmpSustain = 127;
constexpr int kRingRelease = 70;
constexpr int kLongRelease = 90;  // the "Long" drums

// ---- drums -------------------------------------------------------------------

struct DrumVariant {
  const char* suffix;
  uint8_t timbre, color;
  int release;
};
constexpr DrumVariant kDrumVariants[4] = {
    {" Tight", 30, 40, kRingRelease}, {" Punchy", 60, 60, kRingRelease},
    {" Long", 80, 70, kLongRelease},  {" Wild", 110, 105, kRingRelease}};
constexpr Prefix kDrumKinds[4] = {{"Drum", 33}, {"Kick", 34}, {"Cymbal", 35}, {"Snare", 36}};

// ---- Club Classics -----------------------------------------------------------
//
// Values of all 27 parameters, in patch order:
// Model Timbre Color EnvT | Cutoff Res Type FEnv FA FD FS FR | AA AD AS AR |
// Voices Glide | LFOrate Vib LFOT LFOC | Vel Level KT Drive EnvP

struct Row {
  const char* name;
  uint8_t v[kZururParams];
};

constexpr Row kClub[] = {
    // Detuned triple saw, mono with a little glide: the classic reese.
    {"Grizzle Classic", {9, 68, 60, 64, 72, 22, 0, 64, 0, 60, 127, 50, 0, 60, 127, 24, 1, 22, 22, 0, 2, 5, 30, 46, 90, 0, 64}},
    {"Grizzle Deep", {9, 67, 57, 64, 56, 16, 0, 64, 0, 60, 127, 50, 0, 60, 127, 30, 1, 26, 18, 0, 2, 4, 24, 50, 100, 0, 64}},
    {"Grizzle Sub", {6, 60, 127, 64, 60, 10, 0, 64, 0, 60, 127, 50, 0, 60, 127, 24, 1, 22, 20, 0, 24, 4, 24, 50, 90, 0, 64}},
    {"Grizzle Wide", {9, 78, 122, 64, 78, 22, 0, 64, 0, 60, 127, 50, 0, 60, 127, 30, 1, 22, 30, 0, 0, 6, 30, 40, 90, 0, 64}},
    {"Grizzle Growl", {9, 67, 57, 64, 60, 72, 0, 84, 0, 64, 90, 50, 0, 60, 127, 24, 1, 18, 70, 0, 0, 40, 30, 44, 80, 24, 64}},
    {"Grizzle Neuro", {8, 80, 70, 96, 64, 88, 1, 96, 0, 58, 60, 48, 0, 60, 127, 20, 1, 12, 84, 0, 30, 48, 36, 40, 70, 56, 64}},
    {"Grizzle Jungle 94", {9, 67, 57, 64, 66, 30, 0, 70, 0, 72, 110, 56, 0, 64, 127, 34, 1, 30, 16, 0, 0, 10, 40, 48, 96, 0, 64}},
    {"Grizzle Square", {10, 67, 57, 64, 70, 24, 0, 64, 0, 60, 127, 50, 0, 60, 127, 24, 1, 22, 22, 0, 0, 5, 30, 44, 90, 0, 64}},
    {"Grizzle Swarm", {14, 8, 0, 64, 74, 20, 0, 64, 0, 60, 127, 50, 0, 60, 127, 26, 1, 22, 22, 0, 0, 5, 30, 44, 90, 0, 64}},
    // Low cutoff, a slow filter attack opens it over a bar or so.
    {"Grizzle Opening", {9, 68, 60, 64, 30, 40, 0, 120, 104, 90, 127, 80, 0, 60, 127, 30, 1, 22, 22, 0, 2, 0, 30, 46, 90, 0, 64}},
    // Square with its sub through hard drive.
    {"Electro Fuzz Bass", {5, 40, 127, 64, 74, 30, 0, 80, 0, 50, 40, 40, 0, 60, 110, 20, 1, 14, 0, 0, 0, 0, 50, 42, 60, 40, 64}},
    {"Electro Fuzz Dirty", {7, 50, 20, 80, 80, 56, 0, 86, 0, 46, 40, 40, 0, 60, 110, 20, 1, 14, 0, 0, 0, 0, 50, 38, 60, 100, 64}},
    {"Electro Fuzz Square", {5, 64, 127, 64, 84, 24, 0, 72, 0, 50, 70, 40, 0, 60, 120, 20, 1, 10, 0, 0, 0, 0, 50, 42, 60, 32, 64}},
    {"Electro Fuzz Lead", {7, 70, 40, 64, 96, 40, 0, 76, 0, 56, 90, 50, 0, 60, 127, 40, 1, 34, 86, 10, 0, 0, 40, 40, 70, 48, 64}},
    // Swarmed saws an octave wide, a pitch swoop up into the note, vibrato
    // and glide.
    {"Hoover", {14, 78, 0, 64, 96, 20, 0, 64, 0, 70, 0, 60, 4, 60, 127, 60, 1, 40, 66, 12, 0, 0, 30, 42, 70, 0, 52}},
    {"Hoover Dark", {14, 78, 0, 64, 72, 30, 0, 64, 0, 80, 0, 70, 8, 60, 127, 70, 1, 50, 60, 14, 0, 6, 30, 46, 60, 8, 48}},
    // Chord stabs: the triple oscillators' two intervals make the chord
    // (fifth and octave; minor third and fifth; minor seventh chords).
    {"Rave Stab 5th", {9, 46, 78, 64, 92, 40, 0, 90, 0, 52, 0, 40, 0, 60, 0, 40, 8, 0, 0, 0, 0, 0, 60, 40, 60, 0, 64}},
    {"Rave Stab Minor", {9, 14, 46, 64, 92, 40, 0, 90, 0, 52, 0, 40, 0, 60, 0, 40, 8, 0, 0, 0, 0, 0, 60, 40, 60, 0, 64}},
    {"Detroit Stab", {10, 14, 67, 64, 76, 70, 1, 92, 0, 50, 0, 46, 0, 58, 0, 46, 8, 0, 0, 0, 0, 0, 60, 48, 70, 0, 64}},
    {"Dub Techno Chord", {9, 67, 88, 64, 58, 76, 1, 80, 0, 64, 0, 70, 0, 70, 0, 74, 8, 0, 20, 0, 0, 8, 40, 52, 60, 0, 64}},
    // Resonant low pass swept by a quick LFO.
    {"Wobble Bass", {9, 68, 60, 64, 40, 84, 0, 64, 0, 60, 127, 40, 0, 60, 127, 24, 1, 16, 92, 0, 8, 127, 20, 46, 60, 24, 64}},
    {"Supersaw Lead", {14, 78, 0, 64, 104, 10, 0, 70, 0, 64, 100, 56, 0, 60, 127, 56, 8, 0, 80, 6, 0, 0, 40, 36, 60, 0, 64}},
    {"Supersaw Pad", {14, 77, 0, 64, 86, 14, 0, 74, 82, 90, 90, 88, 84, 90, 120, 92, 8, 0, 30, 4, 0, 8, 30, 34, 40, 0, 64}},
    {"Detroit Strings", {2, 40, 30, 64, 76, 20, 0, 68, 60, 80, 90, 80, 76, 70, 116, 86, 8, 0, 60, 8, 16, 4, 40, 46, 50, 0, 64}},
    // Drawbar-like sines at the octave and the twelfth, with a quick decay.
    {"House Organ", {12, 78, 110, 64, 100, 0, 0, 64, 0, 60, 127, 40, 0, 56, 76, 36, 8, 0, 0, 0, 0, 0, 90, 52, 50, 0, 64}},
    {"Hardcore Piano Stab", {25, 70, 64, 88, 100, 0, 0, 80, 0, 64, 0, 54, 0, 72, 0, 62, 8, 0, 0, 0, 0, 0, 90, 52, 60, 0, 64}},
    // A hollow sine blip with a fast downward pitch drop.
    {"Donk", {3, 40, 20, 64, 86, 60, 1, 64, 0, 40, 0, 30, 0, 46, 0, 40, 8, 0, 0, 0, 0, 0, 60, 60, 80, 10, 74}},
    {"Laser Zap", {3, 90, 60, 64, 100, 60, 0, 64, 0, 62, 0, 40, 0, 64, 0, 50, 8, 0, 0, 0, 0, 0, 60, 46, 60, 0, 127}},
    // 303 line: resonant saw, snappy envelope, slides.
    {"Acid Squelch", {0, 52, 52, 64, 40, 116, 0, 108, 0, 52, 0, 40, 0, 60, 127, 20, 1, 20, 0, 0, 0, 0, 70, 44, 60, 20, 64}},
    {"808 Boom Bass", {3, 0, 0, 64, 64, 0, 0, 64, 0, 44, 0, 40, 0, 94, 0, 70, 1, 18, 0, 0, 0, 0, 40, 60, 0, 16, 68}},
    {"Gabber Kick", {34, 90, 80, 64, 127, 0, 0, 64, 0, 60, 100, 50, 0, 64, 127, 60, 8, 0, 50, 0, 0, 0, 110, 56, 0, 127, 64}},
};
static_assert(sizeof kClub / sizeof kClub[0] == 31);

// ---- builder -----------------------------------------------------------------

constexpr void put_name(char* out, const char* a, const char* b, const char* c) {
  int n = 0;
  for (const char* s : {a, b, c})
    for (; s && *s && n < lim::kPresetName - 1; ++s) out[n++] = *s;
  out[n] = '\0';
}

constexpr ZururPreset make(uint8_t category, const char* name, const char* suffix, uint8_t model,
                           uint8_t timbre, uint8_t color, const Template& t) {
  ZururPreset p{};
  p.category = category;
  put_name(p.name, name, suffix, nullptr);
  p.values[kZModel] = model;
  p.values[kZTimbre] = timbre;
  p.values[kZColor] = color;
  for (int i = 0; i < kTemplateValues; ++i) p.values[3 + i] = t.v[i];
  return p;
}

constexpr void make_ringing(ZururPreset* p, int release) {
  p->values[kZFilterSustain] = kRingFilterSustain;
  p->values[kZAmpAttack] = 0;
  p->values[kZAmpSustain] = kRingAmpSustain;
  if (p->values[kZAmpRelease] < release) p->values[kZAmpRelease] = static_cast<uint8_t>(release);
}

constexpr void add_family(std::array<ZururPreset, kZururPresets>& bank, int& n, const Family& f) {
  for (int pi = 0; pi < f.prefix_count; ++pi) {
    const Prefix& pre = f.prefixes[pi];
    for (int si = 0; si < f.sound_count; ++si) {
      const Template& t = kTemplates[f.sounds[si]];
      char base[lim::kPresetName] = {};
      put_name(base, pre.name, " ", t.word);
      for (const Variant& var : kVariants) {
        ZururPreset p = make(f.category, base, var.suffix, pre.model, var.timbre, var.color, t);
        if (pre.sustained) make_ringing(&p, kRingRelease);
        bank[n++] = p;
      }
    }
  }
}

constexpr std::array<ZururPreset, kZururPresets> build_bank() {
  std::array<ZururPreset, kZururPresets> bank{};
  int n = 0;
  for (const Family& f : kFamilies) add_family(bank, n, f);
  for (const Prefix& kind : kDrumKinds) {
    for (const DrumVariant& dv : kDrumVariants) {
      ZururPreset p = make(kZCatDrums, kind.name, dv.suffix, kind.model, dv.timbre, dv.color, kTemplates[kPerc]);
      make_ringing(&p, dv.release);
      bank[n++] = p;
    }
  }
  add_family(bank, n, kWavetables);
  for (const Row& r : kClub) {
    ZururPreset p{};
    p.category = kZCatClub;
    put_name(p.name, r.name, nullptr, nullptr);
    for (int i = 0; i < kZururParams; ++i) p.values[i] = r.v[i];
    bank[n++] = p;
  }
  if (n != kZururPresets) throw "bank size";  // fails the constant evaluation
  return bank;
}

// Per role: Audio, Drums, Bass, Piano, Pad, Pluck, Lead, FX.
constexpr const char* kRoleNames[kInstrumentRoles] = {
    "CSaw Pad Warm", "Kick Punchy", "CSaw Bass Warm", "FM Keys Warm",
    "CSaw Pad Warm", "CSaw Pluck Warm", "CSaw Lead Warm", "CSaw Sweep Warm",
};

}  // namespace

constexpr std::array<ZururPreset, kZururPresets> kZururBank = build_bank();

// ---- operations --------------------------------------------------------------

const char* zurur_preset_name(int32_t index) {
  if (index < 0 || index >= kZururPresets) return "Custom";
  return kZururBank[index].name;
}

int32_t zurur_preset_category(int32_t index) {
  if (index < 0 || index >= kZururPresets) return 0;
  return kZururBank[index].category;
}

void zurur_preset_load(InstrumentPatch* patch, int32_t index) {
  if (index < 0 || index >= kZururPresets) return;
  const ZururPreset& p = kZururBank[index];
  for (int32_t& v : patch->values) v = 0;
  for (int i = 0; i < kZururParams; ++i) patch->values[i] = p.values[i];
  patch->preset = index;
  patch->edited = 0;
  std::strncpy(patch->preset_name, p.name, lim::kPresetName - 1);
  patch->preset_name[lim::kPresetName - 1] = '\0';
}

int32_t zurur_default_preset(int32_t role) {
  if (role < 0 || role >= kInstrumentRoles) role = 0;
  for (int32_t i = 0; i < kZururPresets; ++i)
    if (std::strcmp(kZururBank[i].name, kRoleNames[role]) == 0) return i;
  return 0;
}
