// The file and drawer requester: a modal window with the drawer's list (and
// a scroller for it), the pattern, drawer and file fields, and the buttons
// positive / "Parent" / "Cancel". It is an ordinary window of this layer,
// driven by its own messages while it waits.
//
// In the list a click selects (Shift-click adds or removes a file when
// several may be chosen), a double click opens a drawer or chooses a file;
// Return in the drawer or pattern field reads the drawer again, Return in
// the file field chooses; Return elsewhere chooses, Esc cancels.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/screen/gadgets.h"
#include "platform/screen/requester.h"
#include "platform/screen/screen_internal.h"

namespace screen {

namespace {

constexpr int32_t kSliceMs = 20;      // host wait between passes of the modal loop
constexpr int32_t kInnerW = 560;      // the requester's inner width
// Total for both sides together, so a centred window keeps roughly half of it free on each side.
constexpr int32_t kScreenMargin = 40;
constexpr int32_t kPad = 10;
constexpr int32_t kScrollW = 12;
constexpr int32_t kScrollGap = 2;     // between the list and its scroller
constexpr int32_t kRowInset = 4;      // names' margin inside the list
constexpr uint32_t kDrawerText = 0xFFFFE9A0u;  // drawers stand out from files
constexpr int32_t kLabelW = 70;       // field labels' column
// compute starts at this many list rows and takes rows off, down to kRowsMin, until the window
// fits the screen.
constexpr int32_t kRowsMax = 14;
constexpr int32_t kRowsMin = 4;
constexpr int32_t kRowPad = 4;        // list row: font height plus this
constexpr int32_t kFieldPad = 6;      // field height: font height plus this
constexpr int32_t kFieldGap = 6;      // between field rows
constexpr int32_t kButtonW = 110;
constexpr int32_t kButtonPad = 10;    // button height: font height plus this
constexpr int32_t kWheelRows = 3;     // list rows per wheel notch
constexpr int32_t kPathMax = 1024;    // longest drawer path the requester builds
constexpr int32_t kMaxChars = 1024;   // fields' room, the NUL included
constexpr uint32_t kBack = 0xFF2C2F35u;
constexpr uint8_t kReturnChar = 13, kEscChar = 27;
// Gadget ids, by which the message loop in file_request tells the gadgets apart.
constexpr int32_t kGadDrawer = 1, kGadFile = 2, kGadPattern = 3, kGadScroll = 4;

// Order for file names without regard to case. Only A to Z are folded; other bytes compare as
// unsigned values, so accented Latin-1 letters come after all of ASCII. When one name begins the
// other, the shorter comes first. Names that differ only in case count as equal, so neither is
// less than the other.
bool less_nocase(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int ca = a[i] >= 'A' && a[i] <= 'Z' ? a[i] - 'A' + 'a' : static_cast<unsigned char>(a[i]);
    const int cb = b[i] >= 'A' && b[i] <= 'Z' ? b[i] - 'A' + 'a' : static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

// Measures with a throwaway rastport that has no bitmap, so the font and pen of the window's own
// rastport stay as they are.
int32_t width_of(graphics::Font* f, const char* t) {
  graphics::RastPort rp;
  graphics::init_rastport(&rp, nullptr);
  graphics::rp_set_font(&rp, f);
  return graphics::text_length(&rp, t, static_cast<int32_t>(std::strlen(t)));
}

// The layout in window coordinates (border sizes as open_window gives a
// window with a title bar), with the window's box in screen coordinates.
FileRequesterLayout compute(Screen* s, const FileRequest& req) {
  // Everything but l.window is relative to the window's top-left corner. pattern_y and file_y are
  // set only when their rows are wanted; the readers take a negative value to mean that the row is
  // absent.
  FileRequesterLayout l;
  const int32_t fh = graphics::font_height(s->font);
  const int32_t bl = kBorderSide, bt = fh + kTitleBarExtra, bb = kBorderSide;
  const int32_t inner_w = std::min(kInnerW, s->width - kScreenMargin);
  const int32_t fields = (req.do_patterns ? 1 : 0) + 1 + (req.drawers_only ? 0 : 1);
  l.row_h = fh + kRowPad;
  l.field_h = fh + kFieldPad;
  const int32_t button_h = fh + kButtonPad;
  // The height sum must follow the same rows and gaps as the steps of y further down; a new row
  // has to be added in both places.
  auto inner_h_for = [&](int32_t rows) {
    return kPad + rows * l.row_h + kPad + fields * (l.field_h + kFieldGap) + kPad + button_h + kPad;
  };
  // With a font height of 18 and all three fields the inner height is 158 + 22 per row. On a
  // screen 400 high the limit is 360 with 27 for the borders, so 14 rows shrink to 7 (339 in all;
  // 8 would need 361). The loop stops at kRowsMin even when the window is still too tall.
  l.rows = kRowsMax;
  while (l.rows > kRowsMin && inner_h_for(l.rows) + bt + bb > s->height - kScreenMargin) --l.rows;
  const int32_t inner_h = inner_h_for(l.rows);
  const int32_t ww = inner_w + 2 * bl, wh = inner_h + bt + bb;
  // A window larger than the screen would get a negative corner from the centring; max puts it at
  // 0 instead.
  l.window = rect_of(std::max(0, (s->width - ww) / 2), std::max(0, (s->height - wh) / 2), ww, wh);
  l.list_x = bl + kPad;
  l.list_y = bt + kPad;
  // The scroller and its gap come out of the list's width: an inner width of 560 gives a list of
  // 526, with the scroller starting 528 pixels to the right of the list's left edge.
  l.list_w = inner_w - 2 * kPad - kScrollW - kScrollGap;
  l.scroller_x = l.list_x + l.list_w + kScrollGap;
  l.scroller_w = kScrollW;
  l.field_x = bl + kPad + kLabelW;
  l.field_w = inner_w - kPad - kLabelW - kPad;
  int32_t y = l.list_y + l.rows * l.row_h + kPad;
  if (req.do_patterns) {
    l.pattern_y = y;
    y += l.field_h + kFieldGap;
  }
  l.drawer_y = y;
  y += l.field_h + kFieldGap;
  if (!req.drawers_only) {
    l.file_y = y;
    y += l.field_h + kFieldGap;
  }
  // y already stands one kFieldGap below the last field; this turns that gap into a full kPad
  // above the buttons.
  y += kPad - kFieldGap;
  l.positive = rect_of(bl + kPad, y, kButtonW, button_h);
  l.parent = rect_of(bl + (inner_w - kButtonW) / 2, y, kButtonW, button_h);
  l.cancel = rect_of(bl + inner_w - kPad - kButtonW, y, kButtonW, button_h);
  return l;
}

// The state of one open requester, passed by reference to all the helpers. There is no separate
// copy of the current drawer: the text of drawer_g is the drawer. Gadget pointers stay null for
// fields the request leaves out, so file_g and pattern_g must be tested before use.
struct Req {
  // The caller's request, not a copy; it must live until file_request returns.
  const FileRequest* req = nullptr;
  FileRequesterLayout lay;
  Window* win = nullptr;
  Gadget* drawer_g = nullptr;
  Gadget* file_g = nullptr;
  Gadget* pattern_g = nullptr;
  Gadget* scroll_g = nullptr;
  std::vector<FileEntry> entries;
  // Runs parallel to entries, one flag for each, so both must be replaced together, as rescan
  // does.
  std::vector<bool> selected;
  // Index of the entry in the list's top row, moved by the scroller and the wheel.
  int32_t first = 0;
  // Index of the entry clicked last, for double clicks; -1 when the next click cannot complete
  // one.
  int32_t last_click = -1;
  uint32_t last_s = 0, last_m = 0;
  int32_t pressed = -1;  // button held: 0 positive, 1 parent, 2 cancel
  std::string positive;
};

// Reads the field's present text, so an edited pattern counts at the next rescan. Without a
// pattern field the request's pattern still filters the list; "" lets every file through.
const char* pattern_of(const Req& r) {
  if (r.pattern_g) return string_text(r.pattern_g);
  return r.req->pattern ? r.req->pattern : "";
}

// Repaints the list's whole area and then brings the scroller in line, so whoever changes entries,
// selected or first needs only this call. It draws through a rastport of its own on the window's
// bitmap, which leaves the window's rastport settings alone.
void draw_list(Req& r) {
  Window* w = r.win;
  graphics::RastPort rp;
  graphics::init_rastport(&rp, w->rport->bitmap);
  graphics::Font* f = w->screen->font;
  graphics::rp_set_font(&rp, f);
  const FileRequesterLayout& l = r.lay;
  const int32_t x1 = l.list_x + l.list_w - 1;
  graphics::rp_fill_rect_argb(&rp, l.list_x, l.list_y, x1, l.list_y + l.rows * l.row_h - 1, colours::kFieldBack);
  const int32_t tag_w = width_of(f, "Drawer");
  for (int32_t row = 0; row < l.rows; ++row) {
    const int32_t i = r.first + row;
    if (i >= static_cast<int32_t>(r.entries.size())) break;
    const int32_t y = l.list_y + row * l.row_h;
    if (r.selected[i]) graphics::rp_fill_rect_argb(&rp, l.list_x, y, x1, y + l.row_h - 1, colours::kSelection);
    const FileEntry& e = r.entries[i];
    const int32_t base = y + (l.row_h - graphics::font_height(f)) / 2 + graphics::font_baseline(f);
    // A drawer's name must stop short of the "Drawer" tag at the right edge; a file's name may use
    // the whole row less the insets.
    const int32_t room = l.list_w - 2 * kRowInset - (e.is_dir ? tag_w + 2 * kRowInset : 0);
    graphics::rp_set_pen(&rp, e.is_dir ? kDrawerText : colours::kText);
    graphics::rp_move(&rp, l.list_x + kRowInset, base);
    graphics::rp_text(&rp, e.name.c_str(), graphics::text_fit(&rp, e.name.c_str(), static_cast<int32_t>(e.name.size()), room));
    if (e.is_dir) {
      graphics::rp_set_pen(&rp, colours::kTextDim);
      graphics::rp_move(&rp, x1 - kRowInset - tag_w, base);
      graphics::rp_text(&rp, "Drawer", static_cast<int32_t>(std::strlen("Drawer")));
    }
  }
  // The total is kept at 1 or more, so an empty drawer does not give the scroller a range of zero.
  set_prop(r.scroll_g, std::max<int32_t>(1, static_cast<int32_t>(r.entries.size())), r.lay.rows, r.first);
}

void draw_button(Req& r, const Rect& b, const char* label, bool held) {
  graphics::RastPort* rp = r.win->rport;
  graphics::Font* f = r.win->screen->font;
  graphics::rp_set_font(rp, f);
  graphics::rp_fill_rect_argb(rp, b.x0, b.y0, b.x1, b.y1, colours::kFrameDark);
  // Painted one pixel smaller on each side, so the dark rectangle beneath remains as a frame.
  graphics::rp_fill_rect_argb(rp, b.x0 + 1, b.y0 + 1, b.x1 - 1, b.y1 - 1, held ? colours::kButtonPressed : colours::kButton);
  const int32_t tw = width_of(f, label);
  graphics::rp_set_pen(rp, colours::kText);
  // Rect edges are inclusive, hence the + 1: with x0 14, x1 123 and a label 40 wide the text
  // starts at 49, leaving 35 pixels on both sides.
  graphics::rp_move(rp, (b.x0 + b.x1 + 1 - tw) / 2, b.y0 + (b.y1 - b.y0 + 1 - graphics::font_height(f)) / 2 + graphics::font_baseline(f));
  graphics::rp_text(rp, label, static_cast<int32_t>(std::strlen(label)));
}

void draw_all(Req& r) {
  Window* w = r.win;
  graphics::RastPort* rp = w->rport;
  graphics::Font* f = w->screen->font;
  // This fill wipes everything inside the borders, so labels, buttons, gadgets and list must all
  // be drawn after it.
  graphics::rp_fill_rect_argb(rp, w->border_left, w->border_top, w->width - w->border_right - 1,
                              w->height - w->border_bottom - 1, kBack);
  graphics::rp_set_font(rp, f);
  graphics::rp_set_pen(rp, colours::kTextDim);
  const char* labels[] = {"Pattern", "Drawer", "File"};
  const int32_t ys[] = {r.lay.pattern_y, r.lay.drawer_y, r.lay.file_y};
  for (int i = 0; i < 3; ++i) {
    // A negative position marks a field this request does not have; its label is left out too.
    if (ys[i] < 0) continue;
    graphics::rp_move(rp, w->border_left + kPad, ys[i] + (r.lay.field_h - graphics::font_height(f)) / 2 + graphics::font_baseline(f));
    graphics::rp_text(rp, labels[i], static_cast<int32_t>(std::strlen(labels[i])));
  }
  draw_button(r, r.lay.positive, r.positive.c_str(), r.pressed == 0);
  draw_button(r, r.lay.parent, "Parent", r.pressed == 1);
  draw_button(r, r.lay.cancel, "Cancel", r.pressed == 2);
  refresh_gadgets(w);
  draw_list(r);
}

// Reads the drawer named in the drawer field again. A drawer that cannot be read shows an empty
// list, not the old one. Selection, scroll position and last click are reset because they are
// indexes into the old entries. The file field is left alone, so a name typed there survives a
// change of drawer.
void rescan(Req& r) {
  if (!file_request_entries(string_text(r.drawer_g), pattern_of(r), r.req->drawers_only, &r.entries)) r.entries.clear();
  r.selected.assign(r.entries.size(), false);
  r.first = 0;
  r.last_click = -1;
  draw_list(r);
}

std::string joined(const char* drawer, const std::string& name) {
  char buf[kPathMax];
  std::snprintf(buf, sizeof buf, "%s", drawer);
  // When the joined path does not fit the buffer, the drawer is returned without the name.
  if (!dos::add_part(buf, name.c_str(), sizeof buf)) return drawer;
  return buf;
}

void enter_drawer(Req& r, const std::string& path) {
  // Must come before rescan, which takes the path from this field.
  set_string_text(r.drawer_g, path.c_str());
  rescan(r);
}

// Handles a press on entry i, which the caller has checked to be within entries. A chosen file is
// only reported through *confirm, which is set to true but never cleared here, so the caller must
// start it at false; collecting the result is left to the message loop.
void click_entry(Req& r, int32_t i, uint16_t q, uint32_t s, uint32_t m, bool* confirm) {
  const bool twice = r.last_click == i && double_click(r.last_s, r.last_m, s, m);
  // A completed double click is forgotten, so a quick third click starts a new pair and does not
  // count as another double click.
  r.last_click = twice ? -1 : i;
  r.last_s = s;
  r.last_m = m;
  const FileEntry e = r.entries[i];
  if (e.is_dir) {
    if (twice) {
      enter_drawer(r, joined(string_text(r.drawer_g), e.name));
      return;
    }
    r.selected.assign(r.entries.size(), false);
    r.selected[i] = true;
    if (r.req->drawers_only) set_string_text(r.drawer_g, joined(string_text(r.drawer_g), e.name).c_str());
    draw_list(r);
    return;
  }
  if (r.req->multi_select && (q & IEQUALIFIER_SHIFT)) {
    r.selected[i] = !r.selected[i];
    // A drawer picked before is no file to choose.
    for (size_t k = 0; k < r.entries.size(); ++k)
      if (r.entries[k].is_dir) r.selected[k] = false;
  } else {
    r.selected.assign(r.entries.size(), false);
    r.selected[i] = true;
  }
  if (r.file_g) set_string_text(r.file_g, e.name.c_str());
  draw_list(r);
  if (twice) *confirm = true;
}

// Collects the answer from the gadgets, so it must run before they are disposed. files is filled
// only for multi_select and follows the list's order, not the order of clicking; a single choice,
// or a typed name, comes back in file.
void fill_result(Req& r, FileResult* out) {
  out->drawer = string_text(r.drawer_g);
  out->file = r.file_g ? string_text(r.file_g) : "";
  out->files.clear();
  if (r.req->multi_select)
    for (size_t i = 0; i < r.entries.size(); ++i)
      if (r.selected[i] && !r.entries[i].is_dir) out->files.push_back(r.entries[i].name);
}

FileRequestRecord g_last_file;
int32_t g_file_count = 0;

}  // namespace

// Builds the sorted list: drawers first, then files, each group without regard to case, so drawers
// b and A with files Z and c give A, b, c, Z. Names starting with a dot are dropped. The pattern
// applies to files only, so that drawers stay reachable. A null or empty drawer means the current
// one; on failure the result is false and *out is empty.
bool file_request_entries(const char* drawer, const char* pattern, bool drawers_only, std::vector<FileEntry>* out) {
  out->clear();
  std::vector<dos::DirEntry> all;
  if (!dos::scan_dir(drawer && drawer[0] ? drawer : ".", all)) return false;
  std::vector<FileEntry> dirs, files;
  for (const dos::DirEntry& d : all) {
    if (d.name.empty() || d.name[0] == '.') continue;
    if (d.is_dir) {
      dirs.push_back(FileEntry{d.name, true});
    } else if (!drawers_only && (!pattern || !pattern[0] || dos::match_pattern_nocase(pattern, d.name.c_str()))) {
      files.push_back(FileEntry{d.name, false});
    }
  }
  auto by_name = [](const FileEntry& a, const FileEntry& b) { return less_nocase(a.name, b.name); };
  std::sort(dirs.begin(), dirs.end(), by_name);
  std::sort(files.begin(), files.end(), by_name);
  *out = std::move(dirs);
  out->insert(out->end(), files.begin(), files.end());
  return true;
}

// Trailing slashes go first, else the last part of the path would be empty and nothing would be
// removed; a lone "/" is kept.
std::string parent_drawer(const std::string& drawer) {
  std::string p = drawer;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) return "..";
  const char* base = p.c_str();
  const size_t cut = static_cast<size_t>(dos::path_part(base) - base);
  // A cut at the full length means path_part found no last part to take off, as with a bare volume
  // name.
  if (cut < p.size()) return p.substr(0, cut);
  // A volume's top: go on from its host directory.
  if (p.back() == ':') {
    const std::string host = dos::host_path(p.c_str());
    // A volume whose host directory is /srv/work goes on with the parent of that path. The
    // comparison ends the recursion when host_path gives the same text back.
    if (host != p) return parent_drawer(host);
  }
  return p;
}

// Moves compute's window-relative positions by the window's corner. The box is the one
// file_request asks for; open_window may still place the window elsewhere. Widths, heights and row
// counts need no change, and l.window is in screen coordinates already.
FileRequesterLayout file_requester_layout(Screen* s, const FileRequest& req) {
  if (!s) return FileRequesterLayout{};
  FileRequesterLayout l = compute(s, req);
  // To screen coordinates.
  const int32_t ox = l.window.x0, oy = l.window.y0;
  l.list_x += ox;
  l.list_y += oy;
  l.scroller_x += ox;
  l.field_x += ox;
  // The negative mark of an absent row must survive: -1 moved by 200 would become 199 and pass for
  // a real row.
  if (l.pattern_y >= 0) l.pattern_y += oy;
  l.drawer_y += oy;
  if (l.file_y >= 0) l.file_y += oy;
  for (Rect* b : {&l.positive, &l.parent, &l.cancel}) *b = Rect{b->x0 + ox, b->y0 + oy, b->x1 + ox, b->y1 + oy};
  return l;
}

const FileRequestRecord& last_file_request() { return g_last_file; }
int32_t file_request_count() { return g_file_count; }

// Runs the requester to its end and returns true only when something was chosen. Cancelling in the
// window leaves *out unwritten. The loop serves all windows through pump while it waits, so other
// input to the program's ports keeps queuing meanwhile.
bool file_request(Window* parent, const FileRequest& req, FileResult* out) {
  FileResult local;
  // With a null out the answer goes to a local, so the code below can write without testing.
  if (!out) out = &local;
  // Recorded before anything can fail, so a call that finds no screen is counted too. Null texts
  // are stored as "".
  g_last_file = FileRequestRecord{req.title ? req.title : "",         req.drawer ? req.drawer : "",
                                  req.file ? req.file : "",           req.pattern ? req.pattern : "",
                                  req.positive_text ? req.positive_text : "", req.save_mode,
                                  req.drawers_only,                   req.multi_select};
  ++g_file_count;
  Screen* s = requester_screen(parent);
  bool confirm = false;
  if (!s && take_file_answer(&confirm, out)) return confirm;  // scripted with no screen
  bool locked = false;
  if (!s) {
    // The lock keeps the default public screen from closing between here and open_window.
    s = lock_pub_screen(nullptr);
    locked = s != nullptr;
  }
  if (!s) return false;
  Req r;
  r.req = &req;
  r.positive = req.positive_text && req.positive_text[0] ? req.positive_text : "OK";
  r.lay = compute(s, req);
  NewWindow nw;
  nw.screen = s;
  nw.title = req.title ? req.title : "";
  nw.left = r.lay.window.x0;
  nw.top = r.lay.window.y0;
  nw.width = r.lay.window.x1 - r.lay.window.x0 + 1;
  nw.height = r.lay.window.y1 - r.lay.window.y0 + 1;
  nw.flags = WFLG_DRAGBAR | WFLG_DEPTHGADGET | WFLG_CLOSEGADGET | WFLG_ACTIVATE;
  nw.idcmp = IDCMP_MOUSEBUTTONS | IDCMP_VANILLAKEY | IDCMP_RAWKEY | IDCMP_GADGETUP | IDCMP_IDCMPUPDATE |
             IDCMP_CLOSEWINDOW | IDCMP_REFRESHWINDOW | IDCMP_EXTENDEDMOUSE;
  r.win = open_window(nw);
  // From here the open window itself keeps the screen open. If open_window failed, the screen may
  // close with this lock, so s must not be used on that path.
  if (locked) unlock_pub_screen(s);
  // confirm has a meaning only when a scripted answer was there to take, so that is tested first.
  if (!r.win) return take_file_answer(&confirm, out) && confirm;
  Window* w = r.win;
  set_window_modal(w, true);
  // The window may have been placed elsewhere than asked; the layout is
  // relative to it, so only its box changes.
  r.lay.window = rect_of(w->left, w->top, w->width, w->height);
  auto field = [&](int32_t id, int32_t y, const char* text) {
    StringSpec sp;
    sp.id = id;
    sp.left = r.lay.field_x;
    sp.top = y;
    sp.width = r.lay.field_w;
    sp.height = r.lay.field_h;
    sp.max_chars = kMaxChars;
    sp.text = text;
    Gadget* g = new_string_gadget(sp);
    add_gadget(w, g);
    return g;
  };
  // All gadgets must exist before draw_all and rescan below: draw_list sets the scroller and
  // rescan reads the drawer field.
  if (req.do_patterns) r.pattern_g = field(kGadPattern, r.lay.pattern_y, req.pattern ? req.pattern : "");
  r.drawer_g = field(kGadDrawer, r.lay.drawer_y, req.drawer ? req.drawer : "");
  if (!req.drawers_only) r.file_g = field(kGadFile, r.lay.file_y, req.file ? req.file : "");
  PropSpec ps;
  ps.id = kGadScroll;
  ps.left = r.lay.scroller_x;
  ps.top = r.lay.list_y;
  ps.width = r.lay.scroller_w;
  ps.height = r.lay.rows * r.lay.row_h;
  ps.vertical = true;
  r.scroll_g = new_prop_gadget(ps);
  add_gadget(w, r.scroll_g);
  r.entries.clear();
  draw_all(r);
  rescan(r);
  activate_gadget(r.file_g ? r.file_g : r.drawer_g);
  int32_t result = -1;  // -1 waiting, 0 cancelled, 1 chosen
  // A scripted answer fills out itself and sets result, so the loop below is never entered.
  if (take_file_answer(&confirm, out)) {
    pump();  // shown once
    result = confirm ? 1 : 0;
  }
  while (result < 0) {
    pump();
    while (IntuiMessage* m = get_imsg(w->user_port)) {
      // Everything needed is copied out first, because after reply_imsg the message belongs to the
      // layer again.
      const uint32_t cls = m->cls;
      const uint16_t code = m->code, q = m->qualifier;
      const int32_t mx = m->mouse_x, my = m->mouse_y;
      const uint32_t secs = m->seconds, mics = m->micros;
      const int32_t gid = m->gadget_id, top = m->update_top;
      const int16_t wy = m->wheel_y;
      reply_imsg(m);
      // Once the outcome is settled, messages still queued are taken and replied to but no longer
      // acted on.
      if (result >= 0) continue;
      bool choose = false;
      const FileRequesterLayout& l = r.lay;
      switch (cls) {
        case IDCMP_REFRESHWINDOW:
          begin_refresh(w);
          draw_all(r);
          end_refresh(w, true);
          break;
        case IDCMP_CLOSEWINDOW:
          result = 0;
          break;
        case IDCMP_MOUSEBUTTONS:
          if (code == SELECTDOWN) {
            const Rect list = rect_of(l.list_x, l.list_y, l.list_w, l.rows * l.row_h);
            if (list.contains(mx, my)) {
              // With first at 5, rows 22 high and a press 50 pixels below the list's top, this is
              // 5 + 2, entry 7. A press below the last entry gives an index past the end and is
              // ignored.
              const int32_t i = r.first + (my - l.list_y) / l.row_h;
              if (i < static_cast<int32_t>(r.entries.size())) click_entry(r, i, q, secs, mics, &choose);
            }
            const Rect* bs[] = {&l.positive, &l.parent, &l.cancel};
            for (int b = 0; b < 3; ++b)
              if (bs[b]->contains(mx, my)) r.pressed = b;
            if (r.pressed >= 0) draw_all(r);
          } else if (code == SELECTUP && r.pressed >= 0) {
            const Rect* bs[] = {&l.positive, &l.parent, &l.cancel};
            const int b = r.pressed;
            // Cleared before drawing so that the button shows as released; b keeps which one it
            // was. Letting go outside that button does nothing more, which lets the user back out
            // of a press.
            r.pressed = -1;
            draw_all(r);
            if (bs[b]->contains(mx, my)) {
              if (b == 0) choose = true;
              if (b == 1) enter_drawer(r, parent_drawer(string_text(r.drawer_g)));
              if (b == 2) result = 0;
            }
          }
          break;
        case IDCMP_GADGETUP:
          if (gid == kGadDrawer || gid == kGadPattern) rescan(r);
          if (gid == kGadFile) choose = true;
          break;
        case IDCMP_IDCMPUPDATE:
          if (gid == kGadScroll && top >= 0) {
            r.first = top;
            draw_list(r);
          }
          break;
        case IDCMP_EXTENDEDMOUSE: {
          // With 20 entries and 14 rows the top row can go no further than 6: from 5, one notch
          // down asks for 8 and gets 6. A list shorter than its area gives 0, which keeps the
          // bounds of clamp in order.
          const int32_t max_first = std::max<int32_t>(0, static_cast<int32_t>(r.entries.size()) - l.rows);
          r.first = std::clamp(r.first + wy * kWheelRows, 0, max_first);
          draw_list(r);
          break;
        }
        case IDCMP_VANILLAKEY:
          if (code == kReturnChar) choose = true;
          if (code == kEscChar) result = 0;
          break;
        default:
          break;
      }
      // Double click, positive button, Return and the file field all meet here, so the answer is
      // collected in one place while the gadgets still exist.
      if (choose && result < 0) {
        fill_result(r, out);
        result = 1;
      }
    }
    // Skipped once there is a result, so closing is not held up by another slice.
    if (result < 0) host_wait(kSliceMs);
  }
  // Gadgets go with the window: remove them first, then free them.
  Gadget* gs[] = {r.pattern_g, r.drawer_g, r.file_g, r.scroll_g};
  close_window(w);
  for (Gadget* g : gs) dispose_gadget(g);
  // Presents the screen without the requester before the caller goes on.
  pump();
  return result == 1;
}

}  // namespace screen
