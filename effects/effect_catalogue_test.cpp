// The catalogue, value texts, slider mapping, log2/exp2 and the slot
// operations (defaults, presets, reset, type change).
#include "effects/effect_catalogue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/status.h"
#include "effects/effect_process.h"
#include "effects/effect_shared.h"
#include "platform/exec/exec.h"

namespace {

// Checks the effect catalogue against literal expected values: names, ranges, value texts, the
// slider mapping and the fixed-point log2/exp2. The later tests check the slot operations on a
// slot that lives outside a project. Since the expectations are copied here, a deliberate change
// to a descriptor, default or preset row needs the same change in this file. Text checks go
// through text_of. Slot tests that need an effect call make() first, which attaches a state and
// applies the defaults, and TearDown frees that state.
std::string text_of(int32_t type, int32_t index, int32_t value) {
  char buf[kEffectParamText];
  // Filled with a non-zero byte so that an empty result proves the formatter wrote a terminator,
  // even for a type or index that does not exist.
  std::memset(buf, 'x', sizeof buf);
  effect_param_format(type, index, value, buf);
  return buf;
}

// A descriptor checksum: any change to a name, format, range, default,
// flag or choice name of the 77 frozen parameters shows here.
TEST(EffectCatalogue, TypesAndCounts) {
  // Indexed by type number, with entry 0 for the empty slot. The loop runs to kEffectTypeCount, so
  // a new type needs an entry in all three arrays as well as a new total.
  const char* names[] = {"None", "Compressor", "EQ", "Delay", "Reverb", "Filter", "Chorus/Flanger",
                         "Phaser", "Drive/Crush", "Gate", "Pump", "Tremolo/Pan", "Width/Exciter"};
  const char* shorts[] = {"-", "Comp", "EQ", "Delay", "Reverb", "Filter", "Chorus",
                          "Phaser", "Drive", "Gate", "Pump", "Trem", "Width"};
  const int counts[] = {0, 5, 11, 7, 6, 11, 6, 6, 6, 7, 4, 4, 4};
  int total = 0;
  for (int t = 0; t < kEffectTypeCount; ++t) {
    EXPECT_STREQ(effect_type_name(t), names[t]);
    EXPECT_STREQ(effect_type_short_name(t), shorts[t]);
    EXPECT_EQ(effect_param_count(t), counts[t]);
    total += effect_param_count(t);
  }
  EXPECT_EQ(total, 77);
  // 13 is the first number past the last type. Bad types must still give a printable "?" and a
  // count of 0, so loops over the parameters simply do not run.
  for (int t : {-1, 13, 1000}) {
    EXPECT_STREQ(effect_type_name(t), "?");
    EXPECT_STREQ(effect_type_short_name(t), "?");
    EXPECT_EQ(effect_param_count(t), 0);
    EXPECT_EQ(effect_param_desc(t, 0), nullptr);
  }
  EXPECT_EQ(effect_param_desc(0, 0), nullptr);
  // Compressor has 5 parameters, so index 5 is the first one past its end.
  EXPECT_EQ(effect_param_desc(1, 5), nullptr);
  EXPECT_EQ(effect_param_desc(1, -1), nullptr);
  EXPECT_EQ(text_of(1, 5, 3), "");
  EXPECT_EQ(text_of(13, 0, 3), "");
}

TEST(EffectCatalogue, DescriptorsSpotCheck) {
  struct Row {
    int type, index;
    const char* name;
    int format, min, max, def, flags;
  };
  // Limits and defaults are in stored units, which depend on the format. Threshold -600..0 is in
  // tenths of a dB, so its default of -180 reads "-18.0 dB"; the format 10 Rate is in hundredths
  // of a Hz, so 80 reads "0.80 Hz".
  const Row rows[] = {
      {1, 0, "Threshold", 1, -600, 0, -180, 0},   {1, 3, "Release", 4, 10, 3000, 150, 1},
      {2, 0, "Low cut", 2, 20, 500, 20, 3},        {2, 5, "  width", 7, 3, 100, 10, 1},
      {2, 10, "  freq.", 2, 1500, 18000, 8000, 1}, {3, 2, "Project tempo", 9, 40, 240, 120, 0},
      {3, 4, "High cut", 2, 1000, 18000, 6000, 1}, {4, 4, "Pre-delay", 4, 0, 200, 15, 0},
      {5, 9, "Env release", 4, 10, 1000, 120, 1},  {6, 1, "Rate", 10, 5, 1000, 80, 1},
      {7, 3, "Centre", 2, 100, 4000, 700, 1},      {8, 4, "Output", 1, -240, 60, -30, 0},
      {9, 6, "Duty (rhythm)", 5, 5, 95, 50, 0},    {10, 2, "Release", 5, 5, 100, 60, 0},
      {11, 1, "Rate", 8, 0, 7, 5, 0},              {12, 1, "Mono bass", 2, 40, 400, 40, 3},
      {12, 3, "Excite freq.", 2, 1500, 10000, 3500, 1},
  };
  for (const Row& r : rows) {
    const EffectParamDesc* d = effect_param_desc(r.type, r.index);
    // A fatal check, because the lines below dereference the pointer.
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, r.name);
    EXPECT_EQ(d->format, r.format) << r.name;
    EXPECT_EQ(d->min, r.min) << r.name;
    EXPECT_EQ(d->max, r.max) << r.name;
    EXPECT_EQ(d->default_value, r.def) << r.name;
    EXPECT_EQ(d->flags, r.flags) << r.name;
  }
  // Every choice parameter starts at 0, names each value, and its default
  // lies in range; every non-choice has no names.
  for (int t = 1; t < kEffectTypeCount; ++t) {
    for (int i = 0; i < effect_param_count(t); ++i) {
      const EffectParamDesc* d = effect_param_desc(t, i);
      EXPECT_LE(d->min, d->default_value);
      EXPECT_GE(d->max, d->default_value);
      if (d->format == kFmtChoice) {
        ASSERT_NE(d->choices, nullptr);
        EXPECT_EQ(d->min, 0);
        // The top value is included, so a choice list needs max + 1 names: a maximum of 7 means
        // eight strings.
        for (int v = 0; v <= d->max; ++v) EXPECT_GT(std::strlen(d->choices[v]), 0u);
      } else {
        EXPECT_EQ(d->choices, nullptr);
      }
    }
  }
}

TEST(EffectCatalogue, ValueTexts) {
  struct Case {
    int type, index, value;
    const char* text;
  };
  // Boundary values matter most here. Low cut and Mono bass read "Off" at their minimum or below
  // and show a frequency one step above it. Attack is stored in tenths of a millisecond (100 is
  // "10.0 ms") but Release in whole ones (150 is "150 ms"). A choice outside its list reads "?"
  // rather than indexing past the names.
  const Case cases[] = {
      {2, 0, 20, "Off"},        {2, 0, 19, "Off"},         {2, 0, 21, "21 Hz"},
      {12, 1, 40, "Off"},       {12, 1, 41, "41 Hz"},      {2, 4, 1500, "1.5 kHz"},
      {2, 4, 999, "999 Hz"},    {2, 7, 2500, "2.5 kHz"},   {2, 7, 16000, "16.0 kHz"},
      {1, 0, -185, "-18.5 dB"}, {1, 0, -180, "-18.0 dB"},  {1, 4, 0, "+0.0 dB"},
      {1, 4, 65, "+6.5 dB"},    {1, 2, 100, "10.0 ms"},    {1, 2, 7, "0.7 ms"},
      {1, 3, 150, "150 ms"},    {3, 3, 50, "50 %"},        {1, 1, 40, "4.0:1"},
      {2, 5, 10, "Q 1.0"},      {2, 5, 3, "Q 0.3"},        {3, 0, 3, "1/4."},
      {3, 0, 10, "?"},          {3, 0, -1, "?"},           {3, 5, 1, "Yes"},
      {3, 2, 120, "120 BPM"},   {6, 1, 80, "0.80 Hz"},     {6, 1, 1000, "10.00 Hz"},
      {6, 1, 5, "0.05 Hz"},     {8, 2, 16, "16"},          {5, 0, 6, "HP rise"},
      {11, 1, 7, "1/32"},       {9, 0, 4, "Rhythm 1/32"},  {4, 0, 3, "Hall"},
      // Out-of-range words still read as one number.
      {1, 2, -15, "-1.5 ms"},   {6, 1, -5, "-0.05 Hz"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(c.type, c.index, c.value), c.text) << c.type << "/" << c.index;
  // The longest texts fit the 32-character buffer.
  EXPECT_EQ(text_of(1, 0, INT32_MIN), "-214748364.8 dB");
  // INT32_MIN has no positive counterpart in 32 bits, so this also covers splitting off the sign
  // and the decimals at the extreme.
  EXPECT_EQ(text_of(6, 1, INT32_MIN), "-21474836.48 Hz");
}

TEST(EffectCatalogue, Log2Exp2) {
  EXPECT_EQ(effect_log2(0), -32 * 65536);
  EXPECT_EQ(effect_log2(1), 0);
  // Powers of two must be exact: the mantissa is then 1.0, and squaring it never sets a fraction
  // bit.
  for (int k = 0; k < 32; ++k) EXPECT_EQ(effect_log2(1u << k), k * 65536) << k;
  // Against the real logarithm: within 2 units of 2^-16 everywhere.
  uint32_t x = 3;
  // The multiplication wraps at 32 bits, which spreads the values over many octaves. The sequence
  // is fixed, so a failure repeats.
  for (int i = 0; i < 2000; ++i, x = x * 2654435761u + 12345) {
    const double ref = std::log2(static_cast<double>(x)) * 65536.0;
    EXPECT_NEAR(effect_log2(x), ref, 2.0) << x;
  }
  EXPECT_EQ(effect_exp2(0), 65536u);
  // 2^15 in 16.16 would be 2^31, one more than INT32_MAX, so the result saturates from this
  // exponent on.
  EXPECT_EQ(effect_exp2(15 * 65536), static_cast<uint32_t>(INT32_MAX));
  EXPECT_EQ(effect_exp2(INT32_MAX), static_cast<uint32_t>(INT32_MAX));
  EXPECT_EQ(effect_exp2(-17 * 65536 - 1), 0u);
  EXPECT_EQ(effect_exp2(INT32_MIN), 0u);
  EXPECT_EQ(effect_exp2(-16 * 65536), 1u);  // 2^-16 exactly one unit
  // The largest whole exponent below saturation: the polynomial gives 2^30 and the shift is 14 -
  // 14 = 0.
  EXPECT_EQ(effect_exp2(14 * 65536), 1073741824u);
  // The degree-6 polynomial runs up to 8e-6 low near the top of each octave.
  for (int32_t e = -17 * 65536; e < 15 * 65536; e += 4093) {
    const double ref = std::exp2(e / 65536.0) * 65536.0;
    // The fixed 1.0 allows for truncation, which dominates for small results; the relative part
    // allows for the polynomial error, which dominates for large ones.
    EXPECT_NEAR(static_cast<double>(effect_exp2(e)), ref, 1.0 + ref * 8e-6) << e;
  }
}

TEST(EffectCatalogue, SliderMapping) {
  for (int t = 1; t < kEffectTypeCount; ++t) {
    for (int i = 0; i < effect_param_count(t); ++i) {
      const EffectParamDesc* d = effect_param_desc(t, i);
      EXPECT_EQ(effect_param_to_slider(d, d->min), 0);
      EXPECT_EQ(effect_param_to_slider(d, d->min - 100), 0);
      EXPECT_EQ(effect_param_to_slider(d, d->max), 1000);
      EXPECT_EQ(effect_param_to_slider(d, d->max + 100), 1000);
      // Both ends must be exact, or a slider pushed to its stop could not reach the limit.
      EXPECT_EQ(effect_param_from_slider(d, 0), d->min) << d->name;
      EXPECT_EQ(effect_param_from_slider(d, 1000), d->max) << d->name;
      EXPECT_EQ(effect_param_from_slider(d, -5), d->min);
      EXPECT_EQ(effect_param_from_slider(d, 1200), d->max);
      // The mapping is monotonic both ways.
      int32_t last = d->min;
      for (int p = 0; p <= 1000; p += 7) {
        const int32_t v = effect_param_from_slider(d, p);
        // Not strictly greater: a parameter with few values maps many slider positions to the same
        // one.
        EXPECT_GE(v, last);
        last = v;
      }
    }
  }
  const EffectParamDesc* cutoff = effect_param_desc(kFxFilter, 2);
  // With the next check this shows that a round trip may lose one position: 500 gives 632, and 632
  // gives 499.
  EXPECT_EQ(effect_param_from_slider(cutoff, 500), 632);
  EXPECT_EQ(effect_param_to_slider(cutoff, 632), 499);  // truncates just below the centre
  const EffectParamDesc* thr = effect_param_desc(kFxCompressor, 0);  // linear -600..0
  EXPECT_EQ(effect_param_from_slider(thr, 500), -300);
  // One position is 600 / 1000 = 0.6 of a unit, so the exact value is -599.4 and -599 is expected.
  EXPECT_EQ(effect_param_from_slider(thr, 1), -599);
  EXPECT_EQ(effect_param_to_slider(thr, -300), 500);
  EXPECT_EQ(effect_param_to_slider(nullptr, 5), 0);
  EXPECT_EQ(effect_param_from_slider(nullptr, 5), 0);
}

// A slot outside the project, with its own state.
struct SlotFixture : ::testing::Test {
  // The state stays null until make() runs, so a test that never calls it passes null to
  // effect_state_free in TearDown.
  InsertSlot slot{};
  // Call it once per test: a second call would overwrite the state pointer and leak the first
  // state. The type is set before the defaults, which have only the slot to tell them which effect
  // it holds.
  void make(int32_t type) {
    slot.type = type;
    slot.state = effect_state_create(type);
    ASSERT_NE(slot.state, nullptr);
    insert_slot_set_defaults(&slot);
  }
  void TearDown() override { effect_state_free(slot.state); }
};

TEST_F(SlotFixture, StateCreate) {
  EXPECT_EQ(effect_state_create(0), nullptr);
  EXPECT_EQ(effect_state_create(13), nullptr);
  EXPECT_EQ(effect_state_create(-1), nullptr);
  for (int t = 1; t < kEffectTypeCount; ++t) {
    EffectState* s = effect_state_create(t);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, t);
    // -1 makes effect_take_version report stale coefficients whatever the slot's version is, so
    // the first block computes them.
    EXPECT_EQ(s->version_copy, -1);
    EXPECT_GT(s->size, static_cast<int32_t>(kEffectHeaderBytes));
    const auto* bytes = reinterpret_cast<const unsigned char*>(s);
    // Starts right after the struct rather than at kEffectHeaderBytes, so any alignment padding is
    // checked too.
    for (int32_t i = static_cast<int32_t>(sizeof(EffectState)); i < s->size; ++i) ASSERT_EQ(bytes[i], 0) << t;
    effect_state_free(s);
  }
  effect_state_free(nullptr);
}

TEST_F(SlotFixture, DefaultsAndSetParam) {
  make(kFxDelay);
  // Delay has 7 parameters, so word 11 belongs to none of them; applying the defaults must clear
  // it all the same.
  slot.params[11] = 77;
  slot.gain_reduction = 5;
  const uint32_t v0 = slot.version;
  insert_slot_set_defaults(&slot);
  EXPECT_EQ(slot.version, v0 + 1);
  const int32_t want[12] = {4, 350, 120, 30, 6000, 0, 25, 0, 0, 0, 0, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(slot.params[i], want[i]) << i;
  EXPECT_EQ(slot.gain_reduction, 0);

  insert_slot_set_param(&slot, 3, 500);  // clamped to 95
  EXPECT_EQ(slot.params[3], 95);
  insert_slot_set_param(&slot, 1, -7);
  EXPECT_EQ(slot.params[1], 1);
  // One step from the defaults and one from each of the two clamped writes.
  EXPECT_EQ(slot.version, v0 + 3);
  insert_slot_set_param(&slot, 7, 1);  // no such parameter
  insert_slot_set_param(&slot, -1, 1);
  EXPECT_EQ(slot.version, v0 + 3);
  EXPECT_EQ(slot.params[7], 0);
}

TEST_F(SlotFixture, PresetSideEffectsInOneStep) {
  make(kFxReverb);
  uint32_t v = slot.version;
  insert_slot_set_param(&slot, 0, 3);  // Hall
  // The mode and the five values it brings along count as a single change.
  EXPECT_EQ(slot.version, v + 1);
  const int32_t hall[6] = {3, 100, 85, 35, 30, 30};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(slot.params[i], hall[i]);
  insert_slot_set_param(&slot, 0, 9);  // clamps to Hall again
  EXPECT_EQ(slot.params[0], 3);
  insert_slot_set_param(&slot, 0, 0);
  const int32_t room[6] = {0, 30, 35, 60, 5, 20};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(slot.params[i], room[i]);
  // A non-preset parameter changes nothing else.
  insert_slot_set_param(&slot, 1, 77);
  // Starts at 2 because word 1 is the one just written.
  for (int i = 2; i < 6; ++i) EXPECT_EQ(slot.params[i], room[i]);
}

TEST_F(SlotFixture, ChorusModePresets) {
  make(kFxChorus);
  insert_slot_set_param(&slot, 0, 1);
  const int32_t flanger[6] = {1, 25, 70, 20, 60, 50};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(slot.params[i], flanger[i]);
  insert_slot_set_param(&slot, 0, 0);
  const int32_t chorus[6] = {0, 80, 50, 120, 0, 50};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(slot.params[i], chorus[i]);
}

TEST_F(SlotFixture, FilterPresets) {
  make(kFxFilter);
  // Custom keeps every other parameter.
  for (int i = 1; i < 11; ++i) insert_slot_set_param(&slot, i, effect_param_desc(kFxFilter, i)->max);
  int32_t before[12];
  std::memcpy(before, slot.params, sizeof before);
  const uint32_t v = slot.version;
  insert_slot_set_param(&slot, 0, 0);
  EXPECT_EQ(slot.version, v + 1);
  for (int i = 1; i < 12; ++i) EXPECT_EQ(slot.params[i], before[i]) << i;
  const int32_t rows[6][10] = {
      {0, 400, 55, 35, 0, 2, 1, 50, 120, 100}, {4, 350, 60, 20, 2, 2, 1, 60, 120, 100},
      {1, 300, 70, 25, 2, 2, 1, 75, 80, 100},  {0, 250, 45, 30, 1, 0, 1, 70, 120, 100},
      {0, 600, 30, 20, 1, 4, 3, 50, 120, 100}, {2, 40, 40, 15, 1, 0, 2, 80, 120, 100},
  };
  for (int p = 1; p <= 6; ++p) {
    insert_slot_set_param(&slot, 0, p);
    EXPECT_EQ(slot.params[0], p);
    // Row p - 1 holds words 1 to 10 for choice p: choice 2 puts 4 in word 1 and 350 in word 2.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(slot.params[1 + i], rows[p - 1][i]) << p << "/" << i;
    EXPECT_EQ(slot.params[11], 0);
  }
}

TEST_F(SlotFixture, GateModePresets) {
  make(kFxGate);
  // Both words are moved away from the mode's values first, so mode 2 has to overwrite 300 with 10
  // and 1500 with 8.
  insert_slot_set_param(&slot, 2, 300);
  insert_slot_set_param(&slot, 4, 1500);
  insert_slot_set_param(&slot, 0, 2);
  EXPECT_EQ(slot.params[2], 10);
  EXPECT_EQ(slot.params[4], 8);
  insert_slot_set_param(&slot, 0, 0);
  EXPECT_EQ(slot.params[2], 10);
  EXPECT_EQ(slot.params[4], 100);
}

TEST_F(SlotFixture, ResetClearsDataAndForcesRecompute) {
  make(kFxDelay);
  auto* bytes = reinterpret_cast<unsigned char*>(slot.state);
  // Dirties only the data part; the header must stay valid because its size field bounds the loops
  // here.
  std::memset(bytes + kEffectHeaderBytes, 0xAB, slot.state->size - kEffectHeaderBytes);
  slot.state->version_copy = 12;
  slot.gain_reduction = 30;
  // A copy by value, since the reset changes the header in place.
  const EffectState header = *slot.state;
  insert_slot_reset(&slot);
  EXPECT_EQ(slot.state->version_copy, -1);
  EXPECT_EQ(slot.state->type, header.type);
  EXPECT_EQ(slot.state->size, header.size);
  EXPECT_EQ(slot.gain_reduction, 0);
  for (int32_t i = kEffectHeaderBytes; i < slot.state->size; ++i) ASSERT_EQ(bytes[i], 0);
  // A slot without an effect has a null state, which the reset must not dereference.
  InsertSlot empty{};
  empty.gain_reduction = 4;
  insert_slot_reset(&empty);  // no state: only the meter word
  EXPECT_EQ(empty.gain_reduction, 0);
}

}  // namespace
