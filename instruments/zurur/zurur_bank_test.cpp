// Zurur Arezedoraz tables, descriptor, value texts and preset bank: the
// tables' given end points, the given preset rows, the bank rules, preset
// loading, role defaults and the character of the Club Classics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "instruments/instrument.h"
#include "instruments/zurur/zurur_params.h"
#include "instruments/zurur/zurur_presets.h"
#include "instruments/zurur/zurur_tables.h"
#include "instruments/zurur/zurur_voice.h"

namespace {

// The tests compare tables, descriptor and bank with literal expectations, so a deliberate change
// to a value, a row or the bank's order has to be repeated here. Presets are mostly looked up by
// name, through find_preset for an index or values_of for a whole row, while a few checks pin
// absolute indexes such as 784. No audio is rendered: the code exercised is the lookups, the
// controller handling, the value texts and the preset loading. The tests share only this rate and
// constant data, so they can run in any order.
constexpr double kRate = 48000.0;

// Linear search for an exact, case-sensitive match. It returns the first hit, which is why the
// bank's names have to be unique, and -1 when nothing matches.
int find_preset(const char* name) {
  for (int i = 0; i < kZururPresets; ++i)
    if (std::strcmp(kZururBank[i].name, name) == 0) return i;
  return -1;
}

// Copies the row's bytes into ints so that it compares directly with a literal list in parameter
// order. An unknown name gives an empty vector, which can never equal a 27-value row, so a renamed
// preset fails the whole-row comparisons.
std::vector<int> values_of(const char* name) {
  const int i = find_preset(name);
  if (i < 0) return {};
  return std::vector<int>(kZururBank[i].values, kZururBank[i].values + kZururParams);
}

// ---- tables ------------------------------------------------------------------

TEST(ZururTables, EndPointsAndShapes) {
  EXPECT_EQ(kZururDamping[0], 58982);
  EXPECT_EQ(kZururDamping[127], 1966);
  EXPECT_EQ(kZururGlide[0], 65536u);
  EXPECT_EQ(kZururGlide[1], 5962u);
  EXPECT_EQ(kZururGlide[127], 16u);
  EXPECT_EQ(kZururCutoff[0], 43);
  EXPECT_EQ(kZururCutoff[1023], 30893);
  EXPECT_EQ(kZururEnvRate[127], 2236);
  // A full sweep of the level in about 1 ms at 0 and 10 s at 127.
  EXPECT_NEAR((1 << 30) / double(kZururEnvRate[0]) / kRate, 0.001, 0.00005);
  // The rate is a Q30 step per sample, so 2^30 / rate is the number of samples for a full sweep.
  // With 2236 that is about 480206 samples, or 10.004 s at 48 kHz, just inside the tolerance.
  EXPECT_NEAR((1 << 30) / double(kZururEnvRate[127]) / kRate, 10.0, 0.01);
  // LFO: about 0.05 Hz to about 30 Hz.
  EXPECT_NEAR(kZururLfoRate[0] * kRate / 4294967296.0, 0.05, 0.001);
  // The increment is a fraction of a 32-bit phase, so increment x 48000 / 2^32 gives Hz. 30 Hz
  // corresponds to an increment of about 2684355.
  EXPECT_NEAR(kZururLfoRate[127] * kRate / 4294967296.0, 30.0, 0.05);
  // Damping, LFO rate and envelope rate must change at every step, while glide may repeat its
  // neighbour's value. The loop starts at 1 because each entry is compared with the one before it.
  for (int v = 1; v < kZururValueSteps; ++v) {
    EXPECT_LT(kZururDamping[v], kZururDamping[v - 1]) << v;
    EXPECT_LE(kZururGlide[v], kZururGlide[v - 1]) << v;
    EXPECT_GT(kZururLfoRate[v], kZururLfoRate[v - 1]) << v;
    EXPECT_LT(kZururEnvRate[v], kZururEnvRate[v - 1]) << v;
  }
  // The cutoff table has its own, finer index of 1024 positions, so it needs a separate loop.
  // Equal neighbours are allowed, a fall is not.
  for (int p = 1; p < kZururCutoffSteps; ++p) EXPECT_GE(kZururCutoff[p], kZururCutoff[p - 1]) << p;
}

// ---- descriptor and value texts ---------------------------------------------------

TEST(ZururDesc, ShapeOfTheDescriptor) {
  const InstrumentDesc& d = kZururArezedorazDesc;
  EXPECT_STREQ(d.name, "Zurur Arezedoraz");
  EXPECT_EQ(d.is_drum_kit, 0);
  EXPECT_EQ(d.param_count, 27);
  EXPECT_EQ(d.layout_len, 32);
  EXPECT_EQ(d.grid_cols, 0);
  EXPECT_EQ(d.preset_count, 815);
  EXPECT_EQ(d.category_count, 8);
  EXPECT_EQ(d.cc_map_len, 12);
  // Only a lower bound: an instance needs at least one oscillator for each of the eight voices
  // that the Voices parameter allows, and its other state may grow freely.
  EXPECT_GE(d.instance_size, static_cast<int32_t>(8 * sizeof(ShapeOscillator)));
  EXPECT_STREQ(d.category_names[7], "Club Classics");
  EXPECT_STREQ(d.param_names[26], "Env > pitch");
  EXPECT_EQ(d.param_kind[0], kParamChoice);
  EXPECT_EQ(d.param_kind[6], kParamCycle);
  EXPECT_EQ(d.param_kind[7], kParamCentred);
  // Voices is the one parameter whose range does not start at 0.
  EXPECT_EQ(d.param_min[16], 1);
  EXPECT_EQ(d.param_max[16], 8);
  EXPECT_EQ(d.param_max[0], 47);

  // Five gaps in 32 cells leave 27, one for each parameter. Together with the duplicate check
  // below, this catches a control that was dropped or placed twice.
  const int gaps[] = {5, 15, 20, 23, 28};
  std::set<int> seen;
  for (int i = 0; i < 32; ++i) {
    if (d.layout[i] == kLayoutGap) continue;
    // insert reports false in second when the value is already in the set. The cast makes the
    // message print a number, not a character.
    EXPECT_TRUE(seen.insert(d.layout[i]).second) << "parameter twice in the layout: " << int(d.layout[i]);
  }
  EXPECT_EQ(seen.size(), 27u);
  for (int g : gaps) EXPECT_EQ(d.layout[g], kLayoutGap) << g;
  EXPECT_EQ(d.layout[4], kZEnvPitch);
  EXPECT_EQ(d.layout[31], kZLevel);
}

TEST(ZururDesc, ControllerMap) {
  // Pairs of controller and parameter index, in the map's own order, because the loop below
  // compares entry by entry. Plain numbers are used so that a renumbered parameter constant shows
  // up as a failure.
  const std::pair<int, int> expected[] = {{74, 4}, {71, 5}, {16, 1}, {17, 2},  {18, 3}, {77, 7},
                                          {1, 19}, {73, 12}, {75, 13}, {72, 15}, {76, 18}, {5, 17}};
  const InstrumentDesc& d = kZururArezedorazDesc;
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(d.cc_map[i].controller, expected[i].first);
    EXPECT_EQ(d.cc_map[i].param, expected[i].second);
    // A fresh zeroed array for each entry, so the 99 can only have come from the controller under
    // test.
    int32_t values[lim::kInstrumentParams] = {};
    d.control_change(values, expected[i].first, 99);
    EXPECT_EQ(values[expected[i].second], 99);
  }
  int32_t values[lim::kInstrumentParams] = {};
  // None of these controllers is in the map, among them volume (7), pan (10), sustain (64) and the
  // channel mode messages 120 and 123. They must leave every slot at zero.
  for (int cc : {0, 7, 10, 64, 120, 123}) d.control_change(values, cc, 77);
  for (int32_t v : values) EXPECT_EQ(v, 0);
}

TEST(ZururDesc, ValueTexts) {
  struct Case {
    int param;
    int value;
    const char* text;
  };
  // Besides ordinary values, the cases hold values outside a parameter's range, such as model 48,
  // filter type 9 or 0 voices, which must still give a readable text. Pitch 65 reads "+0
  // semitones" because its fraction is cut off, while the exact centre 64 reads "0".
  const Case cases[] = {
      {0, 0, "0  Curved saw"},        {0, 45, "45  Particle noise"}, {0, 47, "47  Mystery"},
      {0, 48, "48  ?"},               {0, -1, "-1  ?"},             {1, 99, "99"},
      {3, 0, "-64"},                  {3, 64, "+0"},                {7, 127, "+63"},
      {6, 0, "Low pass"},             {6, 1, "Band pass"},          {6, 2, "High pass"},
      {6, 9, "High pass"},            {6, -3, "Low pass"},          {16, 1, "1 (mono, legato)"},
      {16, 0, "1 (mono, legato)"},    {16, 8, "8"},                 {24, 0, "Off"},
      {24, 1, "1 %"},                 {24, 64, "50 %"},             {24, 127, "100 %"},
      {25, 0, "Off"},                 {25, 5, "5"},                 {26, 64, "0"},
      {26, 127, "+24 semitones"},     {26, 0, "-24 semitones"},     {26, 65, "+0 semitones"},
      {26, 60, "-1 semitones"},
  };
  for (const Case& c : cases) {
    // Only the tested slot is set and the rest stay zero, so the text has to depend on that one
    // parameter.
    int32_t values[lim::kInstrumentParams] = {};
    values[c.param] = c.value;
    char text[kInstrumentValueText];
    kZururArezedorazDesc.format_value(values, c.param, text);
    EXPECT_STREQ(text, c.text) << "param " << c.param << " value " << c.value;
  }
}

TEST(ZururDesc, ChoiceListOffersFortyModels) {
  const InstrumentDesc& d = kZururArezedorazDesc;
  EXPECT_STREQ(d.option_name(0, 0), "Curved saw");
  EXPECT_STREQ(d.option_name(0, 15), "Saw comb");
  EXPECT_STREQ(d.option_name(0, 39), "Wave line");
  EXPECT_EQ(d.option_name(0, 40), nullptr);  // Paraphonic and later: value text only
  EXPECT_EQ(d.option_name(0, 45), nullptr);
  EXPECT_EQ(d.option_name(0, -1), nullptr);
  // The filter type is a cycle, not a choice list: its texts come from format_value, so it offers
  // no option names.
  EXPECT_EQ(d.option_name(6, 0), nullptr);
  EXPECT_EQ(d.option_name(1, 0), nullptr);
}

// ---- the bank ----------------------------------------------------------------

TEST(ZururBank, SizeOrderAndCategories) {
  // The running sums are the first index of each category: 0, 330, 438, 582, 645, 705, 721 and
  // 784, with 815 as the total. Other tests rely on these positions.
  const int expected[kZururCategories] = {330, 108, 144, 63, 60, 16, 63, 31};
  int count[kZururCategories] = {};
  int last = 0;
  for (int i = 0; i < kZururPresets; ++i) {
    const int c = kZururBank[i].category;
    // This has to be an ASSERT: c indexes count a few lines down, and a mere EXPECT would carry on
    // and write past the array.
    ASSERT_LT(c, kZururCategories);
    // Categories that never decrease form one unbroken block each, so the counts alone fix where
    // every block starts.
    EXPECT_GE(c, last) << "bank not ordered by category at " << i;
    last = c;
    ++count[c];
    EXPECT_EQ(zurur_preset_category(i), c);
  }
  for (int c = 0; c < kZururCategories; ++c) EXPECT_EQ(count[c], expected[c]) << kZururCategoryNames[c];
  EXPECT_STREQ(zurur_preset_name(-1), "Custom");
  EXPECT_STREQ(zurur_preset_name(815), "Custom");
  // An index outside the bank falls back to category 0, which is also the real category "Analog".
  // Only the name "Custom" tells the two apart.
  EXPECT_EQ(zurur_preset_category(815), 0);
}

TEST(ZururBank, NamesUniqueAndValuesInRange) {
  std::set<std::string> names;
  for (const ZururPreset& p : kZururBank) {
    // A duplicate would be unreachable by name, since find_preset stops at the first match.
    EXPECT_TRUE(names.insert(p.name).second) << "duplicate name " << p.name;
    // Strictly less, which leaves one byte for the terminating zero in a buffer of kPresetName
    // characters.
    EXPECT_LT(std::strlen(p.name), size_t(lim::kPresetName));
    for (int i = 0; i < kZururParams; ++i) {
      EXPECT_GE(p.values[i], kZururParamMin[i]) << p.name << " param " << i;
      EXPECT_LE(p.values[i], kZururParamMax[i]) << p.name << " param " << i;
    }
  }
}

TEST(ZururBank, GivenRowsExact) {
  // Rows follow the parameter order: 9 is the triple saw model, the 1 at index 16 makes it mono,
  // the 22 after it is the glide, and the final 64 means no pitch envelope.
  EXPECT_EQ(values_of("Grizzle Classic"),
            (std::vector<int>{9, 68, 60, 64, 72, 22, 0, 64, 0, 60, 127, 50, 0, 60, 127, 24, 1, 22, 22, 0, 2, 5, 30,
                              46, 90, 0, 64}));
  EXPECT_EQ(values_of("Kick Punchy"),
            (std::vector<int>{34, 60, 60, 64, 127, 0, 0, 64, 0, 60, 100, 50, 0, 64, 127, 70, 8, 0, 50, 0, 0, 0, 110,
                              64, 0, 0, 64}));
  // 784 is the sum of the first seven category sizes, so adding or removing a rule-built preset
  // moves this index.
  EXPECT_EQ(find_preset("Grizzle Classic"), 784);  // the first Club Classic follows the rule-built bank
}

TEST(ZururBank, RuleBuiltRows) {
  // A prefix, a sound template and a variant's Timbre and Color.
  EXPECT_EQ(values_of("CSaw Pad Warm"),
            (std::vector<int>{0, 52, 52, 64, 68, 18, 0, 74, 82, 90, 70, 88, 72, 85, 105, 88, 8, 0, 38, 4, 18, 10,
                              40, 48, 0, 0, 64}));
  // Bright sets Timbre 88 and Color 78, the same pair as in "Bell Pad Bright" below, whereas Warm
  // above gives 52 and 52.
  EXPECT_EQ(values_of("3Sine Sweep Bright"),
            (std::vector<int>{12, 88, 78, 64, 36, 92, 0, 64, 90, 60, 64, 50, 92, 100, 110, 100, 8, 0, 22, 0, 52, 84,
                              30, 46, 0, 0, 64}));
  // Soft gives 26 and 34, as it does for "Pluck Perc Soft", although model and template differ.
  EXPECT_EQ(values_of("Toy Arp Soft"),
            (std::vector<int>{16, 26, 34, 78, 60, 72, 0, 106, 0, 42, 12, 30, 0, 46, 22, 30, 8, 0, 50, 0, 0, 0, 82,
                              58, 0, 0, 64}));
  // Plucked strings and bells ring: filter sustain 100, no attack, full
  // sustain, release at least 70 (Pad's 88 stays).
  EXPECT_EQ(values_of("Pluck Perc Soft"),
            (std::vector<int>{28, 26, 34, 64, 127, 0, 0, 64, 0, 60, 100, 50, 0, 64, 127, 70, 8, 0, 50, 0, 0, 0, 110,
                              64, 0, 0, 64}));
  // Compared with "CSaw Pad Warm", only the model, Timbre, Color and the ringing rule's fields
  // differ: filter sustain goes from 70 to 100, amp attack from 72 to 0 and amp sustain from 105
  // to 127.
  EXPECT_EQ(values_of("Bell Pad Bright"),
            (std::vector<int>{32, 88, 78, 64, 68, 18, 0, 74, 82, 90, 100, 88, 0, 85, 127, 88, 8, 0, 38, 4, 18, 10,
                              40, 48, 0, 0, 64}));
  // Other physical prefixes keep the template.
  EXPECT_EQ(values_of("Bowed Perc Warm")[kZAmpSustain], 0);
  EXPECT_EQ(values_of("Drum Long")[kZAmpRelease], 90);
  EXPECT_EQ(values_of("Snare Wild")[kZAmpRelease], 70);
  EXPECT_EQ(values_of("Cymbal Tight")[kZTimbre], 30);
  // Model 35 is "Cymbal" in the shape name table.
  EXPECT_EQ(values_of("Cymbal Tight")[kZModel], 35);

  // First and last rule-built presets of each category, as the bank lists them.
  struct Edge {
    int index;
    const char* name;
  };
  // Neighbouring entries meet where one category ends and the next begins: 330 + 108 = 438, so 437
  // closes the second block and 438 opens the third. The last entry is the end of the whole bank.
  const Edge edges[] = {{0, "CSaw Pad Soft"},      {329, "3Sine Sweep Bright"}, {330, "SqSync Lead Soft"},
                        {437, "Toy Arp Bright"},   {438, "DigLP Pad Soft"},      {581, "Harm Strings Bright"},
                        {582, "FM Keys Soft"},     {644, "Chaos Brass Bright"},  {645, "Pluck Perc Soft"},
                        {704, "Bell Bell Bright"}, {705, "Drum Tight"},          {720, "Snare Wild"},
                        {721, "WTable Pad Soft"},  {783, "WLine Arp Bright"},    {814, "Gabber Kick"}};
  for (const Edge& e : edges) EXPECT_STREQ(kZururBank[e.index].name, e.name) << e.index;
}

TEST(ZururBank, PresetLoad) {
  InstrumentPatch patch{};
  // 999 lies outside every parameter's range, so a slot that the load fails to write stands out.
  for (int32_t& v : patch.values) v = 999;
  patch.preset = 3;
  patch.edited = 1;
  std::strcpy(patch.preset_name, "old");
  const InstrumentPatch before = patch;

  zurur_preset_load(&patch, -1);
  zurur_preset_load(&patch, 815);
  // A rejected index must leave the entire patch alone, including its name, preset number and
  // edited flag.
  EXPECT_EQ(std::memcmp(&patch, &before, sizeof patch), 0);

  const int k = find_preset("Kick Punchy");
  // Goes through the descriptor this time, which also checks that its preset_load entry is wired
  // to the right function.
  kZururArezedorazDesc.preset_load(&patch, k);
  EXPECT_EQ(patch.preset, k);
  EXPECT_EQ(patch.edited, 0);
  EXPECT_STREQ(patch.preset_name, "Kick Punchy");
  for (int i = 0; i < kZururParams; ++i) EXPECT_EQ(patch.values[i], kZururBank[k].values[i]);
  // The slots past the last Zurur parameter must be cleared, not left with the old 999.
  for (int i = kZururParams; i < lim::kInstrumentParams; ++i) EXPECT_EQ(patch.values[i], 0) << i;
}

TEST(ZururBank, RoleDefaultsByName) {
  const char* expected[8] = {"CSaw Pad Warm",  "Kick Punchy",     "CSaw Bass Warm", "FM Keys Warm",
                             "CSaw Pad Warm",  "CSaw Pluck Warm", "CSaw Lead Warm", "CSaw Sweep Warm"};
  for (int role = 0; role < 8; ++role)
    EXPECT_STREQ(kZururBank[kZururArezedorazDesc.default_preset(role)].name, expected[role]) << role;
  // Roles outside 0 to 7, on either side, fall back to the preset of role 0.
  EXPECT_EQ(zurur_default_preset(8), zurur_default_preset(0));
  EXPECT_EQ(zurur_default_preset(-3), zurur_default_preset(0));
  EXPECT_EQ(zurur_default_preset(0), 1);  // "CSaw Pad Soft" comes first
}

// Each Club Classic carries the settings its name promises.
TEST(ZururBank, ClubClassicsSoundAsNamed) {
  struct Trait {
    const char* prefix;  // every Club Classic whose name starts so
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing: a trait can judge
    // only the row it is given.
    bool (*holds)(const uint8_t* v);
  };
  // Prefixes overlap on purpose of the matching: "Grizzle Opening" has to satisfy its own trait
  // and the one for "Grizzle" as well. The order of the entries does not matter.
  const Trait traits[] = {
      {"Grizzle", "mono bass with glide", [](const uint8_t* v) { return v[kZVoices] == 1 && v[kZGlide] > 0; }},
      {"Grizzle Opening", "slow filter opening",
       [](const uint8_t* v) { return v[kZFilterAttack] >= 96 && v[kZFilterEnv] >= 100 && v[kZCutoff] <= 40; }},
      {"Grizzle Square", "triple square", [](const uint8_t* v) { return v[kZModel] == 10; }},
      {"Grizzle Swarm", "saw swarm", [](const uint8_t* v) { return v[kZModel] == 14; }},
      {"Grizzle Sub", "saw with its sub", [](const uint8_t* v) { return v[kZModel] == 6; }},
      {"Grizzle Neuro", "driven resonant band pass",
       [](const uint8_t* v) { return v[kZDrive] >= 40 && v[kZResonance] >= 80 && v[kZFilterType] == 1; }},
      {"Electro Fuzz", "driven mono", [](const uint8_t* v) { return v[kZDrive] > 0 && v[kZVoices] == 1; }},
      {"Electro Fuzz Dirty", "hardest drive", [](const uint8_t* v) { return v[kZDrive] >= 100; }},
      {"Hoover", "swarm swooping into pitch with glide",
       [](const uint8_t* v) {
         // 64 is the centre of the pitch envelope, so a value below it is a negative depth.
         return v[kZModel] == 14 && v[kZEnvPitch] < 64 && v[kZGlide] > 0 && v[kZVibrato] > 0;
       }},
      {"Rave Stab", "short polyphonic triple saw",
       [](const uint8_t* v) { return v[kZModel] == 9 && v[kZAmpSustain] == 0 && v[kZVoices] == 8; }},
      {"Detroit Stab", "short band-pass chord",
       [](const uint8_t* v) { return v[kZFilterType] == 1 && v[kZAmpSustain] == 0 && v[kZVoices] == 8; }},
      {"Dub Techno Chord", "dark decaying chord",
       [](const uint8_t* v) { return v[kZCutoff] <= 64 && v[kZAmpSustain] == 0 && v[kZResonance] >= 64; }},
      {"Wobble Bass", "LFO on a resonant cutoff",
       [](const uint8_t* v) { return v[kZLfoCutoff] >= 100 && v[kZLfoRate] >= 80 && v[kZResonance] >= 64; }},
      {"Supersaw", "saw swarm", [](const uint8_t* v) { return v[kZModel] == 14 && v[kZVoices] == 8; }},
      {"Supersaw Pad", "slow attack and release",
       [](const uint8_t* v) { return v[kZAmpAttack] >= 64 && v[kZAmpRelease] >= 80; }},
      {"Detroit Strings", "slow strings", [](const uint8_t* v) { return v[kZAmpAttack] >= 64; }},
      {"House Organ", "triple sine drawbars", [](const uint8_t* v) { return v[kZModel] == 12; }},
      {"Hardcore Piano Stab", "FM keys without sustain",
       [](const uint8_t* v) { return v[kZModel] == 25 && v[kZAmpSustain] == 0; }},
      {"Donk", "short sine with a pitch drop",
       [](const uint8_t* v) { return v[kZModel] == 3 && v[kZEnvPitch] > 64 && v[kZAmpSustain] == 0; }},
      {"Laser Zap", "full pitch sweep",
       [](const uint8_t* v) { return v[kZEnvPitch] == 127 && v[kZFilterSustain] == 0; }},
      {"Acid Squelch", "resonant mono saw with slides",
       [](const uint8_t* v) {
         return v[kZResonance] >= 100 && v[kZFilterEnv] >= 96 && v[kZVoices] == 1 && v[kZGlide] > 0;
       }},
      {"808 Boom Bass", "long pure sine with a slide",
       [](const uint8_t* v) { return v[kZModel] == 3 && v[kZTimbre] == 0 && v[kZAmpDecay] >= 90; }},
      {"Gabber Kick", "kick through full drive",
       [](const uint8_t* v) { return v[kZModel] == 34 && v[kZDrive] == 127; }},
  };
  for (const Trait& t : traits) {
    int matched = 0;
    // Starts at the first Club Classic, so rule-built presets are never held to these traits.
    for (int i = 784; i < kZururPresets; ++i) {
      if (std::strncmp(kZururBank[i].name, t.prefix, std::strlen(t.prefix)) != 0) continue;
      ++matched;
      EXPECT_TRUE(t.holds(kZururBank[i].values)) << kZururBank[i].name << ": " << t.what;
    }
    // Without this, a renamed preset would leave its trait with nothing to check, and the test
    // would pass silently.
    EXPECT_GT(matched, 0) << t.prefix;
  }
}

}  // namespace
