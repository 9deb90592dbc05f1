// Scrollers ("propgclass") and string and integer fields ("strgclass").
//
// A scroller's knob is visible / total of its container (at least
// kMinKnob pixels); dragging it maps the knob's position back to a top value
// (rounded), a press beside it pages by `visible`. Every change of top made
// by the user is reported as IDCMP_IDCMPUPDATE. A field shows the part of
// its text around the cursor; Return, Enter and Tab end the editing with
// IDCMP_GADGETUP (code 13 or 9), Esc and a press elsewhere end it silently.

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/screen/gadgets.h"
#include "platform/screen/screen_internal.h"

namespace screen {

namespace {

constexpr int32_t kMinKnob = 6;      // smallest knob one can still grab
constexpr int32_t kTextInset = 3;    // field text's margin inside the frame
constexpr uint8_t kReturnChar = 13;
constexpr uint8_t kTabChar = 9;
constexpr uint16_t kRawHome = 0x70, kRawEnd = 0x71;
// A field's max_chars counts bytes including the NUL, so a field of this size holds one ASCII
// character; new_string_gadget refuses anything smaller.
constexpr int32_t kMinMaxChars = 2;  // one character and its NUL

enum class Kind { kProp, kString };

}  // namespace

// One struct serves both kinds, and `kind` decides which half counts. A gadget is created
// detached. add_gadget puts its pointer in the window's list and sets `window`; detach_gadget
// undoes both and also ends a drag or an editing. The list doesn't own its gadgets: dispose_gadget
// deletes them.
struct Gadget {
  Kind kind = Kind::kProp;
  int32_t id = 0;
  int32_t left = 0, top = 0, width = 0, height = 0;
  // GREL_ flags. A flagged coordinate or size is added to the window's own size and may be
  // negative; gadget_box works it out at each use, so nothing stored here goes stale when the
  // window is resized.
  uint32_t rel = 0;
  Window* window = nullptr;
  // Scroller.
  bool vertical = false;
  // clamp_prop keeps total >= 1, 1 <= visible <= total and 0 <= top_value <= total - visible. The
  // knob arithmetic and the clamp in set_top_by_user rely on this.
  int32_t total = 1, visible = 1, top_value = 0;
  bool held = false;
  int32_t grab = 0;  // pointer offset into the knob while dragged
  // Field.
  bool integer = false;
  int32_t max_chars = kMinMaxChars;
  std::string text;
  // Like `scroll`, a byte offset into the UTF-8 text, not a count of characters.
  int32_t cursor = 0;
  int32_t scroll = 0;  // first character shown
  bool active = false;
};

namespace {

// The order matters: visible is bounded by the corrected total, and top_value by both. Total 50,
// visible 80, top 30 becomes 50, 50, 0.
void clamp_prop(Gadget* g) {
  g->total = std::max(g->total, 1);
  g->visible = std::clamp(g->visible, 1, g->total);
  g->top_value = std::clamp(g->top_value, 0, g->total - g->visible);
}

// The knob inside the container, along the scroller's axis: its start and
// length, with the track's length.
struct Knob {
  // Pixels, with `start` counted from the first pixel inside the one-pixel frame.
  int32_t track = 0, start = 0, length = 0;
};
Knob knob_of(const Gadget* g, const Rect& box) {
  Knob k;
  // Rect ends are inclusive, hence the + 1; the 2 is the frame on both sides. At least 1, so a
  // tiny box still gives a usable track.
  k.track = std::max(1, (g->vertical ? box.y1 - box.y0 + 1 : box.x1 - box.x0 + 1) - 2);  // inside the frame
  // A box 202 high has a track of 200; with 20 of 100 visible the knob is 40 long. The product is
  // taken in 64 bits because large totals would overflow 32. The lower bound shrinks with the
  // track, since std::clamp needs its bounds in order.
  k.length = g->total > g->visible
                 ? std::clamp(static_cast<int32_t>(static_cast<int64_t>(k.track) * g->visible / g->total), std::min(kMinKnob, k.track), k.track)
                 : k.track;
  const int32_t room = k.track - k.length;
  const int32_t span = g->total - g->visible;
  // Scales top_value over the free pixels, so the last top puts the knob exactly at the track's
  // end. With 160 free pixels and tops from 0 to 80, top 40 starts at 80.
  k.start = span > 0 ? static_cast<int32_t>(static_cast<int64_t>(room) * g->top_value / span) : 0;
  return k;
}

// Inverse of the start computed in knob_of. Adding room / 2 rounds to the nearest top: with room
// 160 and span 80, start 41 gives (3280 + 80) / 160 = 21. When the knob fills the track there is
// nothing to divide by, and the top is 0.
int32_t top_for_knob_start(const Gadget* g, const Knob& k, int32_t start) {
  const int32_t room = k.track - k.length, span = g->total - g->visible;
  if (room <= 0 || span <= 0) return 0;
  start = std::clamp(start, 0, room);
  return static_cast<int32_t>((static_cast<int64_t>(start) * span + room / 2) / room);
}

void set_top_by_user(Gadget* g, int32_t top) {
  top = std::clamp(top, 0, g->total - g->visible);
  // A pointer move too small to change the top, or paging at either end, neither redraws nor sends
  // a message.
  if (top == g->top_value) return;
  g->top_value = top;
  draw_gadget(g);
  if (!g->window) return;
  IntuiMessage* m = new_message(g->window, IDCMP_IDCMPUPDATE, 0, 0);
  m->iaddress = g;
  m->gadget_id = g->id;
  m->update_top = top;
  post(g->window, m);
}

// Measuring and drawing both take their font from here; if they differed, the cursor and the
// clicked position would not match the text on screen.
graphics::Font* field_font(const Gadget* g) {
  return g->window && g->window->rport->font ? g->window->rport->font : graphics::default_font();
}

int32_t limit_chars(const Gadget* g) { return g->max_chars - 1; }

// Character boundaries of the field's UTF-8 text, so that the cursor, the
// scrolled start, a cut and a deletion never split a character.
int32_t char_after(const Gadget* g, int32_t at) {
  return graphics::text_char_next(g->text.data(), static_cast<int32_t>(g->text.size()), at);
}
int32_t char_before(const Gadget* g, int32_t at) {
  return graphics::text_char_prev(g->text.data(), static_cast<int32_t>(g->text.size()), at);
}

// Keeps the cursor inside the shown part of the text.
void scroll_to_cursor(Gadget* g, const Rect& box) {
  // This RastPort has no bitmap and serves only to measure text.
  graphics::RastPort rp;
  graphics::init_rastport(&rp, nullptr);
  graphics::rp_set_font(&rp, field_font(g));
  // Leaves the width of a space free for the cursor block that stands after the last character.
  const int32_t room = std::max(1, box.x1 - box.x0 + 1 - 2 * kTextInset - graphics::text_length(&rp, " ", 1));
  // A cursor left of the shown part pulls the start back to it. For one too far right, the loop
  // below drops whole characters from the left until the stretch up to the cursor fits, ending at
  // the latest when scroll reaches the cursor.
  g->scroll = std::min(g->scroll, g->cursor);
  while (g->scroll < g->cursor &&
         graphics::text_length(&rp, g->text.data() + g->scroll, g->cursor - g->scroll) > room)
    g->scroll = char_after(g, g->scroll);
}

void format_integer(Gadget* g) {
  // Writes the parsed number back, so "007" becomes "7" and an empty field or a lone "-" becomes
  // "0". The result is never longer than a non-empty text it came from, so max_chars still holds.
  g->text = std::to_string(integer_value(g));
  g->cursor = std::min<int32_t>(g->cursor, static_cast<int32_t>(g->text.size()));
}

// Common end of editing for keys, presses elsewhere and activation of another field. The typed
// text stays in every case, Esc included; `verify` only decides whether the window gets
// IDCMP_GADGETUP, and `code` matters only then.
void end_editing(Gadget* g, bool verify, uint8_t code) {
  if (!g->active) return;
  // Cleared before drawing, so that the field is repainted with its plain frame and no cursor.
  g->active = false;
  if (g->integer) format_integer(g);
  g->scroll = 0;
  if (g->window && g->window->impl->active_gadget == g) g->window->impl->active_gadget = nullptr;
  draw_gadget(g);
  if (verify && g->window) {
    IntuiMessage* m = new_message(g->window, IDCMP_GADGETUP, code, 0);
    m->iaddress = g;
    m->gadget_id = g->id;
    post(g->window, m);
  }
}

// `ch` is a Latin-1 code; both control ranges and DEL are refused. An integer field takes digits
// anywhere but a minus only at the start and only once, so typing "-4a0-" leaves "-40".
bool accepts(const Gadget* g, uint8_t ch, int32_t at) {
  if (ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch < 0xA0)) return false;
  if (!g->integer) return true;
  return (ch >= '0' && ch <= '9') || (ch == '-' && at == 0 && (g->text.empty() || g->text[0] != '-'));
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation and attachment

Gadget* new_prop_gadget(const PropSpec& spec) {
  // A width or height of zero or less is valid only when it is relative to the window.
  if ((spec.width <= 0 && !(spec.rel & GREL_WIDTH)) || (spec.height <= 0 && !(spec.rel & GREL_HEIGHT))) return nullptr;
  auto* g = new Gadget;
  g->kind = Kind::kProp;
  g->id = spec.id;
  g->left = spec.left;
  g->top = spec.top;
  g->width = spec.width;
  g->height = spec.height;
  g->rel = spec.rel;
  g->vertical = spec.vertical;
  g->total = spec.total;
  g->visible = spec.visible;
  g->top_value = spec.top_value;
  clamp_prop(g);
  return g;
}

Gadget* new_string_gadget(const StringSpec& spec) {
  if ((spec.width <= 0 && !(spec.rel & GREL_WIDTH)) || (spec.height <= 0 && !(spec.rel & GREL_HEIGHT))) return nullptr;
  if (spec.max_chars < kMinMaxChars || spec.max_chars > kMaxStringChars) return nullptr;
  auto* g = new Gadget;
  g->kind = Kind::kString;
  g->id = spec.id;
  g->left = spec.left;
  g->top = spec.top;
  g->width = spec.width;
  g->height = spec.height;
  g->rel = spec.rel;
  g->integer = spec.integer;
  g->max_chars = spec.max_chars;
  // The setters check `kind` and cut to max_chars, so both must be set by now. Their redraw does
  // nothing while the gadget has no window.
  if (spec.integer)
    set_integer_value(g, spec.value);
  else
    set_string_text(g, spec.text ? spec.text : "");
  return g;
}

void dispose_gadget(Gadget* g) {
  if (!g) return;
  // Must come before the delete, or the window's list, its active_gadget and the screen's
  // drag_gadget could keep a dangling pointer.
  if (g->window) remove_gadget(g->window, g);
  delete g;
}

void add_gadget(Window* w, Gadget* g) {
  // Adding a gadget again to its own window does nothing, so it can't be listed twice; one on
  // another window is moved.
  if (!w || !g || g->window == w) return;
  if (g->window) remove_gadget(g->window, g);
  g->window = w;
  w->impl->gadgets.push_back(g);
  draw_gadget(g);
}

// Expects a non-null gadget. Unlike end_editing it sends no message, leaves an integer field's
// text as typed and doesn't repaint the place the gadget covered.
void detach_gadget(Gadget* g) {
  Window* w = g->window;
  if (!w) return;
  if (w->impl->active_gadget == g) w->impl->active_gadget = nullptr;
  ScreenImpl* s = w->impl->screen;
  if (s->drag_gadget == g) end_drags(s, nullptr);
  auto& v = w->impl->gadgets;
  v.erase(std::remove(v.begin(), v.end(), g), v.end());
  g->window = nullptr;
  g->active = false;
  g->held = false;
}

void remove_gadget(Window* w, Gadget* g) {
  if (!w || !g || g->window != w) return;
  detach_gadget(g);
}

void refresh_gadgets(Window* w) {
  if (!w) return;
  for (Gadget* g : w->impl->gadgets) draw_gadget(g);
}

int32_t gadget_id(const Gadget* g) { return g ? g->id : 0; }
Window* gadget_window(const Gadget* g) { return g ? g->window : nullptr; }
bool gadget_is_string(const Gadget* g) { return g && g->kind == Kind::kString; }

// In a window 300 high, GREL_BOTTOM with top -16 and height 10 covers rows 284 to 293, wherever
// the bottom edge moves.
Rect gadget_box(const Gadget* g, const Window* w) {
  const int32_t x = (g->rel & GREL_RIGHT) ? w->width + g->left : g->left;
  const int32_t y = (g->rel & GREL_BOTTOM) ? w->height + g->top : g->top;
  const int32_t width = (g->rel & GREL_WIDTH) ? w->width + g->width : g->width;
  const int32_t height = (g->rel & GREL_HEIGHT) ? w->height + g->height : g->height;
  return rect_of(x, y, width, height);
}

Gadget* gadget_at(Window* w, int32_t x, int32_t y) {
  auto& v = w->impl->gadgets;
  // Searches from the newest gadget back, because refresh_gadgets draws the newest last and so on
  // top where two overlap.
  for (auto it = v.rbegin(); it != v.rend(); ++it)
    if (gadget_box(*it, w).contains(x, y)) return *it;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Drawing

void draw_gadget(Gadget* g) {
  Window* w = g ? g->window : nullptr;
  if (!w) return;
  const Rect b = gadget_box(g, w);
  if (b.empty()) return;
  // A RastPort of its own on the window's bitmap, so the window's font, pen and position stay as
  // its user left them.
  graphics::RastPort rp;
  graphics::init_rastport(&rp, w->rport->bitmap);
  if (g->kind == Kind::kProp) {
    graphics::rp_fill_rect_argb(&rp, b.x0, b.y0, b.x1, b.y1, colours::kFrameDark);
    graphics::rp_fill_rect_argb(&rp, b.x0 + 1, b.y0 + 1, b.x1 - 1, b.y1 - 1, colours::kPropBack);
    const Knob k = knob_of(g, b);
    const uint32_t c = g->held ? colours::kPropKnobHeld : colours::kPropKnob;
    // The far end is inclusive, so the frame's + 1 and the - 1 cancel out: y0 20, start 80 and
    // length 40 fill rows 101 to 140.
    if (g->vertical)
      graphics::rp_fill_rect_argb(&rp, b.x0 + 1, b.y0 + 1 + k.start, b.x1 - 1, b.y0 + k.start + k.length, c);
    else
      graphics::rp_fill_rect_argb(&rp, b.x0 + 1 + k.start, b.y0 + 1, b.x0 + k.start + k.length, b.y1 - 1, c);
    return;
  }
  graphics::rp_fill_rect_argb(&rp, b.x0, b.y0, b.x1, b.y1, g->active ? colours::kCursor : colours::kFieldFrame);
  graphics::rp_fill_rect_argb(&rp, b.x0 + 1, b.y0 + 1, b.x1 - 1, b.y1 - 1, colours::kFieldBack);
  graphics::Font* f = field_font(g);
  graphics::rp_set_font(&rp, f);
  const int32_t base = b.y0 + (b.y1 - b.y0 + 1 - graphics::font_height(f)) / 2 + graphics::font_baseline(f);
  const int32_t room = b.x1 - b.x0 + 1 - 2 * kTextInset;
  const int32_t n = static_cast<int32_t>(g->text.size()) - g->scroll;
  const char* shown = g->text.data() + g->scroll;
  const int32_t fit = graphics::text_fit(&rp, shown, n, room);
  graphics::rp_set_pen(&rp, colours::kText);
  graphics::rp_move(&rp, b.x0 + kTextInset, base);
  graphics::rp_text(&rp, shown, fit);
  if (g->active) {
    const int32_t cx = b.x0 + kTextInset + graphics::text_length(&rp, shown, g->cursor - g->scroll);
    // Zero at the end of the text; the block is then as wide as a space.
    const int32_t under = char_after(g, g->cursor) - g->cursor;  // bytes of the character under it
    const int32_t cw = under > 0 ? std::max(1, graphics::text_length(&rp, g->text.data() + g->cursor, under))
                                 : graphics::text_length(&rp, " ", 1);
    const int32_t x1 = std::min(cx + cw - 1, b.x1 - 1);
    const int32_t top = base - graphics::font_baseline(f);
    graphics::rp_fill_rect_argb(&rp, cx, std::max(top, b.y0 + 1), x1, std::min(top + graphics::font_height(f) - 1, b.y1 - 1),
                                colours::kCursor);
    // The block has just painted over this character, so it is drawn again in the background
    // colour.
    if (g->cursor < static_cast<int32_t>(g->text.size())) {
      graphics::rp_set_pen(&rp, colours::kFieldBack);
      graphics::rp_move(&rp, cx, base);
      graphics::rp_text(&rp, g->text.data() + g->cursor, under);
    }
  }
}

// ---------------------------------------------------------------------------
// Scrollers

void set_prop(Gadget* g, int32_t total, int32_t visible, int32_t top) {
  // Sends no message, so a program that sets the scroller in answer to an update doesn't trigger
  // another one.
  if (!g || g->kind != Kind::kProp) return;
  g->total = total;
  g->visible = visible;
  g->top_value = top;
  clamp_prop(g);
  draw_gadget(g);
}

int32_t prop_top(const Gadget* g) { return g ? g->top_value : 0; }
int32_t prop_total(const Gadget* g) { return g ? g->total : 0; }
int32_t prop_visible(const Gadget* g) { return g ? g->visible : 0; }

// ---------------------------------------------------------------------------
// Fields

void set_string_text(Gadget* g, const char* text) {
  if (!g || g->kind != Kind::kString) return;
  // With max_chars 5 the limit is 4 bytes: "ab" plus a three-byte euro sign is 5, and stepping
  // back from offset 5 cuts at 2, leaving "ab".
  g->text.assign(text ? text : "");
  // Too long: cut before the character that holds the first byte too many.
  if (static_cast<int32_t>(g->text.size()) > limit_chars(g))
    g->text.resize(static_cast<size_t>(char_before(g, limit_chars(g) + 1)));
  g->cursor = std::min<int32_t>(g->cursor, static_cast<int32_t>(g->text.size()));
  if (g->active) g->cursor = static_cast<int32_t>(g->text.size());
  g->scroll = 0;
  draw_gadget(g);
}

// The pointer refers to the gadget's own text; it holds only until that text changes or the gadget
// is disposed of.
const char* string_text(const Gadget* g) { return g && g->kind == Kind::kString ? g->text.c_str() : ""; }

void set_integer_value(Gadget* g, int32_t value) {
  if (!g || g->kind != Kind::kString) return;
  set_string_text(g, std::to_string(value).c_str());
}

// Reads the text as it stands, even during editing. Text without a leading number gives 0, and
// strtoll's own saturation followed by the clamp turns "99999999999" into INT32_MAX.
int32_t integer_value(const Gadget* g) {
  if (!g || g->kind != Kind::kString) return 0;
  errno = 0;
  const long long v = std::strtoll(g->text.c_str(), nullptr, 10);
  return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

bool activate_gadget(Gadget* g) {
  if (!g || g->kind != Kind::kString || !g->window) return false;
  Window* w = g->window;
  // A window has one active field at a time; the previous one ends without IDCMP_GADGETUP.
  if (w->impl->active_gadget && w->impl->active_gadget != g) end_editing(w->impl->active_gadget, false, 0);
  w->impl->active_gadget = g;
  g->active = true;
  g->cursor = static_cast<int32_t>(g->text.size());
  scroll_to_cursor(g, gadget_box(g, w));
  draw_gadget(g);
  return true;
}

bool gadget_active(const Gadget* g) { return g && g->active; }

void deactivate_string(Window* w) {
  if (w && w->impl->active_gadget) end_editing(w->impl->active_gadget, false, 0);
}

// ---------------------------------------------------------------------------
// User input

bool gadget_press(Gadget* g, int32_t x, int32_t y, uint16_t qualifier) {
  // The gadget must be attached. Returns true only when a knob drag begins, which gadget_motion
  // and gadget_release then carry on.
  Window* w = g->window;
  const Rect b = gadget_box(g, w);
  if (g->kind == Kind::kString) {
    if (w->impl->active_gadget && w->impl->active_gadget != g) end_editing(w->impl->active_gadget, false, 0);
    w->impl->active_gadget = g;
    g->active = true;
    // The cursor goes to the character under the pointer.
    graphics::RastPort rp;
    graphics::init_rastport(&rp, nullptr);
    graphics::rp_set_font(&rp, field_font(g));
    const int32_t n = static_cast<int32_t>(g->text.size()) - g->scroll;
    g->cursor = g->scroll + graphics::text_fit(&rp, g->text.data() + g->scroll, n, x - b.x0 - kTextInset);
    draw_gadget(g);
    return false;
  }
  const Knob k = knob_of(g, b);
  // Taking off the frame pixel puts the pointer on the same scale as Knob::start.
  const int32_t p = (g->vertical ? y - b.y0 : x - b.x0) - 1;
  if (p >= k.start && p < k.start + k.length) {
    g->held = true;
    // Remembers where the knob was gripped, so it doesn't jump to the pointer at the first move.
    g->grab = p - k.start;
    draw_gadget(g);
    return true;
  }
  set_top_by_user(g, g->top_value + (p < k.start ? -g->visible : g->visible));
  return false;
}

void gadget_motion(Gadget* g, int32_t x, int32_t y, uint16_t qualifier) {
  if (!g || g->kind != Kind::kProp || !g->held || !g->window) return;
  const Rect b = gadget_box(g, g->window);
  const Knob k = knob_of(g, b);
  const int32_t p = (g->vertical ? y - b.y0 : x - b.x0) - 1;
  // Computed from the pointer's present position rather than step by step, so rounding never adds
  // up. Gripped 20 pixels in and moved to 100, the knob starts at 80, which is top 40 when 160
  // free pixels stand for 80 tops.
  set_top_by_user(g, top_for_knob_start(g, k, p - g->grab));
}

void gadget_release(Gadget* g, int32_t x, int32_t y, uint16_t qualifier) {
  if (!g || g->kind != Kind::kProp || !g->held) return;
  // Applies the final position while `held` is still set, since gadget_motion ignores a gadget
  // that isn't held.
  gadget_motion(g, x, y, qualifier);
  g->held = false;
  draw_gadget(g);
}

// An active field uses up every key, even one it ignores; false means the field didn't take it.
// The editing branches meet at the end to scroll and redraw, while ending, refused and ignored
// keys return early.
bool gadget_key(Gadget* g, uint16_t raw, uint8_t ch, uint16_t qualifier) {
  if (!g || g->kind != Kind::kString || !g->active) return false;
  const int32_t len = static_cast<int32_t>(g->text.size());
  const bool shift = qualifier & IEQUALIFIER_SHIFT;
  if (raw == RAWKEY_RETURN || raw == RAWKEY_ENTER) {
    end_editing(g, true, kReturnChar);
    return true;
  }
  if (raw == RAWKEY_TAB) {
    end_editing(g, true, kTabChar);
    return true;
  }
  if (raw == RAWKEY_ESC) {
    end_editing(g, false, 0);
    return true;
  }
  if ((qualifier & IEQUALIFIER_COMMAND) && (ch == 'x' || ch == 'X')) {
    g->text.clear();
    g->cursor = g->scroll = 0;
  } else if (raw == RAWKEY_BACKSPACE) {
    // With Shift, Backspace deletes everything before the cursor and Del everything from it on.
    if (shift) {
      g->text.erase(0, static_cast<size_t>(g->cursor));
      g->cursor = 0;
    } else if (g->cursor > 0) {
      const int32_t from = char_before(g, g->cursor);
      g->text.erase(static_cast<size_t>(from), static_cast<size_t>(g->cursor - from));
      g->cursor = from;
    }
  } else if (raw == RAWKEY_DEL) {
    if (shift)
      g->text.erase(static_cast<size_t>(g->cursor));
    else if (g->cursor < len)
      g->text.erase(static_cast<size_t>(g->cursor), static_cast<size_t>(char_after(g, g->cursor) - g->cursor));
  } else if (raw == RAWKEY_CRSRLEFT) {
    g->cursor = shift ? 0 : char_before(g, g->cursor);
  } else if (raw == RAWKEY_CRSRRIGHT) {
    g->cursor = shift ? len : char_after(g, g->cursor);
  } else if (raw == kRawHome) {
    g->cursor = 0;
  } else if (raw == kRawEnd) {
    g->cursor = len;
  } else if (ch && !(qualifier & IEQUALIFIER_COMMAND) && accepts(g, ch, g->cursor)) {
    // The field holds UTF-8: a typed Latin-1 character goes in as its two
    // bytes, so names and texts reach files and the screen in one encoding.
    char bytes[2] = {static_cast<char>(ch), 0};
    int32_t n = 1;
    if (ch >= 0x80) {
      // For example 0xE9 becomes 0xC3 0xA9. Two bytes are enough for every Latin-1 code.
      bytes[0] = static_cast<char>(0xC0 | (ch >> 6));
      bytes[1] = static_cast<char>(0x80 | (ch & 0x3F));
      n = 2;
    }
    // The limit counts bytes, so a two-byte character goes in whole or not at all: "abc" with a
    // limit of 4 refuses it.
    if (len + n > limit_chars(g)) return true;  // full: the key is used up
    g->text.insert(g->text.begin() + g->cursor, bytes, bytes + n);
    g->cursor += n;
  } else {
    return true;  // other keys do nothing while the field is active
  }
  // `window` is set here, because an active field is always attached: activation needs a window
  // and detaching clears `active`.
  scroll_to_cursor(g, gadget_box(g, g->window));
  draw_gadget(g);
  return true;
}

}  // namespace screen
