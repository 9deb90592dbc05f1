// The program's screen, its windows and their input: one SDL2 window is the
// screen; every window on it is drawn by us into the screen.
//
// Implements: screens (the program's own public screen, and the default
// public screen "Workbench" made on first need), each one host window;
// windows with drag bar, depth, close and size gadgets, borderless windows,
// activation, z-order, smart and simple refresh, size limits, pointers
// (normal, busy, east-west); Amiga-style input messages on each window's
// user port (an exec::MsgPort), mapped from the host's events in one table
// (screen_keymap.cpp; the Amiga keys are the host's left and right Super
// keys); double-click timing; waiting on the main task with the screen kept
// alive; scripted host input and a read-back of the screen's pixels for
// tests; a PNG picture of the screen.
// Gadgets are in gadgets.h, menu strips in menus.h, requesters in requester.h.
// Leaves out: screen modes and depths, backdrop and super-bitmap windows,
// requesters inside windows, window zoom gadgets, screen dragging, several
// host displays.
//
// Windows keep their whole content in a bitmap of their own, so nothing a
// window drew is lost when another covers it; a simple-refresh window still
// gets IDCMP_REFRESHWINDOW when part of it is uncovered, as the original
// sends it, and every window gets one after its size changed.
//
// Who may call: the main task only. Other tasks reach the main task with
// exec::signal; while the screen is open a signal to the main task also
// wakes its host event wait, and dos::delay on the main task serves the
// screen. The main task must wait through `wait` or `wait_port` below, never
// through exec::wait or exec::wait_port (those would leave the screen dead).
#pragma once

#include <cstdint>

#include "platform/exec/exec.h"
#include "platform/graphics/graphics.h"

namespace screen {

struct Gadget;
struct Menu;
struct ScreenImpl;
struct WindowImpl;

// ---------------------------------------------------------------------------
// Input message classes (IDCMP), codes and qualifiers: the original's values.

inline constexpr uint32_t IDCMP_NEWSIZE = 0x00000002;
inline constexpr uint32_t IDCMP_REFRESHWINDOW = 0x00000004;
inline constexpr uint32_t IDCMP_MOUSEBUTTONS = 0x00000008;
inline constexpr uint32_t IDCMP_MOUSEMOVE = 0x00000010;
inline constexpr uint32_t IDCMP_GADGETDOWN = 0x00000020;
inline constexpr uint32_t IDCMP_GADGETUP = 0x00000040;
inline constexpr uint32_t IDCMP_MENUPICK = 0x00000100;
inline constexpr uint32_t IDCMP_CLOSEWINDOW = 0x00000200;
inline constexpr uint32_t IDCMP_RAWKEY = 0x00000400;
inline constexpr uint32_t IDCMP_ACTIVEWINDOW = 0x00040000;
inline constexpr uint32_t IDCMP_INACTIVEWINDOW = 0x00080000;
inline constexpr uint32_t IDCMP_VANILLAKEY = 0x00200000;
inline constexpr uint32_t IDCMP_IDCMPUPDATE = 0x00800000;
inline constexpr uint32_t IDCMP_EXTENDEDMOUSE = 0x08000000;

// Mouse button codes of IDCMP_MOUSEBUTTONS; key codes carry the same up bit.
inline constexpr uint16_t IECODE_UP_PREFIX = 0x80;
inline constexpr uint16_t SELECTDOWN = 0x68;
inline constexpr uint16_t SELECTUP = SELECTDOWN | IECODE_UP_PREFIX;
inline constexpr uint16_t MENUDOWN = 0x69;
inline constexpr uint16_t MENUUP = MENUDOWN | IECODE_UP_PREFIX;
inline constexpr uint16_t MIDDLEDOWN = 0x6A;
inline constexpr uint16_t MIDDLEUP = MIDDLEDOWN | IECODE_UP_PREFIX;
// The code of IDCMP_EXTENDEDMOUSE when it carries wheel data.
inline constexpr uint16_t IMSGCODE_INTUIWHEELDATA = 1;

// Qualifier bits.
inline constexpr uint16_t IEQUALIFIER_LSHIFT = 0x0001;
inline constexpr uint16_t IEQUALIFIER_RSHIFT = 0x0002;
inline constexpr uint16_t IEQUALIFIER_CAPSLOCK = 0x0004;
inline constexpr uint16_t IEQUALIFIER_CONTROL = 0x0008;
inline constexpr uint16_t IEQUALIFIER_LALT = 0x0010;
inline constexpr uint16_t IEQUALIFIER_RALT = 0x0020;
inline constexpr uint16_t IEQUALIFIER_LCOMMAND = 0x0040;  // left Amiga (host: left Super)
inline constexpr uint16_t IEQUALIFIER_RCOMMAND = 0x0080;  // right Amiga (host: right Super)
inline constexpr uint16_t IEQUALIFIER_NUMERICPAD = 0x0100;
inline constexpr uint16_t IEQUALIFIER_REPEAT = 0x0200;
inline constexpr uint16_t IEQUALIFIER_MIDBUTTON = 0x1000;
inline constexpr uint16_t IEQUALIFIER_RBUTTON = 0x2000;
inline constexpr uint16_t IEQUALIFIER_LEFTBUTTON = 0x4000;
inline constexpr uint16_t IEQUALIFIER_SHIFT = IEQUALIFIER_LSHIFT | IEQUALIFIER_RSHIFT;
inline constexpr uint16_t IEQUALIFIER_ALT = IEQUALIFIER_LALT | IEQUALIFIER_RALT;
inline constexpr uint16_t IEQUALIFIER_COMMAND = IEQUALIFIER_LCOMMAND | IEQUALIFIER_RCOMMAND;

// Raw key codes the system names (the whole table is in screen_keymap.cpp).
inline constexpr uint16_t RAWKEY_SPACE = 0x40;
inline constexpr uint16_t RAWKEY_BACKSPACE = 0x41;
inline constexpr uint16_t RAWKEY_TAB = 0x42;
inline constexpr uint16_t RAWKEY_ENTER = 0x43;  // numeric pad
inline constexpr uint16_t RAWKEY_RETURN = 0x44;
inline constexpr uint16_t RAWKEY_ESC = 0x45;
inline constexpr uint16_t RAWKEY_DEL = 0x46;
inline constexpr uint16_t RAWKEY_CRSRUP = 0x4C;
inline constexpr uint16_t RAWKEY_CRSRDOWN = 0x4D;
inline constexpr uint16_t RAWKEY_CRSRRIGHT = 0x4E;
inline constexpr uint16_t RAWKEY_CRSRLEFT = 0x4F;
inline constexpr uint16_t RAWKEY_LAMIGA = 0x66;
inline constexpr uint16_t RAWKEY_RAMIGA = 0x67;

// One input message. The layer allocates it; the receiver takes it with
// get_imsg (or exec::get_msg) and gives it back with reply_imsg (or
// exec::reply_msg) after use.
struct IntuiMessage {
  exec::Message exec_message;  // first, so an exec::Message* converts
  uint32_t cls = 0;            // one IDCMP_ class
  uint16_t code = 0;           // button code, raw key, character, menu number
  uint16_t qualifier = 0;
  void* iaddress = nullptr;  // the Gadget of gadget messages
  // Pointer position relative to the window's top-left corner (borders
  // included), as the original reports it.
  int16_t mouse_x = 0;
  int16_t mouse_y = 0;
  uint32_t seconds = 0;  // time of the event
  uint32_t micros = 0;
  struct Window* window = nullptr;  // IDCMPWindow
  // What the original passes behind IAddress:
  int32_t gadget_id = 0;    // GADGETUP, GADGETDOWN, IDCMPUPDATE
  int32_t update_top = -1;  // IDCMPUPDATE of a scroller: its new top
  // EXTENDEDMOUSE wheel: y > 0 is the wheel turned towards the user (down
  // the list), x > 0 to the right; one unit per notch.
  int16_t wheel_x = 0;
  int16_t wheel_y = 0;
};

IntuiMessage* get_imsg(exec::MsgPort* port);  // null when empty
void reply_imsg(IntuiMessage* m);             // null allowed

// ---------------------------------------------------------------------------
// Screens.

struct Screen {
  int32_t width = 0;
  int32_t height = 0;
  int32_t mouse_x = 0;  // pointer position on the screen
  int32_t mouse_y = 0;
  int32_t bar_height = 0;           // height of the screen's title bar, 0 without
  graphics::Font* font = nullptr;   // the screen's font
  ScreenImpl* impl = nullptr;
};

// Smallest size of the program's own screen where the display allows it:
// the transport bar's full layout needs this much.
inline constexpr int32_t kMinScreenWidth = 1600;
inline constexpr int32_t kMinScreenHeight = 900;
// The screen font (the interface's TrueType font).
inline constexpr const char* kScreenFontName = "DejaVuSans.font";
inline constexpr int32_t kScreenFontSize = 15;

struct NewScreen {
  const char* title = "";     // the host window's title
  const char* pub_name = "";  // public name ("" none)
  bool title_bar = false;     // draw a screen title bar at the top
  // 0 x 0: the display's usable size, at least kMinScreenWidth x
  // kMinScreenHeight where the display is that large.
  int32_t width = 0;
  int32_t height = 0;
};

// Opens a screen in a host window of its own. Null when the host has no
// display or refuses the window; open_error() then says why. SDL's
// off-screen and dummy video drivers show nothing to anybody, so they count
// as a display only when SDL_VIDEODRIVER names them (as the tests do).
Screen* open_screen(const NewScreen& ns);
// Why the last open_screen (or the default screen's opening in
// lock_pub_screen) failed, for the user (also logged); "" after a success.
const char* open_error();
// False (and nothing closed) while windows are open on it or it is locked.
bool close_screen(Screen* s);
// The public screen of that name, locked (null name or "Workbench": the
// default public screen, opened on first need). Null when there is none.
Screen* lock_pub_screen(const char* name);
// The default public screen closes with its last lock once it holds no
// windows.
void unlock_pub_screen(Screen* s);
void screen_to_front(Screen* s);
void screen_to_back(Screen* s);  // the host window is minimised
// The size rule of open_screen, for tests: each side is the usable size,
// raised to the minimum above where the display is that large.
void choose_screen_size(int32_t usable_w, int32_t usable_h, int32_t display_w, int32_t display_h,
                        int32_t* w, int32_t* h);

// ---------------------------------------------------------------------------
// Windows.

// Window flags (WFLG_): the original's values.
inline constexpr uint32_t WFLG_SIZEGADGET = 0x00000001;
inline constexpr uint32_t WFLG_DRAGBAR = 0x00000002;
inline constexpr uint32_t WFLG_DEPTHGADGET = 0x00000004;
inline constexpr uint32_t WFLG_CLOSEGADGET = 0x00000008;
inline constexpr uint32_t WFLG_SIZEBRIGHT = 0x00000010;   // size gadget widens the right border
inline constexpr uint32_t WFLG_SIZEBBOTTOM = 0x00000020;  // and the bottom border
inline constexpr uint32_t WFLG_SMART_REFRESH = 0x00000000;
inline constexpr uint32_t WFLG_SIMPLE_REFRESH = 0x00000040;
inline constexpr uint32_t WFLG_REPORTMOUSE = 0x00000200;
inline constexpr uint32_t WFLG_BORDERLESS = 0x00000800;
inline constexpr uint32_t WFLG_ACTIVATE = 0x00001000;
inline constexpr uint32_t WFLG_WINDOWACTIVE = 0x00002000;  // set by the layer while active
inline constexpr uint32_t WFLG_RMBTRAP = 0x00010000;
inline constexpr uint32_t WFLG_NEWLOOKMENUS = 0x00200000;

// Pointer types (the platform's numbering); type 10 is the horizontal
// resize pointer.
inline constexpr int32_t POINTERTYPE_NORMAL = 0;
inline constexpr int32_t POINTERTYPE_BUSY = 1;
inline constexpr int32_t POINTERTYPE_EASTWESTRESIZE = 10;

// Border sizes the layer draws (borderless windows have none): a title bar
// when the window has a title, drag bar, close or depth gadget (the screen
// font's height plus kTitleBarExtra), else kBorderTopPlain; the size
// gadget's corner of kSizeGadget pixels widens the right border with
// WFLG_SIZEBRIGHT and the bottom one with WFLG_SIZEBBOTTOM (with neither:
// both).
inline constexpr int32_t kBorderSide = 4;
inline constexpr int32_t kBorderTopPlain = 2;
inline constexpr int32_t kTitleBarExtra = 5;
inline constexpr int32_t kSizeGadget = 18;

struct Window {
  int32_t left = 0;  // on the screen
  int32_t top = 0;
  int32_t width = 0;  // outer size, borders included
  int32_t height = 0;
  int32_t border_left = 0;
  int32_t border_top = 0;
  int32_t border_right = 0;
  int32_t border_bottom = 0;
  int32_t min_width = 0;
  int32_t min_height = 0;
  int32_t max_width = 0;  // 0: the screen's size
  int32_t max_height = 0;
  int32_t mouse_x = 0;  // pointer relative to the window's top-left corner
  int32_t mouse_y = 0;
  uint32_t flags = 0;  // WFLG_ bits; WFLG_WINDOWACTIVE follows activation
  uint32_t idcmp = 0;  // the classes this window receives
  graphics::RastPort* rport = nullptr;  // window coordinates, borders included
  exec::MsgPort* user_port = nullptr;   // null when idcmp is 0
  Screen* screen = nullptr;
  void* user_data = nullptr;  // the program's own
  WindowImpl* impl = nullptr;
};

struct NewWindow {
  Screen* screen = nullptr;  // null: the default public screen
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;  // outer size; or give the inner size below
  int32_t height = 0;
  int32_t inner_width = 0;  // non-zero: the outer size follows from the borders
  int32_t inner_height = 0;
  const char* title = nullptr;
  uint32_t flags = 0;
  uint32_t idcmp = 0;
  int32_t min_width = 0;
  int32_t min_height = 0;
  int32_t max_width = 0;  // 0: no limit below the screen's size
  int32_t max_height = 0;
  graphics::Font* font = nullptr;  // the rastport's font; null: the screen's
  Gadget* const* gadgets = nullptr;  // added at open (see gadgets.h)
  int32_t gadget_count = 0;
  int32_t pointer = POINTERTYPE_NORMAL;
};

// Opens a window; a box that does not fit the screen is moved, then cut to
// it (never below its minimum). Null when the screen is null and there is no
// default screen, or memory or a signal bit is short.
Window* open_window(const NewWindow& nw);
// Closes the window: its queued messages are taken back, its gadgets are
// removed (not disposed), its menu strip is detached.
void close_window(Window* w);

// The text for "leave this title as it is".
extern const char* const kTitleUnchanged;
// SetWindowTitles: the window's title (null: none) and the text the screen
// title bar shows while the window is active (null: the screen's title).
void set_window_titles(Window* w, const char* window_title, const char* screen_title);
const char* window_title(const Window* w);
void window_to_front(Window* w);
void window_to_back(Window* w);
void activate_window(Window* w);
bool window_is_active(const Window* w);
Window* active_window(const Screen* s);  // null when none
// Position and size; limits apply, the box stays on the screen. A size
// change sends IDCMP_NEWSIZE and IDCMP_REFRESHWINDOW.
void move_window(Window* w, int32_t dx, int32_t dy);
void size_window(Window* w, int32_t dw, int32_t dh);
void change_window_box(Window* w, int32_t left, int32_t top, int32_t width, int32_t height);
// WindowLimits: 0 leaves a limit as it is.
void window_limits(Window* w, int32_t min_w, int32_t min_h, int32_t max_w, int32_t max_h);
void modify_idcmp(Window* w, uint32_t idcmp);
void set_window_pointer(Window* w, int32_t pointer_type);
int32_t window_pointer(const Window* w);
// WFLG_RMBTRAP on or off: a trapped right button reaches the window as
// MENUDOWN / MENUUP instead of opening its menu strip.
void set_rmb_trap(Window* w, bool trap);
// Windows of a screen from back to front (tests, the requesters).
int32_t window_count(const Screen* s);
Window* window_at_depth(const Screen* s, int32_t index);  // 0 is the rearmost

// BeginRefresh / EndRefresh around a redraw answering IDCMP_REFRESHWINDOW.
void begin_refresh(Window* w);
void end_refresh(Window* w, bool complete);

// ---------------------------------------------------------------------------
// Time, waiting and the host's events.

// CurrentTime: seconds and microseconds of the clock the messages carry.
void current_time(uint32_t* seconds, uint32_t* micros);
// The double-click interval (the original's default preference).
inline constexpr uint32_t kDoubleClickMicros = 500000;
// DoubleClick: true when the second press came after the first by no more
// than the double-click interval.
bool double_click(uint32_t s1, uint32_t m1, uint32_t s2, uint32_t m2);

// Serves every waiting host event (input to the windows' ports, their
// gadgets and menus) and presents what changed on every screen.
void pump();
// exec::wait for the main task: serves the screen until a bit of `mask`
// arrives, clears and returns the received bits of `mask`.
uint32_t wait(uint32_t mask);
// exec::wait_port for the main task: the first message, left on the port.
exec::Message* wait_port(exec::MsgPort* port);
// Draws what changed into the host window now (pump does this too).
void present(Screen* s);

// The screen's pixels as they would be shown (windows composed); valid until
// the next call into this layer.
const graphics::BitMap* screen_bitmap(Screen* s);
uint32_t screen_pixel(Screen* s, int32_t x, int32_t y);  // 0 outside
bool screen_write_png(Screen* s, const char* path);

// ---------------------------------------------------------------------------
// Scripted host input, for tests. Each call queues host events as if the
// user made them; the next pump (or wait, delay or modal loop) serves them
// through the same mapping as real ones. Coordinates are screen pixels.

void script_mouse_move(Screen* s, int32_t x, int32_t y);
// button 1 left, 2 middle, 3 right.
void script_mouse_button(Screen* s, int32_t button, bool down);
void script_click(Screen* s, int32_t x, int32_t y);  // move, left down, left up
// In the host's sense: dy > 0 is the wheel turned away from the user.
void script_wheel(Screen* s, int32_t dx, int32_t dy);
// A key by its Amiga raw code (the up bit 0x80 releases it), the qualifier
// bits giving the modifier keys held (shift, caps lock, control, alt, Amiga).
void script_raw_key(Screen* s, uint16_t raw_code, uint16_t qualifier);
// A key by the host's name for it ("Return", "Left", "Keypad 4", "Left GUI").
// False when the host knows no such key.
bool script_host_key(Screen* s, const char* host_key_name, bool down, uint16_t qualifier);
// Presses and releases the keys that type the Latin-1 text (shift as needed).
void script_type(Screen* s, const char* text, uint16_t qualifier = 0);
// Tests: message times come from this clock (null restores the real one).
void script_set_clock(void (*now)(void* user, uint32_t* seconds, uint32_t* micros), void* user);

}  // namespace screen
