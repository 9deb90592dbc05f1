// Main task only: the one modal list chooser of the interface.
//
// A small borderless window opened at the pointer lists items under a
// title, scrolls (arrows in its first and last rows) when the list is taller
// than the screen allows, answers the mouse, the wheel and the keys, and can
// cascade a second list for the highlighted item from a caller's provider.
// popup_list_run polls once per DOS tick instead of waiting on the windows'
// ports, so hover, the sub-list delay and arrow auto-scrolling need no
// timers; the main window gets no input and the main loop does not run
// meanwhile. No window outlives popup_list_run.
//
// Every chooser of the system goes through g_ui.popup_list_run
// (core/ui_calls.h); start-up calls popup_list_install once to point it here.
#pragma once

#include <cstdint>

#include "core/ui_calls.h"

namespace screen {
struct Window;
struct Screen;
}  // namespace screen

// Colours named by their Dark theme value.
inline constexpr uint32_t kPopupBackground = 0x2A2D33;
inline constexpr uint32_t kPopupBorder = 0x6A707A;
inline constexpr uint32_t kPopupTitle = 0x9AA0A8;
inline constexpr uint32_t kPopupRule = 0x454A53;
inline constexpr uint32_t kPopupArrowLit = 0xE6E6E6;
inline constexpr uint32_t kPopupArrowDim = 0x454A53;
inline constexpr uint32_t kPopupHighlight = 0x2E6B4A;
inline constexpr uint32_t kPopupCurrentMark = 0xE5AA3A;
inline constexpr uint32_t kPopupText = 0xE6E6E6;
inline constexpr uint32_t kPopupSubMark = 0x9AA0A8;

inline constexpr int32_t kPopupMinRows = 5;
inline constexpr int32_t kPopupMaxRows = 26;
inline constexpr int32_t kPopupMinWidth = 140;
inline constexpr int32_t kPopupMaxWidth = 560;
inline constexpr int32_t kPopupRowExtra = 6;  // row height = font height + 6

// popup_list_hit answers besides an item index.
inline constexpr int32_t kPopupHitNone = -1;
inline constexpr int32_t kPopupHitUp = -2;
inline constexpr int32_t kPopupHitDown = -3;

struct PopupList {
  screen::Window* window;    // null while closed
  const char* const* items;  // the caller's texts (not copied)
  int32_t count;
  int32_t initial;      // the current item (marked), -1 none
  int32_t highlighted;  // under the bar, -1 none
  int32_t first;        // first item shown
  int32_t rows;         // rows of the body, 5..26 and at most count
  int32_t arrows;       // 1: the first and last rows are scroll arrows
  int32_t row_height;
  int32_t width;
  int32_t height;
  int32_t sub_marks;  // 1: each row carries the sub-list mark
  const char* title;
};

// Items shown at once: rows less the two arrow rows.
inline int32_t popup_list_shown(const PopupList* list) { return list->rows - 2 * list->arrows; }

// The chosen main index or -1 (cancelled, clicked elsewhere, empty list, no
// window). With a provider the choice is made in the sub-list: its index
// goes to *sub_choice and the result is the main item whose sub-list was
// open; *sub_choice is -1 whenever no sub-item was chosen.
int32_t popup_list_run(const char* title, const char* const* items, int32_t count, int32_t initial,
                       PopupSubListProvider provider, void* user, int32_t* sub_choice);

// Lays the list out for the program's screen and opens its window at (x, y),
// or ending at alt_y when it does not fit below. 1 when the window opened.
int32_t popup_list_open(PopupList* list, const char* title, const char* const* items, int32_t count,
                        int32_t initial, int32_t has_sub_lists, int32_t x, int32_t y, int32_t alt_y);
void popup_list_draw(PopupList* list);
void popup_list_scroll_to(PopupList* list, int32_t index);
// In window coordinates: an item index, kPopupHitUp, kPopupHitDown or
// kPopupHitNone.
int32_t popup_list_hit(const PopupList* list, int32_t x, int32_t y);
// Replies the window's waiting messages and closes it (nothing when closed).
void popup_list_close(PopupList* list);
// Closes the sub-list; when it had the keyboard the main list's window is
// activated first and one DOS tick waited.
void popup_list_close_sub(PopupList* main_list, PopupList* sub_list);

// The screen the lists open on (the main window's) and the font they use
// (the arrange canvas's); null screen: no list can open.
screen::Screen* popup_list_screen();

// Start-up: g_ui.popup_list_run := popup_list_run.
void popup_list_install();
