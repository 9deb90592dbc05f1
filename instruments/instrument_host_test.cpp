// The look-ups with their fallbacks, the slot block and the patch operations.
#include "instruments/instrument.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/shared_word.h"
#include "instruments/fake_instrument_registry.h"
#include "platform/exec/exec.h"

namespace {

// ---- a descriptor with tables, for the look-up mechanics ----

const char* const kNames[] = {"Alpha", "Beta", "Gamma"};
// The table holds a negative minimum and a maximum of 300, so a look-up that clamped to 0..127 or
// answered with the fallbacks 0 and 127 would fail the comparisons.
const int16_t kMin[] = {-5, 0, 1};
const int16_t kMax[] = {5, 300, 8};
const uint8_t kKind[] = {kParamCentred, 9, kParamCycle};  // 9: a damaged kind byte
const uint8_t kLayout[] = {2, kLayoutGap, 0};
const char* const kCategories[] = {"First", "Second"};
const InstrumentCcPair kCcMap[] = {{74, 1}, {7, 0}};

const char* table_option(int32_t param, int32_t index) {
  return param == 2 && index == 0 ? "Only" : nullptr;
}
const char* table_preset_name(int32_t i) { return i == 0 ? "Zero" : i == 1 ? "One" : "Custom"; }
int32_t table_preset_category(int32_t i) { return i == 1 ? 5 : 1; }  // preset 1's is damaged
// Holds values[0] as it stood when the last preset load began. The load overwrites that value, so
// this is how a test can tell whether the patch was cleared before loading. It keeps its content
// from one test to the next.
int32_t g_loads_seen_value = -1;
// An index outside 0..1 leaves the patch untouched. Otherwise values[0] becomes 40 plus the index,
// so preset 1 leaves 41 and the tests can see which preset ran.
void table_preset_load(InstrumentPatch* p, int32_t i) {
  if (i < 0 || i > 1) return;
  g_loads_seen_value = p->values[0];
  p->values[0] = 40 + i;
  p->preset = i;
  p->edited = 0;
  std::snprintf(p->preset_name, sizeof p->preset_name, "%s", table_preset_name(i));
}
// Role 2 alone maps to preset 1, which sets a real answer apart from the fallback 0.
int32_t table_default(int32_t role) { return role == 2 ? 1 : 0; }
// The "v" prefix shows that the descriptor's own formatter ran and not the plain-number fallback.
void table_format(const int32_t* values, int32_t param, char* text) {
  std::snprintf(text, kInstrumentValueText, "v%ld", static_cast<long>(values[param]));
}
void table_cc(int32_t* values, int32_t controller, int32_t value) {
  if (controller == 7) values[0] = value;
}

// The operations on an instance (init, reset, is_sounding, handle_midi, render) stay null and
// instance_size stays 0, so this descriptor serves look-ups and patch operations but must never be
// played.
const InstrumentDesc kTableDesc = {
    .name = "Table",
    .control_change = table_cc,
    .param_count = 3,
    .param_names = kNames,
    .param_min = kMin,
    .param_max = kMax,
    .param_kind = kKind,
    .format_value = table_format,
    .option_name = table_option,
    .layout = kLayout,
    .layout_len = 3,
    .preset_count = 2,
    .preset_name = table_preset_name,
    .preset_category = table_preset_category,
    .preset_load = table_preset_load,
    .category_count = 2,
    .category_names = kCategories,
    .default_preset = table_default,
    .cc_map = kCcMap,
    .cc_map_len = 2,
};
// Nearly every table and operation is null here, which drives the fallback paths. Its 4000 bytes
// are the largest instance size among the probes, so they decide the size of the slot block.
const InstrumentDesc kBareDesc = {.name = "Bare", .is_drum_kit = 1, .instance_size = 4000,
                                  .param_count = 2};

class LookupTest : public ::testing::Test {
 protected:
  // Types 0, 2 and 4 get the table descriptor, types 1 and 3 the bare one. Type 0 has to be the
  // table descriptor because damaged types fall back to it.
  ProbeRegistry registry_{&kTableDesc, &kBareDesc, &kTableDesc, &kBareDesc, &kTableDesc};
};

TEST_F(LookupTest, TypesAboveFourReadAsTheFirstInstrument) {
  // The last entry is the smallest int32_t, written as a subtraction because 2147483648 does not
  // fit an int before the minus sign applies.
  for (int32_t type : {5, 7, -1, -2147483647 - 1}) {
    SCOPED_TRACE(type);
    // These three report a bad type as such; the look-ups after them answer from type 0 instead.
    EXPECT_EQ(instrument_descriptor_get(type), nullptr);
    EXPECT_EQ(instrument_type_valid(type), 0);
    EXPECT_STREQ(instrument_type_name(type), "?");
    EXPECT_EQ(instrument_param_count(type), 3);
    EXPECT_STREQ(instrument_param_name(type, 1), "Beta");
    EXPECT_EQ(instrument_param_max(type, 1), 300);
    EXPECT_EQ(instrument_param_layout(type).list, kLayout);
    EXPECT_EQ(instrument_category_count(type), 2);
    EXPECT_STREQ(instrument_preset_name(type, 1), "One");
    InstrumentPatch p{};
    p.type = type;
    EXPECT_EQ(instrument_is_drum_kit(&p), 0);
  }
  EXPECT_EQ(instrument_descriptor_get(1), &kBareDesc);
  EXPECT_EQ(instrument_type_valid(4), 1);
  EXPECT_STREQ(instrument_type_name(1), "Bare");
  InstrumentPatch drums{};
  drums.type = 3;
  EXPECT_EQ(instrument_is_drum_kit(&drums), 1);
}

TEST_F(LookupTest, ParameterLookupsOutsideTheTable) {
  struct Case { int32_t type, param; const char* name; int32_t min, max, kind; };
  // Both edges of the table are covered: -1, the first index past its three entries, and the first
  // index past the patch's value array.
  const Case cases[] = {
      {0, 0, "Alpha", -5, 5, kParamCentred},
      {0, 1, "Beta", 0, 300, kParamSlider},  // damaged kind byte reads as a slider
      {0, 2, "Gamma", 1, 8, kParamCycle},
      {0, -1, "?", 0, 127, kParamSlider},
      {0, 3, "?", 0, 127, kParamSlider},
      {0, lim::kInstrumentParams, "?", 0, 127, kParamSlider},
      {1, 0, "?", 0, 127, kParamSlider},  // an instrument without tables
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << "/" << c.param);
    EXPECT_STREQ(instrument_param_name(c.type, c.param), c.name);
    EXPECT_EQ(instrument_param_min(c.type, c.param), c.min);
    EXPECT_EQ(instrument_param_max(c.type, c.param), c.max);
    EXPECT_EQ(instrument_param_kind(c.type, c.param), c.kind);
  }
  EXPECT_STREQ(instrument_param_value_name(0, 2, 0), "Only");
  EXPECT_EQ(instrument_param_value_name(0, 2, 1), nullptr);
  EXPECT_EQ(instrument_param_value_name(1, 0, 0), nullptr);  // no option_name at all
}

TEST_F(LookupTest, FormatPresetsCategoriesAndControllerMap) {
  InstrumentPatch p{};
  // -17 lies below this parameter's minimum of 1, yet the text shows it unchanged: formatting does
  // not clamp.
  p.values[2] = -17;
  char text[kInstrumentValueText];
  instrument_param_format(&p, 2, text);
  EXPECT_STREQ(text, "v-17");
  // values[3] exists in the patch, but the descriptor has three parameters, so index 3 already
  // counts as outside.
  instrument_param_format(&p, 3, text);
  EXPECT_STREQ(text, "?");
  p.type = 1;
  p.values[1] = 9;
  instrument_param_format(&p, 1, text);  // no format_value: the plain number
  EXPECT_STREQ(text, "9");

  EXPECT_STREQ(instrument_preset_category_name(0, 0), "Second");
  EXPECT_STREQ(instrument_preset_category_name(0, 1), "");  // category 5 of 2
  EXPECT_STREQ(instrument_category_name(0, 1), "Second");
  EXPECT_STREQ(instrument_category_name(0, 2), "");
  EXPECT_STREQ(instrument_category_name(0, -1), "");
  EXPECT_STREQ(instrument_preset_name(1, 0), "Custom");
  EXPECT_STREQ(instrument_preset_category_name(1, 0), "");
  EXPECT_EQ(instrument_role_default_preset(0, 2), 1);
  EXPECT_EQ(instrument_role_default_preset(1, 2), 0);

  // The -1 proves that the call writes the length. By the second call it holds 2, so reading 0
  // proves that it is also written when there is no map.
  int32_t len = -1;
  EXPECT_EQ(instrument_cc_map(0, &len), kCcMap);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(instrument_cc_map(1, &len), nullptr);
  EXPECT_EQ(len, 0);

  const InstrumentLayout grid = instrument_param_layout(1);
  EXPECT_EQ(grid.list, nullptr);
  EXPECT_EQ(grid.length, 0);
}

TEST_F(LookupTest, TypeSetClearsValuesOnlyOnAChangeThenLoadsTheRoleDefault) {
  InstrumentPatch p{};
  p.type = 0;
  p.values[0] = 77;
  // Index 71 lies far beyond the descriptor's three parameters, so it shows whether the whole
  // value array is cleared and not just the part in use.
  p.values[71] = 5;
  // Role 2 picks preset 1, whose load sees the old 77 and then stores 41.
  instrument_type_set(&p, 0, 2);  // same type: values stay for the preset load
  EXPECT_EQ(g_loads_seen_value, 77);
  EXPECT_EQ(p.values[71], 5);
  EXPECT_EQ(p.preset, 1);
  EXPECT_EQ(p.values[0], 41);
  EXPECT_STREQ(p.preset_name, "One");

  // Type 1 is set by hand so that the next call is a real change of type.
  p.type = 1;
  p.values[0] = 77;
  instrument_type_set(&p, 7, 0);  // 7 selects type 0, a change
  EXPECT_EQ(p.type, 0);
  // The load saw 0 and not 77, so the clearing comes before the preset load. In the reverse order
  // it would wipe the preset's values.
  EXPECT_EQ(g_loads_seen_value, 0);
  EXPECT_EQ(p.values[71], 0);
  EXPECT_EQ(p.preset, 0);
  instrument_type_set(&p, -4, 0);
  EXPECT_EQ(p.type, 0);
}

TEST_F(LookupTest, ControlChangeClampsTheValue) {
  InstrumentPatch p{};
  struct Case { int32_t in, out; };
  // table_cc stores what it is given, so any clamping seen here happens in
  // instrument_control_change.
  for (const Case c : {Case{200, 127}, Case{-5, 0}, Case{64, 64}, Case{127, 127}}) {
    instrument_control_change(&p, 7, c.in);
    EXPECT_EQ(p.values[0], c.out) << c.in;
  }
  // The 127 expected from here on was left by the last case of the loop; reordering the cases
  // would break these checks.
  instrument_control_change(&p, 8, 3);  // unmapped
  EXPECT_EQ(p.values[0], 127);
  p.type = 1;
  instrument_control_change(&p, 7, 3);  // no control_change: nothing
  EXPECT_EQ(p.values[0], 127);
}

TEST_F(LookupTest, SlotBlockHoldsTheLargestInstanceAligned) {
  InstrumentSlot* s = instrument_slot_alloc();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->instance_size, 4000);
  EXPECT_EQ(s->built_type, -1);
  EXPECT_EQ(s->shown_step, -1);
  const auto base = reinterpret_cast<uintptr_t>(s);
  const auto inst = reinterpret_cast<uintptr_t>(s->instance);
  // Rounding up to 16 bytes skips at most 15, so the instance starts less than 16 bytes after the
  // slot header ends.
  EXPECT_EQ(inst % 16, 0u);
  EXPECT_GE(inst, base + sizeof(InstrumentSlot));
  EXPECT_LT(inst, base + sizeof(InstrumentSlot) + 16);
  std::memset(s->instance, 0xA5, 4000);  // the whole instance is inside the block
  instrument_slot_free(s);

  // With 0 the next allocation fails and the slot call must answer null. The -1 lifts this again,
  // so that later tests can allocate.
  exec::alloc_fail_after(0);
  EXPECT_EQ(instrument_slot_alloc(), nullptr);
  exec::alloc_fail_after(-1);
  instrument_slot_free(nullptr);
}


}  // namespace
