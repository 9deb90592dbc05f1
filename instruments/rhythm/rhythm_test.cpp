// Rhythm 8 and Rhythm 9: the descriptors' given tables, the note map, the
// base pitches by FFT, the choke, the controllers, the end rule, every preset
// and the independence of the output from the render's partition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "instruments/instrument.h"
#include "instruments/rhythm/fake_spectrum.h"
#include "instruments/rhythm/rhythm_presets.h"
#include "instruments/rhythm/rhythm_tables.h"
#include "instruments/rhythm/rhythm_voice.h"

namespace {

// Checks both drum machines through their descriptors, using a Kit that owns a zeroed instance and
// a patch. The usual path is to build a Kit, change patch values, hit a note, render, and then
// look at the samples or at a voice's active flag. Values have to be set before the hit, because
// the trigger copies what it needs into the voice. Names, mappings and bank orders are compared
// with literals written out here, so an intended change to them must be made in both places.
constexpr int32_t kRun = 24;
// Samples in a second at the 48000 Hz on which the voice code bases its phase increments; expected
// pitches and time limits rest on the two agreeing.
constexpr int32_t kSecond = 48000;

// One instrument instance with its patch.
struct Kit {
  const InstrumentDesc& d;
  std::unique_ptr<RhythmInstance> in = std::make_unique<RhythmInstance>();
  InstrumentPatch patch{};
  explicit Kit(const InstrumentDesc& desc, int32_t preset = 0) : d(desc) {
    // rhythm_init8 and rhythm_init9 set only the model and the noise seed, so the voices must
    // already be zero, or a stale active flag would sound.
    std::memset(static_cast<void*>(in.get()), 0, sizeof(RhythmInstance));
    d.init(in.get());
    d.preset_load(&patch, preset);
  }
  // The handler takes the status from bits 16 up, data1 from bits 8 to 14 and data2 from bits 0 to
  // 6, and drops the channel.
  void midi(uint32_t status, uint32_t d1, uint32_t d2) { d.handle_midi(in.get(), &patch, instrument_midi_word(status, d1, d2)); }
  // Velocity 0 counts as a note-off in the handler and starts nothing.
  void hit(int32_t note, int32_t velocity = 127) { midi(0x99, note, velocity); }
  // Renders `frames` samples in runs of `run`.
  std::vector<int32_t> render(int32_t frames, int32_t run = kRun) {
    // The vector starts at zero, which matters because render adds to the buffer instead of
    // overwriting it.
    std::vector<int32_t> out(frames);
    // The last run is cut to what is left: 12000 frames in runs of 7 end with a run of 2.
    for (int32_t k = 0; k < frames; k += run) d.render(in.get(), &patch, out.data() + k, std::min(run, frames - k));
    return out;
  }
  // Low conga Decay, for example, is 13 * 4 + 1 = 53. A change made after the hit does not reach a
  // voice that is already sounding.
  int32_t& value(int32_t drum, int32_t col) { return patch.values[drum * kRhythmColumns + col]; }
  bool sounding() const { return d.is_sounding(in.get()) != 0; }
};

int32_t peak(const std::vector<int32_t>& x) {
  int32_t p = 0;
  for (int32_t s : x) p = std::max(p, s < 0 ? -s : s);
  return p;
}

// The ratios are Q16, so 65536 at value 64 is the neutral pitch and 32768 at value 16 is half of
// it: 48 steps to the octave.
TEST(RhythmTables, TuneRatioEndPoints) {
  EXPECT_EQ(kRhythmTune[0], 26008u);
  EXPECT_EQ(kRhythmTune[16], 32768u);
  EXPECT_EQ(kRhythmTune[64], 65536u);
  EXPECT_EQ(kRhythmTune[127], 162773u);
  // A larger index must always mean a slower fall; the choke relies on index 0 being the fastest.
  for (int i = 1; i < kRhythmDecaySteps; ++i) EXPECT_GT(kRhythmDecay[i], kRhythmDecay[i - 1]);
}

TEST(RhythmDesc, SharedTablesAsGiven) {
  const char* drums[kRhythmDrums] = {"Bass drum", "Snare",    "Clap",     "Closed hat", "Open hat",   "Crash",
                                     "Ride",      "Rimshot",  "Low tom",  "Mid tom",    "High tom",   "Cowbell",
                                     "High conga", "Low conga", "Claves", "Maracas"};
  const char* cols[kRhythmColumns] = {"Tune", "Decay", "Tone", "Level"};
  const char* categories[kRhythmCategories] = {"Classic", "Hip Hop & Trap", "Electro & Miami", "House & Techno",
                                               "Lo-Fi & Dark"};
  for (const InstrumentDesc* d : {&kRhythm8Desc, &kRhythm9Desc}) {
    EXPECT_EQ(d->is_drum_kit, 1);
    EXPECT_EQ(d->param_count, 64);
    EXPECT_EQ(d->layout, nullptr);
    EXPECT_EQ(d->layout_len, 16);
    EXPECT_EQ(d->grid_cols, 4);
    EXPECT_EQ(d->option_name, nullptr);
    for (int p = 0; p < 64; ++p) {
      // Parameters run drum by drum: p = 17 is row 4, column 1, "Open hat Decay".
      EXPECT_EQ(std::string(d->param_names[p]), std::string(drums[p / 4]) + " " + cols[p % 4]);
      EXPECT_EQ(d->param_min[p], 0);
      EXPECT_EQ(d->param_max[p], 127);
      EXPECT_EQ(d->param_kind[p], p % 4 == 0 ? kParamCentred : kParamSlider);
    }
    for (int r = 0; r < 16; ++r) EXPECT_STREQ(d->grid_row_names[r], drums[r]);
    for (int c = 0; c < 4; ++c) EXPECT_STREQ(d->grid_col_names[c], cols[c]);
    ASSERT_EQ(d->category_count, 5);
    for (int c = 0; c < 5; ++c) EXPECT_STREQ(d->category_names[c], categories[c]);
    // Controller and parameter pairs. The order of the last three is not that of the grid: 19 is
    // snare Tone, 20 snare Decay and 21 open hat Decay.
    const std::pair<int, int> cc[6] = {{16, 0}, {17, 1}, {18, 2}, {19, 6}, {20, 5}, {21, 17}};
    ASSERT_EQ(d->cc_map_len, 6);
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(d->cc_map[k].controller, cc[k].first);
      EXPECT_EQ(d->cc_map[k].param, cc[k].second);
    }
    int32_t values[72] = {};
    d->control_change(values, 21, 99);
    // Controller 22 is not in the map, so this message has to leave the values alone.
    d->control_change(values, 22, 99);
    EXPECT_EQ(values[17], 99);
    // 71 zeros among 72 slots prove that slot 17 was the only one written by both messages
    // together.
    EXPECT_EQ(std::count(values, values + 72, 0), 71);
    // Tune is shown relative to its centre of 64, so 60 reads as -4, while the open hat's Decay
    // below reads as the plain number.
    values[0] = 60;
    char text[kInstrumentValueText];
    d->format_value(values, 0, text);
    EXPECT_STREQ(text, "-4");
    d->format_value(values, 17, text);
    EXPECT_STREQ(text, "99");
    for (int role = 0; role < 8; ++role) EXPECT_EQ(d->default_preset(role), 0);
  }
}

// Presets stand in bank order as name and category, so the position in the list is the index to
// ask for.
struct BankCase {
  const InstrumentDesc* d;
  std::vector<std::pair<const char*, int>> presets;
};

TEST(RhythmDesc, BanksNamedAndFiledAsGiven) {
  const BankCase banks[2] = {
      {&kRhythm8Desc,
       {{"Classic", 0}, {"Classic Tight", 0}, {"Classic Soft", 0}, {"Classic Bright", 0}, {"Latin Percussion", 0},
        {"Long Boom", 1}, {"Trap Sub", 1}, {"Trap Snappy", 1}, {"Boom Bap", 1}, {"West Coast", 1}, {"Drill", 1},
        {"Electro Funk", 2}, {"Miami Bass", 2}, {"Freestyle", 2}, {"Robot Rock", 2}, {"Deep House", 3},
        {"Acid House", 3}, {"Minimal", 3}, {"Lo-Fi Dusty", 4}, {"Dark Room", 4}, {"Tape Warm", 4},
        {"Industrial", 4}}},
      {&kRhythm9Desc,
       {{"Classic", 0}, {"Classic Tight", 0}, {"Classic Long", 0}, {"Classic Bright", 0}, {"Hip Hop Thump", 1},
        {"Big Beat", 1}, {"Electro Hard", 2}, {"Breakbeat", 2}, {"Chicago House", 3}, {"Detroit Techno", 3},
        {"Berlin Techno", 3}, {"Hard Techno", 3}, {"Acid Techno", 3}, {"Trance", 3}, {"Gabber", 3},
        {"Garage", 3}, {"Disco House", 3}, {"Minimal Click", 3}, {"Lo-Fi Crunch", 4}, {"Dark Warehouse", 4},
        {"Muffled Club", 4}}},
  };
  for (const BankCase& b : banks) {
    // Stops the test on a size mismatch, which would otherwise show up as a string of misleading
    // name failures.
    ASSERT_EQ(b.d->preset_count, static_cast<int32_t>(b.presets.size()));
    for (size_t i = 0; i < b.presets.size(); ++i) {
      EXPECT_STREQ(b.d->preset_name(static_cast<int32_t>(i)), b.presets[i].first);
      EXPECT_EQ(b.d->preset_category(static_cast<int32_t>(i)), b.presets[i].second);
    }
    // The two nearest indexes outside the bank, one on each side.
    EXPECT_STREQ(b.d->preset_name(-1), "Custom");
    EXPECT_STREQ(b.d->preset_name(b.d->preset_count), "Custom");
    EXPECT_EQ(b.d->preset_category(99), 0);
  }
}

TEST(RhythmDesc, GivenRowsLoadAndOutsideTheBankChangesNothing) {
  // v holds the bass drum and snare rows, which kit() copies without any arithmetic and which can
  // thus be read straight from the bank.
  struct Row {
    const InstrumentDesc* d;
    int32_t preset;
    int32_t v[8];
  };
  const Row rows[] = {
      {&kRhythm8Desc, 0, {64, 70, 40, 112, 64, 60, 64, 96}},
      {&kRhythm8Desc, 10, {50, 127, 20, 124, 78, 34, 120, 94}},
      {&kRhythm9Desc, 0, {64, 60, 64, 116, 64, 55, 70, 100}},
      {&kRhythm9Desc, 14, {70, 80, 127, 127, 76, 50, 127, 104}},
  };
  for (const Row& r : rows) {
    InstrumentPatch p{};
    // Fills the patch with a recognisable value and marks it edited, so that a slot or flag the
    // load failed to reset would show.
    for (int32_t& v : p.values) v = 5;
    p.edited = 1;
    r.d->preset_load(&p, r.preset);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(p.values[k], r.v[k]) << r.d->name << " " << r.preset << " " << k;
    for (int k = 64; k < 72; ++k) EXPECT_EQ(p.values[k], 0);
    for (int k = 0; k < 64; ++k) EXPECT_TRUE(p.values[k] >= 0 && p.values[k] <= 127);
    EXPECT_EQ(p.preset, r.preset);
    EXPECT_EQ(p.edited, 0);
    EXPECT_STREQ(p.preset_name, r.d->preset_name(r.preset));
    // The copy is compared as a whole after two loads outside the bank, which covers the name,
    // index and flag besides the values.
    const InstrumentPatch before = p;
    r.d->preset_load(&p, -1);
    r.d->preset_load(&p, r.d->preset_count);
    EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);
  }
}

// Counts to the shorter bank, so each index exists on both machines. Some names coincide, such as
// "Classic" at 0, and there the values must differ: bass Decay is 70 on one and 60 on the other.
TEST(RhythmDesc, SameIndexIsADifferentPresetOnEachMachine) {
  for (int32_t i = 0; i < kRhythm9Presets; ++i) {
    InstrumentPatch a{}, b{};
    kRhythm8Desc.preset_load(&a, i);
    kRhythm9Desc.preset_load(&b, i);
    EXPECT_TRUE(std::strcmp(a.preset_name, b.preset_name) != 0 ||
                std::memcmp(a.values, b.values, sizeof a.values) != 0) << i;
  }
  EXPECT_STRNE(kRhythm8Desc.preset_name(2), kRhythm9Desc.preset_name(2));
}

TEST(RhythmNoteMap, GeneralMidiNotesAndGaps) {
  // Starts with every note unmapped, so a note not listed below, such as 58 or 67, is required to
  // be a gap.
  std::vector<int> want(128, -1);
  auto set = [&](std::initializer_list<int> notes, int drum) { for (int n : notes) want[n] = drum; };
  set({35, 36}, 0);
  set({37}, 7);
  set({38, 40}, 1);
  set({39}, 2);
  set({41, 43}, 8);
  set({42, 44}, 3);
  set({45, 47}, 9);
  set({46}, 4);
  set({48, 50}, 10);
  set({49, 52, 55, 57}, 5);
  set({51, 53, 59}, 6);
  set({54, 69, 70, 82}, 15);
  set({56}, 11);
  set({60, 61, 62, 63}, 12);
  set({64, 65, 66}, 13);
  set({75, 76, 77}, 14);
  // Covers all 128 notes, which also tests the range check below 35 and above 82.
  for (int n = 0; n < 128; ++n) EXPECT_EQ(rhythm_note_voice(n), want[n]) << n;
}

// Frequency in the tail of a long hit of `drum` at the given Tune.
double tail_hz(const InstrumentDesc& d, int32_t drum, int32_t note, int32_t tune, double lo, double hi) {
  Kit k(d);
  k.value(drum, kColTune) = tune;
  // The longest decay keeps the drum ringing through the measured window.
  k.value(drum, kColDecay) = 127;
  // Tone 0 removes the toms' noise altogether and lowers the bass drum's click, leaving the
  // oscillator as the clear peak.
  k.value(drum, kColTone) = 0;
  k.hit(note);
  constexpr int32_t kTail = kSecond / 10;  // every pitch envelope has long fallen
  constexpr int32_t kWindow = 16384;
  const std::vector<int32_t> x = k.render(kTail + kWindow);
  return spectrum::peak_hz(x, kTail, kWindow, lo, hi);
}

TEST(RhythmVoices, BasePitchesInTheTail) {
  struct Case {
    const InstrumentDesc* d;
    int32_t drum, note;
    double hz;
  };
  const Case cases[] = {
      {&kRhythm8Desc, kDrumBass, 36, 49},      {&kRhythm9Desc, kDrumBass, 36, 52},
      {&kRhythm8Desc, kDrumLowTom, 41, 92},    {&kRhythm8Desc, kDrumMidTom, 45, 132},
      {&kRhythm8Desc, kDrumHighTom, 48, 178},  {&kRhythm9Desc, kDrumLowTom, 41, 92},
      {&kRhythm9Desc, kDrumMidTom, 47, 132},   {&kRhythm9Desc, kDrumHighConga, 63, 370},
      {&kRhythm9Desc, kDrumHighTom, 50, 178},  {&kRhythm8Desc, kDrumHighConga, 60, 370},
      {&kRhythm8Desc, kDrumLowConga, 64, 252}, {&kRhythm9Desc, kDrumLowConga, 66, 252},
      {&kRhythm8Desc, kDrumClaves, 75, 2500},  {&kRhythm9Desc, kDrumClaves, 77, 2500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.d->name) + " drum " + std::to_string(c.drum));
    // The search band of 0.7 to 1.4 times the pitch leaves out both the octave below and the
    // octave above.
    const double f = tail_hz(*c.d, c.drum, c.note, 64, c.hz * 0.7, c.hz * 1.4);
    EXPECT_NEAR(f, c.hz, c.hz * 0.01);
    // Tune 16 halves the ratio, so the band and the expected pitch are halved too; 0.005 of the
    // full pitch is again 1 percent of the one measured.
    const double low = tail_hz(*c.d, c.drum, c.note, 16, c.hz * 0.35, c.hz * 0.7);
    EXPECT_NEAR(low, c.hz / 2, c.hz * 0.005);
  }
}

TEST(RhythmVoices, ClosedHatChokesASoundingOpenHat) {
  for (const InstrumentDesc* d : {&kRhythm8Desc, &kRhythm9Desc}) {
    Kit k(*d);
    // With a short decay the open hat could end by itself and the test would pass without a choke.
    k.value(kDrumOpenHat, kColDecay) = 127;
    k.hit(46);
    k.render(kSecond / 10);
    // Confirms that the hat still rings after 100 ms; otherwise the check at the end would prove
    // nothing.
    ASSERT_TRUE(k.in->voices[kDrumOpenHat].active);
    k.hit(42);
    // The closed hat only switches the open hat to the fastest decay, so the voice needs some
    // rendering before it goes inactive; 50 ms is more than twice the choke's 20 ms.
    k.render(kSecond / 20);  // 50 ms
    EXPECT_FALSE(k.in->voices[kDrumOpenHat].active) << d->name;
  }
}

TEST(RhythmVoices, ControllersStopEveryVoiceAndIgnoredMessagesDoNothing) {
  for (const InstrumentDesc* d : {&kRhythm8Desc, &kRhythm9Desc}) {
    // All sound off and all notes off, which the handler treats alike.
    for (uint32_t cc : {120u, 123u}) {
      Kit k(*d);
      // The range includes unmapped notes, which do nothing, and starts all sixteen drums.
      for (int n = 35; n <= 82; ++n) k.hit(n);
      k.render(kRun);
      EXPECT_TRUE(k.sounding());
      // Sent on another channel than the hits, since the handler ignores the channel.
      k.midi(0xB3, cc, 0);
      EXPECT_FALSE(k.sounding()) << cc;
      // Stopping clears the active flags at once, so not even a release tail may remain.
      EXPECT_EQ(peak(k.render(kRun)), 0);
    }
    Kit k(*d);
    // From here on come messages that must start nothing: a gap in the map, a note above it,
    // velocity 0, a note-off, an unhandled controller and a pitch bend.
    k.hit(58);
    k.hit(90);
    k.hit(36, 0);
    k.midi(0x89, 36, 64);
    k.midi(0xB0, 7, 100);
    k.midi(0xE0, 0, 100);
    EXPECT_FALSE(k.sounding());
    EXPECT_EQ(peak(k.render(kSecond / 10)), 0);
    // A note-off leaves a sounding hit alone.
    k.hit(36);
    k.midi(0x89, 36, 0);
    EXPECT_TRUE(k.sounding());
  }
}

TEST(RhythmVoices, EveryVoiceAtLongestDecayEndsWithin30Seconds) {
  for (const InstrumentDesc* d : {&kRhythm8Desc, &kRhythm9Desc}) {
    for (int32_t drum = 0; drum < kRhythmDrums; ++drum) {
      Kit k(*d);
      for (int c = 0; c < 4; ++c) k.value(drum, c) = 127;
      // Ends up as the lowest note that plays this drum, 37 for the rimshot. The search ends
      // because each drum has a note.
      int32_t note = 0;
      while (rhythm_note_voice(note) != drum) ++note;
      k.hit(note);
      int32_t frames = 0;
      std::vector<int32_t> buf(kRun);
      // The limit of 30 * 48000 frames turns a voice that never ends into a failure instead of a
      // hang.
      while (k.sounding() && frames < 30 * kSecond) {
        d->render(k.in.get(), &k.patch, buf.data(), kRun);
        frames += kRun;
      }
      EXPECT_FALSE(k.sounding()) << d->name << " drum " << drum;
      // A voice must run more than 1000 samples before it may end, so 42 runs of 24, or 1008
      // frames, is the least possible.
      EXPECT_GT(frames, 1000);
    }
  }
}

// Every drum of every preset, hit hard, once each.
std::vector<int32_t> all_drums(const InstrumentDesc& d, int32_t preset, int32_t run, int32_t velocity = 127) {
  // One Kit plays all the drums, so a long tail overlaps the hits that follow and the mix is
  // compared too.
  Kit k(d, preset);
  std::vector<int32_t> out;
  for (int32_t drum = 0; drum < kRhythmDrums; ++drum) {
    int32_t note = 0;
    while (rhythm_note_voice(note) != drum) ++note;
    k.hit(note, velocity);
    const std::vector<int32_t> part = k.render(kSecond / 4, run);
    out.insert(out.end(), part.begin(), part.end());
  }
  // One more second takes in the tails, for 16 * 12000 + 48000 = 240000 samples in all.
  const std::vector<int32_t> tail = k.render(kSecond, run);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

TEST(RhythmVoices, EveryPresetPlaysEveryDrumAudiblyWithinASanePeak) {
  for (const InstrumentDesc* d : {&kRhythm8Desc, &kRhythm9Desc}) {
    for (int32_t p = 0; p < d->preset_count; ++p) {
      SCOPED_TRACE(std::string(d->name) + " " + d->preset_name(p));
      for (int32_t drum = 0; drum < kRhythmDrums; ++drum) {
        // A new Kit for each drum keeps the tails of other drums out of the measured peak.
        Kit k(*d, p);
        int32_t note = 0;
        while (rhythm_note_voice(note) != drum) ++note;
        k.hit(note);
        const int32_t pk = peak(k.render(kSecond / 4));
        EXPECT_GT(pk, 1000) << "drum " << drum;
        EXPECT_LT(pk, 65536) << "drum " << drum;  // within twice full scale, as the other instruments
      }
    }
  }
}

TEST(RhythmVoices, RendersAreRepeatableAndIndependentOfThePartition) {
  for (const InstrumentDesc* d : {&kRhythm8Desc, &kRhythm9Desc}) {
    const std::vector<int32_t> ref = all_drums(*d, 0, kRun);
    // The same run length again: a difference here would point to state from outside the instance,
    // not to the partition.
    EXPECT_EQ(all_drums(*d, 0, kRun), ref);
    // 7 and 23 do not divide the 12000 frames of a part, so shortened last runs are exercised as
    // well. Equality needs each voice to carry its phase, envelopes, filters and noise from one
    // run to the next.
    for (int32_t run : {1, 7, 23}) EXPECT_EQ(all_drums(*d, 0, run), ref) << run;
  }
  EXPECT_NE(all_drums(kRhythm8Desc, 0, kRun), all_drums(kRhythm9Desc, 0, kRun));
}

TEST(RhythmVoices, RandomValuesAndMidiStayInBounds) {
  // The fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (const InstrumentDesc* d : {&kRhythm8Desc, &kRhythm9Desc}) {
    Kit k(*d);
    std::vector<int32_t> buf(kRun);
    for (int step = 0; step < 4000; ++step) {
      // Gives -100..199. The trigger keeps the low seven bits, so 199 acts as 71 and -100 as 28,
      // and table indexes stay in range.
      for (int32_t& v : k.patch.values) v = static_cast<int32_t>(rng() % 300) - 100;  // also outside 0..127
      // The mask allows any status byte but keeps both data bytes at 0..127.
      d->handle_midi(k.in.get(), &k.patch, rng() & 0xFF7F7F);
      // Without this the added output of 4000 steps would pile up and break the bound below.
      std::fill(buf.begin(), buf.end(), 0);
      // Between 1 and 24 frames, so the render stays within the buffer.
      d->render(k.in.get(), &k.patch, buf.data(), 1 + static_cast<int32_t>(rng() % kRun));
      // The bound is sixteen drums at the 65536 limit of the preset test: 16 * 65536 = 1 << 20.
      for (int32_t s : buf) ASSERT_LT(std::abs(s), 1 << 20);
    }
  }
}

}  // namespace
