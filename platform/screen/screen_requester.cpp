// The EasyRequest question box, the scripted answers of every requester and
// the records of what they showed.
//
// The box is a modal window centred over its parent: the text, line by line,
// above a row of buttons. It serves the screen while it waits, so the rest
// of the screen stays drawn; a press and release on a button, Return, Esc,
// Amiga+V or Amiga+B end it.

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/screen/requester.h"
#include "platform/screen/screen_internal.h"

namespace screen {

namespace {

constexpr int32_t kSliceMs = 20;        // host wait between passes of the modal loop
constexpr int32_t kMargin = 16;         // around the text and the buttons
constexpr int32_t kLineGap = 2;         // between text lines
constexpr int32_t kButtonPadX = 24;     // text margin inside a button, both sides together
constexpr int32_t kButtonMinW = 80;
constexpr int32_t kButtonGap = 12;
constexpr int32_t kButtonPadY = 10;     // button height: font height plus this
constexpr int32_t kScreenMargin = 40;   // the box stays this far inside the screen
constexpr uint32_t kBoxBack = 0xFF2C2F35u;
constexpr uint8_t kReturnChar = 13, kEscChar = 27;

struct Answer {
  bool file = false;
  int32_t easy = 0;
  bool confirm = false;
  FileResult result;
};

std::deque<Answer> g_answers;
EasyRequestRecord g_last_easy;
int32_t g_easy_count = 0;

std::vector<std::string> split(const char* s, char sep) {
  std::vector<std::string> out(1);
  for (const char* p = s ? s : ""; *p; ++p) {
    if (*p == sep)
      out.emplace_back();
    else
      out.back() += *p;
  }
  return out;
}

int32_t width_of(graphics::Font* f, const std::string& t) {
  graphics::RastPort rp;
  graphics::init_rastport(&rp, nullptr);
  graphics::rp_set_font(&rp, f);
  return graphics::text_length(&rp, t.data(), static_cast<int32_t>(t.size()));
}

struct Box {
  Window* win = nullptr;
  std::vector<std::string> lines, buttons;
  std::vector<Rect> button_rects;  // window coordinates
  int32_t pressed = -1;
};

void draw(Box* b) {
  Window* w = b->win;
  graphics::RastPort* rp = w->rport;
  graphics::Font* f = w->screen->font;
  graphics::rp_set_font(rp, f);
  const int32_t fh = graphics::font_height(f);
  graphics::rp_fill_rect_argb(rp, w->border_left, w->border_top, w->width - w->border_right - 1,
                              w->height - w->border_bottom - 1, kBoxBack);
  int32_t y = w->border_top + kMargin;
  for (const std::string& l : b->lines) {
    graphics::rp_set_pen(rp, colours::kText);
    graphics::rp_move(rp, w->border_left + kMargin, y + graphics::font_baseline(f));
    graphics::rp_text(rp, l.data(), static_cast<int32_t>(l.size()));
    y += fh + kLineGap;
  }
  for (size_t i = 0; i < b->buttons.size(); ++i) {
    const Rect& r = b->button_rects[i];
    const uint32_t face = static_cast<int32_t>(i) == b->pressed ? colours::kButtonPressed : colours::kButton;
    graphics::rp_fill_rect_argb(rp, r.x0, r.y0, r.x1, r.y1, i == 0 ? colours::kText : colours::kFrameDark);
    graphics::rp_fill_rect_argb(rp, r.x0 + 1, r.y0 + 1, r.x1 - 1, r.y1 - 1, face);
    const int32_t tw = width_of(f, b->buttons[i]);
    graphics::rp_set_pen(rp, colours::kText);
    graphics::rp_move(rp, (r.x0 + r.x1 + 1 - tw) / 2, r.y0 + (r.y1 - r.y0 + 1 - fh) / 2 + graphics::font_baseline(f));
    graphics::rp_text(rp, b->buttons[i].data(), static_cast<int32_t>(b->buttons[i].size()));
  }
}

// The original's numbering: the leftmost 1, the next 2, ..., the rightmost 0.
int32_t answer_of(int32_t index, int32_t count) { return index == count - 1 ? 0 : index + 1; }

bool pop_answer(bool file, Answer* out) {
  for (auto it = g_answers.begin(); it != g_answers.end(); ++it)
    if (it->file == file) {
      *out = *it;
      g_answers.erase(it);
      return true;
    }
  return false;
}

}  // namespace

bool take_file_answer(bool* confirm, FileResult* result) {
  Answer a;
  if (!pop_answer(true, &a)) return false;
  *confirm = a.confirm;
  if (a.confirm && result) *result = a.result;
  return true;
}

Screen* requester_screen(Window* parent) {
  if (parent) return parent->screen;
  if (!all_screens().empty()) return all_screens().front()->pub;
  return nullptr;
}

namespace {

// The box for a question: its window's box on the screen (where open_window
// will put it) and its buttons in window coordinates.
struct BoxLayout {
  int32_t left = 0, top = 0, inner_w = 0, inner_h = 0;
  std::vector<Rect> buttons;
};

BoxLayout layout_box(Screen* s, Window* parent, const std::vector<std::string>& lines,
                     const std::vector<std::string>& buttons) {
  BoxLayout l;
  graphics::Font* f = s->font;
  const int32_t fh = graphics::font_height(f);
  const int32_t n = static_cast<int32_t>(buttons.size());
  int32_t text_w = 0;
  for (const std::string& t : lines) text_w = std::max(text_w, width_of(f, t));
  std::vector<int32_t> bw;
  int32_t buttons_w = kButtonGap * (n - 1);
  for (const std::string& t : buttons) {
    bw.push_back(std::max(kButtonMinW, width_of(f, t) + kButtonPadX));
    buttons_w += bw.back();
  }
  l.inner_w = std::min(std::max(text_w, buttons_w) + 2 * kMargin, s->width - kScreenMargin);
  const int32_t button_h = fh + kButtonPadY;
  l.inner_h = kMargin + static_cast<int32_t>(lines.size()) * (fh + kLineGap) + kMargin + button_h + kMargin;
  const int32_t bt = fh + kTitleBarExtra;
  const int32_t ww = l.inner_w + 2 * kBorderSide, wh = l.inner_h + bt + kBorderSide;
  // Centred over the parent (or the screen), kept on the screen.
  const int32_t cx = parent ? parent->left + parent->width / 2 : s->width / 2;
  const int32_t cy = parent ? parent->top + parent->height / 2 : s->height / 2;
  l.left = std::clamp(cx - ww / 2, 0, std::max(0, s->width - ww));
  l.top = std::clamp(cy - wh / 2, 0, std::max(0, s->height - wh));
  // Buttons spread over the row: the first at the left, the last flush
  // right, the rest evenly between.
  const int32_t row_y = bt + l.inner_h - kMargin - button_h;
  const int32_t x0 = kBorderSide + kMargin, x1 = kBorderSide + l.inner_w - kMargin;
  const int32_t spare = std::max(0, (x1 - x0) - buttons_w);
  int32_t x = x0;
  for (int32_t i = 0; i < n; ++i) {
    l.buttons.push_back(rect_of(x, row_y, bw[i], button_h));
    x += bw[i] + kButtonGap + (n > 1 ? spare / (n - 1) : 0);
  }
  if (n > 1) l.buttons.back() = rect_of(x1 - bw[n - 1], row_y, bw[n - 1], button_h);
  return l;
}

}  // namespace

std::vector<Rect> easy_request_buttons(Screen* s, Window* parent, const char* text, const char* gadgets) {
  std::vector<Rect> out;
  if (!s) return out;
  const BoxLayout l = layout_box(s, parent, split(text, '\n'), split(gadgets, '|'));
  for (const Rect& r : l.buttons) out.push_back(Rect{r.x0 + l.left, r.y0 + l.top, r.x1 + l.left, r.y1 + l.top});
  return out;
}

int32_t easy_request(Window* parent, const char* title, const char* text, const char* gadgets) {
  g_last_easy = EasyRequestRecord{title ? title : "", text ? text : "", gadgets ? gadgets : ""};
  ++g_easy_count;
  Box b;
  b.lines = split(text, '\n');
  b.buttons = split(gadgets, '|');
  const int32_t n = static_cast<int32_t>(b.buttons.size());
  Screen* s = requester_screen(parent);
  bool locked = false;
  if (!s && !g_answers.empty()) {
    // Scripted with no screen: answer without showing anything.
    Answer a;
    return pop_answer(false, &a) ? a.easy : -1;
  }
  if (!s) {
    s = lock_pub_screen(nullptr);
    locked = s != nullptr;
  }
  if (!s) return -1;
  const BoxLayout l = layout_box(s, parent, b.lines, b.buttons);
  NewWindow nw;
  nw.screen = s;
  nw.title = title ? title : "";
  nw.inner_width = l.inner_w;
  nw.inner_height = l.inner_h;
  nw.left = l.left;
  nw.top = l.top;
  nw.flags = WFLG_DRAGBAR | WFLG_DEPTHGADGET | WFLG_ACTIVATE;
  nw.idcmp = IDCMP_MOUSEBUTTONS | IDCMP_VANILLAKEY | IDCMP_REFRESHWINDOW;
  b.win = open_window(nw);
  if (locked) unlock_pub_screen(s);
  if (!b.win) {
    Answer a;
    return pop_answer(false, &a) ? a.easy : -1;
  }
  Window* w = b.win;
  set_window_modal(w, true);
  b.button_rects = l.buttons;
  draw(&b);
  int32_t result = -2;
  Answer scripted;
  if (pop_answer(false, &scripted)) {
    pump();  // shown once
    result = scripted.easy;
  }
  while (result == -2) {
    pump();
    while (IntuiMessage* m = get_imsg(w->user_port)) {
      const uint32_t cls = m->cls;
      const uint16_t code = m->code, q = m->qualifier;
      const int32_t mx = m->mouse_x, my = m->mouse_y;
      reply_imsg(m);
      if (result != -2) continue;
      if (cls == IDCMP_REFRESHWINDOW) {
        begin_refresh(w);
        draw(&b);
        end_refresh(w, true);
      } else if (cls == IDCMP_MOUSEBUTTONS && code == SELECTDOWN) {
        for (int32_t i = 0; i < n; ++i)
          if (b.button_rects[i].contains(mx, my)) b.pressed = i;
        draw(&b);
      } else if (cls == IDCMP_MOUSEBUTTONS && code == SELECTUP) {
        if (b.pressed >= 0 && b.button_rects[b.pressed].contains(mx, my)) result = answer_of(b.pressed, n);
        b.pressed = -1;
        draw(&b);
      } else if (cls == IDCMP_VANILLAKEY) {
        const bool amiga = q & IEQUALIFIER_COMMAND;
        if (code == kReturnChar || (amiga && (code == 'v' || code == 'V'))) result = answer_of(0, n);
        if (code == kEscChar || (amiga && (code == 'b' || code == 'B'))) result = answer_of(n - 1, n);
      }
    }
    if (result == -2) host_wait(kSliceMs);
  }
  close_window(w);
  pump();
  return result;
}

const EasyRequestRecord& last_easy_request() { return g_last_easy; }
int32_t easy_request_count() { return g_easy_count; }

void script_easy_answer(int32_t answer) {
  Answer a;
  a.easy = answer;
  g_answers.push_back(a);
}

void script_file_answer(const FileResult& result) {
  Answer a;
  a.file = true;
  a.confirm = true;
  a.result = result;
  g_answers.push_back(a);
}

void script_file_cancel() {
  Answer a;
  a.file = true;
  g_answers.push_back(a);
}

void script_requests_clear() { g_answers.clear(); }
int32_t script_requests_pending() { return static_cast<int32_t>(g_answers.size()); }

}  // namespace screen
