// Internals shared by the files of the screen layer; nothing outside
// platform/screen includes this (the layer's own tests do).
//
// Who may call: the screen layer, on the main task.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics/graphics.h"
#include "platform/screen/requester.h"
#include "platform/screen/screen.h"

struct SDL_Window;
struct SDL_Cursor;
union SDL_Event;

namespace screen {

struct Rect {
  int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive; x1 < x0 is empty
  bool empty() const { return x1 < x0 || y1 < y0; }
  bool contains(int32_t x, int32_t y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};
Rect rect_union(const Rect& a, const Rect& b);
Rect rect_intersect(const Rect& a, const Rect& b);
inline Rect rect_of(int32_t x, int32_t y, int32_t w, int32_t h) { return Rect{x, y, x + w - 1, y + h - 1}; }

// A few separate rectangles (what changed between two presentations, say a
// playhead column and a meter): touching ones merge, and past kMax the new
// one joins the rectangle it grows least.
struct DamageList {
  static constexpr int kMax = 8;
  Rect r[kMax];
  int n = 0;
  bool empty() const { return n == 0; }
  void clear() { n = 0; }
  void add(Rect c);
};

// Colours of what the layer draws itself (frames, gadgets, menus,
// requesters): the interface's dark palette.
namespace colours {
inline constexpr uint32_t kScreenBack = 0xFF15171Au;
inline constexpr uint32_t kDefaultScreenBack = 0xFF3A3E46u;
inline constexpr uint32_t kBarActive = 0xFF3B5573u;
inline constexpr uint32_t kBarInactive = 0xFF2A2D33u;
inline constexpr uint32_t kFrameDark = 0xFF0E0F11u;
inline constexpr uint32_t kFrameLight = 0xFF5A606Au;
inline constexpr uint32_t kWindowBack = 0xFF202226u;
inline constexpr uint32_t kText = 0xFFE6E6E6u;
inline constexpr uint32_t kTextDim = 0xFF9AA0A8u;
inline constexpr uint32_t kFieldBack = 0xFF0B0C0Eu;
inline constexpr uint32_t kFieldFrame = 0xFF454A53u;
inline constexpr uint32_t kCursor = 0xFFE5A93Au;
inline constexpr uint32_t kPropBack = 0xFF15171Au;
inline constexpr uint32_t kPropKnob = 0xFF6A707Au;
inline constexpr uint32_t kPropKnobHeld = 0xFF9AA0A8u;
inline constexpr uint32_t kButton = 0xFF454A53u;
inline constexpr uint32_t kButtonPressed = 0xFF2E6B4Au;
inline constexpr uint32_t kSelection = 0xFF2E6B4Au;
inline constexpr uint32_t kMenuBack = 0xFF2A2D33u;
inline constexpr uint32_t kMenuHighlight = 0xFF3B5573u;
}  // namespace colours

enum class Drag { kNone, kMoveWindow, kSizeWindow, kCloseGadget, kDepthGadget, kGadget, kMenu };

struct MenuSession;

struct WindowImpl {
  Window* pub = nullptr;
  ScreenImpl* screen = nullptr;
  graphics::BitMap* bitmap = nullptr;
  graphics::RastPort rport;
  std::string title;
  bool has_title = false;
  std::string screen_title;
  bool has_screen_title = false;
  std::vector<Gadget*> gadgets;
  Gadget* active_gadget = nullptr;  // a string field holding the keyboard
  Menu* menu = nullptr;
  int32_t pointer = POINTERTYPE_NORMAL;
  bool refresh_pending = false;
  bool modal = false;            // a requester: the only window taking input
  Window* prev_active = nullptr;  // activated again when this one closes
  uint64_t serial = 0;            // opening order
};

struct ScreenImpl {
  Screen* pub = nullptr;
  SDL_Window* sdl = nullptr;
  uint32_t sdl_id = 0;
  std::string title;
  std::string pub_name;
  bool title_bar = false;
  bool is_default = false;
  int32_t locks = 0;
  graphics::BitMap* background = nullptr;  // the screen behind every window, title bar included
  graphics::BitMap* target = nullptr;      // what the composition writes: a view of the host surface or `own`
  graphics::BitMap* own = nullptr;         // composition buffer when the host surface cannot be written directly
  void* surface_pixels = nullptr;          // the host surface `target` views (to notice a new one)
  bool target_is_view = false;
  DamageList damage;       // to compose
  DamageList host_damage;  // composed, not yet shown
  std::vector<Window*> windows;  // back to front
  Window* active = nullptr;
  // Input state.
  uint16_t key_qual = 0;     // modifier keys held
  uint16_t button_qual = 0;  // mouse buttons held
  Drag drag = Drag::kNone;
  Window* drag_window = nullptr;
  Gadget* drag_gadget = nullptr;
  int32_t grab_x = 0, grab_y = 0;  // pointer offset inside what is dragged
  int32_t shown_pointer = -1;
  MenuSession* menu = nullptr;
  int32_t script_x = 0, script_y = 0;  // where scripted moves leave the pointer
};

// The layer's state (screen.cpp).
std::vector<ScreenImpl*>& all_screens();
ScreenImpl* screen_of_sdl(uint32_t sdl_window_id);
void damage(ScreenImpl* s, const Rect& r);
void damage_window_rect(Window* w, const Rect& window_rect);  // window coordinates
void redraw_screen_bar(ScreenImpl* s);
// Waits up to `ms` for a host event (or a wake-up) without serving it.
void host_wait(int32_t ms);
void compose(ScreenImpl* s);

// Messages (screen.cpp). post() sends when the window takes the class.
IntuiMessage* new_message(Window* w, uint32_t cls, uint16_t code, uint16_t qualifier);
bool post(Window* w, IntuiMessage* m);
bool post_simple(Window* w, uint32_t cls, uint16_t code, uint16_t qualifier);
void drop_messages(Window* w);  // takes back what is queued on its port
void message_time(uint32_t* seconds, uint32_t* micros);

// Windows (screen_window.cpp).
Window* window_at(ScreenImpl* s, int32_t x, int32_t y);  // frontmost under the point
Window* modal_window(ScreenImpl* s);
void draw_frame(Window* w);
void set_active(ScreenImpl* s, Window* w);
enum class FramePart { kNone, kClose, kDepth, kSize, kDragBar };
FramePart frame_part_at(const Window* w, int32_t x, int32_t y);  // window coordinates
void depth_toggle(Window* w);
void set_window_modal(Window* w, bool modal);
int32_t window_depth(const Window* w);  // index in the screen's list

// Gadgets (screen_gadgets.cpp).
Rect gadget_box(const Gadget* g, const Window* w);  // window coordinates
Gadget* gadget_at(Window* w, int32_t x, int32_t y);
void draw_gadget(Gadget* g);
void detach_gadget(Gadget* g);  // the window is closing
// A left press on the gadget; true when it starts a drag that the motion and
// release below continue.
bool gadget_press(Gadget* g, int32_t x, int32_t y, uint16_t qualifier);
void gadget_motion(Gadget* g, int32_t x, int32_t y, uint16_t qualifier);
void gadget_release(Gadget* g, int32_t x, int32_t y, uint16_t qualifier);
// A key while a string field is active: true when the field used it.
bool gadget_key(Gadget* g, uint16_t raw, uint8_t ch, uint16_t qualifier);
void deactivate_string(Window* w);
bool gadget_is_string(const Gadget* g);

// Menus (screen_menus.cpp).
bool menu_begin(ScreenImpl* s, Window* w, int32_t x, int32_t y);
void menu_motion(ScreenImpl* s, int32_t x, int32_t y);
void menu_end(ScreenImpl* s, uint16_t qualifier);  // sends the MENUPICK
void menu_cancel(ScreenImpl* s);
void menu_compose(ScreenImpl* s, graphics::BitMap* target, const Rect& r);
bool menu_shortcut(Window* w, uint8_t ch, uint16_t qualifier);  // true when an item took it
void menu_window_gone(ScreenImpl* s, Window* w);

// Host events (screen_input.cpp).
void handle_host_event(const SDL_Event& e);
void update_pointer(ScreenImpl* s);
void end_drags(ScreenImpl* s, Window* gone);  // a window closes or the host loses focus

// The key table (screen_keymap.cpp), in the host's terms as plain integers
// (SDL scancodes, keycodes and modifier bits), so the tests can read it.
struct KeyMapping {
  int32_t scancode;     // SDL_Scancode
  uint8_t raw;          // Amiga raw code
  uint8_t vanilla;      // character of a key that is not typed text (Return 13 ...), else 0
  bool numeric_pad;     // sets IEQUALIFIER_NUMERICPAD
  const char* name;     // for the README table
};
const KeyMapping* key_table(int32_t* count);
const KeyMapping* key_for_scancode(int32_t scancode);
const KeyMapping* key_for_raw(uint8_t raw);
uint16_t qualifier_from_host_mods(uint16_t sdl_mods);
uint16_t host_mods_from_qualifier(uint16_t qualifier);
// The character a printable key types when the host sends no text for it:
// from the host's keycode for the key, shift and caps lock applied (letters,
// and the US symbols over digits and punctuation), control giving the
// control code of a letter. 0 when the keycode types nothing.
uint8_t fallback_char(int32_t keycode, uint16_t qualifier);
// The Latin-1 character of a host text event (UTF-8), 0 when it is none.
uint8_t latin1_of_utf8(const char* text);
// Amiga wheel units from the host's: y > 0 (away from the user) gives
// negative units; a flipped device is turned back first.
void wheel_from_host(int32_t x, int32_t y, bool flipped, int16_t* wx, int16_t* wy);

// Requesters (screen_requester.cpp, screen_file_requester.cpp).
// The first scripted file answer, if any: confirm tells which kind.
bool take_file_answer(bool* confirm, FileResult* result);
Screen* requester_screen(Window* parent);  // null when no screen is open
// Where easy_request's buttons will lie on the screen, left to right.
std::vector<Rect> easy_request_buttons(Screen* s, Window* parent, const char* text, const char* gadgets);
struct FileEntry {
  std::string name;
  bool is_dir = false;
};
// The requester's list for a drawer: drawers first, then (unless
// drawers_only) the files matching the pattern ("" or null: all), each
// group in case-blind name order, dot-files left out. False when the drawer
// cannot be read.
bool file_request_entries(const char* drawer, const char* pattern, bool drawers_only, std::vector<FileEntry>* out);
std::string parent_drawer(const std::string& drawer);
// Where a file requester for `req` on `s` will lie, in screen coordinates
// (it opens centred on the screen), so tests can script presses on it.
struct FileRequesterLayout {
  Rect window;
  int32_t list_x = 0, list_y = 0, list_w = 0, row_h = 0, rows = 0;
  int32_t scroller_x = 0, scroller_w = 0;
  int32_t field_x = 0, field_w = 0, field_h = 0;
  int32_t pattern_y = -1, drawer_y = -1, file_y = -1;  // -1: not shown
  Rect positive, parent, cancel;
};
FileRequesterLayout file_requester_layout(Screen* s, const FileRequest& req);

}  // namespace screen
