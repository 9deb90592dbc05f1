// Tests only: the transport bar on a canvas in plain memory, with an
// optional window that is a second memory bitmap (so what the bar presents
// can be read back), a fake engine that takes play and stop at once (or
// stops after a number of Delay ticks), a scripted sync client and Midex
// figures, and every outward call written to a log.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/live_settings.h"
#include "core/status.h"
#include "core/subsystem_hooks.h"
#include "core/transport.h"
#include "core/ui_calls.h"
#include "platform/graphics/graphics.h"
#include "platform/screen/screen.h"
#include "project/project.h"
#include "ui/arrange.h"
#include "ui/arrange_test_fixture.h"
#include "ui/test_canvas.h"
#include "ui/transport_bar.h"
#include "ui/transport_calls.h"
#include "ui/transport_keys.h"

namespace trtest {

// One entry for each call that reaches a fake, in call order. It is emptied only on install, so a
// test that checks a second step clears it first.
inline std::vector<std::string> g_calls;
inline int32_t g_stop_after_ticks = 0;  // the fake engine clears playing after this many Delay ticks
// Ticks left until a delayed stop takes effect; -1 while no stop is under way.
inline int32_t g_stop_pending = -1;
inline std::deque<SyncEvent> g_sync_queue;
inline int32_t g_sync_reads = 0;
inline int32_t g_midex_running = 0;
inline MidexPanelFigures g_midex{};

// The format must hold exactly one %ld. Text beyond 63 characters is cut, not overrun.
inline void note(const char* fmt, long v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  g_calls.emplace_back(buf);
}

// Takes effect before it returns, also when already playing, where it simply moves the position.
// It records the start as well, since a stop with return_to_start goes back to that frame.
inline void fake_play(uint32_t f) {
  note("play %ld", static_cast<long>(f));
  g_transport.playing = 1;
  g_transport.position = f;
  g_transport.last_play_start = f;
}
// With a count of 0 playing is cleared before the caller looks, so its wait loop logs no delay.
// Otherwise playing stays 1 until fake_delay has used up the ticks. The position is left alone in
// both cases.
inline void fake_stop() {
  g_calls.emplace_back("stop");
  if (g_stop_after_ticks <= 0)
    g_transport.playing = 0;
  else
    g_stop_pending = g_stop_after_ticks;
}
inline void fake_delay(int32_t ticks) {
  note("delay %ld", ticks);
  // With a count of 3 and delays of 1, the remainder goes 2, 1, 0 and the third call clears
  // playing. The test for > 0 comes first, so delays with no stop pending, such as the 10 ticks
  // around sync messages, are only logged.
  if (g_stop_pending > 0 && (g_stop_pending -= ticks) <= 0) {
    g_transport.playing = 0;
    g_stop_pending = -1;
  }
}
inline void fake_recording_start() { g_calls.emplace_back("record"); }
inline void fake_recording_finish() { g_calls.emplace_back("record end"); }
inline void fake_preview_stop() { g_calls.emplace_back("preview stop"); }
inline void fake_rhythm_redraw() { g_calls.emplace_back("rhythm redraw"); }
inline void fake_piano_redraw() { g_calls.emplace_back("piano redraw"); }
// The figures are filled in whatever the running flag returned.
inline int32_t fake_midex(MidexPanelFigures* out) {
  *out = g_midex;
  return g_midex_running;
}
inline int32_t fake_sync_read(SyncEvent* e, int32_t capacity) {
  // Reads that find nothing count too. With a capacity of 16, 20 queued events take two reads: 16,
  // then 4.
  ++g_sync_reads;
  int32_t n = 0;
  while (n < capacity && !g_sync_queue.empty()) {
    e[n++] = g_sync_queue.front();
    g_sync_queue.pop_front();
  }
  return n;
}
inline void fake_sync_position(int32_t ms) { note("sync pos %ld", ms); }
inline void fake_sync_start() { g_calls.emplace_back("sync start"); }
inline void fake_sync_stop() { g_calls.emplace_back("sync stop"); }

inline void fakes_install() {
  // The reset comes first, so an entry not replaced below holds its default and not a fake from an
  // earlier test.
  transport_calls_reset();
  TransportCalls& c = g_transport_calls;
  c.engine_play = fake_play;
  c.engine_stop = fake_stop;
  c.delay = fake_delay;
  c.recording_start = fake_recording_start;
  c.recording_finish = fake_recording_finish;
  c.rhythm_preview_stop = fake_preview_stop;
  c.rhythm_window_redraw = fake_rhythm_redraw;
  c.piano_roll_redraw = fake_piano_redraw;
  c.midex_figures = fake_midex;
  c.sync_read_messages = fake_sync_read;
  c.sync_send_position = fake_sync_position;
  c.sync_send_start = fake_sync_start;
  c.sync_send_stop = fake_sync_stop;
  g_calls.clear();
  g_stop_after_ticks = 0;
  // A test may end with a stop still pending; left over, it would clear playing during the next
  // test's delays.
  g_stop_pending = -1;
  g_sync_queue.clear();
  g_sync_reads = 0;
  g_midex_running = 0;
  g_midex = MidexPanelFigures{};
}

// A window whose rastport is a memory bitmap the size of the canvas.
struct MemoryWindow {
  // Marks a pixel as not presented. A presented pixel of exactly this value would go unnoticed by
  // presented_box.
  static constexpr uint32_t kSentinel = 0xFF123456u;
  MemoryWindow(int32_t w, int32_t h) : bm(graphics::alloc_bitmap(w, h)) {
    graphics::init_rastport(&rp, bm);
    win.width = w;
    win.height = h;
    win.rport = &rp;
    clear();
  }
  ~MemoryWindow() { graphics::free_bitmap(bm); }
  // A copy would free the bitmap twice, and its win.rport would still point into the source
  // object.
  MemoryWindow(const MemoryWindow&) = delete;
  MemoryWindow& operator=(const MemoryWindow&) = delete;
  void clear() {
    // Runs over the stride, so any padding right of the width is filled as well.
    for (int32_t i = 0; i < bm->stride * bm->height; ++i) bm->pixels[i] = kSentinel;
  }
  uint32_t at(int32_t x, int32_t y) const { return bm->pixels[y * bm->stride + x]; }
  // The bounding box of presented pixels; x1 < x0 when none.
  void presented_box(int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) const {
    *x0 = bm->width, *y0 = bm->height, *x1 = -1, *y1 = -1;
    for (int32_t y = 0; y < bm->height; ++y)
      for (int32_t x = 0; x < bm->width; ++x)
        if (at(x, y) != kSentinel) {
          *x0 = std::min(*x0, x);
          *y0 = std::min(*y0, y);
          *x1 = std::max(*x1, x);
          *y1 = std::max(*y1, y);
        }
  }
  // Nothing presented since the last clear.
  bool untouched() const {
    int32_t x0, y0, x1, y1;
    presented_box(&x0, &y0, &x1, &y1);
    // With no hit the box keeps its starting values, x1 = -1 and x0 = the width.
    return x1 < x0;
  }
  graphics::BitMap* bm;
  graphics::RastPort rp;
  screen::Window win;
};

class TransportTest : public ::testing::Test {
 protected:
  static constexpr int32_t kW = 1920;
  static constexpr int32_t kH = 400;

  void SetUp() override { make_canvas(kW, kH); }
  void TearDown() override {
    arrtest::clips_free();
    window.reset();
    canvas.reset();
    arrtest::clock_stop();
    project_state_zero();
    transport_calls_reset();
    ui_calls_reset();
    arrange_calls_reset();
    subsystem_hooks_reset();
    // The hook goes before the message is cleared, so one set by a test is no longer installed
    // when the text changes.
    status_set_display_hook(nullptr);
    status_set_message("");
    g_transport = Transport{};
  }

  // Can be called again within a test for another size. It also resets project, settings, fakes
  // and log, so a test makes its own changes afterwards.
  void make_canvas(int32_t w, int32_t h) {
    window.reset();
    // Frees the old canvas before the new one is built; assignment alone would build the new one
    // first.
    canvas.reset();
    canvas = std::make_unique<TestCanvas>(w, h);
    arrtest::project_fresh();
    g_live.grain = 0;  // exact colours
    g_live.loopl_bars = 4;
    g_live.return_to_start = 0;
    g_live.scroll = 0;
    arrange_attach(nullptr, 0, nullptr, nullptr, nullptr);
    g_arrange_canvas.window = nullptr;
    arrange_geometry_update();
    fakes_install();
    transport_bar_reset();
    loop_l_mode = 0;
    loop_l_start_ticks = loop_l_cell_ticks = 0;
    snap_enabled = 0;
    sync_enabled = 0;
    audio_engine_running = 1;
    project_modified = 0;
    status_set_display_hook(nullptr);
    status_set_message("");
  }

  // Presents into a memory window from now on.
  void attach_window() {
    // Takes its size from the current canvas. make_canvas drops the window again, so attach anew
    // after calling it.
    window = std::make_unique<MemoryWindow>(g_arrange_canvas.width, g_arrange_canvas.height);
    g_arrange_canvas.window = &window->win;
  }

  uint32_t px(int32_t x, int32_t y) const { return canvas->at(x, y) & 0xFFFFFFu; }
  int32_t w() const { return g_arrange_canvas.width; }
  int32_t b() const { return g_arrange_canvas.lanes_bottom + kTransportStripHeight; }  // bottom strip top
  int32_t fh() const { return g_arrange.font_height; }
  const TransportLayout& layout() const { return g_transport_layout; }
  // At 120 BPM in 4/4 a bar is 1920 ticks, so 2 bars are 3840 ticks or 192000 frames.
  uint32_t bar_frames(int64_t bars) const {
    return static_cast<uint32_t>(ticks_to_frames(bars * bar_ticks(g_project.beats_per_bar, g_project.beat_unit),
                                                 g_project.tempo_bpm));
  }
  // Matches a whole entry, not a prefix: "play 0" does not find "play 050". For tests that don't
  // care about the other calls.
  bool called(const std::string& c) const {
    for (const std::string& s : g_calls)
      if (s == c) return true;
    return false;
  }
  // Comparing the joined log also checks the order and that nothing else was called; it is "" when
  // nothing was.
  std::string calls() const {
    std::string out;
    for (const std::string& s : g_calls) out += (out.empty() ? "" : ", ") + s;
    return out;
  }

  std::unique_ptr<TestCanvas> canvas;
  std::unique_ptr<MemoryWindow> window;
};

}  // namespace trtest
