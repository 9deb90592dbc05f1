// Menu strips built from a GadTools-style NewMenu table, shown at the top of
// the screen while the right mouse button is held over a window that carries
// the strip and does not trap the button, with Amiga-key shortcuts.
//
// Implements: titles, items and separator bars; a shortcut letter per item
// (Amiga+letter, either case, picks it); a user-data word per item; menu
// numbers as on the original (FULLMENUNUM), IDCMP_MENUPICK with the picked
// item's number or MENUNULL when the button is released over nothing.
// Leaves out: sub-items, check marks and mutual exclusion, disabled items,
// several picks in one menu session (next_select is always MENUNULL).
//
// Who may call: the main task only.
#pragma once

#include <cstdint>

#include "platform/screen/screen.h"

namespace screen {

inline constexpr uint8_t NM_END = 0;
inline constexpr uint8_t NM_TITLE = 1;
inline constexpr uint8_t NM_ITEM = 2;

// The label of a separator bar row.
extern const char* const NM_BARLABEL;

struct NewMenu {
  uint8_t type = NM_END;
  const char* label = nullptr;     // NM_BARLABEL for a bar
  const char* comm_key = nullptr;  // shortcut letter, null or "" for none
  uint16_t flags = 0;              // kept for the table's form; not used
  int32_t mutual_exclude = 0;      // likewise
  intptr_t user_data = 0;
};

inline constexpr uint16_t MENUNULL = 0xFFFF;
inline constexpr uint16_t NOITEM = 0x3F;
inline constexpr uint16_t NOSUB = 0x1F;
constexpr uint16_t FULLMENUNUM(uint16_t menu, uint16_t item, uint16_t sub) {
  return static_cast<uint16_t>((menu & 0x1F) | ((item & 0x3F) << 5) | ((sub & 0x1F) << 11));
}
constexpr uint16_t MENUNUM(uint16_t code) { return code & 0x1F; }
constexpr uint16_t ITEMNUM(uint16_t code) { return (code >> 5) & 0x3F; }
constexpr uint16_t SUBNUM(uint16_t code) { return (code >> 11) & 0x1F; }

struct MenuItem {
  const char* label = nullptr;  // the table's text (not copied)
  char comm_key = 0;            // upper case, 0 for none
  bool bar = false;
  intptr_t user_data = 0;
  uint16_t next_select = MENUNULL;
};

// CreateMenus: the rows up to NM_END. Null when the table is malformed (an
// item before the first title, more than 31 titles or 63 items in a menu).
Menu* create_menus(const NewMenu* table);
// LayoutMenus: measures the strip with the screen's font. False on null.
bool layout_menus(Menu* m, Screen* s);
void free_menus(Menu* m);  // detach it first; null allowed
bool set_menu_strip(Window* w, Menu* m);
void clear_menu_strip(Window* w);
Menu* window_menu_strip(const Window* w);
// ItemAddress: null for MENUNULL or a number outside the strip (bars have an
// item too).
MenuItem* item_address(Menu* m, uint16_t code);
int32_t menu_count(const Menu* m);
int32_t menu_item_count(const Menu* m, int32_t menu);
const char* menu_title(const Menu* m, int32_t menu);

}  // namespace screen
