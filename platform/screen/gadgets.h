// Window gadgets the system creates itself: "propgclass" scrollers and
// "strgclass" string and integer fields, drawn by us into their window.
//
// Implements: scrollers (horizontal or vertical; total, visible and top, a
// knob the user drags and a container that pages by the visible amount)
// reporting every change of top as IDCMP_IDCMPUPDATE with gadget_id and
// update_top; string fields (typing, cursor keys, Backspace and Del, Home and
// End, Amiga+X to clear, a maximum-characters value that counts the
// terminating NUL as on the original) reporting IDCMP_GADGETUP when Return,
// Enter or Tab ends the editing; integer fields, which take digits and a
// leading minus and hold a 32-bit value.
// Leaves out: gadget images, buttons, check boxes and cycle gadgets (the
// system draws those itself), undo of a string edit, gadget help.
//
// Boxes: with GREL_RIGHT the left edge counts from the window's right edge
// (x = window width + left), with GREL_BOTTOM the top from its bottom edge
// (y = window height + top), with GREL_WIDTH / GREL_HEIGHT the size is added
// to the window's size; so a gadget follows its window's size.
//
// Who may call: the main task only.
#pragma once

#include <cstdint>

#include "platform/screen/screen.h"

namespace screen {

inline constexpr uint32_t GREL_RIGHT = 1;
inline constexpr uint32_t GREL_BOTTOM = 2;
inline constexpr uint32_t GREL_WIDTH = 4;
inline constexpr uint32_t GREL_HEIGHT = 8;

struct PropSpec {
  int32_t id = 0;
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t rel = 0;  // GREL_ bits
  bool vertical = false;
  int32_t total = 1;
  int32_t visible = 1;
  int32_t top_value = 0;
};

struct StringSpec {
  int32_t id = 0;
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t rel = 0;
  // STRINGA_MaxChars: room for the text with its terminating NUL, so at most
  // max_chars - 1 characters (at least 2, at most kMaxStringChars).
  int32_t max_chars = 0;
  const char* text = nullptr;  // initial text (string fields)
  bool integer = false;        // an integer field: its text is `value`
  int32_t value = 0;
};

inline constexpr int32_t kMaxStringChars = 1024;

// New gadgets, not yet on a window. Null on bad sizes or short memory.
Gadget* new_prop_gadget(const PropSpec& spec);
Gadget* new_string_gadget(const StringSpec& spec);
// Frees a gadget; one still on a window is removed first. Null allowed.
void dispose_gadget(Gadget* g);

// AddGList / RemoveGList for one gadget, with the gadget drawn.
void add_gadget(Window* w, Gadget* g);
void remove_gadget(Window* w, Gadget* g);
// RefreshGList: draws every gadget of the window again.
void refresh_gadgets(Window* w);

int32_t gadget_id(const Gadget* g);
Window* gadget_window(const Gadget* g);  // null when on none

// Scrollers. set_prop limits visible to 1..total and top to 0..total -
// visible, redraws the knob and sends no message (only the user's moves do).
void set_prop(Gadget* g, int32_t total, int32_t visible, int32_t top);
int32_t prop_top(const Gadget* g);
int32_t prop_total(const Gadget* g);
int32_t prop_visible(const Gadget* g);

// String and integer fields. Setting the text cuts it to max_chars - 1.
void set_string_text(Gadget* g, const char* text);
const char* string_text(const Gadget* g);
void set_integer_value(Gadget* g, int32_t value);
// The value of an integer field (its text read as a number, limited to the
// 32-bit range; 0 when the text holds no number).
int32_t integer_value(const Gadget* g);
// ActivateGadget: the field takes the keyboard (cursor at the end of the
// text). False when the gadget is on no window or is no field.
bool activate_gadget(Gadget* g);
bool gadget_active(const Gadget* g);

}  // namespace screen
