// The theme table and the mapping of base colours. A base colour found in
// the table is replaced by the current theme's colour at the same index;
// the search runs in table order, so the first match wins.

#include "ui/theme.h"

#include "core/live_settings.h"

// The position of a name is its theme number, so the order must agree with kThemeTable. The rows
// there start one later, because Dark lives in `base`: "Light" is name 1 but row 0.
const char* const kThemeNames[kThemeCount] = {"Dark", "Light", "Workbench 1.3", "Amber", "Neon", "Forest", "Ice"};

const ThemeTable kThemeTable = {
    {0x202226, 0x2C2F35, 0x363A42, 0x26282D, 0x2E3138, 0x3A3E46,
     0xE6E6E6, 0x9AA0A8, 0x31353C, 0x454A53, 0x15171A, 0x4A4F59,
     0x6A707A, 0x34373D, 0x2E6B4A, 0x2E7D4F, 0x5A3A2A, 0x3A2020},
    {
        // Light
        {0xC8CCD2, 0xE4E6EA, 0xD2D8E2, 0xF2F3F5, 0xE6EBF2, 0xC4C8CE,
         0x1A1C20, 0x5A6068, 0xD6D9DE, 0xC2C6CC, 0xB8BCC2, 0xA0A6AE,
         0x8A9098, 0xD8DBE0, 0x8FD0A8, 0x6CC08A, 0xE0B090, 0xD8B0B0},
        // Workbench 1.3
        {0x003A80, 0x0055AA, 0x0A62B4, 0x004C99, 0x1A66B4, 0x2A72BE,
         0xFFFFFF, 0xBCD2F0, 0x00468E, 0x002A66, 0x001E4C, 0x0A3C78,
         0x6E8EBE, 0x0E5AA6, 0xFF8800, 0xFF9A1E, 0x7A4A1A, 0x5A1A1A},
        // Amber
        {0x24180C, 0x342210, 0x40290F, 0x2A1C0E, 0x3A2812, 0x4A3418,
         0xFFE2A8, 0xC89A58, 0x3A2612, 0x5A3A14, 0x1A1008, 0x6A4618,
         0x8A6A3A, 0x3C2810, 0xD88A10, 0xF0A818, 0x7A4A1A, 0x4A1E10},
        // Neon
        {0x160E2A, 0x22143E, 0x2C1A50, 0x1C1034, 0x2A1A4C, 0x3A2466,
         0xF2E6FF, 0xA890D8, 0x24163E, 0x3E2470, 0x0E0820, 0x4A2C84,
         0x7A64A8, 0x281848, 0xD0309C, 0x3A7CFF, 0x5A2A5A, 0x4A1430},
        // Forest
        {0x0E1C12, 0x16281A, 0x1E3422, 0x122016, 0x1C3020, 0x28422C,
         0xE2F6E0, 0x98C29A, 0x14261A, 0x2A4A30, 0x0A140C, 0x34583A,
         0x6A8E6E, 0x1A2E1E, 0x4CA85A, 0x6CC86A, 0x4A3A1A, 0x3A1E14},
        // Ice
        {0x1A2430, 0x243242, 0x2E3E52, 0x1E2A38, 0x2A3A4E, 0x3A4C62,
         0xF0F6FF, 0xA6BACE, 0x22303E, 0x3C5068, 0x121A24, 0x46607C,
         0x7A8EA4, 0x283646, 0x3A9AC8, 0x58B8E0, 0x4A4A5A, 0x3A2A30},
    },
};

uint32_t theme_map_colour_in(int32_t theme, uint32_t colour) {
  // Dark needs no lookup, since the base colours are its own. The check also guards the index
  // below: theme 0 would read row -1, and theme 7 a row past the six.
  if (theme <= kThemeDark || theme >= kThemeCount) return colour;
  // Only the comparison drops the top byte. 0xFF202226 finds entry 0 and comes back as the plain
  // table value, while a colour without a match is returned with its top byte intact.
  const uint32_t rgb = colour & 0xFFFFFFu;
  for (int32_t i = 0; i < kThemeBaseColours; ++i)
    if (kThemeTable.base[i] == rgb) return kThemeTable.rows[theme - 1][i];
  return colour;
}

uint32_t theme_map_colour(uint32_t colour) { return theme_map_colour_in(g_live.theme, colour); }

// Looks up by position instead of by colour. An index outside 0..17 gives 0, which reads the same
// as black, so a caller can't tell the two apart.
uint32_t theme_entry(int32_t theme, int32_t index) {
  if (index < 0 || index >= kThemeBaseColours) return 0;
  if (theme <= kThemeDark || theme >= kThemeCount) return kThemeTable.base[index];
  return kThemeTable.rows[theme - 1][index];
}
