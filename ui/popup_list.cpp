// The pop-up list chooser: layout, drawing, hit test and the polling modal
// loop that serves a main list and, with a provider, one cascading sub-list.
//
// Sections: layout and scrolling; drawing; open and close; the modal loop.
#include "ui/popup_list.h"

#include <algorithm>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/graphics/graphics.h"
#include "platform/screen/screen.h"
#include "ui/arrange.h"
#include "ui/draw.h"
#include "ui/text_cache.h"

namespace {

constexpr int32_t kTitleWidthExtra = 24;  // title text plus its margins
// Item text starts at x 12, so this leaves 20 pixels after it. The wider extra leaves 32, which
// clears the sub-list mark in the last 12 columns.
constexpr int32_t kItemWidthExtra = 32;   // item text plus the bar and margins
constexpr int32_t kItemWidthExtraSub = 44;  // ... plus the sub-list mark
constexpr int32_t kScreenMargin = 8;      // rows that fit leave this much of the screen
constexpr int32_t kTitleX = 10;
constexpr int32_t kTitleY = 3;
constexpr int32_t kTextX = 12;
constexpr int32_t kTextDy = 2;            // item text 2 pixels below its row top
constexpr int32_t kBarLeft = 3;           // highlight bar from x 3 to width - 4
constexpr int32_t kBarRightInset = 4;
constexpr int32_t kMarkRight = 5;         // current-item mark x 3..5, 2 pixels in from the row
constexpr int32_t kMarkInset = 2;
// The first body pixel is row height + 3, one past this limit, so this and kBodyGap must change
// together.
constexpr int32_t kFrameInset = 2;        // rows that answer lie 2 pixels inside the frame
constexpr int32_t kSubListOverlap = 2;    // the sub-list covers the main list's right frame
constexpr int32_t kBodyGap = 3;           // body starts at row height + 3
constexpr int32_t kArrowHalfWidths = 4;   // triangle lines of half-widths 0..3
constexpr int32_t kSubMarkRight = 9;      // mark at x width - 12..width - 9
constexpr int32_t kSubMarkColumns = 4;
// With the pointer at (100, 100) the corner is (88, 110). A list that fits below thus opens clear
// of the pointer, and hover leaves the initial highlight alone.
constexpr int32_t kOpenDx = 12;           // the list opens left of and below the pointer
constexpr int32_t kOpenDy = 10;
constexpr int32_t kOpenAboveDy = 4;       // or ends just above it
// The pass in which hover picks the item already counts as the first.
constexpr int32_t kSubListDelayPasses = 6;    // about 120 ms of hovering
constexpr int32_t kArrowRepeatPasses = 3;     // hover over an arrow scrolls every third pass
constexpr int32_t kActivationGracePasses = 26;  // before the main window was once active
constexpr uint16_t kCharReturn = 13;
constexpr uint16_t kCharEsc = 27;
constexpr uint16_t kFirstPrintable = 33;
constexpr uint16_t kLastPrintable = 126;

// Text widths, row height and the window's font all come from here; the layout fits the drawn text
// because they agree.
graphics::Font* list_font() {
  graphics::Font* f = g_arrange_canvas.rp.font;
  return f ? f : graphics::default_font();
}

// Measures through a temporary rastport with no bitmap, so widths are known before the window
// exists. A null text counts as 0 pixels.
int32_t text_width(const char* text) {
  graphics::RastPort rp;
  graphics::init_rastport(&rp, nullptr);
  rp.font = list_font();
  return text ? graphics::text_length(&rp, text, static_cast<int32_t>(std::strlen(text))) : 0;
}

// Keeps the rows filled: with 40 items and 24 shown, first is at most 16. The lower limit comes
// last, so a list with fewer items than rows ends at 0 and not below. Needs rows and arrows set.
void clamp_first(PopupList* l) {
  const int32_t s = popup_list_shown(l);
  if (l->first > l->count - s) l->first = l->count - s;
  if (l->first < 0) l->first = 0;
}

}  // namespace

screen::Screen* popup_list_screen() {
  screen::Window* w = g_arrange.window ? g_arrange.window : g_arrange_canvas.window;
  return w ? w->screen : nullptr;
}

// ---- layout and scrolling ----

void popup_list_scroll_to(PopupList* l, int32_t index) {
  if (index < 0) return;
  const int32_t s = popup_list_shown(l);
  // Scrolls by the least that shows the item: with 24 shown from item 0, item 30 gives first = 30
  // - 24 + 1 = 7 and lies on the last row.
  if (index < l->first)
    l->first = index;
  else if (index >= l->first + s)
    l->first = index - s + 1;
  clamp_first(l);
}

int32_t popup_list_hit(const PopupList* l, int32_t x, int32_t y) {
  const int32_t rh = l->row_height;
  if (x < 0 || x > l->width - 1) return kPopupHitNone;
  if (y <= rh + kFrameInset || y >= l->height - kFrameInset) return kPopupHitNone;
  // The frame test above keeps the dividend at 0 or more. With a row height of 16, y 19 to 34 is
  // row 0 and y 35 begins row 1.
  int32_t r = (y - rh - kBodyGap) / rh;
  // The line at height - 3 passes the frame test but lies below the last row, and is refused here.
  if (r < 0 || r > l->rows - 1) return kPopupHitNone;
  // Arrow rows answer even with nothing left to scroll, since scroll_by clamps the move. Items
  // start one row lower, hence the step back.
  if (l->arrows) {
    if (r == 0) return kPopupHitUp;
    if (r == l->rows - 1) return kPopupHitDown;
    r -= 1;
  }
  const int32_t i = l->first + r;
  return i < l->count ? i : kPopupHitNone;
}

// ---- drawing ----

namespace {

// An arrow in the row whose top is y: lines of half-widths 0..3 (pointing
// up) or 3..0 (pointing down), centred.
void draw_arrow(PopupList* l, int32_t row_top, bool up, uint32_t colour) {
  graphics::RastPort* rp = l->window->rport;
  const int32_t cx = l->width / 2;
  const int32_t top = row_top + (l->row_height - kArrowHalfWidths) / 2;
  for (int32_t i = 0; i < kArrowHalfWidths; ++i) {
    const int32_t half = up ? i : kArrowHalfWidths - 1 - i;
    fill_rect_rp(rp, cx - half, top + i, cx + half, top + i, colour);
  }
}

void draw_sub_mark(PopupList* l, int32_t row_top) {
  graphics::RastPort* rp = l->window->rport;
  const int32_t cy = row_top + (l->row_height - 1) / 2 - 1;  // the middle of the bar
  const int32_t x0 = l->width - kSubMarkRight - (kSubMarkColumns - 1);
  // Columns of 7, 5, 3 and 1 pixels from left to right: a triangle pointing at the sub-list.
  for (int32_t j = 0; j < kSubMarkColumns; ++j) {
    const int32_t half = kSubMarkColumns - 1 - j;
    fill_rect_rp(rp, x0 + j, cy - half, x0 + j, cy + half, kPopupSubMark);
  }
}

}  // namespace

// Paints the whole list from its fields. Callers change `highlighted` or `first` and then call
// this; there is no partial update.
void popup_list_draw(PopupList* l) {
  if (!l->window) return;
  graphics::RastPort* rp = l->window->rport;
  const int32_t w = l->width, h = l->height, rh = l->row_height;
  fill_rect_rp(rp, 0, 0, w - 1, h - 1, kPopupBackground);
  frame_rect_rp(rp, 0, 0, w - 1, h - 1, kPopupBorder);
  if (l->title) text_draw_cached(rp, kTitleX, kTitleY, kPopupTitle, l->title);
  fill_rect_rp(rp, 1, rh + 1, w - 2, rh + 1, kPopupRule);
  int32_t y = rh + kBodyGap;
  const int32_t shown = popup_list_shown(l);
  if (l->arrows) {
    draw_arrow(l, y, true, l->first > 0 ? kPopupArrowLit : kPopupArrowDim);
    draw_arrow(l, y + (l->rows - 1) * rh, false,
               l->first + shown < l->count ? kPopupArrowLit : kPopupArrowDim);
    // Items begin below the up arrow. The down arrow is placed from the unshifted y, so it has to
    // be drawn before this.
    y += rh;
  }
  for (int32_t r = 0; r < shown; ++r, y += rh) {
    const int32_t i = l->first + r;
    if (i >= l->count) break;
    // Stops one pixel short of the next row, which keeps neighbouring rows apart.
    if (i == l->highlighted) fill_rect_rp(rp, kBarLeft, y, w - kBarRightInset, y + rh - 2, kPopupHighlight);
    // Drawn after the bar, so the mark stays visible when the current item is also the highlighted
    // one.
    if (i == l->initial)
      fill_rect_rp(rp, kBarLeft, y + kMarkInset, kMarkRight, y + rh - 2 * kMarkInset, kPopupCurrentMark);
    if (l->items[i]) text_draw_cached(rp, kTextX, y + kTextDy, kPopupText, l->items[i]);
    if (l->sub_marks) draw_sub_mark(l, y);
  }
}

// ---- open and close ----

int32_t popup_list_open(PopupList* l, const char* title, const char* const* items, int32_t count,
                        int32_t initial, int32_t has_sub_lists, int32_t x, int32_t y, int32_t alt_y) {
  *l = PopupList{};
  // The list has just been cleared, so on every failure below its window is null and
  // popup_list_close does nothing.
  l->title = title;
  l->items = items;
  l->count = count;
  // An index outside the list means no current item: 40 in a list of 40 becomes -1, and so does
  // -7.
  l->initial = initial < count ? initial : -1;
  if (l->initial < -1) l->initial = -1;
  l->highlighted = l->initial;
  l->sub_marks = has_sub_lists ? 1 : 0;
  l->row_height = graphics::font_height(list_font()) + kPopupRowExtra;
  screen::Screen* scr = popup_list_screen();
  if (!scr || count < 1 || !items) return 0;

  // The widest of title and items decides, then the limits: a 37-pixel item gives 69, raised to
  // 140.
  int32_t width = text_width(title) + kTitleWidthExtra;
  const int32_t extra = has_sub_lists ? kItemWidthExtraSub : kItemWidthExtra;
  for (int32_t i = 0; i < count; ++i) width = std::max(width, text_width(items[i]) + extra);
  l->width = std::clamp(width, kPopupMinWidth, kPopupMaxWidth);

  // Rows that fit the screen, less the title row and the margin row.
  const int32_t fit = std::clamp((scr->height - kScreenMargin) / l->row_height - 2, kPopupMinRows, kPopupMaxRows);
  // A short list takes just the rows it needs, even fewer than kPopupMinRows, which limits the fit
  // and not the list. A longer one gives two rows to the arrows: 40 items with a fit of 26 show
  // 24.
  l->rows = std::min(count, fit);
  l->arrows = count > fit ? 1 : 0;
  // The title row, the body rows, and 3 pixels each above and below the body.
  l->height = (l->rows + 1) * l->row_height + kPopupRowExtra;

  // The current item lies in the middle when the list opens scrolled.
  popup_list_scroll_to(l, std::max(l->initial, 0));
  // Item 20 of 40 with 24 shown gives first = 20 - 12 = 8. Near the ends half a page overshoots:
  // item 39 gives 27, clamped to 16, and item 0 gives -12, clamped to 0.
  if (l->initial >= 0) {
    l->first = l->initial - popup_list_shown(l) / 2;
    popup_list_scroll_to(l, l->initial);
    clamp_first(l);
  }

  // The maximum is taken last, so a list wider than the screen keeps its left edge in view.
  x = std::max(std::min(x, scr->width - l->width), 0);
  // alt_y is the line where the list may end instead; 0 or less rules it out. If the list would
  // then start above the screen, it stands on the bottom edge.
  if (y + l->height > scr->height) {
    y = alt_y > 0 && alt_y - l->height >= 0 ? alt_y - l->height : scr->height - l->height;
  }
  y = std::max(y, 0);

  screen::NewWindow nw;
  nw.screen = scr;
  nw.left = x;
  nw.top = y;
  nw.width = l->width;
  nw.height = l->height;
  // Without borders, window and list coordinates are the same. WFLG_RMBTRAP delivers the right
  // button as ordinary button messages, which serve passes over.
  nw.flags = screen::WFLG_BORDERLESS | screen::WFLG_ACTIVATE | screen::WFLG_RMBTRAP;
  // These are the classes serve handles. With both key classes on, keys that make a character
  // arrive as IDCMP_VANILLAKEY and the cursor keys as IDCMP_RAWKEY.
  nw.idcmp = screen::IDCMP_MOUSEBUTTONS | screen::IDCMP_RAWKEY | screen::IDCMP_VANILLAKEY |
             screen::IDCMP_EXTENDEDMOUSE | screen::IDCMP_REFRESHWINDOW;
  nw.font = list_font();
  l->window = screen::open_window(nw);
  if (!l->window) return 0;
  graphics::rp_set_font(l->window->rport, list_font());
  popup_list_draw(l);
  return 1;
}

void popup_list_close(PopupList* l) {
  if (!l->window) return;
  if (l->window->user_port) {
    while (screen::IntuiMessage* m = screen::get_imsg(l->window->user_port)) screen::reply_imsg(m);
  }
  screen::close_window(l->window);
  // Null marks the list closed. The other fields survive, and sub_list_step reads the old
  // highlight from them.
  l->window = nullptr;
}

void popup_list_close_sub(PopupList* main_list, PopupList* sub_list) {
  if (!sub_list->window) return;
  // Activation goes back before the window disappears, because popup_list_run cancels when it
  // finds no list window active.
  if (screen::window_is_active(sub_list->window) && main_list->window) {
    screen::activate_window(main_list->window);
    dos::delay(1);
  }
  popup_list_close(sub_list);
}

// ---- the modal loop ----

namespace {

// One run of the chooser. Input handlers don't open sub-lists themselves: they set pending and
// open_now, and sub_list_step acts on them later in the same pass. finish and cancel set done,
// which ends the loop in popup_list_run, where the windows are closed.
struct RunState {
  PopupList main;
  PopupList sub;
  PopupSubListProvider provider;
  void* user;
  int32_t* sub_choice;
  bool focus_sub;       // the keyboard goes to the sub-list
  int32_t pending;      // main item whose sub-list is to open, -1 none
  int32_t open_for;     // main item whose sub-list is open (or was asked for), -1 none
  int32_t delay;        // passes since the pending item changed
  bool open_now;        // a click, cursor right or Return: no delay
  int32_t arrow_passes[2];  // main list, sub-list
  bool done;
  int32_t result;
};

void finish(RunState& s, int32_t result) {
  s.result = result;
  s.done = true;
}

void cancel(RunState& s) {
  if (s.sub_choice) *s.sub_choice = -1;
  finish(s, -1);
}

// Moves the view and leaves the highlight. An overshoot stops at the end: first 23 plus 23, with
// 60 items and 24 shown, gives 36.
void scroll_by(PopupList* l, int32_t delta) {
  l->first += delta;
  clamp_first(l);
  popup_list_draw(l);
}

void close_sub(RunState& s) {
  popup_list_close_sub(&s.main, &s.sub);
  s.open_for = -1;
  s.focus_sub = false;
}

// The sub-list's choice: the result is the main item whose list is open.
void choose_sub(RunState& s, int32_t index) {
  if (index < 0) return;
  if (s.sub_choice) *s.sub_choice = index;
  finish(s, s.open_for);
}

void open_pending_now(RunState& s, int32_t index) {
  if (index < 0) return;
  s.pending = index;
  s.open_now = true;
}

void move_highlight(RunState& s, PopupList* l, int32_t step) {
  // With no highlight the key lands on the current or first item without stepping. Otherwise
  // adding count keeps the remainder positive: up from item 0 of 5 gives (0 - 1 + 5) % 5 = 4.
  if (l->highlighted < 0)
    l->highlighted = l->initial >= 0 ? l->initial : 0;
  else
    l->highlighted = (l->highlighted + step + l->count) % l->count;
  popup_list_scroll_to(l, l->highlighted);
  popup_list_draw(l);
  // An open sub-list no longer matches the highlight, and a waiting one must not open after the
  // keys have moved on.
  if (l == &s.main && s.provider) {
    close_sub(s);
    s.pending = -1;
  }
}

void search_letter(RunState& s, PopupList* l, uint16_t ch) {
  // Case is folded for a to z alone; other bytes must match exactly.
  auto upper = [](uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; };
  const uint8_t want = upper(static_cast<uint8_t>(ch));
  // Starts one past the highlight and comes back to it last, so a repeated letter cycles. Without
  // a highlight the search begins at item 0: (-1 + 1 + count) % count.
  for (int32_t k = 1; k <= l->count; ++k) {
    const int32_t i = ((l->highlighted < 0 ? -1 : l->highlighted) + k + l->count) % l->count;
    const char* t = l->items[i];
    if (!t || upper(static_cast<uint8_t>(t[0])) != want) continue;
    l->highlighted = i;
    popup_list_scroll_to(l, i);
    popup_list_draw(l);
    // Drops a sub-list still waiting for its delay; one already open stays.
    if (l == &s.main && s.provider) s.pending = -1;
    return;
  }
}

void raw_key(RunState& s, uint16_t code) {
  if (code & screen::IECODE_UP_PREFIX) return;
  PopupList* focused = s.focus_sub && s.sub.window ? &s.sub : &s.main;
  switch (code) {
    case screen::RAWKEY_CRSRUP:
      move_highlight(s, focused, -1);
      break;
    case screen::RAWKEY_CRSRDOWN:
      move_highlight(s, focused, 1);
      break;
    case screen::RAWKEY_CRSRRIGHT:
      if (focused != &s.main) break;
      if (!s.provider) {
        if (s.main.highlighted >= 0) finish(s, s.main.highlighted);
      } else if (s.sub.window && s.open_for == s.main.highlighted) {
        // The highlighted item's list is open already: the keys move into it.
        s.focus_sub = true;
        if (s.sub.highlighted < 0) s.sub.highlighted = 0;
        popup_list_scroll_to(&s.sub, s.sub.highlighted);
        popup_list_draw(&s.sub);
        // Activation follows focus_sub; popup_list_close_sub looks at it to decide whether to hand
        // the keyboard back.
        screen::activate_window(s.sub.window);
      } else {
        open_pending_now(s, s.main.highlighted);
      }
      break;
    case screen::RAWKEY_CRSRLEFT:
      if (focused == &s.sub) {
        close_sub(s);
        // close_sub has cleared open_for, so an item left pending would make sub_list_step open
        // the same list again.
        s.pending = -1;
        screen::activate_window(s.main.window);
      } else if (!s.provider) {
        cancel(s);
      }
      break;
    case screen::RAWKEY_ESC:
      cancel(s);
      break;
    default:
      break;
  }
}

void vanilla_key(RunState& s, uint16_t ch) {
  PopupList* focused = s.focus_sub && s.sub.window ? &s.sub : &s.main;
  if (ch == kCharReturn) {
    // With a provider, Return on the main list opens instead of choosing, since the result needs a
    // sub-item.
    if (focused == &s.main && s.provider) {
      open_pending_now(s, s.main.highlighted);
    } else if (focused->highlighted >= 0) {
      if (focused == &s.sub)
        choose_sub(s, s.sub.highlighted);
      else
        finish(s, s.main.highlighted);
    }
  } else if (ch == kCharEsc) {
    // Esc is accepted from either key class; whichever comes first sets done, and serve stops
    // reading.
    cancel(s);
  } else if (ch >= kFirstPrintable && ch <= kLastPrintable) {
    search_letter(s, focused, ch);
  }
}

void wheel(RunState& s, int32_t dy, const screen::Screen* scr) {
  PopupList* l = &s.main;
  // The pointer's column alone decides, whichever window received the message. Where the lists
  // overlap the sub-list wins.
  if (s.sub.window && scr->mouse_x >= s.sub.window->left &&
      scr->mouse_x < s.sub.window->left + s.sub.window->width) {
    l = &s.sub;
  }
  scroll_by(l, dy);
}

void press(RunState& s, PopupList* l, int32_t x, int32_t y) {
  const int32_t h = popup_list_hit(l, x, y);
  if (h == kPopupHitUp || h == kPopupHitDown) {
    // One row less than a page, so one row stays in view: 24 shown move by 23.
    const int32_t step = popup_list_shown(l) - 1;
    scroll_by(l, h == kPopupHitUp ? -step : step);
    return;
  }
  if (h < 0) return;
  if (l == &s.sub) {
    choose_sub(s, h);
  } else if (s.provider) {
    l->highlighted = h;
    popup_list_draw(l);
    open_pending_now(s, h);
  } else {
    finish(s, h);
  }
}

void serve(RunState& s, PopupList* l, const screen::Screen* scr) {
  if (!l->window || !l->window->user_port) return;
  // Both are tested on each turn: a handler may finish the run or close the very window being
  // read.
  while (!s.done && l->window) {
    screen::IntuiMessage* m = screen::get_imsg(l->window->user_port);
    if (!m) break;
    // Copied out before the reply, after which the message belongs to its sender again.
    const uint32_t cls = m->cls;
    const uint16_t code = m->code;
    const int32_t wheel_y = m->wheel_y;
    const int32_t mx = m->mouse_x, my = m->mouse_y;
    screen::reply_imsg(m);
    switch (cls) {
      case screen::IDCMP_REFRESHWINDOW:
        screen::begin_refresh(l->window);
        popup_list_draw(l);
        screen::end_refresh(l->window, true);
        break;
      case screen::IDCMP_MOUSEBUTTONS:
        if (code == screen::SELECTDOWN) press(s, l, mx, my);
        break;
      case screen::IDCMP_RAWKEY:
        raw_key(s, code);
        break;
      case screen::IDCMP_VANILLAKEY:
        vanilla_key(s, code);
        break;
      case screen::IDCMP_EXTENDEDMOUSE:
        if (code == screen::IMSGCODE_INTUIWHEELDATA && wheel_y != 0) wheel(s, wheel_y, scr);
        break;
      default:
        break;
    }
  }
}

void hover(RunState& s, PopupList* l, int32_t which, const screen::Screen* scr) {
  if (!l->window) {
    s.arrow_passes[which] = 0;
    return;
  }
  // The pointer is read from the screen on each pass, so no move messages are needed, and a list
  // scrolled under a resting pointer gets a new highlight too.
  const int32_t x = scr->mouse_x - l->window->left;
  const int32_t y = scr->mouse_y - l->window->top;
  const int32_t h = popup_list_hit(l, x, y);
  if (h == kPopupHitUp || h == kPopupHitDown) {
    // Scrolls at counts 3, 6, 9 and so on while the pointer stays on the arrow.
    if (++s.arrow_passes[which] % kArrowRepeatPasses == 0) scroll_by(l, h == kPopupHitUp ? -1 : 1);
    return;
  }
  s.arrow_passes[which] = 0;
  // Any point over the sub-list, title included, gives it the keys. Going back over the main list
  // does not take them away.
  if (l == &s.sub && x >= 0 && x < l->width && y >= 0 && y < l->height) s.focus_sub = true;
  // On the same item the delay keeps running instead of starting over.
  if (h < 0 || h == l->highlighted) return;
  l->highlighted = h;
  popup_list_draw(l);
  if (l == &s.main && s.provider) {
    s.pending = h;
    s.delay = 0;
  }
}

void sub_list_step(RunState& s) {
  if (!s.provider || s.pending < 0 || s.pending == s.open_for) return;
  // An immediate request skips the count. Otherwise the sixth pass gets through, when delay
  // reaches 6.
  if (!s.open_now && ++s.delay < kSubListDelayPasses) return;
  s.open_now = false;
  s.delay = 0;
  // Read before the old list closes, since its window is null afterwards.
  const bool had_focus = s.focus_sub && s.sub.window;
  const int32_t kept = s.sub.highlighted;
  // Called directly and not through close_sub, so that focus_sub survives for the new list.
  popup_list_close_sub(&s.main, &s.sub);
  // Set before the provider is asked and kept even if it has nothing, so the same item isn't asked
  // for again on every pass.
  s.open_for = s.pending;
  const char* const* items = nullptr;
  int32_t initial = -1;
  const int32_t n = s.provider(s.pending, &items, &initial, s.user);
  const int32_t rh = s.main.row_height;
  const int32_t x = s.main.window->left + s.main.width - kSubListOverlap;
  // Puts the sub-list's first body row level with the item, as both lists have a title row of the
  // same height. Item 10 with first 8 and arrows is body row 3, so the sub-list starts three row
  // heights below the main list's top.
  const int32_t y = s.main.window->top + (s.pending - s.main.first + s.main.arrows) * rh;
  // With no room below, the sub-list ends at the bottom of the item's row.
  const int32_t alt_y = y + 2 * rh + kBodyGap;
  if (n <= 0 || !items ||
      !popup_list_open(&s.sub, s.main.items[s.pending], items, n, initial, 0, x, y, alt_y)) {
    s.focus_sub = false;
    return;
  }
  if (had_focus) {
    // The new list may be shorter: a kept highlight of 5 in a list of 3 becomes 2, and none
    // becomes 0.
    s.sub.highlighted = std::min(kept < 0 ? 0 : kept, n - 1);
    popup_list_scroll_to(&s.sub, s.sub.highlighted);
    popup_list_draw(&s.sub);
  } else {
    s.focus_sub = false;
    // Opening activated the sub-list's window; this returns the keys to the main list.
    screen::activate_window(s.main.window);
  }
}

}  // namespace

int32_t popup_list_run(const char* title, const char* const* items, int32_t count, int32_t initial,
                       PopupSubListProvider provider, void* user, int32_t* sub_choice) {
  // Done before the early returns, so they too report that no sub-item was chosen.
  if (sub_choice) *sub_choice = -1;
  if (count < 1 || !items) return -1;
  screen::Screen* scr = popup_list_screen();
  if (!scr) return -1;
  RunState s{};
  s.provider = provider;
  s.user = user;
  s.sub_choice = sub_choice;
  // 0 is a valid item, so clearing the struct isn't enough for these.
  s.pending = -1;
  s.open_for = -1;
  s.result = -1;
  const int32_t mx = scr->mouse_x, my = scr->mouse_y;
  if (!popup_list_open(&s.main, title, items, count, initial, provider ? 1 : 0, mx - kOpenDx, my + kOpenDy,
                       my - kOpenAboveDy)) {
    return -1;
  }
  bool was_active = false;
  for (int32_t pass = 1; !s.done; ++pass) {
    dos::delay(1);
    // Input first, then hover, then the sub-list: a click or key opens its list in the pass that
    // reads it. Once serve sets done, the rest of the pass is skipped.
    serve(s, &s.main, scr);
    if (!s.done) serve(s, &s.sub, scr);
    if (s.done) break;
    hover(s, &s.main, 0, scr);
    hover(s, &s.sub, 1, scr);
    sub_list_step(s);
    const bool main_active = screen::window_is_active(s.main.window);
    was_active = was_active || main_active;
    const bool any_active = main_active || (s.sub.window && screen::window_is_active(s.sub.window));
    // A click elsewhere leaves both lists inactive and cancels. Until the main list has been
    // active once, 26 passes are allowed for the activation to arrive; pass 27 gives up.
    if (!any_active && (was_active || pass > kActivationGracePasses)) cancel(s);
  }
  popup_list_close(&s.sub);
  popup_list_close(&s.main);
  return s.result;
}

void popup_list_install() { g_ui.popup_list_run = popup_list_run; }
