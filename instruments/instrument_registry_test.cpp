// The program's registry: the five entries and the fallbacks onto the Zurur
// Arezedoraz.
#include "instruments/instrument.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>


namespace {

// Checks the program's real registry, without probe descriptors, through the public look-ups. The
// first test walks types 0 to 4 in order and compares each with the row of the same index, so
// reordering the registry fails here. The second feeds types outside that range and expects the
// tables of type 0.
TEST(Registry, FiveInstrumentsWithTheirNamesFlagsAndParameterCounts) {
  struct Case { const char* name; int32_t drum, params; };
  const Case cases[] = {{"Zurur Arezedoraz", 0, 27}, {"Zevo Zivu", 0, 36}, {"Dore 64", 0, 31},
                        {"Rhythm 8", 1, 64},         {"Rhythm 9", 1, 64}};
  for (int32_t type = 0; type < 5; ++type) {
    SCOPED_TRACE(type);
    ASSERT_NE(instrument_descriptor_get(type), nullptr);
    EXPECT_STREQ(instrument_type_name(type), cases[type].name);
    InstrumentPatch p{};
    p.type = type;
    EXPECT_EQ(instrument_is_drum_kit(&p), cases[type].drum);
    EXPECT_EQ(instrument_param_count(type), cases[type].params);
  }
  // Only the Zurur Arezedoraz has choice lists among these.
  for (int32_t type : {1, 3, 4})
    for (int32_t i : {0, 1, 40}) EXPECT_EQ(instrument_param_value_name(type, 0, i), nullptr);
}

TEST(Registry, DamagedTypesUseTheZururArezedorazTables) {
  for (int32_t type : {5, 7, -1}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(instrument_param_count(type), 27);
    EXPECT_STREQ(instrument_param_name(type, 0), "Model");
    EXPECT_EQ(instrument_param_max(type, 0), 47);
    EXPECT_EQ(instrument_param_kind(type, 0), kParamChoice);
    // With 27 parameters the last valid index is 26, so 27 is the first one answered with "?".
    EXPECT_STREQ(instrument_param_name(type, 27), "?");
    EXPECT_EQ(instrument_param_layout(type).length, 32);
    EXPECT_EQ(instrument_category_count(type), 8);
    int32_t len = 0;
    // The length starts at 0, so the 12 can only come from the fallback's controller map.
    instrument_cc_map(type, &len);
    EXPECT_EQ(len, 12);
  }
}

}  // namespace
