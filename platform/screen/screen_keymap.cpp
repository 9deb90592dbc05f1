// The one table from the host's keys to the original's raw key codes, and
// the small rules around it: qualifier bits from the host's modifier state,
// the character of a key the host sends no text for, the wheel's sign.
//
// Raw codes are positions on the keyboard, as on the original, so the table
// is keyed by the host's scancodes; the character a key types comes from the
// host's text (its keyboard layout) and only without that from the keycode.
// Keys not in the table reach no window. The Amiga keys are the host's left
// and right Super keys; the host's two Ctrl keys are the one Ctrl.
//
// | host key | raw | character |
// |---|---|---|
// | ` 1..9 0 - = \ | 0x00, 0x01..0x0A, 0x0B, 0x0C, 0x0D | typed |
// | Q..P [ ] | 0x10..0x19, 0x1A, 0x1B | typed |
// | A..L ; ' and the key right of ' (ISO #) | 0x20..0x28, 0x29, 0x2A, 0x2B | typed |
// | the key left of Z (ISO <) Z..M , . / | 0x30, 0x31..0x37, 0x38, 0x39, 0x3A | typed |
// | Space, Backspace, Tab, Return, Escape, Delete | 0x40, 0x41, 0x42, 0x44, 0x45, 0x46 | 32, 8, 9, 13, 27, 127 |
// | Insert, Page Up, Page Down, Home, End | 0x47, 0x48, 0x49, 0x70, 0x71 | none |
// | cursor up, down, right, left | 0x4C, 0x4D, 0x4E, 0x4F | none |
// | F1..F10, F11, F12, Help | 0x50..0x59, 0x4B, 0x6F, 0x5F | none |
// | keypad 0..9 | 0x0F, 0x1D, 0x1E, 0x1F, 0x2D, 0x2E, 0x2F, 0x3D, 0x3E, 0x3F | '0'..'9', numeric pad |
// | keypad . Enter - ( ) / * + | 0x3C, 0x43, 0x4A, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E | . 13 - ( ) / * +, numeric pad |
// | left Shift, right Shift, Caps Lock | 0x60, 0x61, 0x62 | none |
// | left and right Ctrl | 0x63 | none |
// | left Alt, right Alt (AltGr) | 0x64, 0x65 | none |
// | left Super, right Super (the Amiga keys) | 0x66, 0x67 | none |
//
// Qualifiers: Shift left/right 0x0001/0x0002, Caps Lock 0x0004, Ctrl 0x0008,
// Alt left/right 0x0010/0x0020 (AltGr counts as right Alt), Super left/right
// 0x0040/0x0080, keypad keys 0x0100, auto-repeat 0x0200, mouse buttons
// middle 0x1000, right 0x2000, left 0x4000. The wheel turned away from the
// user gives a negative vertical amount (one unit per notch).

#include <SDL2/SDL.h>

#include "platform/screen/screen_internal.h"

namespace screen {

namespace {

constexpr uint8_t kCtrlMask = 0x1F;  // Ctrl+letter gives the letter's control code

const KeyMapping kKeys[] = {
    {SDL_SCANCODE_GRAVE, 0x00, 0, false, "`"},
    {SDL_SCANCODE_1, 0x01, 0, false, "1"},
    {SDL_SCANCODE_2, 0x02, 0, false, "2"},
    {SDL_SCANCODE_3, 0x03, 0, false, "3"},
    {SDL_SCANCODE_4, 0x04, 0, false, "4"},
    {SDL_SCANCODE_5, 0x05, 0, false, "5"},
    {SDL_SCANCODE_6, 0x06, 0, false, "6"},
    {SDL_SCANCODE_7, 0x07, 0, false, "7"},
    {SDL_SCANCODE_8, 0x08, 0, false, "8"},
    {SDL_SCANCODE_9, 0x09, 0, false, "9"},
    {SDL_SCANCODE_0, 0x0A, 0, false, "0"},
    {SDL_SCANCODE_MINUS, 0x0B, 0, false, "-"},
    {SDL_SCANCODE_EQUALS, 0x0C, 0, false, "="},
    {SDL_SCANCODE_BACKSLASH, 0x0D, 0, false, "\\"},
    {SDL_SCANCODE_KP_0, 0x0F, '0', true, "Keypad 0"},
    {SDL_SCANCODE_Q, 0x10, 0, false, "Q"},
    {SDL_SCANCODE_W, 0x11, 0, false, "W"},
    {SDL_SCANCODE_E, 0x12, 0, false, "E"},
    {SDL_SCANCODE_R, 0x13, 0, false, "R"},
    {SDL_SCANCODE_T, 0x14, 0, false, "T"},
    {SDL_SCANCODE_Y, 0x15, 0, false, "Y"},
    {SDL_SCANCODE_U, 0x16, 0, false, "U"},
    {SDL_SCANCODE_I, 0x17, 0, false, "I"},
    {SDL_SCANCODE_O, 0x18, 0, false, "O"},
    {SDL_SCANCODE_P, 0x19, 0, false, "P"},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, 0, false, "["},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, 0, false, "]"},
    {SDL_SCANCODE_KP_1, 0x1D, '1', true, "Keypad 1"},
    {SDL_SCANCODE_KP_2, 0x1E, '2', true, "Keypad 2"},
    {SDL_SCANCODE_KP_3, 0x1F, '3', true, "Keypad 3"},
    {SDL_SCANCODE_A, 0x20, 0, false, "A"},
    {SDL_SCANCODE_S, 0x21, 0, false, "S"},
    {SDL_SCANCODE_D, 0x22, 0, false, "D"},
    {SDL_SCANCODE_F, 0x23, 0, false, "F"},
    {SDL_SCANCODE_G, 0x24, 0, false, "G"},
    {SDL_SCANCODE_H, 0x25, 0, false, "H"},
    {SDL_SCANCODE_J, 0x26, 0, false, "J"},
    {SDL_SCANCODE_K, 0x27, 0, false, "K"},
    {SDL_SCANCODE_L, 0x28, 0, false, "L"},
    {SDL_SCANCODE_SEMICOLON, 0x29, 0, false, ";"},
    {SDL_SCANCODE_APOSTROPHE, 0x2A, 0, false, "'"},
    {SDL_SCANCODE_NONUSHASH, 0x2B, 0, false, "ISO #"},
    {SDL_SCANCODE_KP_4, 0x2D, '4', true, "Keypad 4"},
    {SDL_SCANCODE_KP_5, 0x2E, '5', true, "Keypad 5"},
    {SDL_SCANCODE_KP_6, 0x2F, '6', true, "Keypad 6"},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x30, 0, false, "ISO <"},
    {SDL_SCANCODE_Z, 0x31, 0, false, "Z"},
    {SDL_SCANCODE_X, 0x32, 0, false, "X"},
    {SDL_SCANCODE_C, 0x33, 0, false, "C"},
    {SDL_SCANCODE_V, 0x34, 0, false, "V"},
    {SDL_SCANCODE_B, 0x35, 0, false, "B"},
    {SDL_SCANCODE_N, 0x36, 0, false, "N"},
    {SDL_SCANCODE_M, 0x37, 0, false, "M"},
    {SDL_SCANCODE_COMMA, 0x38, 0, false, ","},
    {SDL_SCANCODE_PERIOD, 0x39, 0, false, "."},
    {SDL_SCANCODE_SLASH, 0x3A, 0, false, "/"},
    {SDL_SCANCODE_KP_PERIOD, 0x3C, '.', true, "Keypad ."},
    {SDL_SCANCODE_KP_7, 0x3D, '7', true, "Keypad 7"},
    {SDL_SCANCODE_KP_8, 0x3E, '8', true, "Keypad 8"},
    {SDL_SCANCODE_KP_9, 0x3F, '9', true, "Keypad 9"},
    {SDL_SCANCODE_SPACE, 0x40, ' ', false, "Space"},
    {SDL_SCANCODE_BACKSPACE, 0x41, 8, false, "Backspace"},
    {SDL_SCANCODE_TAB, 0x42, 9, false, "Tab"},
    {SDL_SCANCODE_KP_ENTER, 0x43, 13, true, "Keypad Enter"},
    {SDL_SCANCODE_RETURN, 0x44, 13, false, "Return"},
    {SDL_SCANCODE_ESCAPE, 0x45, 27, false, "Escape"},
    {SDL_SCANCODE_DELETE, 0x46, 127, false, "Delete"},
    {SDL_SCANCODE_INSERT, 0x47, 0, false, "Insert"},
    {SDL_SCANCODE_PAGEUP, 0x48, 0, false, "Page Up"},
    {SDL_SCANCODE_PAGEDOWN, 0x49, 0, false, "Page Down"},
    {SDL_SCANCODE_KP_MINUS, 0x4A, '-', true, "Keypad -"},
    {SDL_SCANCODE_F11, 0x4B, 0, false, "F11"},
    {SDL_SCANCODE_UP, 0x4C, 0, false, "Up"},
    {SDL_SCANCODE_DOWN, 0x4D, 0, false, "Down"},
    {SDL_SCANCODE_RIGHT, 0x4E, 0, false, "Right"},
    {SDL_SCANCODE_LEFT, 0x4F, 0, false, "Left"},
    {SDL_SCANCODE_F1, 0x50, 0, false, "F1"},
    {SDL_SCANCODE_F2, 0x51, 0, false, "F2"},
    {SDL_SCANCODE_F3, 0x52, 0, false, "F3"},
    {SDL_SCANCODE_F4, 0x53, 0, false, "F4"},
    {SDL_SCANCODE_F5, 0x54, 0, false, "F5"},
    {SDL_SCANCODE_F6, 0x55, 0, false, "F6"},
    {SDL_SCANCODE_F7, 0x56, 0, false, "F7"},
    {SDL_SCANCODE_F8, 0x57, 0, false, "F8"},
    {SDL_SCANCODE_F9, 0x58, 0, false, "F9"},
    {SDL_SCANCODE_F10, 0x59, 0, false, "F10"},
    {SDL_SCANCODE_KP_LEFTPAREN, 0x5A, '(', true, "Keypad ("},
    {SDL_SCANCODE_KP_RIGHTPAREN, 0x5B, ')', true, "Keypad )"},
    {SDL_SCANCODE_KP_DIVIDE, 0x5C, '/', true, "Keypad /"},
    {SDL_SCANCODE_KP_MULTIPLY, 0x5D, '*', true, "Keypad *"},
    {SDL_SCANCODE_KP_PLUS, 0x5E, '+', true, "Keypad +"},
    {SDL_SCANCODE_HELP, 0x5F, 0, false, "Help"},
    {SDL_SCANCODE_LSHIFT, 0x60, 0, false, "Left Shift"},
    {SDL_SCANCODE_RSHIFT, 0x61, 0, false, "Right Shift"},
    {SDL_SCANCODE_CAPSLOCK, 0x62, 0, false, "CapsLock"},
    {SDL_SCANCODE_LCTRL, 0x63, 0, false, "Left Ctrl"},
    {SDL_SCANCODE_RCTRL, 0x63, 0, false, "Right Ctrl"},
    {SDL_SCANCODE_LALT, 0x64, 0, false, "Left Alt"},
    {SDL_SCANCODE_RALT, 0x65, 0, false, "Right Alt"},
    {SDL_SCANCODE_LGUI, 0x66, 0, false, "Left GUI"},
    {SDL_SCANCODE_RGUI, 0x67, 0, false, "Right GUI"},
    {SDL_SCANCODE_F12, 0x6F, 0, false, "F12"},
    {SDL_SCANCODE_HOME, 0x70, 0, false, "Home"},
    {SDL_SCANCODE_END, 0x71, 0, false, "End"},
};

constexpr int32_t kKeyCount = static_cast<int32_t>(sizeof(kKeys) / sizeof(kKeys[0]));

struct ModBit {
  uint16_t host;
  uint16_t qualifier;
};
const ModBit kMods[] = {
    {KMOD_LSHIFT, IEQUALIFIER_LSHIFT}, {KMOD_RSHIFT, IEQUALIFIER_RSHIFT}, {KMOD_CAPS, IEQUALIFIER_CAPSLOCK},
    {KMOD_LCTRL, IEQUALIFIER_CONTROL}, {KMOD_RCTRL, IEQUALIFIER_CONTROL}, {KMOD_LALT, IEQUALIFIER_LALT},
    {KMOD_RALT, IEQUALIFIER_RALT},     {KMOD_MODE, IEQUALIFIER_RALT},     {KMOD_LGUI, IEQUALIFIER_LCOMMAND},
    {KMOD_RGUI, IEQUALIFIER_RCOMMAND},
};

// US symbols over the digits and punctuation, for keys typed without host
// text (scripted input, control combinations).
struct Shifted {
  char plain, shifted;
};
const Shifted kShifted[] = {
    {'1', '!'}, {'2', '@'}, {'3', '#'}, {'4', '$'}, {'5', '%'}, {'6', '^'}, {'7', '&'}, {'8', '*'},
    {'9', '('}, {'0', ')'}, {'-', '_'}, {'=', '+'}, {'[', '{'}, {']', '}'}, {'\\', '|'}, {';', ':'},
    {'\'', '"'}, {',', '<'}, {'.', '>'}, {'/', '?'}, {'`', '~'},
};

bool is_latin1_lower(int32_t c) { return (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7); }

}  // namespace

const KeyMapping* key_table(int32_t* count) {
  if (count) *count = kKeyCount;
  return kKeys;
}

const KeyMapping* key_for_scancode(int32_t scancode) {
  for (const KeyMapping& k : kKeys)
    if (k.scancode == scancode) return &k;
  return nullptr;
}

const KeyMapping* key_for_raw(uint8_t raw) {
  for (const KeyMapping& k : kKeys)
    if (k.raw == raw) return &k;
  return nullptr;
}

uint16_t qualifier_from_host_mods(uint16_t mods) {
  uint16_t q = 0;
  for (const ModBit& m : kMods)
    if (mods & m.host) q |= m.qualifier;
  return q;
}

uint16_t host_mods_from_qualifier(uint16_t q) {
  uint16_t mods = 0;
  if (q & IEQUALIFIER_LSHIFT) mods |= KMOD_LSHIFT;
  if (q & IEQUALIFIER_RSHIFT) mods |= KMOD_RSHIFT;
  if (q & IEQUALIFIER_CAPSLOCK) mods |= KMOD_CAPS;
  if (q & IEQUALIFIER_CONTROL) mods |= KMOD_LCTRL;
  if (q & IEQUALIFIER_LALT) mods |= KMOD_LALT;
  if (q & IEQUALIFIER_RALT) mods |= KMOD_RALT;
  if (q & IEQUALIFIER_LCOMMAND) mods |= KMOD_LGUI;
  if (q & IEQUALIFIER_RCOMMAND) mods |= KMOD_RGUI;
  return mods;
}

uint8_t fallback_char(int32_t keycode, uint16_t q) {
  if (keycode < 0x20 || keycode > 0xFF || keycode == 0x7F || (keycode >= 0x80 && keycode < 0xA0)) return 0;
  int32_t c = keycode;
  const bool shift = q & IEQUALIFIER_SHIFT;
  if (is_latin1_lower(c)) {
    if (q & IEQUALIFIER_CONTROL && c <= 'z') return static_cast<uint8_t>(c & kCtrlMask);
    if (shift != static_cast<bool>(q & IEQUALIFIER_CAPSLOCK)) c -= 'a' - 'A';
    return static_cast<uint8_t>(c);
  }
  if (shift)
    for (const Shifted& s : kShifted)
      if (s.plain == c) return static_cast<uint8_t>(s.shifted);
  return static_cast<uint8_t>(c);
}

uint8_t latin1_of_utf8(const char* text) {
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  if (!t || !t[0]) return 0;
  if (t[0] < 0x80) return t[1] ? 0 : t[0];
  // Two-byte sequences cover U+0080..U+07FF; Latin-1 is U+00A0..U+00FF.
  if ((t[0] & 0xE0) == 0xC0 && (t[1] & 0xC0) == 0x80 && !t[2]) {
    const uint32_t cp = (static_cast<uint32_t>(t[0] & 0x1F) << 6) | (t[1] & 0x3F);
    if (cp >= 0xA0 && cp <= 0xFF) return static_cast<uint8_t>(cp);
  }
  return 0;
}

void wheel_from_host(int32_t x, int32_t y, bool flipped, int16_t* wx, int16_t* wy) {
  if (flipped) {
    x = -x;
    y = -y;
  }
  *wx = static_cast<int16_t>(x);
  *wy = static_cast<int16_t>(-y);
}

}  // namespace screen
