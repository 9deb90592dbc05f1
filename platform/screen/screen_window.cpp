// Windows: opening and closing, borders and the system gadgets drawn in
// them, activation, z-order, moving and sizing, titles, pointers and the
// refresh messages.
//
// A window's bitmap holds the whole window, borders included; its rastport
// draws into that bitmap and the bitmap's write hook tells the screen which
// rectangle to compose again. A simple-refresh window is told to refresh
// when a window that covered part of it goes away, moves or sinks behind it.

#include <algorithm>
#include <cstring>

#include "platform/screen/gadgets.h"
#include "platform/screen/menus.h"
#include "platform/screen/screen_internal.h"

namespace screen {

// Keeps each screen's windows in one list, rearmost first, and that order settles what lies on
// top, which window a point hits and which windows a change may uncover. Opening works out
// borders, fits the box, makes the bitmap and port, and only then adds the window to the list;
// closing takes it out before freeing it. Moves, sizing and depth changes update the box or list
// first, then damage the screen area, then post refresh messages where needed. Activation is kept
// per screen, and each window remembers the one active before it so that closing can go back.
const char* const kTitleUnchanged = reinterpret_cast<const char*>(&kTitleUnchanged);

namespace {

uint64_t g_serial = 0;

// The bitmap starts at the window's outer corner, so the written rectangle is already in window
// coordinates, borders included.
void on_window_write(void* user, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  damage_window_rect(static_cast<Window*>(user), Rect{x0, y0, x1, y1});
}

graphics::BitMap* new_window_bitmap(Window* w, int32_t width, int32_t height) {
  graphics::BitMap* bm = graphics::alloc_bitmap(width, height);
  if (!bm) return nullptr;
  graphics::RastPort rp;
  graphics::init_rastport(&rp, bm);
  // Filled before the write hook is set, so clearing a new bitmap reports no damage for a window
  // that may not be listed yet or still shows its old bitmap.
  graphics::rp_fill_rect_argb(&rp, 0, 0, width - 1, height - 1, colours::kWindowBack);
  bm->on_write = on_window_write;
  bm->on_write_user = w;
  return bm;
}

// Outer box in screen coordinates; drawing and frame hit tests use window coordinates instead.
Rect box_of(const Window* w) { return rect_of(w->left, w->top, w->width, w->height); }

// Borderless wins over everything else. Otherwise a title or one of the three bar gadgets is
// enough, so has_title and the flags must be set before the borders are computed.
bool has_title_bar(const Window* w) {
  return !(w->flags & WFLG_BORDERLESS) &&
         (w->impl->has_title || (w->flags & (WFLG_DRAGBAR | WFLG_CLOSEGADGET | WFLG_DEPTHGADGET)));
}

void compute_borders(Window* w) {
  if (w->flags & WFLG_BORDERLESS) {
    w->border_left = w->border_top = w->border_right = w->border_bottom = 0;
    return;
  }
  w->border_left = w->border_right = w->border_bottom = kBorderSide;
  w->border_top = has_title_bar(w) ? graphics::font_height(w->screen->font) + kTitleBarExtra : kBorderTopPlain;
  // The size gadget widens the border it sits in. With only the right flag the right border grows,
  // with only the bottom flag the bottom one, and with both flags or neither both grow.
  if (w->flags & WFLG_SIZEGADGET) {
    const bool right = w->flags & WFLG_SIZEBRIGHT, bottom = w->flags & WFLG_SIZEBBOTTOM;
    if (right || !bottom) w->border_right = kSizeGadget;
    if (bottom || !right) w->border_bottom = kSizeGadget;
  }
}

// A maximum of zero or less means no limit of its own; the screen's width still caps it.
int32_t max_w(const Window* w) {
  return w->max_width > 0 ? std::min(w->max_width, w->screen->width) : w->screen->width;
}
int32_t max_h(const Window* w) {
  return w->max_height > 0 ? std::min(w->max_height, w->screen->height) : w->screen->height;
}

// Sizes within the limits (the minimum at least the borders plus one
// pixel), the box on the screen.
void fit_box(const Window* w, int32_t* left, int32_t* top, int32_t* width, int32_t* height) {
  // The lower bound is cut to the screen size, and the upper bound is raised to the lower one if
  // needed, because std::clamp requires low <= high. On a screen 800 wide, a minimum of 200 with a
  // maximum of 100 gives 200. Size is settled before position, since the position range depends on
  // it: a width of 300 allows a left edge from 0 to 500.
  const int32_t min_w0 = std::max(w->min_width, w->border_left + w->border_right + 1);
  const int32_t min_h0 = std::max(w->min_height, w->border_top + w->border_bottom + 1);
  *width = std::clamp(*width, std::min(min_w0, w->screen->width), std::max(std::min(min_w0, w->screen->width), max_w(w)));
  *height = std::clamp(*height, std::min(min_h0, w->screen->height), std::max(std::min(min_h0, w->screen->height), max_h(w)));
  *left = std::clamp(*left, 0, std::max(0, w->screen->width - *width));
  *top = std::clamp(*top, 0, std::max(0, w->screen->height - *height));
}

// Simple-refresh windows (other than `except`) whose part inside `area` may
// have been uncovered get a refresh message, once until they refresh.
void expose(ScreenImpl* s, const Rect& area, int32_t below_depth, Window* except) {
  const int32_t n = static_cast<int32_t>(s->windows.size());
  // Only windows with an index below below_depth are looked at, as those in front of the changed
  // window lost no cover.
  for (int32_t i = 0; i < n && i < below_depth; ++i) {
    Window* o = s->windows[i];
    if (o == except || !(o->flags & WFLG_SIMPLE_REFRESH) || o->impl->refresh_pending) continue;
    if (rect_intersect(box_of(o), area).empty()) continue;
    // The flag takes the result of the post, so a message that could not be sent leaves it clear
    // and the next exposure tries again.
    o->impl->refresh_pending = post_simple(o, IDCMP_REFRESHWINDOW, 0, 0);
  }
}

bool covered_by_above(ScreenImpl* s, const Window* w) {
  const int32_t d = window_depth(w);
  // Compares whole boxes, so even a one-pixel overlap with a window further forward counts as
  // covered.
  for (int32_t i = d + 1; i < static_cast<int32_t>(s->windows.size()); ++i)
    if (!rect_intersect(box_of(s->windows[i]), box_of(w)).empty()) return true;
  return false;
}

void fill(graphics::RastPort* rp, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c) {
  graphics::rp_fill_rect_argb(rp, x0, y0, x1, y1, c);
}

// Outline of a box, one pixel.
void frame(graphics::RastPort* rp, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c) {
  fill(rp, x0, y0, x1, y0, c);
  fill(rp, x0, y1, x1, y1, c);
  fill(rp, x0, y0, x0, y1, c);
  fill(rp, x1, y0, x1, y1, c);
}

}  // namespace

// Index in the list, 0 being the rearmost. A window that is not listed gives the list's size, so
// callers that erase by this index need a listed window.
int32_t window_depth(const Window* w) {
  const auto& v = w->impl->screen->windows;
  return static_cast<int32_t>(std::find(v.begin(), v.end(), w) - v.begin());
}

Window* window_at(ScreenImpl* s, int32_t x, int32_t y) {
  // Walks from the front, so where windows overlap the one the user sees is found.
  for (auto it = s->windows.rbegin(); it != s->windows.rend(); ++it)
    if (box_of(*it).contains(x, y)) return *it;
  return nullptr;
}

// With several modal windows open, the frontmost one is returned.
Window* modal_window(ScreenImpl* s) {
  for (auto it = s->windows.rbegin(); it != s->windows.rend(); ++it)
    if ((*it)->impl->modal) return *it;
  return nullptr;
}

void set_window_modal(Window* w, bool modal) { w->impl->modal = modal; }

// ---------------------------------------------------------------------------
// Frame

FramePart frame_part_at(const Window* w, int32_t x, int32_t y) {
  // Takes window coordinates; a point outside the window or in a borderless one belongs to no
  // part.
  if ((w->flags & WFLG_BORDERLESS) || x < 0 || y < 0 || x >= w->width || y >= w->height) return FramePart::kNone;
  const int32_t bh = w->border_top;
  if (has_title_bar(w) && y < bh) {
    // The bar's gadgets are squares as wide as the bar is high. The close square is tested first,
    // so it wins where a very narrow window makes the two overlap, and both win over the drag bar.
    if ((w->flags & WFLG_CLOSEGADGET) && x < bh) return FramePart::kClose;
    if ((w->flags & WFLG_DEPTHGADGET) && x >= w->width - bh) return FramePart::kDepth;
    if (w->flags & WFLG_DRAGBAR) return FramePart::kDragBar;
    return FramePart::kNone;
  }
  if ((w->flags & WFLG_SIZEGADGET) && x >= w->width - kSizeGadget && y >= w->height - kSizeGadget) return FramePart::kSize;
  return FramePart::kNone;
}

void draw_frame(Window* w) {
  if (w->flags & WFLG_BORDERLESS) return;
  graphics::RastPort rp;
  graphics::init_rastport(&rp, w->impl->bitmap);
  const bool active = w->flags & WFLG_WINDOWACTIVE;
  const uint32_t bar = active ? colours::kBarActive : colours::kBarInactive;
  const int32_t W = w->width, H = w->height, bt = w->border_top;
  // Four strips that do not overlap: the top over the full width, the sides below it, the bottom
  // between the sides. The inner area is left alone, so a redraw on activation keeps its contents.
  fill(&rp, 0, 0, W - 1, bt - 1, bar);
  fill(&rp, 0, bt, w->border_left - 1, H - 1, bar);
  fill(&rp, W - w->border_right, bt, W - 1, H - 1, bar);
  fill(&rp, w->border_left, H - w->border_bottom, W - w->border_right - 1, H - 1, bar);
  frame(&rp, 0, 0, W - 1, H - 1, colours::kFrameDark);
  // The inner outline lies on the innermost border pixels, just outside the area the program draws
  // in.
  frame(&rp, w->border_left - 1, bt - 1, W - w->border_right, H - w->border_bottom, colours::kFrameDark);
  if (has_title_bar(w)) {
    constexpr int32_t kTitleMargin = 6;  // between the title and the bar's ends or gadgets
    constexpr int32_t kInset = 5;        // gadget symbols' margin inside their square
    int32_t tx0 = kTitleMargin, tx1 = W - kTitleMargin;
    const int32_t g = bt;  // gadgets are squares of the bar's height
    if (w->flags & WFLG_CLOSEGADGET) {
      frame(&rp, kInset, kInset, g - 1 - kInset, g - 1 - kInset, colours::kText);
      fill(&rp, g / 2 - 1, g / 2 - 1, g / 2, g / 2, colours::kText);
      fill(&rp, g - 1, 1, g - 1, bt - 2, colours::kFrameDark);
      tx0 = g + kTitleMargin;
    }
    if (w->flags & WFLG_DEPTHGADGET) {
      const int32_t x0 = W - g;
      // For a bar 25 high, s is (25 - 10) * 2 / 3 = 10, so the back square spans 5 to 15 and the
      // front one 9 to 19 from x0, overlapping by a few pixels.
      const int32_t s = (g - 2 * kInset) * 2 / 3;  // two squares of two thirds overlap
      frame(&rp, x0 + kInset, kInset, x0 + kInset + s, kInset + s, colours::kTextDim);
      fill(&rp, x0 + g - 1 - kInset - s, g - 1 - kInset - s, x0 + g - 1 - kInset, g - 1 - kInset, colours::kText);
      fill(&rp, x0, 1, x0, bt - 2, colours::kFrameDark);
      tx1 = x0 - kTitleMargin;
    }
    // In a narrow window the gadgets can leave no room between them; the title is then skipped.
    if (w->impl->has_title && tx1 > tx0) {
      graphics::Font* f = w->screen->font;
      graphics::rp_set_font(&rp, f);
      graphics::rp_set_pen(&rp, active ? colours::kText : colours::kTextDim);
      // Gives the number of characters that fit, so a long title is cut before the depth gadget.
      const int32_t n = graphics::text_fit(&rp, w->impl->title.c_str(), static_cast<int32_t>(w->impl->title.size()), tx1 - tx0);
      graphics::rp_move(&rp, tx0, (bt - graphics::font_height(f)) / 2 + graphics::font_baseline(f));
      graphics::rp_text(&rp, w->impl->title.c_str(), n);
    }
  }
  if (w->flags & WFLG_SIZEGADGET) {
    const int32_t x0 = W - kSizeGadget, y0 = H - kSizeGadget;
    constexpr int32_t kGrip = 4;      // the corner mark's margin
    constexpr int32_t kGripStep = 3;  // between its lines
    for (int32_t i = 0; i < kSizeGadget - 2 * kGrip; i += kGripStep)
      fill(&rp, x0 + kSizeGadget - kGrip - 1 - i, y0 + kSizeGadget - kGrip - 1, x0 + kSizeGadget - kGrip - 1,
           y0 + kSizeGadget - kGrip - 1 - i, colours::kTextDim);
  }
}

// ---------------------------------------------------------------------------
// Opening and closing

Window* open_window(const NewWindow& nw) {
  Screen* s = nw.screen;
  bool locked = false;
  if (!s) {
    // With no screen given, the default public screen is locked so that it stays open until the
    // window is in its list; each way out after this must release the lock.
    s = lock_pub_screen(nullptr);
    locked = s != nullptr;
  }
  if (!s) return nullptr;
  auto* w = new Window;
  auto* impl = new WindowImpl;
  w->impl = impl;
  impl->pub = w;
  impl->screen = s->impl;
  impl->serial = ++g_serial;
  w->screen = s;
  // The active flag is not taken from the caller; set_active sets it, so that flag and the
  // screen's active pointer agree.
  w->flags = nw.flags & ~WFLG_WINDOWACTIVE;
  w->idcmp = nw.idcmp;
  impl->has_title = nw.title != nullptr;
  if (nw.title) impl->title = nw.title;
  impl->pointer = nw.pointer;
  w->min_width = nw.min_width;
  w->min_height = nw.min_height;
  w->max_width = nw.max_width;
  w->max_height = nw.max_height;
  compute_borders(w);
  // An inner size, when positive, wins over the outer size and has the borders added, so the
  // borders must be known by now.
  int32_t width = nw.inner_width > 0 ? nw.inner_width + w->border_left + w->border_right : nw.width;
  int32_t height = nw.inner_height > 0 ? nw.inner_height + w->border_top + w->border_bottom : nw.height;
  int32_t left = nw.left, top = nw.top;
  // No size given means reaching to the screen's edge: a left of 100 on a screen 800 wide gives
  // 700.
  if (width <= 0) width = s->width - std::max(left, 0);
  if (height <= 0) height = s->height - std::max(top, 0);
  fit_box(w, &left, &top, &width, &height);
  w->left = left;
  w->top = top;
  w->width = width;
  w->height = height;
  impl->bitmap = new_window_bitmap(w, width, height);
  if (w->idcmp) w->user_port = exec::create_port();
  // A missing port is a failure only if messages were asked for. The window is not yet in the
  // screen's list, so freeing its own parts is all the undoing needed.
  if (!impl->bitmap || (w->idcmp && !w->user_port)) {
    graphics::free_bitmap(impl->bitmap);
    exec::delete_port(w->user_port);
    delete impl;
    delete w;
    if (locked) unlock_pub_screen(s);
    return nullptr;
  }
  graphics::init_rastport(&impl->rport, impl->bitmap);
  w->rport = &impl->rport;
  graphics::rp_set_font(w->rport, nw.font ? nw.font : s->font);
  // Added at the end, which puts the new window in front.
  s->impl->windows.push_back(w);
  w->mouse_x = s->mouse_x - w->left;
  w->mouse_y = s->mouse_y - w->top;
  // The frame goes first, so gadgets placed in the border are drawn over it.
  draw_frame(w);
  for (int32_t i = 0; i < nw.gadget_count; ++i)
    if (nw.gadgets && nw.gadgets[i]) add_gadget(w, nw.gadgets[i]);
  damage(s->impl, box_of(w));
  if (w->flags & WFLG_ACTIVATE) set_active(s->impl, w);
  // The window holds the default screen open from now on, as on the original.
  if (locked) unlock_pub_screen(s);
  return w;
}

void close_window(Window* w) {
  if (!w) return;
  ScreenImpl* s = w->impl->screen;
  // Drags and menus may still refer to this window, so they are ended while it is whole and
  // listed.
  end_drags(s, w);
  menu_window_gone(s, w);
  // Box and depth are saved now, as both are needed after the window has left the list and its
  // memory is gone.
  const Rect box = box_of(w);
  const int32_t depth = window_depth(w);
  if (s->active == w) {
    Window* next = w->impl->prev_active;
    // Cleared before set_active, so the closing window gets no inactive message and is not
    // recorded as the next window's predecessor.
    s->active = nullptr;
    // The remembered window is used only if it is still in the list; otherwise no window is active
    // and just the bar is redrawn.
    if (next && std::find(s->windows.begin(), s->windows.end(), next) != s->windows.end() && next != w)
      set_active(s, next);
    else
      redraw_screen_bar(s);
  }
  // Takes the closing window out of the activation chain so that no window keeps a pointer to
  // freed memory. If A points to this window and this window points back to A, A gets null instead
  // of pointing to itself.
  for (Window* o : s->windows)
    if (o->impl->prev_active == w) o->impl->prev_active = w->impl->prev_active == o ? nullptr : w->impl->prev_active;
  s->windows.erase(s->windows.begin() + depth);
  while (!w->impl->gadgets.empty()) detach_gadget(w->impl->gadgets.back());
  // Messages are dropped while the port still exists, since the port is deleted next.
  drop_messages(w);
  exec::delete_port(w->user_port);
  graphics::free_bitmap(w->impl->bitmap);
  damage(s, box);
  // The window has left the list, so indices below its old depth are just the windows that lay
  // under it.
  expose(s, box, depth, nullptr);
  Screen* pub = s->pub;
  delete w->impl;
  delete w;
  // The default screen closes with its last window, unless someone still holds a lock on it.
  if (s->is_default && s->locks == 0 && s->windows.empty()) close_screen(pub);
}

// ---------------------------------------------------------------------------
// Titles, activation, depth

void set_window_titles(Window* w, const char* window_title, const char* screen_title) {
  if (!w) return;
  // kTitleUnchanged is compared by address and not read as text. Null is a different request: it
  // removes the title.
  if (window_title != kTitleUnchanged) {
    w->impl->has_title = window_title != nullptr;
    w->impl->title = window_title ? window_title : "";
    draw_frame(w);
  }
  if (screen_title != kTitleUnchanged) {
    w->impl->has_screen_title = screen_title != nullptr;
    w->impl->screen_title = screen_title ? screen_title : "";
    // The screen bar is redrawn only for the active window; another window's text is just stored.
    if (w->impl->screen->active == w) redraw_screen_bar(w->impl->screen);
  }
}

// Points into the window's own string, so it holds only until the title changes or the window
// closes.
const char* window_title(const Window* w) { return w && w->impl->has_title ? w->impl->title.c_str() : nullptr; }

void set_active(ScreenImpl* s, Window* w) {
  // Activating the active window again does nothing, so no extra messages are posted.
  if (s->active == w) return;
  Window* old = s->active;
  if (old) {
    // The old window is fully deactivated before the new one starts: string editing ends, the flag
    // is cleared, and then frame and gadgets are drawn, because the frame's colours depend on that
    // flag.
    deactivate_string(old);
    old->flags &= ~WFLG_WINDOWACTIVE;
    draw_frame(old);
    refresh_gadgets(old);
    post_simple(old, IDCMP_INACTIVEWINDOW, 0, s->key_qual | s->button_qual);
  }
  s->active = w;
  if (w) {
    // The link changes only when another window was active, so activation after none keeps the
    // older link.
    if (old) w->impl->prev_active = old;
    w->flags |= WFLG_WINDOWACTIVE;
    draw_frame(w);
    refresh_gadgets(w);
    post_simple(w, IDCMP_ACTIVEWINDOW, 0, s->key_qual | s->button_qual);
  }
  redraw_screen_bar(s);
}

void activate_window(Window* w) {
  if (w) set_active(w->impl->screen, w);
}
bool window_is_active(const Window* w) { return w && (w->flags & WFLG_WINDOWACTIVE); }
Window* active_window(const Screen* s) { return s ? s->impl->active : nullptr; }

void window_to_front(Window* w) {
  if (!w) return;
  ScreenImpl* s = w->impl->screen;
  const int32_t d = window_depth(w);
  if (d == static_cast<int32_t>(s->windows.size()) - 1) return;
  // Asked before the reorder; once the window is in front nothing covers it and the answer would
  // be lost.
  const bool was_covered = covered_by_above(s, w);
  s->windows.erase(s->windows.begin() + d);
  s->windows.push_back(w);
  damage(s, box_of(w));
  if (was_covered && (w->flags & WFLG_SIMPLE_REFRESH) && !w->impl->refresh_pending)
    w->impl->refresh_pending = post_simple(w, IDCMP_REFRESHWINDOW, 0, 0);
}

void window_to_back(Window* w) {
  if (!w) return;
  ScreenImpl* s = w->impl->screen;
  const int32_t d = window_depth(w);
  if (d == 0) return;
  s->windows.erase(s->windows.begin() + d);
  s->windows.insert(s->windows.begin(), w);
  damage(s, box_of(w));
  // The windows that lay under it are now above it.
  expose(s, box_of(w), d + 1, w);
}

void depth_toggle(Window* w) {
  ScreenImpl* s = w->impl->screen;
  // The original's depth gadget: to the front unless it is there already
  // (modal requesters stay in front of everything).
  int32_t top = static_cast<int32_t>(s->windows.size()) - 1;
  while (top > 0 && s->windows[top]->impl->modal && s->windows[top] != w) --top;
  // top is the frontmost place not counting other modal windows above it. A window at or above
  // that place, with nothing covering it, goes to the back.
  if (window_depth(w) >= top && !covered_by_above(s, w))
    window_to_back(w);
  else
    window_to_front(w);
}

int32_t window_count(const Screen* s) { return s ? static_cast<int32_t>(s->impl->windows.size()) : 0; }
Window* window_at_depth(const Screen* s, int32_t index) {
  if (!s || index < 0 || index >= static_cast<int32_t>(s->impl->windows.size())) return nullptr;
  return s->impl->windows[index];
}

// ---------------------------------------------------------------------------
// Moving and sizing

void change_window_box(Window* w, int32_t left, int32_t top, int32_t width, int32_t height) {
  if (!w) return;
  ScreenImpl* s = w->impl->screen;
  // Fitted first, so the checks for moved and resized compare the box that will really be used; a
  // move against the screen's edge may turn out to be no move.
  fit_box(w, &left, &top, &width, &height);
  const Rect old = box_of(w);
  const bool resized = width != w->width || height != w->height;
  if (resized) {
    // The new bitmap is made before any field changes, so a failed allocation leaves the window as
    // it was.
    graphics::BitMap* bm = new_window_bitmap(w, width, height);
    if (!bm) return;  // keeps the old box
    // The inner part that both sizes share keeps its pixels.
    graphics::blt_bitmap(w->impl->bitmap, w->border_left, w->border_top, bm, w->border_left, w->border_top,
                         std::min(width, w->width) - w->border_left - w->border_right,
                         std::min(height, w->height) - w->border_top - w->border_bottom);
    graphics::free_bitmap(w->impl->bitmap);
    w->impl->bitmap = bm;
    // The rastport is embedded in the window and stays at the same address; only its bitmap
    // changes, so w->rport remains valid.
    w->impl->rport.bitmap = bm;
  }
  const bool moved = left != w->left || top != w->top;
  w->left = left;
  w->top = top;
  w->width = width;
  w->height = height;
  // The pointer stays put on the screen while the window's corner moves, so its window position
  // must be worked out again.
  w->mouse_x = s->pub->mouse_x - left;
  w->mouse_y = s->pub->mouse_y - top;
  if (!resized && !moved) return;
  if (resized) {
    draw_frame(w);
    refresh_gadgets(w);
  }
  // Covers both the place left and the place taken.
  damage(s, rect_union(old, box_of(w)));
  // Only the old box can uncover something, and only for windows behind this one.
  expose(s, old, window_depth(w), w);
  if (resized) {
    post_simple(w, IDCMP_NEWSIZE, 0, 0);
    // After a size change the refresh goes to any window, not just simple-refresh ones, since
    // newly gained area holds only background.
    if (!w->impl->refresh_pending) w->impl->refresh_pending = post_simple(w, IDCMP_REFRESHWINDOW, 0, 0);
  } else if ((w->flags & WFLG_SIMPLE_REFRESH) && !w->impl->refresh_pending && covered_by_above(s, w)) {
    w->impl->refresh_pending = post_simple(w, IDCMP_REFRESHWINDOW, 0, 0);
  }
}

void move_window(Window* w, int32_t dx, int32_t dy) {
  if (w) change_window_box(w, w->left + dx, w->top + dy, w->width, w->height);
}

void size_window(Window* w, int32_t dw, int32_t dh) {
  // Growing at the screen's edge can shift the window: on a screen 800 wide, left 600 and width
  // 200 plus 50 gives width 250 and left 550, if the limits allow it.
  if (w) change_window_box(w, w->left, w->top, w->width + dw, w->height + dh);
}

void window_limits(Window* w, int32_t min_w, int32_t min_h, int32_t max_w0, int32_t max_h0) {
  if (!w) return;
  // Zero keeps the current limit. The new limits act at the next move or size change; the present
  // box is not adjusted.
  if (min_w) w->min_width = min_w;
  if (min_h) w->min_height = min_h;
  if (max_w0) w->max_width = max_w0;
  if (max_h0) w->max_height = max_h0;
}

void modify_idcmp(Window* w, uint32_t idcmp) {
  if (!w) return;
  // The port is made the first time messages are wanted. Setting the mask to 0 later keeps the
  // port, so messages already waiting can still be taken.
  if (idcmp && !w->user_port) w->user_port = exec::create_port();
  if (!w->user_port) return;  // no signal bit left: the window stays without messages
  w->idcmp = idcmp;
}

void set_window_pointer(Window* w, int32_t pointer_type) {
  if (w) w->impl->pointer = pointer_type;
}
int32_t window_pointer(const Window* w) { return w ? w->impl->pointer : POINTERTYPE_NORMAL; }

void set_rmb_trap(Window* w, bool trap) {
  if (!w) return;
  if (trap)
    w->flags |= WFLG_RMBTRAP;
  else
    w->flags &= ~WFLG_RMBTRAP;
}

void begin_refresh(Window* w) {
  // Cleared before the program redraws, so that a later exposure can post a new message; until
  // then further exposures share the one already sent.
  if (w) w->impl->refresh_pending = false;
}

void end_refresh(Window* w, bool complete) {
  // With complete false the pending state is left as it is.
  if (w && complete) w->impl->refresh_pending = false;
}

}  // namespace screen
