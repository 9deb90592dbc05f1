// Zevo Zivu: the descriptor and presets as given, the pattern rule of a
// preset load, pitch by FFT, the note stack with slide and accent, the
// filter at full resonance, every preset and random input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "instruments/zevo/acid_step.h"
#include "instruments/instrument.h"
#include "instruments/rhythm/fake_spectrum.h"
#include "instruments/zevo/zevo_tables.h"
#include "instruments/zevo/zevo_voice.h"

namespace {

// Drives the instrument through its descriptor, much as a host would: set up a voice, load a
// preset, send MIDI words and render in short runs. The first tests compare the tables and presets
// with literal copies, so an intended change must be made here too. The voice tests then look at
// the rendered samples, and in places at the voice's internal state, to check pitch, slides,
// accents, resonance and output limits. The last ones repeat a line with other run lengths and
// feed random input.
constexpr int32_t kRun = 24;
// Frames in one second of output.
constexpr int32_t kSecond = 48000;
const InstrumentDesc& kDesc = kZevoZivuDesc;

// A voice with its patch, ready to play. The storage is zeroed, then initialised, and the preset
// comes last; because the patch starts at zero, that load also gives it pattern 0 with key 48.
struct Synth {
  std::unique_ptr<AcidVoice> v = std::make_unique<AcidVoice>();
  InstrumentPatch patch{};
  explicit Synth(int32_t preset = 0) {
    // The cast to void* keeps compilers from warning about memset on a class type.
    std::memset(static_cast<void*>(v.get()), 0, sizeof(AcidVoice));
    kDesc.init(v.get());
    kDesc.preset_load(&patch, preset);
  }
  void midi(uint32_t status, uint32_t d1, uint32_t d2) {
    kDesc.handle_midi(v.get(), &patch, instrument_midi_word(status, d1, d2));
  }
  // The default velocity of 100 lies below 110, where accents begin, so notes are plain unless a
  // test asks for more.
  void on(int32_t note, int32_t velocity = 100) { midi(0x90, note, velocity); }
  void off(int32_t note) { midi(0x80, note, 0); }
  // Renders in calls of at most run frames. The last call takes the remainder: 3001 frames in runs
  // of 24 are 125 full calls and one of a single frame. Voice and patch carry over, so successive
  // calls continue the same sound.
  std::vector<int32_t> render(int32_t frames, int32_t run = kRun) {
    std::vector<int32_t> out(frames);
    for (int32_t k = 0; k < frames; k += run) kDesc.render(v.get(), &patch, out.data() + k, std::min(run, frames - k));
    return out;
  }
};

// Largest absolute sample, or 0 for an empty buffer.
int32_t peak(const std::vector<int32_t>& x) {
  int32_t p = 0;
  for (int32_t s : x) p = std::max(p, s < 0 ? -s : s);
  return p;
}

// Holds plain numbers instead of the bank's own constants, so a shifted category or parameter
// order shows up as a failure.
struct PresetRow {
  const char* name;
  int category;
  int values[10];
};

TEST(ZevoDesc, PresetsAsGiven) {
  const PresetRow rows[42] = {
      {"Silver Box", 0, {0, 0, 40, 85, 70, 55, 80, 64, 0, 100}},
      {"First Light", 0, {0, 0, 32, 70, 60, 50, 64, 64, 0, 100}},
      {"Chicago Basement", 0, {0, 0, 45, 95, 80, 60, 90, 64, 10, 100}},
      {"Warm Jack", 0, {0, 0, 52, 60, 45, 70, 55, 60, 0, 100}},
      {"Mid Knob", 0, {0, 0, 64, 64, 64, 64, 64, 64, 0, 100}},
      {"Short Pluck", 0, {0, 0, 38, 80, 75, 25, 70, 64, 0, 100}},
      {"Long Decay", 0, {0, 0, 36, 80, 72, 110, 70, 64, 0, 100}},
      {"Classic Saw Lead", 0, {0, 12, 58, 88, 70, 55, 85, 64, 15, 95}},
      {"Tight 16ths", 0, {0, 0, 44, 76, 66, 35, 76, 50, 0, 100}},
      {"Slow Slide", 0, {0, 0, 42, 84, 70, 60, 80, 100, 0, 100}},
      {"Squelch Machine", 1, {0, 0, 30, 115, 95, 55, 110, 64, 20, 95}},
      {"Screaming Rubber", 1, {0, 0, 26, 122, 110, 70, 120, 64, 35, 92}},
      {"Max Resonance", 1, {0, 0, 35, 127, 90, 50, 100, 64, 10, 95}},
      {"Wah Wah Acid", 1, {0, 0, 22, 112, 120, 80, 100, 70, 15, 95}},
      {"Whistling Box", 1, {0, 0, 48, 124, 70, 45, 95, 64, 0, 95}},
      {"Accent Monster", 1, {0, 0, 28, 110, 85, 50, 127, 64, 25, 92}},
      {"Liquid Squelch", 1, {0, 0, 34, 118, 100, 95, 105, 80, 10, 95}},
      {"Peak Hour Scream", 1, {0, 0, 40, 120, 115, 60, 115, 64, 45, 90}},
      {"Deep Rubber", 2, {0, -12, 26, 70, 55, 70, 60, 64, 0, 105}},
      {"Sub Acid", 2, {0, -12, 20, 60, 40, 80, 50, 64, 0, 108}},
      {"Round Bass", 2, {0, 0, 30, 45, 35, 65, 45, 70, 0, 105}},
      {"Dark Room", 2, {0, 0, 18, 90, 60, 90, 75, 64, 10, 105}},
      {"Velvet", 2, {1, 0, 28, 55, 40, 75, 50, 70, 0, 100}},
      {"Underwater", 2, {0, 0, 15, 100, 50, 100, 70, 90, 0, 105}},
      {"Low Pulse", 2, {1, -12, 24, 65, 45, 60, 55, 64, 0, 104}},
      {"Muted Funk", 2, {0, 0, 25, 50, 70, 30, 80, 50, 0, 105}},
      {"Distorted Box", 3, {0, 0, 38, 100, 85, 55, 100, 64, 80, 82}},
      {"Fuzz Line", 3, {0, 0, 32, 95, 90, 60, 105, 64, 100, 78}},
      {"Overdriven Rave", 3, {0, 0, 45, 110, 100, 50, 110, 64, 110, 76}},
      {"Industrial Acid", 3, {1, 0, 35, 105, 95, 55, 110, 64, 120, 74}},
      {"Gritty Jack", 3, {0, 0, 40, 90, 75, 45, 95, 64, 65, 86}},
      {"Hard Floor", 3, {0, 0, 30, 118, 110, 65, 120, 64, 90, 78}},
      {"Burning Squelch", 3, {0, 0, 26, 124, 118, 75, 122, 64, 127, 72}},
      {"Crunchy 16ths", 3, {0, 0, 42, 100, 80, 35, 100, 50, 75, 84}},
      {"Square Classic", 4, {1, 0, 40, 85, 70, 55, 80, 64, 0, 98}},
      {"Hollow Square", 4, {1, 0, 34, 95, 80, 65, 90, 64, 10, 96}},
      {"Square Scream", 4, {1, 0, 28, 120, 105, 60, 115, 64, 30, 92}},
      {"Reedy Line", 4, {1, 0, 50, 75, 55, 50, 70, 64, 0, 98}},
      {"Square Dub", 4, {1, -12, 22, 80, 50, 90, 60, 80, 0, 104}},
      {"Square Distortion", 4, {1, 0, 36, 105, 90, 55, 105, 64, 90, 80}},
      {"Clarinet Acid", 4, {1, 12, 46, 70, 50, 70, 65, 64, 0, 92}},
      {"Square Pluck", 4, {1, 0, 36, 90, 85, 25, 85, 50, 0, 98}},
  };
  // Stops the test here on a mismatch, since the loop below reads 42 rows.
  ASSERT_EQ(kDesc.preset_count, 42);
  for (int i = 0; i < 42; ++i) {
    EXPECT_STREQ(kDesc.preset_name(i), rows[i].name);
    EXPECT_EQ(kDesc.preset_category(i), rows[i].category) << i;
    InstrumentPatch p{};
    // A filler other than zero exposes a value the load forgets to write or clear. It also sets
    // Length to 3, a valid pattern length.
    for (int32_t& v : p.values) v = 3;
    p.edited = 1;
    kDesc.preset_load(&p, i);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(p.values[k], rows[i].values[k]) << rows[i].name << " " << k;
    for (int k = 10; k < 16; ++k) EXPECT_EQ(p.values[k], 0);
    EXPECT_EQ(p.preset, i);
    EXPECT_EQ(p.edited, 0);
    EXPECT_STREQ(p.preset_name, rows[i].name);
  }
  // 42 is the first index past the end of the bank.
  EXPECT_STREQ(kDesc.preset_name(42), "Custom");
  EXPECT_STREQ(kDesc.preset_name(-1), "Custom");
  EXPECT_EQ(kDesc.preset_category(42), 0);
  InstrumentPatch p{};
  // The patch was zeroed, so an empty name shows that the rejected load wrote none.
  kDesc.preset_load(&p, 42);
  EXPECT_EQ(p.preset_name[0], 0);
}

TEST(ZevoDesc, TablesAsGiven) {
  EXPECT_STREQ(kDesc.name, "Zevo Zivu");
  EXPECT_EQ(kDesc.is_drum_kit, 0);
  ASSERT_EQ(kDesc.param_count, 36);
  EXPECT_EQ(kDesc.option_name, nullptr);
  const char* names[10] = {"Waveform", "Tuning", "Cutoff", "Resonance", "Env mod", "Decay", "Accent", "Slide time",
                           "Drive", "Level"};
  for (int i = 0; i < 10; ++i) EXPECT_STREQ(kDesc.param_names[i], names[i]);
  for (int i = 10; i < 16; ++i) EXPECT_STREQ(kDesc.param_names[i], "-");
  for (int i = 16; i < 32; ++i) EXPECT_EQ(std::string(kDesc.param_names[i]), "Step " + std::to_string(i - 15));
  EXPECT_STREQ(kDesc.param_names[32], "Length");
  EXPECT_STREQ(kDesc.param_names[33], "Key");
  EXPECT_STREQ(kDesc.param_names[34], "Pattern");
  EXPECT_STREQ(kDesc.param_names[35], "Pattern edited");
  struct Range { int p, lo, hi, kind; };
  // Samples the first and last slot of the unused block and of the steps. Kind 3 is the cycling
  // switch, 1 the centred slider and 0 the plain one.
  const Range ranges[] = {{0, 0, 1, 3},      {1, -12, 12, 1},  {2, 0, 127, 0},  {9, 0, 127, 0}, {10, 0, 0, 0},
                          {15, 0, 0, 0},     {16, 0, 1023, 0}, {31, 0, 1023, 0}, {32, 1, 16, 0}, {33, 24, 72, 0},
                          {34, 0, 4095, 0},  {35, 0, 1, 0}};
  for (const Range& r : ranges) {
    EXPECT_EQ(kDesc.param_min[r.p], r.lo) << r.p;
    EXPECT_EQ(kDesc.param_max[r.p], r.hi) << r.p;
    EXPECT_EQ(kDesc.param_kind[r.p], r.kind) << r.p;
  }
  for (int i = 2; i < 36; ++i) EXPECT_EQ(kDesc.param_kind[i], 0) << i;
  const uint8_t layout[12] = {0, 1, 0xFF, 2, 3, 4, 5, 6, 0xFF, 7, 8, 9};
  ASSERT_EQ(kDesc.layout_len, 12);
  EXPECT_EQ(std::memcmp(kDesc.layout, layout, 12), 0);
  const std::pair<int, int> cc[7] = {{74, 2}, {71, 3}, {16, 4}, {17, 5}, {18, 6}, {19, 8}, {5, 7}};
  ASSERT_EQ(kDesc.cc_map_len, 7);
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(kDesc.cc_map[k].controller, cc[k].first);
    EXPECT_EQ(kDesc.cc_map[k].param, cc[k].second);
    // One controller message may change one value only: of 72 zeros, 71 must remain. The value 77
    // must arrive unscaled.
    int32_t values[72] = {};
    kDesc.control_change(values, cc[k].first, 77);
    EXPECT_EQ(values[cc[k].second], 77);
    EXPECT_EQ(std::count(values, values + 72, 0), 71);
  }
  const char* cats[5] = {"Classic", "Squelch & Scream", "Deep & Rubber", "Distorted", "Square"};
  ASSERT_EQ(kDesc.category_count, 5);
  for (int c = 0; c < 5; ++c) EXPECT_STREQ(kDesc.category_names[c], cats[c]);
  for (int role = 0; role < 8; ++role) EXPECT_EQ(kDesc.default_preset(role), 0);
  struct Text { int p, v; const char* text; };
  // Zero reads differently by parameter: a name for Waveform, a signed number for Tuning and "Off
  // (clean)" for Drive.
  const Text texts[] = {{0, 0, "Sawtooth"}, {0, 1, "Square"}, {1, -3, "-3 semitones"}, {1, 0, "+0 semitones"},
                        {1, 12, "+12 semitones"}, {8, 0, "Off (clean)"}, {8, 5, "5"}, {2, 99, "99"}};
  for (const Text& t : texts) {
    int32_t values[72] = {};
    values[t.p] = t.v;
    char text[kInstrumentValueText];
    kDesc.format_value(values, t.p, text);
    EXPECT_STREQ(text, t.text);
  }
}

TEST(ZevoDesc, PresetLoadGivesAPatternOnlyToAPatchWithout) {
  InstrumentPatch p{};
  // 60 is a key that acid_pattern_load would keep, so the 48 below can only come from
  // preset_load's own reset.
  p.values[kAcidKeyValue] = 60;
  kDesc.preset_load(&p, 5);
  EXPECT_EQ(p.values[kAcidLengthValue], 16);
  EXPECT_EQ(p.values[kAcidKeyValue], 48);
  EXPECT_EQ(p.values[kAcidPatternValue], 0);
  EXPECT_EQ(p.values[kAcidEditedValue], 0);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(p.values[16 + k], kAcidLibrary[0].steps[k]);
  // Length 5 is valid, so from here on the second load must leave the steps, key and edited flag
  // alone.
  p.values[kAcidLengthValue] = 5;
  p.values[16] = 0x123;
  p.values[kAcidKeyValue] = 30;
  p.values[kAcidEditedValue] = 1;
  kDesc.preset_load(&p, 7);
  EXPECT_EQ(p.values[kAcidLengthValue], 5);
  EXPECT_EQ(p.values[16], 0x123);
  EXPECT_EQ(p.values[kAcidKeyValue], 30);
  EXPECT_EQ(p.values[kAcidEditedValue], 1);
}

// An open, plain voice: the fundamental of a held note.
double note_hz(int32_t note, int32_t tuning) {
  // Preset 4 is a sawtooth without drive. Opening the filter and removing resonance and envelope
  // leaves little that could shift the measured peak.
  Synth s(4);
  s.patch.values[kZvCutoff] = 127;
  s.patch.values[kZvResonance] = 0;
  s.patch.values[kZvEnvMod] = 0;
  s.patch.values[kZvTuning] = tuning;
  s.on(note);
  // Skips the first 4800 frames, so the attack is outside the window. One bin of 32768 frames is
  // about 1.46 Hz.
  constexpr int32_t kSettle = kSecond / 10, kWindow = 32768;
  const std::vector<int32_t> x = s.render(kSettle + kWindow);
  const double f = 440.0 * std::pow(2.0, (note + tuning - 69) / 12.0);
  // Searching within 10 percent of the expected pitch keeps the overtones out, the nearest being
  // at twice the frequency.
  return spectrum::peak_hz(x, kSettle, kWindow, f * 0.9, f * 1.1);
}

TEST(ZevoVoice, EqualTemperedPitchByFft) {
  for (int32_t note = 24; note <= 96; ++note) {
    const double want = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    // A cent is a hundredth of a semitone. At note 24, about 32.7 Hz, that is only 0.02 Hz, so
    // peak_hz has to resolve much finer than one bin.
    const double cents = 1200 * std::log2(note_hz(note, 0) / want);
    EXPECT_LT(std::fabs(cents), 1.0) << "note " << note;
  }
}

TEST(ZevoVoice, TuningTwelveIsExactlyOneOctave) {
  auto play = [](int32_t note, int32_t tuning) {
    Synth s(0);
    s.patch.values[kZvTuning] = tuning;
    s.on(note);
    return s.render(kSecond / 4);
  };
  // Sample for sample equality: tuning must act as a plain shift of the note number, and nothing
  // else in the sound may depend on the key that was played.
  EXPECT_EQ(play(60, 12), play(72, 0));
  EXPECT_EQ(play(60, -12), play(48, 0));
  // Guards against a Tuning that does nothing at all.
  EXPECT_NE(play(60, 12), play(60, 0));
  const double cents = 1200 * std::log2(note_hz(57, 12) / note_hz(57, 0));
  EXPECT_NEAR(cents, 1200, 1.0);
}

TEST(ZevoVoice, OverlappingNotesSlideWithoutANewAttack) {
  Synth s(0);
  s.on(48);
  // Long enough for the attack to end, so a restarted attack would be visible below.
  s.render(2000);
  ASSERT_EQ(s.v->attack, 0);
  const int32_t env = s.v->filter_env;
  s.on(55);
  EXPECT_EQ(s.v->attack, 0);
  EXPECT_EQ(s.v->filter_env, env);
  // Pitches count in 1/256 semitone, so note 55 is 14080. The new note moves only the target;
  // pitch stays at 48 until the next render.
  EXPECT_EQ(s.v->target, 55 << 8);
  EXPECT_EQ(s.v->pitch, 48 << 8);
  s.render(kRun);
  EXPECT_GT(s.v->pitch, 48 << 8);
  EXPECT_LT(s.v->pitch, 55 << 8);
  s.render(kSecond / 2);
  // The slide must land exactly on its target, not just come close to it.
  EXPECT_EQ(s.v->pitch, 55 << 8);
  s.off(55);  // slides back to the note still held
  EXPECT_EQ(s.v->target, 48 << 8);
  EXPECT_EQ(s.v->gate, 1);
  s.off(48);
  EXPECT_EQ(s.v->gate, 0);
  s.render(4000);
  // Makes sure the envelope has fallen, or the restart checked below would prove nothing.
  EXPECT_LT(s.v->filter_env, 1 << 30);
  s.on(50);  // all keys were up: a fresh note
  EXPECT_EQ(s.v->filter_env, 1 << 30);
  EXPECT_EQ(s.v->attack, 1);
  EXPECT_EQ(s.v->pitch, 50 << 8);
}

// Velocity 110 is the lowest that accents and 109 the highest that does not; the two voices differ
// in nothing else.
TEST(ZevoVoice, AccentedNoteDecaysByTheFixedFactorAndLiftsTheSweep) {
  Synth s(0);
  s.on(48, 110);
  EXPECT_EQ(s.v->accent, 1);
  // One frame applies the decay factor once, so the envelope can be compared exactly.
  s.render(1);
  // Q30 arithmetic: the envelope starts at 1 << 30, so a single step leaves the factor itself. The
  // product needs 64 bits.
  EXPECT_EQ(s.v->filter_env, static_cast<int32_t>((int64_t{1} << 30) * 1072677237 >> 30));
  s.render(2000);
  EXPECT_GT(s.v->sweep, 1 << 28);
  Synth plain(0);
  plain.on(48, 109);
  EXPECT_EQ(plain.v->accent, 0);
  plain.render(1);
  // A plain note takes its factor from the Decay value: 55 * 48 / 127 gives table entry 20.
  const int32_t decay = kZevoDecay[plain.patch.values[kZvDecay] * 48 / 127];
  EXPECT_EQ(plain.v->filter_env, static_cast<int32_t>((int64_t{1} << 30) * decay >> 30));
  plain.render(2000);
  EXPECT_EQ(plain.v->sweep, 0);
}

TEST(ZevoVoice, NinthNoteDropsTheFirstFromTheStack) {
  Synth s(0);
  // Nine keys for eight places: note 40 falls out and 41 to 48 remain, oldest first.
  for (int32_t n = 40; n < 49; ++n) s.on(n);
  ASSERT_EQ(s.v->stack_count, 8);
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(s.v->stack[i], 41 + i);
  s.on(44);  // a held note moves to the top
  EXPECT_EQ(s.v->stack[7], 44);
  EXPECT_EQ(s.v->stack_count, 8);
  // Releasing the eight that remain must close the gate although note 40 was never released.
  for (int32_t n = 41; n < 49; ++n) s.off(n);
  EXPECT_EQ(s.v->gate, 0);
  s.on(60);
  s.render(100);
  // Controller 123 closes the gate but lets the sound fade, while 120 below silences it at once.
  s.midi(0xB0, 123, 0);
  EXPECT_EQ(s.v->gate, 0);
  EXPECT_EQ(s.v->stack_count, 0);
  EXPECT_GT(s.v->amp, 0) << "123 releases";
  s.midi(0xB0, 120, 0);
  EXPECT_EQ(s.v->amp, 0);
  EXPECT_EQ(kDesc.is_sounding(s.v.get()), 0);
}

TEST(ZevoVoice, FullResonanceSelfOscillatesAtTheCutoffWithinItsBound) {
  EXPECT_EQ(zevo_feedback(127), 4 << 12);
  EXPECT_EQ(zevo_feedback(0), 0);
  for (int32_t cutoff : {20, 50, 80}) {
    Synth s(0);
    s.patch.values[kZvCutoff] = cutoff;
    s.patch.values[kZvResonance] = 127;
    // Without envelope modulation the cutoff stays where the expected frequency is calculated.
    s.patch.values[kZvEnvMod] = 0;
    s.patch.values[kZvDecay] = 0;
    s.patch.values[kZvLevel] = 127;
    s.on(24);
    const std::vector<int32_t> x = s.render(kSecond);
    // Position in the cutoff table: a cutoff of 50 gives 22000 / 127 + 300 = 473.
    const int32_t pos = cutoff * 440 / 127 + 300;
    // Turns the Q16 one-pole coefficient back into a frequency. The filter runs at 96000 steps a
    // second, two for each output frame.
    const double fc = -std::log(1.0 - kZevoCutoff[pos] / 65536.0) * 96000.0 / (2 * M_PI);
    // Measures the second half of the render, after the oscillation has had time to build up.
    const double f = spectrum::peak_hz(x, kSecond / 2, 16384, fc / 2, fc * 2);
    EXPECT_NEAR(f, fc, fc * 0.1) << "cutoff " << cutoff;
    EXPECT_LE(peak(x), 65280 * 127 / 128);
    // Without a lower limit, near silence would pass the bound above.
    EXPECT_GT(peak(x), 3000);
  }
}

TEST(ZevoVoice, EveryPresetPlaysAudiblyWithinItsBound) {
  for (int32_t p = 0; p < kDesc.preset_count; ++p) {
    Synth s(p);
    s.on(36, 100);
    // Overlaps the first note and is accented, so each preset also goes through a slide and an
    // accent.
    s.on(43, 120);
    std::vector<int32_t> x = s.render(kSecond / 2);
    // The upper note goes first, so the voice returns to 36 before the last release.
    s.off(43);
    s.off(36);
    const std::vector<int32_t> tail = s.render(kSecond / 2);
    x.insert(x.end(), tail.begin(), tail.end());
    EXPECT_GT(peak(x), 2000) << kDesc.preset_name(p);
    // The limit scales with the preset's Level: 100 allows 65280 * 100 / 128 = 51000.
    EXPECT_LE(peak(x), 65280 * s.patch.values[kZvLevel] / 128) << kDesc.preset_name(p);
    EXPECT_EQ(kDesc.is_sounding(s.v.get()), 0) << kDesc.preset_name(p);
  }
}

TEST(ZevoVoice, RendersAreIndependentOfThePartition) {
  auto line = [](int32_t run) {
    // Preset 32 has full drive and resonance near its maximum, where small differences in state
    // are easily heard in the output.
    Synth s(32);
    std::vector<int32_t> out;
    const int32_t notes[] = {36, 48, 39, 43, 36, 51};
    for (int i = 0; i < 6; ++i) {
      s.on(notes[i], i % 2 ? 120 : 90);
      // The old key is released after the new one is down, so the notes slide into each other.
      if (i > 0) s.off(notes[i - 1]);
      // 3001 is no multiple of 7, 23 or 24, so those renders end in a shorter run, at a different
      // place for each.
      const std::vector<int32_t> part = s.render(3001, run);
      out.insert(out.end(), part.begin(), part.end());
    }
    return out;
  };
  const std::vector<int32_t> ref = line(kRun);
  // Equality must be exact: any state that moved once per call instead of once per frame would
  // show here.
  for (int32_t run : {1, 7, 23}) EXPECT_EQ(line(run), ref) << run;
}

TEST(ZevoVoice, RandomValuesAndMidiStayWithinTheBound) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 rng(11);
  Synth s(0);
  std::vector<int32_t> buf(kRun);
  for (int step = 0; step < 20000; ++step) {
    // New values come every 50 steps, from -150 to 249, so the voice itself has to cope with
    // unclamped parameters.
    if (step % 50 == 0)
      for (int32_t& v : s.patch.values) v = static_cast<int32_t>(rng() % 400) - 150;  // also outside the ranges
    // The mask keeps both data bytes at seven bits but leaves the status byte free, so meaningless
    // messages occur too.
    kDesc.handle_midi(s.v.get(), &s.patch, rng() & 0xFF7F7F);
    std::fill(buf.begin(), buf.end(), 0);
    // Renders 1 to 24 frames; the rest of the cleared buffer stays at zero.
    kDesc.render(s.v.get(), &s.patch, buf.data(), 1 + static_cast<int32_t>(rng() % kRun));
    // The limit holds even when Level is beyond its normal maximum.
    for (int32_t x : buf) ASSERT_LE(std::abs(x), 65280);
    ASSERT_LE(s.v->stack_count, 8);
  }
}

}  // namespace
