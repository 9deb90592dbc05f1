// The theme mapping: every base colour in every theme, colours outside the
// table, and the mapping as fills see it.

#include "ui/theme.h"

#include <gtest/gtest.h>

#include "ui/test_canvas.h"

namespace {

// Each row: the Dark colour, then its colour in the themes Light to Ice.
constexpr uint32_t kExpected[18][7] = {
  {0x202226, 0xC8CCD2, 0x003A80, 0x24180C, 0x160E2A, 0x0E1C12, 0x1A2430},
  {0x2C2F35, 0xE4E6EA, 0x0055AA, 0x342210, 0x22143E, 0x16281A, 0x243242},
  {0x363A42, 0xD2D8E2, 0x0A62B4, 0x40290F, 0x2C1A50, 0x1E3422, 0x2E3E52},
  {0x26282D, 0xF2F3F5, 0x004C99, 0x2A1C0E, 0x1C1034, 0x122016, 0x1E2A38},
  {0x2E3138, 0xE6EBF2, 0x1A66B4, 0x3A2812, 0x2A1A4C, 0x1C3020, 0x2A3A4E},
  {0x3A3E46, 0xC4C8CE, 0x2A72BE, 0x4A3418, 0x3A2466, 0x28422C, 0x3A4C62},
  {0xE6E6E6, 0x1A1C20, 0xFFFFFF, 0xFFE2A8, 0xF2E6FF, 0xE2F6E0, 0xF0F6FF},
  {0x9AA0A8, 0x5A6068, 0xBCD2F0, 0xC89A58, 0xA890D8, 0x98C29A, 0xA6BACE},
  {0x31353C, 0xD6D9DE, 0x00468E, 0x3A2612, 0x24163E, 0x14261A, 0x22303E},
  {0x454A53, 0xC2C6CC, 0x002A66, 0x5A3A14, 0x3E2470, 0x2A4A30, 0x3C5068},
  {0x15171A, 0xB8BCC2, 0x001E4C, 0x1A1008, 0x0E0820, 0x0A140C, 0x121A24},
  {0x4A4F59, 0xA0A6AE, 0x0A3C78, 0x6A4618, 0x4A2C84, 0x34583A, 0x46607C},
  {0x6A707A, 0x8A9098, 0x6E8EBE, 0x8A6A3A, 0x7A64A8, 0x6A8E6E, 0x7A8EA4},
  {0x34373D, 0xD8DBE0, 0x0E5AA6, 0x3C2810, 0x281848, 0x1A2E1E, 0x283646},
  {0x2E6B4A, 0x8FD0A8, 0xFF8800, 0xD88A10, 0xD0309C, 0x4CA85A, 0x3A9AC8},
  {0x2E7D4F, 0x6CC08A, 0xFF9A1E, 0xF0A818, 0x3A7CFF, 0x6CC86A, 0x58B8E0},
  {0x5A3A2A, 0xE0B090, 0x7A4A1A, 0x7A4A1A, 0x5A2A5A, 0x4A3A1A, 0x4A4A5A},
  {0x3A2020, 0xD8B0B0, 0x5A1A1A, 0x4A1E10, 0x4A1430, 0x3A1E14, 0x3A2A30},
};

// Checks both lookups against the same cell, by colour and by index. In theme 0 the expected cell
// is the base colour itself, so the Dark pass proves that nothing is changed there.
TEST(Theme, EveryBaseColourMapsInEveryTheme) {
  for (int32_t theme = 0; theme < kThemeCount; ++theme)
    for (int i = 0; i < 18; ++i) {
      const uint32_t base = kExpected[i][0];
      EXPECT_EQ(theme_map_colour_in(theme, base), kExpected[i][theme]) << "theme " << theme << " entry " << i;
      EXPECT_EQ(theme_entry(theme, i), kExpected[i][theme]);
    }
}

TEST(Theme, FollowsTheLiveSettingAndIgnoresTheTopByte) {
  // theme_map_colour reads g_live.theme on each call, so setting the word is enough to switch
  // themes.
  for (int32_t theme = 0; theme < kThemeCount; ++theme) {
    g_live.theme = theme;
    EXPECT_EQ(theme_map_colour(0xE6E6E6), kExpected[6][theme]);
    // Dark returns the argument untouched, top byte included. The other themes return the table
    // entry, whose top byte is 0: Light gives 0x00C8CCD2.
    EXPECT_EQ(theme_map_colour(0xFF202226), theme == 0 ? 0xFF202226u : kExpected[0][theme]);
  }
  // Back to Dark, so that the live setting does not carry over into later tests.
  g_live.theme = 0;
}

TEST(Theme, LeavesOtherColoursAndOtherThemesAlone) {
  // Track, meter and playhead colours are no base colours; neither is a base
  // colour one step off.
  const uint32_t others[] = {0x000000, 0xFFFFFF, 0xFF3B30, 0x14203A, 0x202227, 0x3A2021, 0xE6E6E7};
  // Runs from -1 to 7, one step beyond the valid themes on either side, so the range check is
  // exercised together with the failed search.
  for (int32_t theme = -1; theme <= kThemeCount; ++theme)
    for (uint32_t c : others) EXPECT_EQ(theme_map_colour_in(theme, c), c) << theme;
  // A theme outside the table maps nothing.
  EXPECT_EQ(theme_map_colour_in(-1, 0x202226), 0x202226u);
  EXPECT_EQ(theme_map_colour_in(kThemeCount, 0x202226), 0x202226u);
  // theme_entry falls back to the base row here: index 1 is 0x2C2F35, not 0.
  EXPECT_EQ(theme_entry(kThemeCount, 1), 0x2C2F35u);
}

TEST(Theme, NamesInSettingsOrder) {
  EXPECT_STREQ(kThemeNames[0], "Dark");
  EXPECT_STREQ(kThemeNames[2], "Workbench 1.3");
  EXPECT_STREQ(kThemeNames[6], "Ice");
}

// Three fills on separate lines of one canvas, so each result can be read back without the others
// covering it.
TEST(Theme, FillsAreThemedAndArgbFillsAreNot) {
  TestCanvas c(16, 4);
  g_live.theme = 4;  // Neon
  fill_rect(0, 0, 3, 0, 0x202226);
  // The same value as the fill above, but it must skip the theme: the pixel stays 0x202226 where
  // the themed one turns into Neon's 0x160E2A.
  fill_rect_argb(0, 1, 3, 1, 0x202226);
  fill_rect(0, 2, 3, 2, 0x123456);
  EXPECT_EQ(c.at(0, 0), 0xFF160E2Au);
  EXPECT_EQ(c.at(0, 1), 0xFF202226u);
  // No base colour, so the themed fill passes it through. The pixels read back with a top byte of
  // 0xFF although the fills were given none.
  EXPECT_EQ(c.at(0, 2), 0xFF123456u);
}

}  // namespace
