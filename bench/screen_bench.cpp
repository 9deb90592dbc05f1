// Presenting the screen: composing a full 1920 x 1080 screen from its
// windows and handing it to the host window, on SDL's dummy video driver (or
// its offscreen one when SDL_VIDEODRIVER says so; no display needed, and the
// host's own copy to a display is not counted).
// The figure to reach: at most 4 ms per full presentation (the time column,
// in milliseconds; `presents_per_s` at least 250).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/screen/screen.h"

namespace {
constexpr int kScreenW = 1920;
constexpr int kScreenH = 1080;
}  // namespace

static void BM_PresentFullScreen(benchmark::State& state) {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (!driver || std::string(driver) != "offscreen") setenv("SDL_VIDEODRIVER", "dummy", 1);
  screen::NewScreen ns;
  ns.title = "bench";
  ns.width = kScreenW;
  ns.height = kScreenH;
  screen::Screen* scr = screen::open_screen(ns);
  if (!scr) {
    state.SkipWithError("no screen");
    return;
  }
  // The main window covers the whole screen, as on the own screen.
  screen::NewWindow nw;
  nw.screen = scr;
  nw.width = kScreenW;
  nw.height = kScreenH;
  nw.flags = screen::WFLG_BORDERLESS;
  screen::Window* w = screen::open_window(nw);
  graphics::rp_fill_rect_argb(w->rport, 0, 0, kScreenW - 1, kScreenH - 1, 0xFF202226u);
  screen::present(scr);
  graphics::BitMap* bm = w->rport->bitmap;
  for (auto _ : state) {
    // The whole window counts as drawn (without drawing it), then shown.
    bm->on_write(bm->on_write_user, 0, 0, kScreenW - 1, kScreenH - 1);
    screen::present(scr);
  }
  // Presentations per second; the time column gives the milliseconds each.
  state.counters["presents_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  screen::close_window(w);
  screen::close_screen(scr);
}
BENCHMARK(BM_PresentFullScreen)->Unit(benchmark::kMillisecond);
