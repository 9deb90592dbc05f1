// Host events to window messages: the pointer, the buttons, the wheel and
// the keys, with the system gadgets, user gadgets, menus and modal
// requesters deciding first where an event goes.
//
// Routing as on the original: a left press activates the window under the
// pointer (the press then reaches that window); the right button opens the
// active window's menu strip unless the window traps it; moves, releases,
// keys and menu picks go to the active window; the wheel goes to the window
// under the pointer when it takes wheel messages, else to the active one.
// While a modal requester is open only it takes input.

#include <SDL2/SDL.h>

#include <algorithm>

#include "platform/screen/gadgets.h"
#include "platform/screen/menus.h"
#include "platform/screen/screen_internal.h"

namespace screen {

namespace {

SDL_Cursor* g_cursors[3] = {nullptr, nullptr, nullptr};  // normal, busy, east-west

uint16_t qual_of(const ScreenImpl* s) { return static_cast<uint16_t>(s->key_qual | s->button_qual); }

void track_pointer(ScreenImpl* s, int32_t x, int32_t y) {
  s->pub->mouse_x = x;
  s->pub->mouse_y = y;
  for (Window* w : s->windows) {
    w->mouse_x = x - w->left;
    w->mouse_y = y - w->top;
  }
}

// The window that takes input now: a modal requester, else the active one.
Window* input_window(ScreenImpl* s) {
  Window* m = modal_window(s);
  return m ? m : s->active;
}

void left_down(ScreenImpl* s, int32_t x, int32_t y) {
  s->button_qual |= IEQUALIFIER_LEFTBUTTON;
  if (s->menu) return;
  Window* w = window_at(s, x, y);
  Window* modal = modal_window(s);
  if (modal && w != modal) return;  // the requester keeps the input
  if (!w) {
    set_active(s, nullptr);
    return;
  }
  set_active(s, w);
  const int32_t wx = x - w->left, wy = y - w->top;
  const uint16_t q = qual_of(s);
  switch (frame_part_at(w, wx, wy)) {
    case FramePart::kClose:
      s->drag = Drag::kCloseGadget;
      s->drag_window = w;
      return;
    case FramePart::kDepth:
      s->drag = Drag::kDepthGadget;
      s->drag_window = w;
      return;
    case FramePart::kSize:
      s->drag = Drag::kSizeWindow;
      s->drag_window = w;
      s->grab_x = w->width - wx;
      s->grab_y = w->height - wy;
      return;
    case FramePart::kDragBar:
      s->drag = Drag::kMoveWindow;
      s->drag_window = w;
      s->grab_x = wx;
      s->grab_y = wy;
      return;
    case FramePart::kNone:
      break;
  }
  if (Gadget* g = gadget_at(w, wx, wy)) {
    if (!gadget_is_string(g)) deactivate_string(w);
    if (gadget_press(g, wx, wy, q)) {
      s->drag = Drag::kGadget;
      s->drag_window = w;
      s->drag_gadget = g;
    }
    return;
  }
  deactivate_string(w);
  post_simple(w, IDCMP_MOUSEBUTTONS, SELECTDOWN, q);
}

void left_up(ScreenImpl* s, int32_t x, int32_t y) {
  s->button_qual &= static_cast<uint16_t>(~IEQUALIFIER_LEFTBUTTON);
  const uint16_t q = qual_of(s);
  Window* w = s->drag_window;
  const Drag d = s->drag;
  s->drag = Drag::kNone;
  s->drag_window = nullptr;
  Gadget* g = s->drag_gadget;
  s->drag_gadget = nullptr;
  switch (d) {
    case Drag::kCloseGadget:
      if (frame_part_at(w, x - w->left, y - w->top) == FramePart::kClose) post_simple(w, IDCMP_CLOSEWINDOW, 0, q);
      return;
    case Drag::kDepthGadget:
      if (frame_part_at(w, x - w->left, y - w->top) == FramePart::kDepth) depth_toggle(w);
      return;
    case Drag::kSizeWindow:
      change_window_box(w, w->left, w->top, x - w->left + s->grab_x, y - w->top + s->grab_y);
      return;
    case Drag::kMoveWindow:
      return;
    case Drag::kGadget:
      gadget_release(g, x - w->left, y - w->top, q);
      return;
    case Drag::kMenu:
    case Drag::kNone:
      break;
  }
  if (s->menu) return;
  post_simple(input_window(s), IDCMP_MOUSEBUTTONS, SELECTUP, q);
}

void motion(ScreenImpl* s, int32_t x, int32_t y) {
  track_pointer(s, x, y);
  if (s->menu) {
    menu_motion(s, x, y);
    return;
  }
  Window* w = s->drag_window;
  switch (s->drag) {
    case Drag::kMoveWindow:
      change_window_box(w, x - s->grab_x, y - s->grab_y, w->width, w->height);
      return;
    case Drag::kGadget:
      gadget_motion(s->drag_gadget, x - w->left, y - w->top, qual_of(s));
      return;
    default:
      break;
  }
  Window* a = input_window(s);
  if (a) post_simple(a, IDCMP_MOUSEMOVE, 0, qual_of(s));
}

void right_button(ScreenImpl* s, bool down, int32_t x, int32_t y) {
  if (down)
    s->button_qual |= IEQUALIFIER_RBUTTON;
  else
    s->button_qual &= static_cast<uint16_t>(~IEQUALIFIER_RBUTTON);
  if (!down && s->menu) {
    menu_end(s, qual_of(s));
    return;
  }
  Window* w = input_window(s);
  if (!w) return;
  if (w->flags & WFLG_RMBTRAP) {
    post_simple(w, IDCMP_MOUSEBUTTONS, down ? MENUDOWN : MENUUP, qual_of(s));
    return;
  }
  if (down && !w->impl->modal && s->drag == Drag::kNone && window_menu_strip(w)) menu_begin(s, w, x, y);
}

void middle_button(ScreenImpl* s, bool down) {
  if (down)
    s->button_qual |= IEQUALIFIER_MIDBUTTON;
  else
    s->button_qual &= static_cast<uint16_t>(~IEQUALIFIER_MIDBUTTON);
  if (!s->menu) post_simple(input_window(s), IDCMP_MOUSEBUTTONS, down ? MIDDLEDOWN : MIDDLEUP, qual_of(s));
}

void wheel(ScreenImpl* s, const SDL_MouseWheelEvent& e) {
  if (s->menu) return;
  int16_t wx, wy;
  wheel_from_host(e.x, e.y, e.direction == SDL_MOUSEWHEEL_FLIPPED, &wx, &wy);
  if (wx == 0 && wy == 0) return;
  Window* modal = modal_window(s);
  Window* w = window_at(s, s->pub->mouse_x, s->pub->mouse_y);
  if (modal) w = modal;
  if (!w || !(w->idcmp & IDCMP_EXTENDEDMOUSE)) w = input_window(s);
  if (!w || !w->user_port || !(w->idcmp & IDCMP_EXTENDEDMOUSE)) return;
  IntuiMessage* m = new_message(w, IDCMP_EXTENDEDMOUSE, IMSGCODE_INTUIWHEELDATA, qual_of(s));
  m->wheel_x = wx;
  m->wheel_y = wy;
  post(w, m);
}

// A key that went down or up, with the character it types (0 none).
void key(ScreenImpl* s, uint8_t raw, bool down, bool repeat, bool numeric_pad, uint8_t ch) {
  uint16_t q = qual_of(s);
  if (numeric_pad) q |= IEQUALIFIER_NUMERICPAD;
  if (repeat) q |= IEQUALIFIER_REPEAT;
  if (s->menu) {
    if (down && raw == RAWKEY_ESC) menu_cancel(s);
    return;
  }
  Window* w = input_window(s);
  if (!w) return;
  if (w->impl->active_gadget) {
    if (down && gadget_key(w->impl->active_gadget, raw, ch, q)) return;
    if (!down) return;  // releases of the field's keys stay with it
  }
  if (down && ch && (q & IEQUALIFIER_COMMAND) && menu_shortcut(w, ch, q)) return;
  if (down && ch && (w->idcmp & IDCMP_VANILLAKEY)) {
    post_simple(w, IDCMP_VANILLAKEY, ch, q);
    return;
  }
  post_simple(w, IDCMP_RAWKEY, static_cast<uint16_t>(raw | (down ? 0 : IECODE_UP_PREFIX)), q);
}

void key_event(ScreenImpl* s, const SDL_KeyboardEvent& e) {
  const bool down = e.type == SDL_KEYDOWN;
  s->key_qual = qualifier_from_host_mods(e.keysym.mod);
  // Text the host typed with this key follows it at once.
  uint8_t text_ch = 0;
  bool had_text = false;
  if (down) {
    SDL_Event next;
    if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 && next.type == SDL_TEXTINPUT) {
      SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
      text_ch = latin1_of_utf8(next.text.text);
      had_text = true;
    }
  }
  const KeyMapping* k = key_for_scancode(e.keysym.scancode);
  if (!k) return;
  uint8_t ch = k->vanilla;
  if (!ch && down) {
    const uint16_t q = qual_of(s);
    // Host text carries the keyboard layout; combinations the host types no
    // text for (Ctrl, the Amiga keys) fall back to the keycode.
    ch = had_text && !(q & (IEQUALIFIER_CONTROL | IEQUALIFIER_COMMAND)) ? text_ch : fallback_char(e.keysym.sym, q);
  }
  key(s, k->raw, down, e.repeat != 0, k->numeric_pad, ch);
}

void window_event(ScreenImpl* s, const SDL_WindowEvent& e) {
  switch (e.event) {
    case SDL_WINDOWEVENT_EXPOSED:
      s->host_damage.add(rect_of(0, 0, s->pub->width, s->pub->height));
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      // Keys released while another program had the keyboard never reach us.
      s->key_qual = 0;
      break;
    case SDL_WINDOWEVENT_CLOSE: {
      // The host's close button: the first window that takes close messages
      // is told, else the main task gets its break signal.
      Window* first = nullptr;
      for (Window* w : s->windows)
        if ((w->idcmp & IDCMP_CLOSEWINDOW) && w->user_port && (!first || w->impl->serial < first->impl->serial))
          first = w;
      if (first)
        post_simple(first, IDCMP_CLOSEWINDOW, 0, 0);
      else
        exec::signal(exec::main_task(), exec::SIGBREAKF_CTRL_C);
      break;
    }
    default:
      break;
  }
}

}  // namespace

void end_drags(ScreenImpl* s, Window* gone) {
  if (gone && s->drag_window != gone) return;
  s->drag = Drag::kNone;
  s->drag_window = nullptr;
  s->drag_gadget = nullptr;
}

void handle_host_event(const SDL_Event& e) {
  switch (e.type) {
    case SDL_MOUSEMOTION:
      if (ScreenImpl* s = screen_of_sdl(e.motion.windowID)) motion(s, e.motion.x, e.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      ScreenImpl* s = screen_of_sdl(e.button.windowID);
      if (!s) break;
      const bool down = e.type == SDL_MOUSEBUTTONDOWN;
      track_pointer(s, e.button.x, e.button.y);
      if (e.button.button == SDL_BUTTON_LEFT) {
        if (down)
          left_down(s, e.button.x, e.button.y);
        else
          left_up(s, e.button.x, e.button.y);
      } else if (e.button.button == SDL_BUTTON_RIGHT) {
        right_button(s, down, e.button.x, e.button.y);
      } else if (e.button.button == SDL_BUTTON_MIDDLE) {
        middle_button(s, down);
      }
      break;
    }
    case SDL_MOUSEWHEEL:
      if (ScreenImpl* s = screen_of_sdl(e.wheel.windowID)) wheel(s, e.wheel);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if (ScreenImpl* s = screen_of_sdl(e.key.windowID)) key_event(s, e.key);
      break;
    case SDL_TEXTINPUT:
      // Text with no key before it (an input method): a character only.
      if (ScreenImpl* s = screen_of_sdl(e.text.windowID)) {
        const uint8_t ch = latin1_of_utf8(e.text.text);
        if (ch) key(s, 0, true, false, false, ch);
      }
      break;
    case SDL_WINDOWEVENT:
      if (ScreenImpl* s = screen_of_sdl(e.window.windowID)) window_event(s, e.window);
      break;
    default:
      break;
  }
}

void update_pointer(ScreenImpl* s) {
  Window* w = s->active;
  int32_t type = w ? w->impl->pointer : POINTERTYPE_NORMAL;
  if (s->drag == Drag::kSizeWindow) type = POINTERTYPE_EASTWESTRESIZE;
  if (type == s->shown_pointer) return;
  s->shown_pointer = type;
  const int idx = type == POINTERTYPE_BUSY ? 1 : type == POINTERTYPE_EASTWESTRESIZE ? 2 : 0;
  if (!g_cursors[idx]) {
    const SDL_SystemCursor kinds[] = {SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_WAIT, SDL_SYSTEM_CURSOR_SIZEWE};
    g_cursors[idx] = SDL_CreateSystemCursor(kinds[idx]);
  }
  if (g_cursors[idx]) SDL_SetCursor(g_cursors[idx]);
}

}  // namespace screen
