// Dore 64 descriptor data, value texts, controller map, arpeggios, preset
// bank and tables: the given data checked word for word.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "instruments/instrument.h"
#include "instruments/dore/dore_params.h"
#include "instruments/dore/dore_presets.h"
#include "instruments/dore/dore_tables.h"
#include "instruments/dore/dore_voice.h"

namespace {

// Compares the instrument's public record, texts, controller handling, tables and presets with
// literal copies of the expected data, so a changed word or number fails here even when the tables
// still agree with each other. The tests reach the instrument mainly through d(), the same record
// the host uses, and read the raw tables and the bank directly where the record does not expose
// them. text_of and options turn its C-style calls into strings and vectors that compare by
// content. Each test builds its own values, patch or instance, so no order between tests is
// needed.
const InstrumentDesc& d() { return kDore64Desc; }

// Only the tested parameter differs from zero, so the text cannot depend on another setting by
// accident. The buffer has exactly kInstrumentValueText bytes, the size format_value writes up to,
// and param must be a valid index into values.
std::string text_of(int param, int value) {
  int32_t values[lim::kInstrumentParams] = {};
  values[param] = value;
  char text[kInstrumentValueText];
  d().format_value(values, param, text);
  return text;
}

// Asks for option 0, 1, 2 and so on until the record answers null, which also proves that the list
// ends. The limit of 100 stops the loop if null never comes; the longest list, the arpeggios, has
// 44 entries. A parameter without choices gives an empty vector.
std::vector<std::string> options(int param) {
  std::vector<std::string> out;
  for (int i = 0; i < 100; ++i) {
    const char* s = d().option_name(param, i);
    if (!s) break;
    out.push_back(s);
  }
  return out;
}

// ---- descriptor --------------------------------------------------------------

TEST(DoreDesc, ParameterTable) {
  struct Row {
    const char* name;
    int min, max, kind;
  };
  // Rows stand in parameter index order, the order in which patches store their values. For a
  // choice the maximum is the number of options minus one: Arpeggio ends at 43 because it has 44
  // entries.
  const Row rows[kDoreParams] = {
      {"Chip model", 0, 1, 3},        {"Voices", 0, 1, 3},           {"Arpeggio", 0, 43, 2},
      {"Arp speed (frames)", 1, 8, 0}, {"Arp direction", 0, 4, 2},   {"Player rate", 0, 3, 2},
      {"Waveform", 0, 7, 2},          {"Attack wave", 0, 5, 2},      {"Pulse width", 0, 127, 0},
      {"PWM speed", 0, 127, 0},       {"PWM depth", 0, 127, 0},      {"Attack", 0, 15, 0},
      {"Decay", 0, 15, 0},            {"Sustain", 0, 15, 0},         {"Release", 0, 15, 0},
      {"Layer (voice 2)", 0, 6, 2},   {"Layer waveform", 0, 7, 2},   {"Layer 2 (voice 3)", 0, 4, 2},
      {"Detune / ratio", 0, 127, 0},  {"Filter", 0, 6, 2},           {"Filtered voices", 0, 2, 2},
      {"Cutoff", 0, 127, 0},          {"Resonance", 0, 15, 0},       {"Filter sweep", 0, 127, 1},
      {"Pitch sweep", 0, 127, 1},     {"Vibrato depth", 0, 127, 0},  {"Vibrato speed", 0, 127, 0},
      {"Vibrato delay", 0, 127, 0},   {"Glide", 0, 127, 0},          {"Velocity", 0, 127, 0},
      {"Level", 0, 127, 0},
  };
  EXPECT_STREQ(d().name, "Dore 64");
  EXPECT_EQ(d().is_drum_kit, 0);
  // The literal 31 pins the count itself; comparing with kDoreParams alone would let a parameter
  // be added or dropped without notice.
  ASSERT_EQ(d().param_count, 31);
  for (int i = 0; i < kDoreParams; ++i) {
    // Adds the parameter index to each failure message of this pass.
    SCOPED_TRACE(i);
    EXPECT_STREQ(d().param_names[i], rows[i].name);
    EXPECT_EQ(d().param_min[i], rows[i].min);
    EXPECT_EQ(d().param_max[i], rows[i].max);
    EXPECT_EQ(d().param_kind[i], rows[i].kind);
  }
}

// Each list is compared whole, so spelling, order and length are all checked. Order matters
// because a patch stores the index: swapping two waveforms would change the sound of every patch
// that uses them.
TEST(DoreDesc, ChoiceTexts) {
  const std::vector<std::string> waves = {"Triangle",       "Sawtooth",         "Pulse",       "Noise",
                                          "Saw + Triangle", "Pulse + Triangle", "Pulse + Saw", "Pulse + Saw + Triangle"};
  const std::vector<std::string> layers = {"Off",      "Octave down", "Octave up", "Fifth up", "Detuned",
                                           "Hard sync (voice 1 silent)", "Ring modulation (voice 1 silent)"};
  EXPECT_EQ(options(0), (std::vector<std::string>{"6581 (warm, dirty filter)", "8580 (clean, deep filter)"}));
  EXPECT_EQ(options(1), (std::vector<std::string>{"Mono: chords become arpeggios", "Poly: 3 voices"}));
  EXPECT_EQ(options(4), (std::vector<std::string>{"Up", "Down", "Up and down", "Random", "As played"}));
  EXPECT_EQ(options(5), (std::vector<std::string>{"50 Hz (European machines)", "60 Hz (American machines)",
                                                  "100 Hz (double speed)", "200 Hz (4x speed)"}));
  EXPECT_EQ(options(6), waves);
  EXPECT_EQ(options(7), (std::vector<std::string>{"None", "Noise hit (1 frame)", "Noise (3 frames)", "Pulse hit",
                                                  "Saw hit", "Triangle hit"}));
  EXPECT_EQ(options(15), layers);
  EXPECT_EQ(options(16), waves);
  // The third voice offers the first five layer choices, without hard sync and ring modulation.
  // Taking them from the same vector keeps the two lists equal up to "Detuned".
  EXPECT_EQ(options(17), std::vector<std::string>(layers.begin(), layers.begin() + 5));
  EXPECT_EQ(options(19), (std::vector<std::string>{"Off", "Low pass", "Band pass", "High pass", "Low + band pass",
                                                   "Notch (low + high)", "Band + high pass"}));
  EXPECT_EQ(options(20), (std::vector<std::string>{"Voice 1", "Voices 1 and 2", "All voices"}));
  // Only the number is checked here; the 44 names are compared in the Arpeggios test.
  EXPECT_EQ(options(2).size(), 44u);
  // These hold plain numbers and so have no option names. Parameter 23 is a sweep, whose kind is
  // not that of a slider, yet it has no list either.
  for (int p : {3, 8, 11, 13, 18, 21, 23, 30}) EXPECT_TRUE(options(p).empty()) << p;
  // An index below zero and a parameter one past the last, 30, must both answer null.
  EXPECT_EQ(d().option_name(6, -1), nullptr);
  EXPECT_EQ(d().option_name(31, 0), nullptr);
}

TEST(DoreDesc, EveryTextFitsTheValueBuffer) {
  size_t longest = 0;
  for (int p = 0; p < kDoreParams; ++p)
    for (const std::string& s : options(p)) longest = std::max(longest, s.size());
  EXPECT_EQ(longest, 32u);  // "Ring modulation (voice 1 silent)"
  // Strictly less, because the closing zero needs a byte too: 32 characters take 33 bytes.
  EXPECT_LT(longest, size_t(kInstrumentValueText));
  // The longest text also has to come through format_value uncut.
  EXPECT_EQ(text_of(15, 6), "Ring modulation (voice 1 silent)");
}

TEST(DoreDesc, ValueTexts) {
  struct Case {
    int param, value;
    const char* text;
  };
  // Covers each form of text: choice names, frames with singular and plural, fifteenths, sweeps
  // and plain numbers. Sweeps are centred on 64, so 65 reads "+1", 0 reads "-64" and 127 reads
  // "+63". Waveform 8 is one past the last choice, 7, and falls back to its number.
  const Case cases[] = {
      {0, 0, "6581 (warm, dirty filter)"}, {0, 1, "8580 (clean, deep filter)"}, {1, 1, "Poly: 3 voices"},
      {2, 0, "Chord: the notes held"},     {2, 36, "Major 7 #11 0 4 7 11 18"},  {2, 43, "Off: last note only"},
      {3, 1, "1 frame per note"},          {3, 2, "2 frames per note"},         {3, 8, "8 frames per note"},
      {4, 3, "Random"},                    {5, 3, "200 Hz (4x speed)"},         {6, 7, "Pulse + Saw + Triangle"},
      {7, 2, "Noise (3 frames)"},          {8, 40, "40"},                       {13, 11, "11 / 15"},
      {17, 4, "Detuned"},                  {19, 5, "Notch (low + high)"},       {20, 2, "All voices"},
      {22, 15, "15 / 15"},                 {23, 64, "None"},                    {23, 65, "+1"},
      {23, 0, "-64"},                      {24, 64, "None"},                    {24, 127, "+63"},
      {27, 15, "15 frames"},               {28, 0, "0"},                        {30, 100, "100"},
      {6, 8, "8"},                         {19, -1, "-1"},  // outside a choice list: the number
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(c.param, c.value), c.text) << c.param << " " << c.value;
}

TEST(DoreDesc, EnvelopeTimeTexts) {
  const long attack[16] = {2, 8, 16, 24, 38, 56, 68, 80, 100, 250, 500, 800, 1000, 3000, 5000, 8000};
  // Each time is three times the attack time of the same rate, for example 2 and 6 ms at rate 0 or
  // 8000 and 24000 ms at rate 15. Release shares these times with decay.
  const long decay[16] = {6, 24, 48, 72, 114, 168, 204, 240, 300, 750, 1500, 2400, 3000, 9000, 15000, 24000};
  for (int r = 0; r < 16; ++r) {
    char a[64], dr[64];
    // The two spaces before the bracket are part of the expected text.
    std::snprintf(a, sizeof a, "%d  (%ld ms)", r, attack[r]);
    std::snprintf(dr, sizeof dr, "%d  (%ld ms)", r, decay[r]);
    EXPECT_EQ(text_of(kDAttack, r), a);
    EXPECT_EQ(text_of(kDDecay, r), dr);
    EXPECT_EQ(text_of(kDRelease, r), dr);
  }
}

TEST(DoreDesc, LayoutAndControllerMap) {
  // The layout's marker for a gap between groups; it lies far above the highest parameter index,
  // 30, so the two cannot be confused.
  constexpr uint8_t G = 0xFF;
  // The 31 parameters, once each, and 6 gaps make 37 entries. The order is that of display, not of
  // storage: parameter 5, Player rate, stands beside the chip model and voices.
  const uint8_t layout[37] = {0,  1,  5,  G,  2,  3,  4,  G,  6,  7,  8,  9,  10, G,  11, 12, 13, 14, G,
                              15, 16, 17, 18, G,  19, 20, 21, 22, 23, G,  24, 25, 26, 27, 28, 29, 30};
  ASSERT_EQ(d().layout_len, 37);
  for (int i = 0; i < 37; ++i) EXPECT_EQ(d().layout[i], layout[i]) << i;
  // Pairs of controller number and parameter index, so {74, 21} lets controller 74 move the
  // cutoff. The test also fixes the order of the pairs.
  const std::pair<int, int> map[11] = {{74, 21}, {71, 22}, {16, 8},  {17, 10}, {1, 25}, {18, 18},
                                       {19, 23}, {73, 11}, {75, 12}, {72, 14}, {5, 28}};
  ASSERT_EQ(d().cc_map_len, 11);
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(d().cc_map[i].controller, map[i].first);
    EXPECT_EQ(d().cc_map[i].param, map[i].second);
  }
}

TEST(DoreDesc, ControllersWriteEighthsIntoTheFourBitParameters) {
  struct Case {
    int cc, value, param, stored;
  };
  // Attack, decay, release and resonance hold 0..15, so the controller value is divided by 8 and
  // rounded down: 127 gives 15, 64 gives 8, 15 gives 1 and 7 gives 0. The other mapped parameters
  // take the value unchanged.
  const Case cases[] = {{71, 127, 22, 15}, {71, 7, 22, 0},   {73, 127, 11, 15}, {75, 64, 12, 8},
                        {72, 15, 14, 1},   {74, 127, 21, 127}, {16, 3, 8, 3},   {19, 0, 23, 0},
                        {5, 99, 28, 99},   {1, 64, 25, 64},   {17, 12, 10, 12}, {18, 77, 18, 77}};
  for (const Case& c : cases) {
    // A fresh zeroed array for each case keeps an earlier write from standing in for the one under
    // test.
    int32_t values[lim::kInstrumentParams] = {};
    d().control_change(values, c.cc, c.value);
    EXPECT_EQ(values[c.param], c.stored) << "cc " << c.cc;
    // handle_midi writes the same through the patch.
    InstrumentPatch patch{};
    alignas(16) ChipInstance inst{};
    // The instance is initialised before it gets its first message.
    d().init(&inst);
    // Status 0xB3 is a control change on the fourth MIDI channel, so the mapping must not depend
    // on the first channel being used.
    d().handle_midi(&inst, &patch, instrument_midi_word(0xB3, c.cc, c.value));
    EXPECT_EQ(patch.values[c.param], c.stored) << "midi cc " << c.cc;
  }
  int32_t values[lim::kInstrumentParams] = {};
  // Controllers without a pair in the map must leave every value as it was; with 100 sent, any
  // stray write would show as non-zero, even after division by 8.
  for (int cc : {0, 7, 64, 76, 77}) d().control_change(values, cc, 100);
  for (int32_t v : values) EXPECT_EQ(v, 0);
}

// ---- given tables ------------------------------------------------------------

TEST(DoreTables, Arpeggios) {
  // Semitone offsets from the root, in playing order; the position in the list is the stored
  // parameter value. Entry 0 is empty because the held notes supply the chord, while entry 43 is a
  // single 0, the last note alone. Offsets may repeat, fall or be negative.
  const std::vector<std::vector<int>> lists = {
      {},           {0, 4, 7},     {0, 3, 7},      {0, 4, 7, 11},     {0, 3, 7, 10},           {0, 4, 7, 10},
      {0, 5, 7},    {0, 2, 7},     {0, 3, 6},      {0, 4, 8},         {0, 4, 7, 9},            {0, 3, 7, 9},
      {0, 4, 7, 14}, {0, 3, 7, 14}, {0, 7},        {0, 12},           {0, 12, 24},             {0, 7, 12},
      {0, 4, 7, 12}, {0, 3, 7, 12}, {0, 4, 7, 12, 7, 4}, {0, 3, 7, 12, 7, 3}, {0, 4, 7, 12, 16, 19, 24},
      {0, 3, 7, 12, 15, 19, 24},   {0, 12, 0, 7}, {0, 0, 12, 12}, {0, 7, 3, 10}, {0, 12, 7, 19}, {0, 12, 24, 12},
      {0, 12, 24, 36}, {36, 24, 12, 0}, {0, 1},   {0, 2},            {0, -12},                {0, -12, 0, 12},
      {0, 3, 7, 10, 17}, {0, 4, 7, 11, 18}, {0, 5, 10}, {0, 2, 4, 7, 9}, {0, 3, 5, 7, 10},    {0, 0, 4, 7},
      {0, 0, 0, 12}, {0, 7, 14},   {0},
  };
  const char* names[44] = {"Chord: the notes held", "Major 0 4 7", "Minor 0 3 7", "Major 7 0 4 7 11",
                           "Minor 7 0 3 7 10", "Dominant 7 0 4 7 10", "Sus4 0 5 7", "Sus2 0 2 7",
                           "Diminished 0 3 6", "Augmented 0 4 8", "Major 6 0 4 7 9", "Minor 6 0 3 7 9",
                           "Major 9 0 4 7 14", "Minor 9 0 3 7 14", "Power 0 7", "Octave 0 12",
                           "Two octaves 0 12 24", "Fifth + octave 0 7 12", "Major + octave 0 4 7 12",
                           "Minor + octave 0 3 7 12", "Major up-down", "Minor up-down", "Major 3 octaves",
                           "Minor 3 octaves", "Bounce 0 12 0 7", "Echo octave 0 0 12 12", "Broken minor 0 7 3 10",
                           "Arcade 0 12 7 19", "Bell 0 12 24 12", "Zap up 0 12 24 36", "Zap down 36 24 12 0",
                           "Trill semitone 0 1", "Trill tone 0 2", "Octave down 0 -12", "Sub bounce 0 -12 0 12",
                           "Minor 11 0 3 7 10 17", "Major 7 #11 0 4 7 11 18", "Fourths 0 5 10",
                           "Pentatonic 0 2 4 7 9", "Minor pentatonic 0 3 5 7 10", "Hard chord 0 0 4 7",
                           "Root stutter 0 0 0 12", "Fifths stack 0 7 14", "Off: last note only"};
  // Stops the test before the loop below could index past the expected lists.
  ASSERT_EQ(lists.size(), 44u);
  for (int i = 0; i < kDoreArpeggios; ++i) {
    const DoreArpeggio& e = kDoreArpeggioTable[i];
    EXPECT_STREQ(e.name, names[i]);
    // The same name must also come out of the record, which takes arpeggio names from this table
    // and not from a choice list.
    EXPECT_STREQ(d().option_name(kDArpeggio, i), names[i]);
    // An assertion and not an expectation: the inner loop runs to e.count and would read past a
    // shorter expected list.
    ASSERT_EQ(e.count, static_cast<int>(lists[i].size())) << i;
    for (int k = 0; k < e.count; ++k) EXPECT_EQ(e.offsets[k], lists[i][k]) << i << " step " << k;
  }
}

TEST(DoreTables, ChipConstants) {
  // One bit for each waveform, in the order of the waveform choices: triangle 1, sawtooth 2, pulse
  // 4, noise 8. The mixed choices are sums of these, so "Saw + Triangle" is 3 and "Pulse + Saw +
  // Triangle" is 7.
  const uint8_t bits[8] = {1, 2, 4, 8, 3, 5, 6, 7};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(kDoreWaveBits[i], bits[i]);
  const int periods[16] = {9, 32, 63, 95, 149, 220, 267, 313, 392, 977, 1954, 3126, 3907, 11720, 19532, 31251};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(kDoreRatePeriod[i], periods[i]);
  // Samples in one player frame at 48000 Hz, in the order of the rate choices: 48000 / 50 = 960,
  // 48000 / 60 = 800, then 480 for 100 Hz and 240 for 200 Hz.
  const int frames[4] = {960, 800, 480, 240};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(kDoreFrameLength[i], frames[i]);
  struct Exp {
    int level, period;
  };
  // Checks both ends of each band, where an off-by-one in a comparison would show: 6 still gives
  // 30 and 7 already gives 16; 93 gives 2 and 94 gives 1.
  for (Exp e : {Exp{0, 30}, {6, 30}, {7, 16}, {14, 16}, {15, 8}, {26, 8}, {27, 4}, {54, 4}, {55, 2}, {93, 2},
                {94, 1}, {255, 1}})
    EXPECT_EQ(dore_exp_period(e.level), e.period) << e.level;
}

TEST(DoreTables, EndPointsAndPitch) {
  EXPECT_EQ(kDoreCutoff[1][0], 64);
  EXPECT_EQ(kDoreCutoff[1][1023], 25139);
  EXPECT_EQ(kDoreCutoff[0][0], 429);
  EXPECT_EQ(kDoreCutoff[0][1023], 33139);
  EXPECT_EQ(kDoreDamping[0][0], 46348);
  EXPECT_EQ(kDoreDamping[1][0], 46348);
  EXPECT_EQ(kDoreDamping[1][15], 9909);
  EXPECT_EQ(kDoreDamping[0][15], 14847);
  for (int r = 0; r < 2; ++r) {
    // Neighbouring cutoff steps may be equal but must never fall, so raising the parameter cannot
    // lower the cutoff.
    for (int i = 1; i < kDoreCutoffSteps; ++i) EXPECT_GE(kDoreCutoff[r][i], kDoreCutoff[r][i - 1]);
    // Damping must drop at every resonance step, so no two settings are alike.
    for (int i = 1; i < kDoreResonanceSteps; ++i) EXPECT_LT(kDoreDamping[r][i], kDoreDamping[r][i - 1]);
  }
  // A4 = 440 Hz at note 69; every note and fine step within a hundredth of a cent.
  EXPECT_NEAR(kDoreCoarse[69] * 48000.0 / 4294967296.0, 440.0, 1e-3);
  // An entry is the amount added to a 32-bit phase per sample at 48000 Hz, so entry * 48000 / 2^32
  // is the frequency; A4 needs about 39.37 million. The logarithm turns the ratio to 440 Hz into
  // cents: note 81, an octave higher, must give (81 - 69) * 100 = 1200.
  for (int n = 0; n < kDoreNotes; ++n)
    EXPECT_NEAR(1200 * std::log2(kDoreCoarse[n] * 48000.0 / 4294967296.0 / 440.0), (n - 69) * 100.0, 0.01) << n;
  // The fine factors are fixed point with 65536 as 1.0, so step 0 leaves the pitch unchanged.
  EXPECT_EQ(kDoreFine[0], 65536u);
  // Each step is 1/256 of a semitone: step 128 must raise the pitch by 50 cents, a factor near
  // 67456. One unit of the factor is about 0.026 cents here, so the tolerance of 0.05 leaves room
  // for rounding.
  for (int k = 0; k < kDoreFineSteps; ++k)
    EXPECT_NEAR(1200 * std::log2(kDoreFine[k] / 65536.0), k * 100.0 / 256, 0.05) << k;
}

// ---- the bank ----------------------------------------------------------------

TEST(DoreBank, NamesByCategoryInTheFrozenOrder) {
  // A preset's number is its position counted through all groups, and a patch keeps that number.
  // Inserting a name in the middle would therefore shift every later preset; Kick is 83 because 18
  // + 16 + 24 + 11 + 14 presets precede it.
  const std::vector<std::vector<std::string>> names = {
      {"Pulse Lead", "Sweeping Pulse Lead", "Saw Lead", "Filtered Saw Lead", "Triangle Flute", "Gliding Lead",
       "Detuned Lead", "Octave Lead", "Fat Unison Lead", "Screaming Lead", "Soft Square Lead", "Metal Lead",
       "Hollow Lead", "Fast Vibrato Lead", "Fifth Lead", "Noise Attack Lead", "Pulse Lead (8580)",
       "Filtered Saw Lead (8580)"},
      {"Pulse Bass", "Filter Bass", "Resonant Bass", "Triangle Bass", "Saw Bass", "Sub Octave Bass", "Punch Bass",
       "Slap Bass", "Rubber Bass", "Gliding Bass", "Bouncing Octave Bass", "Deep 8580 Bass", "Pluck Bass",
       "Distorted Bass", "Filter Bass (8580)", "Rubber Bass (8580)"},
      {"Classic Chord Arp", "Major Arp", "Minor Arp", "Major 7 Arp", "Minor 7 Arp", "Saw Chord Arp",
       "Slow Chord Arp", "Triangle Chord Arp", "Filtered Chord Arp", "Up-Down Major", "Up-Down Minor",
       "Three Octave Major", "Three Octave Minor", "Octave Arp", "Power Arp", "Arcade Arp", "Double Speed Chord",
       "Random Chord Arp", "Down Chord Arp", "Sus Arp", "Pentatonic Arp", "Poly Chords", "Poly Saw Chords",
       "Classic Chord Arp (8580)"},
      {"Pulse Strings", "Saw Strings", "Slow Chord Pad", "Poly Pad", "Triangle Choir", "Filter Swell",
       "8580 Warm Pad", "Breathing Pad", "Organ", "Poly Organ", "Pulse Strings (8580)"},
      {"Ring Bell", "Ring Gong", "Ring Lead", "Sync Lead", "Sync Sweep", "Sync Bass", "Glass Bell", "Metal Bell",
       "Music Box", "Marimba", "Clavinet", "Ring Arp", "Sync Lead (8580)", "Ring Bell (8580)"},
      {"Kick", "Deep Kick", "Pulse Kick", "Snare", "Tight Snare", "Fat Snare", "Closed Hat", "Open Hat", "Tom",
       "Clap", "Cowbell", "Rim"},
      {"Laser Down", "Laser Up", "Zap Arp", "Explosion", "Wind", "Siren", "Power Up", "Coin", "Jump",
       "Robot Voice", "Filter Sweep FX", "Teleport"},
      {"Wobble Pulse Lead", "Arcade Hero Lead", "Crack Intro Arp", "Scroller Bass", "Loader Tune Lead",
       "Hi-Score Arp", "Space Shooter Bass", "Title Screen Pad", "Filter Funk", "Ring Mod Solo", "Sync Hero",
       "Bouncing Bass", "Echo Arp", "Galaxy Lead", "Megademo Strings", "Scroller Bass (8580)",
       "Crack Intro Arp (8580)"},
  };
  const size_t counts[8] = {18, 16, 24, 11, 14, 12, 12, 17};
  const char* categories[8] = {"Leads",        "Bass",  "Arps & Chords", "Pads & Strings",
                               "Bells & Sync", "Drums", "FX & Zaps",     "Demo Classics"};
  ASSERT_EQ(d().preset_count, 124);
  ASSERT_EQ(d().category_count, 8);
  // Runs on across the categories and is not reset, so it is the preset number the record expects.
  int index = 0;
  for (int c = 0; c < 8; ++c) {
    EXPECT_STREQ(d().category_names[c], categories[c]);
    EXPECT_EQ(names[c].size(), counts[c]);
    for (const std::string& n : names[c]) {
      EXPECT_EQ(d().preset_name(index), n) << index;
      EXPECT_EQ(d().preset_category(index), c) << n;
      ++index;
    }
  }
  EXPECT_EQ(index, 124);
  // The last preset is 123, so 124 and -1 lie just outside the bank: both are named "Custom", and
  // 124 falls into category 0.
  EXPECT_STREQ(d().preset_name(124), "Custom");
  EXPECT_STREQ(d().preset_name(-1), "Custom");
  EXPECT_EQ(d().preset_category(124), 0);
}

TEST(DoreBank, TellingRowsRolesAndValueRanges) {
  // Copies a preset's values into a vector so that a whole row is compared, and printed on
  // failure, at once.
  auto row = [](int i) { return std::vector<int>(kDoreBank[i].values, kDoreBank[i].values + kDoreParams); };
  EXPECT_EQ(row(0), (std::vector<int>{0, 0, 43, 1, 0, 0, 2, 0, 40, 30, 50, 0, 8, 11, 7, 0, 1, 0, 12, 0, 0, 80, 0,
                                      64, 64, 30, 50, 15, 0, 40, 100}));
  EXPECT_STREQ(kDoreBank[83].name, "Kick");
  // The values that make the kick: attack wave 1 is the one-frame noise hit, and pitch sweep 40
  // lies 24 below the centre of 64, so the pitch falls.
  EXPECT_EQ(row(83), (std::vector<int>{0, 0, 43, 1, 0, 0, 0, 1, 64, 0, 0, 0, 8, 0, 0, 0, 1, 0, 12, 0, 0, 80, 0, 64,
                                       40, 0, 40, 12, 0, 40, 100}));
  // Indexed by role number. Roles 0 and 6 share the same preset; 9 and -1, checked below, fall
  // back to preset 0.
  const char* roles[8] = {"Pulse Lead",    "Kick",      "Pulse Bass", "Classic Chord Arp",
                          "Pulse Strings", "Ring Bell", "Pulse Lead", "Laser Down"};
  for (int r = 0; r < 8; ++r) EXPECT_STREQ(d().preset_name(d().default_preset(r)), roles[r]) << r;
  EXPECT_EQ(d().default_preset(9), 0);
  EXPECT_EQ(d().default_preset(-1), 0);
  std::set<std::string> seen;
  // insert reports false for a name already seen, so duplicates fail. The inner loop holds each
  // stored value to the limits the host is given for that parameter.
  for (const DorePreset& p : kDoreBank) {
    EXPECT_TRUE(seen.insert(p.name).second) << p.name;
    for (int i = 0; i < kDoreParams; ++i) {
      EXPECT_GE(p.values[i], kDoreParamMin[i]) << p.name << " " << i;
      EXPECT_LE(p.values[i], kDoreParamMax[i]) << p.name << " " << i;
    }
  }
}

TEST(DoreBank, PresetLoad) {
  InstrumentPatch patch{};
  // Fills every slot with a value the load must replace, so one that it skips shows up below.
  for (int32_t& v : patch.values) v = 9;
  patch.edited = 1;
  d().preset_load(&patch, 83);
  EXPECT_EQ(patch.preset, 83);
  EXPECT_EQ(patch.edited, 0);
  EXPECT_STREQ(patch.preset_name, "Kick");
  EXPECT_EQ(patch.values[24], 40);
  // Slots past the instrument's 31 parameters must be cleared, not left with the 9 from above.
  for (int i = kDoreParams; i < lim::kInstrumentParams; ++i) EXPECT_EQ(patch.values[i], 0);
  // A preset number outside the bank must leave the patch wholly unchanged, so it is compared byte
  // by byte with this copy.
  const InstrumentPatch before = patch;
  d().preset_load(&patch, 124);
  d().preset_load(&patch, -1);
  EXPECT_EQ(std::memcmp(&before, &patch, sizeof patch), 0);
}

}  // namespace
