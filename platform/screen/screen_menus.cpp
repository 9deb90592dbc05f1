// Menu strips: built from NewMenu rows, shown as a bar across the top of the
// screen with one menu dropped below its title while the right button is
// held; the item under the pointer at the release is picked. Amiga+letter
// picks the item with that shortcut without showing anything.
//
// The bar and the open menu are drawn into two bitmaps of their own, laid
// over the windows when the screen is composed, so the windows underneath
// are left untouched and come back as they were.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/screen/menus.h"
#include "platform/screen/screen_internal.h"

namespace screen {

namespace {
// The address is the mark, not the content: create_menus compares label pointers, so a table has
// to use NM_BARLABEL itself for a separator row.
const char kBarLabelTag = 0;
}  // namespace

const char* const NM_BARLABEL = &kBarLabelTag;

namespace {

constexpr int32_t kMaxMenus = 31;     // menu numbers have 5 bits
// With 63 items the highest index is 62, so no real item can take the number that means "no item".
constexpr int32_t kMaxItems = 63;     // item numbers have 6 bits, 63 is NOITEM
constexpr int32_t kBarPad = 4;        // bar height: font height plus this
constexpr int32_t kTitleGap = 16;     // room around a title in the bar
constexpr int32_t kFirstTitleX = 6;
constexpr int32_t kItemPad = 4;       // item row: font height plus this
constexpr int32_t kSeparatorH = 6;    // a bar row
constexpr int32_t kBoxPadX = 12;      // text margin inside the menu box
constexpr int32_t kKeyGap = 24;       // between an item's text and its shortcut
constexpr int32_t kCapShrink = 4;     // the shortcut's key cap: font height less this
constexpr int32_t kCapGap = 2;        // between the key cap and the letter
constexpr int32_t kBoxFrame = 1;      // the menu box's frame
constexpr int32_t kSeparatorInset = 4;

// Label pointers are borrowed from the NewMenu table, whose strings have to outlive the strip. The
// geometry is zero until layout() has run.
struct Title {
  const char* label = "";
  std::vector<MenuItem> items;
  int32_t x = 0, w = 0;          // in the bar
  int32_t box_w = 0, box_h = 0;  // the dropped menu
};

}  // namespace

struct Menu {
  std::vector<Title> titles;
  // Null means not laid out yet; the strip is then measured on first use. The font is borrowed.
  graphics::Font* font = nullptr;
  int32_t bar_h = 0, item_h = 0;
};

// Lives only while menus are shown; a non-null s->menu is the sign that a session is open. It owns
// the two bitmaps but borrows window and menu, so it has to be closed before either of them goes
// away.
struct MenuSession {
  Window* window = nullptr;
  Menu* menu = nullptr;
  int32_t title = -1;  // open menu
  int32_t item = -1;   // item under the pointer
  graphics::BitMap* bar = nullptr;
  // Null while no menu is open, and also if its allocation failed.
  graphics::BitMap* box = nullptr;
  Rect bar_rect, box_rect;
};

namespace {

// Measuring needs a font but no pixels, so a scratch rastport without a bitmap will do.
int32_t text_w(graphics::Font* f, const char* t) {
  graphics::RastPort rp;
  graphics::init_rastport(&rp, nullptr);
  graphics::rp_set_font(&rp, f);
  return graphics::text_length(&rp, t, static_cast<int32_t>(std::strlen(t)));
}

void text_at(graphics::RastPort* rp, int32_t x, int32_t top, int32_t h, const char* t, uint32_t c) {
  graphics::Font* f = rp->font;
  graphics::rp_set_pen(rp, c);
  // Text is placed by its baseline. In a row of 12 with a font of height 8 and baseline 6, that is
  // top + 2 + 6.
  graphics::rp_move(rp, x, top + (h - graphics::font_height(f)) / 2 + graphics::font_baseline(f));
  graphics::rp_text(rp, t, static_cast<int32_t>(std::strlen(t)));
}

// Width of the shortcut mark: a small key cap and the letter after it.
int32_t key_mark_w(graphics::Font* f) { return graphics::font_height(f) - kCapShrink + kCapGap + text_w(f, "W"); }

void draw_key_mark(graphics::RastPort* rp, int32_t x, int32_t top, int32_t h, char key, uint32_t c) {
  // The cap is a square outline with a dot in its middle. Rectangle corners are inclusive, hence
  // the -1. Font height 8 gives a cap of 4, and the dot covers its pixels 1 and 2 both ways.
  const int32_t cap = graphics::font_height(rp->font) - kCapShrink;
  const int32_t y0 = top + (h - cap) / 2;
  graphics::rp_fill_rect_argb(rp, x, y0, x + cap - 1, y0, c);
  graphics::rp_fill_rect_argb(rp, x, y0 + cap - 1, x + cap - 1, y0 + cap - 1, c);
  graphics::rp_fill_rect_argb(rp, x, y0, x, y0 + cap - 1, c);
  graphics::rp_fill_rect_argb(rp, x + cap - 1, y0, x + cap - 1, y0 + cap - 1, c);
  graphics::rp_fill_rect_argb(rp, x + cap / 2 - 1, y0 + cap / 2 - 1, x + cap / 2, y0 + cap / 2, c);
  const char s[2] = {key, 0};
  text_at(rp, x + cap + kCapGap, top, h, s, c);
}

// Titles run from left to right, each starting where the one before ends. A first title with 56
// pixels of text is 72 wide, so the second starts at 6 + 72 = 78.
void layout(Menu* m, graphics::Font* f) {
  m->font = f;
  const int32_t fh = graphics::font_height(f);
  m->bar_h = fh + kBarPad;
  m->item_h = fh + kItemPad;
  int32_t x = kFirstTitleX;
  for (Title& t : m->titles) {
    t.x = x;
    t.w = text_w(f, t.label) + kTitleGap;
    x += t.w;
    int32_t text_max = 0, key_max = 0;
    t.box_h = 2 * kBoxFrame;
    for (const MenuItem& it : t.items) {
      t.box_h += it.bar ? kSeparatorH : m->item_h;
      if (!it.bar) text_max = std::max(text_max, text_w(f, it.label));
      // Measured with a "W" whatever the letter is, so all marks of a menu start in one column.
      if (it.comm_key) key_max = key_mark_w(f);
    }
    // Never narrower than the title above it. With 100 pixels of text and a mark of 14 the box
    // needs 100 + 24 + 14 + 24 = 162.
    t.box_w = std::max(t.w, text_max + (key_max ? kKeyGap + key_max : 0) + 2 * kBoxPadX);
  }
}

void draw_bar(MenuSession* ms, int32_t screen_w) {
  Menu* m = ms->menu;
  graphics::RastPort rp;
  graphics::init_rastport(&rp, ms->bar);
  graphics::rp_set_font(&rp, m->font);
  // Repaints the whole bar, which also removes the previous highlight. The fill stops one row
  // short, leaving the last row for the dark line.
  graphics::rp_fill_rect_argb(&rp, 0, 0, screen_w - 1, m->bar_h - 2, colours::kMenuBack);
  graphics::rp_fill_rect_argb(&rp, 0, m->bar_h - 1, screen_w - 1, m->bar_h - 1, colours::kFrameDark);
  for (int32_t i = 0; i < static_cast<int32_t>(m->titles.size()); ++i) {
    const Title& t = m->titles[i];
    if (i == ms->title) graphics::rp_fill_rect_argb(&rp, t.x, 0, t.x + t.w - 1, m->bar_h - 2, colours::kMenuHighlight);
    text_at(&rp, t.x + kTitleGap / 2, 0, m->bar_h, t.label, colours::kText);
  }
}

void draw_box(MenuSession* ms) {
  // Needs an open menu and an allocated box; show() calls it only when both are there.
  const Title& t = ms->menu->titles[ms->title];
  graphics::RastPort rp;
  graphics::init_rastport(&rp, ms->box);
  graphics::rp_set_font(&rp, ms->menu->font);
  graphics::rp_fill_rect_argb(&rp, 0, 0, t.box_w - 1, t.box_h - 1, colours::kFrameLight);
  graphics::rp_fill_rect_argb(&rp, kBoxFrame, kBoxFrame, t.box_w - 1 - kBoxFrame, t.box_h - 1 - kBoxFrame, colours::kMenuBack);
  // Rows are walked with the same start and heights as in layout() and hit(). Change one and the
  // others have to follow, or the highlighted row is not the one that gets picked.
  int32_t y = kBoxFrame;
  for (int32_t i = 0; i < static_cast<int32_t>(t.items.size()); ++i) {
    const MenuItem& it = t.items[i];
    if (it.bar) {
      // In a separator row of 6 the dark line lies at y + 2 and the light one at y + 3.
      const int32_t x0 = kSeparatorInset, x1 = t.box_w - 1 - kSeparatorInset, mid = y + kSeparatorH / 2;
      graphics::rp_fill_rect_argb(&rp, x0, mid - 1, x1, mid - 1, colours::kFrameDark);  // an engraved line
      graphics::rp_fill_rect_argb(&rp, x0, mid, x1, mid, colours::kFrameLight);
      y += kSeparatorH;
      continue;
    }
    const int32_t h = ms->menu->item_h;
    if (i == ms->item) graphics::rp_fill_rect_argb(&rp, kBoxFrame, y, t.box_w - 1 - kBoxFrame, y + h - 1, colours::kMenuHighlight);
    text_at(&rp, kBoxPadX, y, h, it.label, colours::kText);
    if (it.comm_key) draw_key_mark(&rp, t.box_w - kBoxPadX - key_mark_w(ms->menu->font), y, h, it.comm_key, colours::kTextDim);
    y += h;
  }
}

// Opens menu `title` (-1 none) and highlights `item` (-1 none).
void show(ScreenImpl* s, int32_t title, int32_t item) {
  MenuSession* ms = s->menu;
  // Pointer moves within the same item end here, without drawing or damage.
  if (title == ms->title && item == ms->item) return;
  const bool title_changed = title != ms->title;
  ms->title = title;
  ms->item = item;
  if (title_changed) {
    draw_bar(ms, s->pub->width);
    damage(s, ms->bar_rect);
    // Has to come before box_rect is reset, or the area of the old menu would not be redrawn and
    // its picture would stay on the screen.
    damage(s, ms->box_rect);
    graphics::free_bitmap(ms->box);
    ms->box = nullptr;
    ms->box_rect = Rect{};
    if (title >= 0) {
      const Title& t = ms->menu->titles[title];
      // A menu that would stick out on the right is moved left: on a screen 640 wide, a box of 100
      // under a title at 600 starts at 540. A box wider than the screen starts at 0.
      const int32_t x = std::clamp(t.x, 0, std::max(0, s->pub->width - t.box_w));
      ms->box = graphics::alloc_bitmap(t.box_w, t.box_h);
      // If the allocation failed, the title stays highlighted and menu_compose skips the missing
      // box.
      if (ms->box) ms->box_rect = rect_of(x, ms->menu->bar_h, t.box_w, t.box_h);
    }
  }
  // Reached for a new item in the same menu too; then only the box is redrawn.
  if (ms->box) {
    draw_box(ms);
    damage(s, ms->box_rect);
  }
}

void hit(ScreenImpl* s, int32_t x, int32_t y, int32_t* title, int32_t* item) {
  // Starts from the menu already open, so leaving the bar for the box, or for anywhere else, keeps
  // it open. Only another title in the bar changes it.
  MenuSession* ms = s->menu;
  *title = ms->title;
  *item = -1;
  const Menu* m = ms->menu;
  if (y >= 0 && y < m->bar_h) {
    for (int32_t i = 0; i < static_cast<int32_t>(m->titles.size()); ++i)
      if (x >= m->titles[i].x && x < m->titles[i].x + m->titles[i].w) *title = i;
    return;
  }
  if (ms->title < 0 || !ms->box_rect.contains(x, y)) return;
  const Title& t = m->titles[ms->title];
  // With a bar and item height of 12 the box starts at row 12, the first item covers rows 13 to 24
  // and the second 25 to 36. A separator takes its height but yields no item.
  int32_t top = ms->box_rect.y0 + kBoxFrame;
  for (int32_t i = 0; i < static_cast<int32_t>(t.items.size()); ++i) {
    const int32_t h = t.items[i].bar ? kSeparatorH : m->item_h;
    if (y >= top && y < top + h) {
      *item = t.items[i].bar ? -1 : i;
      return;
    }
    top += h;
  }
}

void close_session(ScreenImpl* s) {
  MenuSession* ms = s->menu;
  if (!ms) return;
  // The rectangles are stored in the session, so the damage is reported before it is deleted.
  damage(s, ms->bar_rect);
  damage(s, ms->box_rect);
  graphics::free_bitmap(ms->bar);
  graphics::free_bitmap(ms->box);
  delete ms;
  s->menu = nullptr;
  // Ends the drag only if it is the menu's own.
  if (s->drag == Drag::kMenu) s->drag = Drag::kNone;
}

}  // namespace

// ---------------------------------------------------------------------------
// Strips

Menu* create_menus(const NewMenu* table) {
  if (!table) return nullptr;
  auto* m = new Menu;
  // Reads up to the NM_END row, the only mark of the table's end.
  for (const NewMenu* r = table; r->type != NM_END; ++r) {
    if (r->type == NM_TITLE) {
      if (static_cast<int32_t>(m->titles.size()) >= kMaxMenus) break;
      Title t;
      t.label = r->label ? r->label : "";
      m->titles.push_back(std::move(t));
      continue;
    }
    // Refuses the whole table for an unknown row type, an item before the first title or a 64th
    // item in one menu. Nothing half built is handed out.
    if (r->type != NM_ITEM || m->titles.empty() || static_cast<int32_t>(m->titles.back().items.size()) >= kMaxItems) {
      delete m;
      return nullptr;
    }
    MenuItem it;
    // A separator takes an item number like any other row: after New, Open... and a bar, Quit is
    // item 3, not 2.
    it.bar = r->label == NM_BARLABEL;
    it.label = it.bar ? "" : (r->label ? r->label : "");
    // Only the first character counts, stored as a capital because menu_shortcut compares
    // capitals. The cast keeps characters above 127 from reaching toupper as negative values.
    if (r->comm_key && r->comm_key[0]) it.comm_key = static_cast<char>(std::toupper(static_cast<unsigned char>(r->comm_key[0])));
    it.user_data = r->user_data;
    m->titles.back().items.push_back(it);
  }
  if (static_cast<int32_t>(m->titles.size()) > kMaxMenus) {
    delete m;
    return nullptr;
  }
  return m;
}

bool layout_menus(Menu* m, Screen* s) {
  if (!m) return false;
  // Measures again on each call, so this is the way to move a strip to another font. Without a
  // screen the default font is used.
  layout(m, s ? s->font : graphics::default_font());
  return true;
}

// Windows keep a plain pointer to their strip, so clear_menu_strip has to be called on them first.
void free_menus(Menu* m) { delete m; }

bool set_menu_strip(Window* w, Menu* m) {
  if (!w || !m) return false;
  // A strip that was laid out before keeps its measurements. The window does not take ownership.
  if (!m->font) layout(m, w->screen->font);
  w->impl->menu = m;
  return true;
}

void clear_menu_strip(Window* w) {
  if (!w) return;
  ScreenImpl* s = w->impl->screen;
  // An open session points into the strip, so it is closed first. No pick message is sent for it.
  if (s->menu && s->menu->window == w) close_session(s);
  w->impl->menu = nullptr;
}

Menu* window_menu_strip(const Window* w) { return w ? w->impl->menu : nullptr; }

MenuItem* item_address(Menu* m, uint16_t code) {
  if (!m || code == MENUNULL) return nullptr;
  const int32_t mi = MENUNUM(code), ii = ITEMNUM(code);
  if (mi >= static_cast<int32_t>(m->titles.size())) return nullptr;
  auto& items = m->titles[mi].items;
  if (ii >= static_cast<int32_t>(items.size())) return nullptr;
  // Points into the strip itself, so it is good only until free_menus. Numbers beyond the strip,
  // NOITEM among them, have given null above.
  return &items[ii];
}

int32_t menu_count(const Menu* m) { return m ? static_cast<int32_t>(m->titles.size()) : 0; }
int32_t menu_item_count(const Menu* m, int32_t menu) {
  return m && menu >= 0 && menu < menu_count(m) ? static_cast<int32_t>(m->titles[menu].items.size()) : 0;
}
const char* menu_title(const Menu* m, int32_t menu) {
  return m && menu >= 0 && menu < menu_count(m) ? m->titles[menu].label : "";
}

// ---------------------------------------------------------------------------
// The session while the right button is held

bool menu_begin(ScreenImpl* s, Window* w, int32_t x, int32_t y) {
  Menu* m = w->impl->menu;
  // False leaves the screen as it was: there is no strip to show, or a session is already running.
  if (!m || m->titles.empty() || s->menu) return false;
  if (!m->font) layout(m, w->screen->font);
  auto* ms = new MenuSession;
  ms->window = w;
  ms->menu = m;
  ms->bar = graphics::alloc_bitmap(s->pub->width, m->bar_h);
  if (!ms->bar) {
    delete ms;
    return false;
  }
  ms->bar_rect = rect_of(0, 0, s->pub->width, m->bar_h);
  // Set before the calls below, since menu_motion does nothing without a session.
  s->menu = ms;
  s->drag = Drag::kMenu;
  draw_bar(ms, s->pub->width);
  damage(s, ms->bar_rect);
  // A press that is already over a title opens that menu at once, without waiting for a move.
  menu_motion(s, x, y);
  return true;
}

void menu_motion(ScreenImpl* s, int32_t x, int32_t y) {
  if (!s->menu) return;
  int32_t title, item;
  hit(s, x, y, &title, &item);
  show(s, title, item);
}

void menu_end(ScreenImpl* s, uint16_t qualifier) {
  MenuSession* ms = s->menu;
  if (!ms) return;
  int32_t title, item;
  hit(s, s->pub->mouse_x, s->pub->mouse_y, &title, &item);
  // A release over a title, a separator or outside the box has no item and gives MENUNULL. The
  // window still gets its one message per session.
  const uint16_t code = title >= 0 && item >= 0 ? FULLMENUNUM(static_cast<uint16_t>(title), static_cast<uint16_t>(item), NOSUB) : MENUNULL;
  // Kept aside because close_session deletes ms.
  Window* w = ms->window;
  close_session(s);
  post_simple(w, IDCMP_MENUPICK, code, qualifier);
}

void menu_cancel(ScreenImpl* s) {
  if (!s->menu) return;
  Window* w = s->menu->window;
  close_session(s);
  // The window hears of the end as if nothing had been picked. menu_window_gone, in contrast,
  // closes without a message.
  post_simple(w, IDCMP_MENUPICK, MENUNULL, 0);
}

void menu_window_gone(ScreenImpl* s, Window* w) {
  if (s->menu && s->menu->window == w) close_session(s);
}

void menu_compose(ScreenImpl* s, graphics::BitMap* target, const Rect& r) {
  MenuSession* ms = s->menu;
  if (!ms) return;
  const graphics::BitMap* parts[2] = {ms->bar, ms->box};
  const Rect rects[2] = {ms->bar_rect, ms->box_rect};
  for (int i = 0; i < 2; ++i) {
    if (!parts[i]) continue;
    // Only the part inside the redrawn area is copied, with the source offset taken from the
    // part's own corner: an area starting at x 100 over a box at 78 reads from column 22.
    // Rectangles include their last pixel, hence the + 1 in the sizes.
    const Rect c = rect_intersect(r, rects[i]);
    if (c.empty()) continue;
    graphics::blt_bitmap(parts[i], c.x0 - rects[i].x0, c.y0 - rects[i].y0, target, c.x0, c.y0, c.x1 - c.x0 + 1,
                         c.y1 - c.y0 + 1);
  }
}

bool menu_shortcut(Window* w, uint8_t ch, uint16_t qualifier) {
  Menu* m = w->impl->menu;
  // The Amiga key itself is not checked here; that is up to the caller. Codes from 0x80 up never
  // match.
  if (!m || ch >= 0x80) return false;
  const char key = static_cast<char>(std::toupper(ch));
  for (int32_t mi = 0; mi < static_cast<int32_t>(m->titles.size()); ++mi)
    for (int32_t ii = 0; ii < static_cast<int32_t>(m->titles[mi].items.size()); ++ii)
      if (m->titles[mi].items[ii].comm_key == key) {
        // If two items share a letter, the first in strip order is picked. True tells the caller
        // that the key is used up.
        post_simple(w, IDCMP_MENUPICK, FULLMENUNUM(static_cast<uint16_t>(mi), static_cast<uint16_t>(ii), NOSUB), qualifier);
        return true;
      }
  return false;
}

}  // namespace screen
