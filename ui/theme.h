// Main task only: the colour themes. Interface colours are named by their
// value in the Dark theme; theme_map_colour turns such a colour into the
// current theme's (g_live.theme), and leaves every other colour alone.
#pragma once

#include <cstdint>

inline constexpr int32_t kThemeCount = 7;
inline constexpr int32_t kThemeDark = 0;
inline constexpr int32_t kThemeLight = 1;
// Nine pairs of base colours.
inline constexpr int32_t kThemeBaseColours = 18;

// "Dark", "Light", "Workbench 1.3", "Amber", "Neon", "Forest", "Ice".
extern const char* const kThemeNames[kThemeCount];

struct ThemeTable {
  uint32_t base[kThemeBaseColours];                     // the Dark theme, 0xRRGGBB
  uint32_t rows[kThemeCount - 1][kThemeBaseColours];    // themes 1..6, same order
};
extern const ThemeTable kThemeTable;

// The colour (0xRRGGBB, top byte ignored) in the current theme.
uint32_t theme_map_colour(uint32_t colour);
// The same for a given theme; a theme outside 1..6 maps nothing.
uint32_t theme_map_colour_in(int32_t theme, uint32_t colour);
// Entry `index` of the theme's row (the base colour in the Dark theme or a
// theme outside the table).
uint32_t theme_entry(int32_t theme, int32_t index);
