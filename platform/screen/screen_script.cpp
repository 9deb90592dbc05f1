// Scripted host input for tests: each call queues the host events a user's
// action would make, so they run through the same mapping and routing as
// real ones when the queue is next served.

#include <SDL2/SDL.h>

#include "platform/screen/screen_internal.h"

namespace screen {

namespace {

void push(SDL_Event* e) { SDL_PushEvent(e); }

void push_key(ScreenImpl* s, int32_t scancode, int32_t keycode, bool down, uint16_t qualifier) {
  SDL_Event e;
  SDL_zero(e);
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = s->sdl_id;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
  e.key.keysym.sym = keycode;
  e.key.keysym.mod = host_mods_from_qualifier(qualifier);
  push(&e);
}

// The scancode and shift state that type a character on the host's layout
// (the US layout for symbols); false when no key types it.
bool key_for_char(uint8_t ch, int32_t* scancode, int32_t* keycode, bool* shift) {
  struct Special {
    uint8_t ch;
    SDL_Scancode sc;
  };
  const Special specials[] = {{' ', SDL_SCANCODE_SPACE}, {8, SDL_SCANCODE_BACKSPACE}, {9, SDL_SCANCODE_TAB},
                              {13, SDL_SCANCODE_RETURN}, {27, SDL_SCANCODE_ESCAPE}, {127, SDL_SCANCODE_DELETE}};
  for (const Special& sp : specials)
    if (sp.ch == ch) {
      *scancode = sp.sc;
      *keycode = SDL_GetKeyFromScancode(sp.sc);
      *shift = false;
      return true;
    }
  // Try every key of the table, plain and shifted.
  int32_t n = 0;
  const KeyMapping* keys = key_table(&n);
  for (int pass = 0; pass < 2; ++pass)
    for (int32_t i = 0; i < n; ++i) {
      if (keys[i].numeric_pad) continue;
      const int32_t kc = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(keys[i].scancode));
      const uint16_t q = pass ? IEQUALIFIER_LSHIFT : 0;
      if (fallback_char(kc, q) == ch) {
        *scancode = keys[i].scancode;
        *keycode = kc;
        *shift = pass != 0;
        return true;
      }
    }
  return false;
}

}  // namespace

void script_mouse_move(Screen* s, int32_t x, int32_t y) {
  if (!s) return;
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = s->impl->sdl_id;
  e.motion.x = x;
  e.motion.y = y;
  e.motion.xrel = x - s->impl->script_x;
  e.motion.yrel = y - s->impl->script_y;
  s->impl->script_x = x;
  s->impl->script_y = y;
  push(&e);
}

void script_mouse_button(Screen* s, int32_t button, bool down) {
  if (!s) return;
  constexpr uint8_t kButtons[] = {0, SDL_BUTTON_LEFT, SDL_BUTTON_MIDDLE, SDL_BUTTON_RIGHT};
  if (button < 1 || button > 3) return;
  SDL_Event e;
  SDL_zero(e);
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = s->impl->sdl_id;
  e.button.button = kButtons[button];
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = 1;
  // The press happens where the queued moves leave the pointer.
  e.button.x = s->impl->script_x;
  e.button.y = s->impl->script_y;
  push(&e);
}

void script_click(Screen* s, int32_t x, int32_t y) {
  if (!s) return;
  script_mouse_move(s, x, y);
  SDL_Event e;
  SDL_zero(e);
  e.button.windowID = s->impl->sdl_id;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.clicks = 1;
  e.button.x = x;
  e.button.y = y;
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.state = SDL_PRESSED;
  push(&e);
  e.type = SDL_MOUSEBUTTONUP;
  e.button.state = SDL_RELEASED;
  push(&e);
}

void script_wheel(Screen* s, int32_t dx, int32_t dy) {
  if (!s) return;
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = s->impl->sdl_id;
  e.wheel.x = dx;
  e.wheel.y = dy;
  e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  push(&e);
}

void script_raw_key(Screen* s, uint16_t raw_code, uint16_t qualifier) {
  if (!s) return;
  const KeyMapping* k = key_for_raw(static_cast<uint8_t>(raw_code & ~IECODE_UP_PREFIX));
  if (!k) return;
  push_key(s->impl, k->scancode, SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(k->scancode)),
           !(raw_code & IECODE_UP_PREFIX), qualifier);
}

bool script_host_key(Screen* s, const char* name, bool down, uint16_t qualifier) {
  if (!s || !name) return false;
  const SDL_Scancode sc = SDL_GetScancodeFromName(name);
  if (sc == SDL_SCANCODE_UNKNOWN) return false;
  push_key(s->impl, sc, SDL_GetKeyFromScancode(sc), down, qualifier);
  return true;
}

void script_type(Screen* s, const char* text, uint16_t qualifier) {
  if (!s || !text) return;
  for (const char* p = text; *p; ++p) {
    int32_t sc, kc;
    bool shift;
    if (!key_for_char(static_cast<uint8_t>(*p), &sc, &kc, &shift)) {
      // No key of the layout types it: the host's text alone carries it.
      const auto c = static_cast<uint8_t>(*p);
      SDL_Event e;
      SDL_zero(e);
      e.type = SDL_TEXTINPUT;
      e.text.windowID = s->impl->sdl_id;
      e.text.text[0] = static_cast<char>(0xC0 | (c >> 6));
      e.text.text[1] = static_cast<char>(0x80 | (c & 0x3F));
      if (c >= 0xA0) push(&e);
      continue;
    }
    const uint16_t q = static_cast<uint16_t>(qualifier | (shift ? IEQUALIFIER_LSHIFT : 0));
    push_key(s->impl, sc, kc, true, q);
    push_key(s->impl, sc, kc, false, q);
  }
}

}  // namespace screen
