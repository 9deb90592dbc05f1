// Screens and the host window behind each, composition and presentation,
// the message pool, time, and the main task's waits.
//
// Sections: state; rectangles; screens; composition and presentation;
// messages; time; pump and waits; pixels.
//
// Each screen composes its windows (back to front, over its background) into
// the host window's own surface when that holds 32-bit XRGB pixels (one copy
// per shown pixel), else into a buffer that is converted on the way out.
// Only the damaged rectangles (a few, merged as they touch) are composed and
// sent.

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos/dos.h"
#include "platform/exec/exec_internal.h"
#include "platform/screen/menus.h"
#include "platform/screen/screen_internal.h"

namespace screen {

// ---------------------------------------------------------------------------
// State

namespace {

constexpr int32_t kWaitSliceMs = 250;  // host wait between re-checks of the signals (a safety net)
constexpr const char* kDefaultScreenName = "Workbench";
constexpr const char* kDefaultScreenTitle = "Workbench Screen";
constexpr int32_t kBarTextX = 8;   // screen title's left margin
constexpr int32_t kBarExtra = 4;   // screen title bar: font height plus this

std::vector<ScreenImpl*> g_screens;
bool g_sdl_up = false;
uint32_t g_wake_event = 0;
std::atomic<bool> g_in_wait{false};
std::atomic<bool> g_wake_pending{false};
exec::MsgPort* g_reply_port = nullptr;     // replied messages come back here
std::vector<IntuiMessage*> g_free_messages;

void (*g_clock)(void*, uint32_t*, uint32_t*) = nullptr;
void* g_clock_user = nullptr;

void wake_main(void*) {
  // Only a task waiting in the host's event wait needs the push; one pending
  // push is enough (signals coalesce).
  if (!g_in_wait.load(std::memory_order_acquire)) return;
  if (g_wake_pending.exchange(true, std::memory_order_acq_rel)) return;
  SDL_Event e;
  SDL_zero(e);
  e.type = g_wake_event;
  SDL_PushEvent(&e);
}

void delay_pump(void*) { pump(); }

// The host's video system starts with the first screen and stays up until
// the process ends: stopping it would unload the host's display libraries
// with memory they still hold (reported as leaks), and a later screen would
// pay for starting it again.
bool g_video_up = false;
std::string g_open_error;

void open_failed(const std::string& why) {
  g_open_error = why;
  exec::log_line(("screen: " + why).c_str());
}

// The drivers that draw where nobody sees it.
bool invisible_driver(const char* driver) {
  return driver && (SDL_strcasecmp(driver, "offscreen") == 0 || SDL_strcasecmp(driver, "dummy") == 0);
}

// Whether SDL_VIDEODRIVER (one name or a comma-separated list) names it.
bool driver_asked_for(const char* driver) {
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  if (!asked || !driver) return false;
  const size_t n = std::strlen(driver);
  for (const char* p = asked; *p;) {
    const char* end = std::strchr(p, ',');
    const size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (len == n && SDL_strncasecmp(p, driver, n) == 0) return true;
    if (!end) break;
    p = end + 1;
  }
  return false;
}

std::string display_text() {
  const char* d = std::getenv("DISPLAY");
  return d && *d ? std::string("the display \"") + d + "\"" : std::string("a display (DISPLAY is not set)");
}

bool video_start() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    open_failed("cannot open " + display_text() + ": " + SDL_GetError());
    return false;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  if (invisible_driver(driver) && !driver_asked_for(driver)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    open_failed("cannot open " + display_text() + "; only SDL's " + driver +
                " driver was left, which shows nothing (name it in SDL_VIDEODRIVER to use it)");
    return false;
  }
  return true;
}

bool sdl_start() {
  if (g_sdl_up) return true;
  if (!g_video_up) {
    // The program handles its own break signals; a click that raises the
    // host window also reaches the window under it.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // The screen is one picture we compose ourselves: the driver's own
    // framebuffer (shared memory on X11) shows it fastest; a texture through
    // a GL renderer would add a copy, or a software GL on displays without
    // one.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!video_start()) return false;
    g_wake_event = SDL_RegisterEvents(1);
    g_video_up = true;
  }
  if (!g_reply_port) g_reply_port = exec::create_port();
  exec::set_wake_hook(exec::main_task(), wake_main, nullptr);
  dos::set_delay_pump(delay_pump, nullptr);
  g_sdl_up = true;
  return true;
}

void recycle_replies();

void sdl_stop() {
  if (!g_sdl_up || !g_screens.empty()) return;
  // No window is left to send messages: the pool goes too.
  recycle_replies();
  for (IntuiMessage* m : g_free_messages) delete m;
  g_free_messages.clear();
  exec::set_wake_hook(exec::main_task(), nullptr, nullptr);
  dos::set_delay_pump(nullptr, nullptr);
  // Events still queued belong to screens that are gone.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  g_sdl_up = false;
}

void recycle_replies() {
  if (!g_reply_port) return;
  while (exec::Message* m = exec::get_msg(g_reply_port)) g_free_messages.push_back(reinterpret_cast<IntuiMessage*>(m));
}

}  // namespace

std::vector<ScreenImpl*>& all_screens() { return g_screens; }

ScreenImpl* screen_of_sdl(uint32_t id) {
  for (ScreenImpl* s : g_screens)
    if (s->sdl_id == id) return s;
  return g_screens.empty() ? nullptr : g_screens.front();
}

// ---------------------------------------------------------------------------
// Rectangles

Rect rect_union(const Rect& a, const Rect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return Rect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

Rect rect_intersect(const Rect& a, const Rect& b) {
  return Rect{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

namespace {
int64_t area(const Rect& r) { return r.empty() ? 0 : int64_t{r.x1 - r.x0 + 1} * (r.y1 - r.y0 + 1); }
bool touch(const Rect& a, const Rect& b) {
  return a.x0 <= b.x1 + 1 && b.x0 <= a.x1 + 1 && a.y0 <= b.y1 + 1 && b.y0 <= a.y1 + 1;
}
}  // namespace

void DamageList::add(Rect c) {
  if (c.empty()) return;
  for (;;) {
    int hit = -1;
    for (int i = 0; i < n && hit < 0; ++i)
      if (touch(r[i], c)) hit = i;
    if (hit < 0) break;
    c = rect_union(c, r[hit]);
    r[hit] = r[--n];
  }
  if (n < kMax) {
    r[n++] = c;
    return;
  }
  int best = 0;
  int64_t best_growth = INT64_MAX;
  for (int i = 0; i < n; ++i) {
    const int64_t g = area(rect_union(r[i], c)) - area(r[i]);
    if (g < best_growth) best_growth = g, best = i;
  }
  const Rect joined = rect_union(r[best], c);
  r[best] = r[--n];
  add(joined);
}

// ---------------------------------------------------------------------------
// Screens

void choose_screen_size(int32_t usable_w, int32_t usable_h, int32_t display_w, int32_t display_h, int32_t* w,
                        int32_t* h) {
  *w = std::max(usable_w, std::min(kMinScreenWidth, display_w));
  *h = std::max(usable_h, std::min(kMinScreenHeight, display_h));
}

void redraw_screen_bar(ScreenImpl* s) {
  if (!s->title_bar || !s->background) return;
  graphics::RastPort rp;
  graphics::init_rastport(&rp, s->background);
  const int32_t bh = s->pub->bar_height;
  graphics::rp_fill_rect_argb(&rp, 0, 0, s->pub->width - 1, bh - 2, colours::kBarInactive);
  graphics::rp_fill_rect_argb(&rp, 0, bh - 1, s->pub->width - 1, bh - 1, colours::kFrameDark);
  const char* text = s->title.c_str();
  if (s->active && s->active->impl->has_screen_title) text = s->active->impl->screen_title.c_str();
  graphics::rp_set_font(&rp, s->pub->font);
  graphics::rp_set_pen(&rp, colours::kText);
  graphics::rp_move(&rp, kBarTextX, (bh - graphics::font_height(s->pub->font)) / 2 + graphics::font_baseline(s->pub->font));
  graphics::rp_text(&rp, text, static_cast<int32_t>(std::strlen(text)));
  damage(s, rect_of(0, 0, s->pub->width, bh));
}

const char* open_error() { return g_open_error.c_str(); }

Screen* open_screen(const NewScreen& ns) {
  if (!sdl_start()) return nullptr;
  g_open_error.clear();
  int32_t w = ns.width, h = ns.height;
  SDL_Rect usable{0, 0, kMinScreenWidth, kMinScreenHeight};
  if (w <= 0 || h <= 0) {
    SDL_Rect display{0, 0, kMinScreenWidth, kMinScreenHeight};
    SDL_GetDisplayBounds(0, &display);
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = display;
    choose_screen_size(usable.w, usable.h, display.w, display.h, &w, &h);
  }
  w = std::clamp(w, 1, graphics::kMaxBitmapSide);
  h = std::clamp(h, 1, graphics::kMaxBitmapSide);
  auto* impl = new ScreenImpl;
  auto* pub = new Screen;
  impl->pub = pub;
  pub->impl = impl;
  pub->width = w;
  pub->height = h;
  impl->title = ns.title ? ns.title : "";
  impl->pub_name = ns.pub_name ? ns.pub_name : "";
  impl->title_bar = ns.title_bar;
  pub->font = graphics::open_font(kScreenFontName, kScreenFontSize);
  pub->bar_height = ns.title_bar ? graphics::font_height(pub->font) + kBarExtra : 0;
  // The own screen covers the usable area without host decorations; the
  // default screen is an ordinary host window.
  const uint32_t flags = SDL_WINDOW_SHOWN | (ns.title_bar ? 0 : SDL_WINDOW_BORDERLESS);
  const int x = ns.title_bar ? SDL_WINDOWPOS_CENTERED : usable.x, y = ns.title_bar ? SDL_WINDOWPOS_CENTERED : usable.y;
  impl->sdl = SDL_CreateWindow(impl->title.c_str(), x, y, w, h, flags);
  impl->background = graphics::alloc_bitmap(w, h);
  if (!impl->sdl || !impl->background) {
    open_failed(impl->sdl ? std::string("no memory for the screen's picture")
                          : std::string("the host refused the window: ") + SDL_GetError());
    if (impl->sdl) SDL_DestroyWindow(impl->sdl);
    graphics::free_bitmap(impl->background);
    graphics::close_font(pub->font);
    delete pub;
    delete impl;
    sdl_stop();
    return nullptr;
  }
  impl->sdl_id = SDL_GetWindowID(impl->sdl);
  graphics::RastPort rp;
  graphics::init_rastport(&rp, impl->background);
  graphics::rp_fill_rect_argb(&rp, 0, 0, w - 1, h - 1, ns.title_bar ? colours::kDefaultScreenBack : colours::kScreenBack);
  g_screens.push_back(impl);
  redraw_screen_bar(impl);
  damage(impl, rect_of(0, 0, w, h));
  SDL_StartTextInput();
  return pub;
}

bool close_screen(Screen* s) {
  if (!s) return true;
  ScreenImpl* impl = s->impl;
  if (!impl->windows.empty() || impl->locks > 0) return false;
  menu_cancel(impl);
  g_screens.erase(std::remove(g_screens.begin(), g_screens.end(), impl), g_screens.end());
  graphics::free_bitmap(impl->target_is_view ? impl->target : nullptr);
  graphics::free_bitmap(impl->own);
  graphics::free_bitmap(impl->background);
  SDL_DestroyWindow(impl->sdl);
  graphics::close_font(s->font);
  delete impl;
  delete s;
  sdl_stop();
  return true;
}

Screen* lock_pub_screen(const char* name) {
  const bool want_default = !name || !name[0] || std::strcmp(name, kDefaultScreenName) == 0;
  for (ScreenImpl* s : g_screens) {
    if ((want_default && s->is_default) || (!want_default && s->pub_name == name)) {
      ++s->locks;
      return s->pub;
    }
  }
  if (!want_default) return nullptr;
  NewScreen ns;
  ns.title = kDefaultScreenTitle;
  ns.pub_name = kDefaultScreenName;
  ns.title_bar = true;
  Screen* s = open_screen(ns);
  if (!s) return nullptr;
  s->impl->is_default = true;
  s->impl->locks = 1;
  return s;
}

void unlock_pub_screen(Screen* s) {
  if (!s || s->impl->locks <= 0) return;
  --s->impl->locks;
  if (s->impl->is_default && s->impl->locks == 0 && s->impl->windows.empty()) close_screen(s);
}

void screen_to_front(Screen* s) {
  if (!s) return;
  SDL_RestoreWindow(s->impl->sdl);
  SDL_RaiseWindow(s->impl->sdl);
}

void screen_to_back(Screen* s) {
  if (s) SDL_MinimizeWindow(s->impl->sdl);
}

// ---------------------------------------------------------------------------
// Composition and presentation

void damage(ScreenImpl* s, const Rect& r) {
  const Rect c = rect_intersect(r, Rect{0, 0, s->pub->width - 1, s->pub->height - 1});
  s->damage.add(c);
}

void damage_window_rect(Window* w, const Rect& wr) {
  const Rect r{wr.x0 + w->left, wr.y0 + w->top, wr.x1 + w->left, wr.y1 + w->top};
  damage(w->impl->screen, rect_intersect(r, rect_of(w->left, w->top, w->width, w->height)));
}

namespace {

// Points the composition at the host surface when its pixels can be written
// as they are, else at a buffer of our own.
void bind_target(ScreenImpl* s) {
  const int32_t w = s->pub->width, h = s->pub->height;
  SDL_Surface* surf = SDL_GetWindowSurface(s->sdl);
  const bool direct = surf && surf->w == w && surf->h == h && surf->pitch % 4 == 0 &&
                      (surf->format->format == SDL_PIXELFORMAT_RGB888 || surf->format->format == SDL_PIXELFORMAT_ARGB8888);
  if (direct) {
    if (s->target_is_view && s->surface_pixels == surf->pixels) return;
    if (s->target_is_view) graphics::free_bitmap(s->target);
    s->target = graphics::bitmap_view(static_cast<uint32_t*>(surf->pixels), w, h, surf->pitch / 4);
    s->target_is_view = s->target != nullptr;
    s->surface_pixels = surf->pixels;
    if (s->target_is_view) {
      s->damage.add(rect_of(0, 0, w, h));  // a new surface holds nothing of ours
      return;
    }
  } else if (s->target_is_view) {
    graphics::free_bitmap(s->target);
    s->target = nullptr;
    s->target_is_view = false;
    s->surface_pixels = nullptr;
  }
  if (!s->own) {
    s->own = graphics::alloc_bitmap(w, h);
    s->damage.add(rect_of(0, 0, w, h));
  }
  s->target = s->own;
}

void copy_rect(const graphics::BitMap* src, int32_t sx, int32_t sy, graphics::BitMap* dst, const Rect& r) {
  const size_t bytes = static_cast<size_t>(r.x1 - r.x0 + 1) * 4;
  for (int32_t y = r.y0; y <= r.y1; ++y)
    std::memcpy(dst->pixels + static_cast<size_t>(y) * dst->stride + r.x0,
                src->pixels + static_cast<size_t>(y - sy) * src->stride + (r.x0 - sx), bytes);
}

}  // namespace

namespace {

void compose_rect(ScreenImpl* s, const Rect& r) {
  // Windows are opaque: start from the frontmost one that covers the whole
  // rectangle, so a full-screen window is copied once and nothing under it.
  size_t first = 0;
  bool covered = false;
  for (size_t i = s->windows.size(); i-- > 0;) {
    const Window* w = s->windows[i];
    const Rect wr = rect_of(w->left, w->top, w->width, w->height);
    if (wr.x0 <= r.x0 && wr.y0 <= r.y0 && wr.x1 >= r.x1 && wr.y1 >= r.y1) {
      first = i;
      covered = true;
      break;
    }
  }
  if (!covered) copy_rect(s->background, 0, 0, s->target, r);
  for (size_t i = first; i < s->windows.size(); ++i) {
    const Window* w = s->windows[i];
    const Rect wr = rect_intersect(r, rect_of(w->left, w->top, w->width, w->height));
    if (!wr.empty()) copy_rect(w->impl->bitmap, w->left, w->top, s->target, wr);
  }
  menu_compose(s, s->target, r);
  s->host_damage.add(r);
}

}  // namespace

void compose(ScreenImpl* s) {
  bind_target(s);
  if (s->damage.empty() || !s->target) return;
  const DamageList d = s->damage;
  s->damage.clear();
  for (int i = 0; i < d.n; ++i) compose_rect(s, d.r[i]);
}

void present(Screen* pub) {
  if (!pub) return;
  ScreenImpl* s = pub->impl;
  compose(s);
  if (s->host_damage.empty()) return;
  const DamageList d = s->host_damage;
  s->host_damage.clear();
  SDL_Surface* surf = SDL_GetWindowSurface(s->sdl);
  if (!surf) return;
  SDL_Rect rects[DamageList::kMax];
  int n = 0;
  for (int i = 0; i < d.n; ++i) {
    const Rect c = rect_intersect(d.r[i], Rect{0, 0, surf->w - 1, surf->h - 1});
    if (c.empty()) continue;
    if (!s->target_is_view && s->own) {
      // Convert our rectangle into whatever the host surface holds.
      SDL_ConvertPixels(c.x1 - c.x0 + 1, c.y1 - c.y0 + 1, SDL_PIXELFORMAT_ARGB8888,
                        s->own->pixels + static_cast<size_t>(c.y0) * s->own->stride + c.x0, s->own->stride * 4,
                        surf->format->format,
                        static_cast<uint8_t*>(surf->pixels) + static_cast<size_t>(c.y0) * surf->pitch +
                            c.x0 * surf->format->BytesPerPixel,
                        surf->pitch);
    }
    rects[n++] = SDL_Rect{c.x0, c.y0, c.x1 - c.x0 + 1, c.y1 - c.y0 + 1};
  }
  if (n > 0) SDL_UpdateWindowSurfaceRects(s->sdl, rects, n);
}

// ---------------------------------------------------------------------------
// Messages

IntuiMessage* get_imsg(exec::MsgPort* port) { return reinterpret_cast<IntuiMessage*>(exec::get_msg(port)); }

void reply_imsg(IntuiMessage* m) {
  if (m) exec::reply_msg(&m->exec_message);
}

IntuiMessage* new_message(Window* w, uint32_t cls, uint16_t code, uint16_t qualifier) {
  recycle_replies();
  IntuiMessage* m;
  if (g_free_messages.empty()) {
    m = new IntuiMessage;
  } else {
    m = g_free_messages.back();
    g_free_messages.pop_back();
    *m = IntuiMessage{};
  }
  m->exec_message.reply_port = g_reply_port;
  m->exec_message.length = sizeof(IntuiMessage);
  m->cls = cls;
  m->code = code;
  m->qualifier = qualifier;
  m->window = w;
  m->mouse_x = static_cast<int16_t>(std::clamp<int32_t>(w->mouse_x, INT16_MIN, INT16_MAX));
  m->mouse_y = static_cast<int16_t>(std::clamp<int32_t>(w->mouse_y, INT16_MIN, INT16_MAX));
  message_time(&m->seconds, &m->micros);
  return m;
}

bool post(Window* w, IntuiMessage* m) {
  if (!w || !w->user_port || !(w->idcmp & m->cls)) {
    g_free_messages.push_back(m);
    return false;
  }
  exec::put_msg(w->user_port, &m->exec_message);
  return true;
}

bool post_simple(Window* w, uint32_t cls, uint16_t code, uint16_t qualifier) {
  if (!w || !w->user_port || !(w->idcmp & cls)) return false;
  return post(w, new_message(w, cls, code, qualifier));
}

void drop_messages(Window* w) {
  if (!w->user_port) return;
  while (exec::Message* m = exec::get_msg(w->user_port)) g_free_messages.push_back(reinterpret_cast<IntuiMessage*>(m));
}

// ---------------------------------------------------------------------------
// Time

void message_time(uint32_t* seconds, uint32_t* micros) {
  if (g_clock) {
    g_clock(g_clock_user, seconds, micros);
    return;
  }
  static const auto start = std::chrono::steady_clock::now();
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  constexpr int64_t kMicrosPerSecond = 1000000;
  *seconds = static_cast<uint32_t>(us / kMicrosPerSecond);
  *micros = static_cast<uint32_t>(us % kMicrosPerSecond);
}

void current_time(uint32_t* seconds, uint32_t* micros) { message_time(seconds, micros); }

bool double_click(uint32_t s1, uint32_t m1, uint32_t s2, uint32_t m2) {
  constexpr int64_t kMicrosPerSecond = 1000000;
  const int64_t t1 = static_cast<int64_t>(s1) * kMicrosPerSecond + m1;
  const int64_t t2 = static_cast<int64_t>(s2) * kMicrosPerSecond + m2;
  return t2 >= t1 && t2 - t1 <= kDoubleClickMicros;
}

void script_set_clock(void (*now)(void*, uint32_t*, uint32_t*), void* user) {
  g_clock = now;
  g_clock_user = user;
}

// ---------------------------------------------------------------------------
// Pump and waits

void pump() {
  if (g_screens.empty()) return;
  recycle_replies();
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == g_wake_event) continue;
    handle_host_event(e);
  }
  for (ScreenImpl* s : g_screens) {
    update_pointer(s);
    present(s->pub);
  }
}

void host_wait(int32_t ms) {
  if (g_screens.empty()) return;
  SDL_WaitEventTimeout(nullptr, ms);
}

uint32_t wait(uint32_t mask) {
  if (mask == 0) return 0;
  if (g_screens.empty() || exec::find_task() != exec::main_task()) return exec::wait(mask);
  for (;;) {
    pump();
    g_in_wait.store(true, std::memory_order_release);
    // Read and clear our bits; a signal arriving after this finds g_in_wait
    // set and wakes the host wait below.
    const uint32_t got = exec::set_signal(0, mask) & mask;
    if (got) {
      g_in_wait.store(false, std::memory_order_release);
      return got;
    }
    SDL_WaitEventTimeout(nullptr, kWaitSliceMs);
    g_in_wait.store(false, std::memory_order_release);
    g_wake_pending.store(false, std::memory_order_release);
  }
}

exec::Message* wait_port(exec::MsgPort* port) {
  if (!port) return nullptr;
  for (;;) {
    // Take the queue and put it back in order: the first message is then
    // known and stays first. Ports the main task waits on are filled by the
    // main task (windows) or are quiet for this instant.
    exec::Message* first = exec::get_msg(port);
    if (first) {
      std::vector<exec::Message*> rest;
      while (exec::Message* m = exec::get_msg(port)) rest.push_back(m);
      exec::put_msg(port, first);
      for (exec::Message* m : rest) exec::put_msg(port, m);
      return first;
    }
    wait(exec::port_signal_mask(port));
  }
}

// ---------------------------------------------------------------------------
// Pixels

const graphics::BitMap* screen_bitmap(Screen* s) {
  if (!s) return nullptr;
  compose(s->impl);
  return s->impl->target;
}

uint32_t screen_pixel(Screen* s, int32_t x, int32_t y) {
  const graphics::BitMap* bm = screen_bitmap(s);
  if (!bm || x < 0 || y < 0 || x >= bm->width || y >= bm->height) return 0;
  // The host surface's spare byte is not ours: every shown pixel is opaque.
  return bm->pixels[static_cast<size_t>(y) * bm->stride + x] | 0xFF000000u;
}

bool screen_write_png(Screen* s, const char* path) {
  const graphics::BitMap* bm = screen_bitmap(s);
  if (!bm) return false;
  graphics::BitMap* copy = graphics::alloc_bitmap(bm->width, bm->height);
  if (!copy) return false;
  for (int32_t y = 0; y < bm->height; ++y)
    for (int32_t x = 0; x < bm->width; ++x)
      copy->pixels[static_cast<size_t>(y) * copy->stride + x] = bm->pixels[static_cast<size_t>(y) * bm->stride + x] | 0xFF000000u;
  const bool ok = graphics::write_png(copy, path);
  graphics::free_bitmap(copy);
  return ok;
}

}  // namespace screen
