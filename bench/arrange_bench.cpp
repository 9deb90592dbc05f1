// The arrange view on a 1920 x 1080 window of a headless screen (SDL's
// offscreen driver, or dummy): a project of 16 tracks, eight audio tracks
// with waveform clips and eight MIDI tracks with note clips.
//
// Figures (targets in brackets):
// - BM_ArrangeRedrawAll: one full redraw with a warm waveform cache, drawn
//   into the canvas and copied to the window, in ms per redraw [<= 12 ms];
//   the same with the screen presented to the host window as well.
// - BM_PlayingRefresh: one display refresh while playing, the playhead
//   moving 1/50 s and every meter changing: the position display, the
//   master and track meters and the playhead, each presenting only its own
//   rectangle, in ms per refresh [<= 1 ms of drawing]; `presented_px`
//   counts the window pixels written per refresh. With faders:1 every
//   track's volume and pan move as well (automation on all 16 tracks at
//   once, the worst case), so every header fader follows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/live_settings.h"
#include "core/transport.h"
#include "platform/screen/screen.h"
#include "prefs/prefs.h"
#include "project/midi_clip.h"
#include "project/project.h"
#include "project/sound_file.h"
#include "ui/arrange.h"
#include "ui/text_cache.h"
#include "ui/transport_bar.h"
#include "ui/waveform_cache.h"

namespace {

constexpr int32_t kScreenW = 1920;
constexpr int32_t kScreenH = 1080;
constexpr int32_t kTracks = 16;
constexpr int32_t kClipsPerTrack = 4;
constexpr int32_t kSoundFrames = 48000 * 10;  // 10 s
constexpr int32_t kNotesPerClip = 256;
constexpr uint32_t kFramesPerRefresh = 960;   // 1/50 s at 48 kHz
constexpr int32_t kScrollerMargin = 14;

AudioSample* make_sound(int32_t seed) {
  auto* s = static_cast<AudioSample*>(std::calloc(1, sizeof(AudioSample)));
  std::snprintf(s->file_name, sizeof s->file_name, "loop%02d.wav", static_cast<int>(seed));
  s->frames = kSoundFrames;
  s->channels = 2;
  s->data = static_cast<int16_t*>(std::malloc((static_cast<size_t>(kSoundFrames) * 2 + 2) * sizeof(int16_t)));
  uint32_t r = 12345u + static_cast<uint32_t>(seed);
  for (int32_t i = 0; i < kSoundFrames * 2 + 2; ++i) {
    r = r * 1103515245u + 12345u;
    const int32_t envelope = (i / 2) % 24000;  // a decaying hit every half second
    s->data[i] = static_cast<int16_t>(static_cast<int32_t>((r >> 16) & 0x7FFF) - 16384) * (24000 - envelope) / 24000;
  }
  s->overview_count = (kSoundFrames + 255) / 256;
  s->overview = static_cast<int16_t*>(std::malloc(static_cast<size_t>(s->overview_count) * 2 * sizeof(int16_t)));
  for (int32_t b = 0; b < s->overview_count; ++b) {
    int16_t lo = 32767, hi = -32768;
    for (int32_t i = b * 512; i < std::min(kSoundFrames * 2, (b + 1) * 512); ++i) {
      lo = std::min(lo, s->data[i]);
      hi = std::max(hi, s->data[i]);
    }
    s->overview[2 * b] = lo;
    s->overview[2 * b + 1] = hi;
  }
  return s;
}

struct Scene {
  Scene() {
    const char* v = std::getenv("SDL_VIDEODRIVER");
    if (!v || std::string(v) != "dummy") setenv("SDL_VIDEODRIVER", "offscreen", 1);
    screen::NewScreen ns;
    ns.title = "arrange bench";
    ns.width = kScreenW;
    ns.height = kScreenH;
    scr = screen::open_screen(ns);
    if (!scr) return;
    screen::NewWindow nw;
    nw.screen = scr;
    nw.width = kScreenW;
    nw.height = kScreenH;
    nw.flags = screen::WFLG_BORDERLESS;
    nw.idcmp = screen::IDCMP_MOUSEBUTTONS;
    win = screen::open_window(nw);
    if (!win) return;

    project_state_zero();
    for (int i = 0; i < lim::kMaxTracks; ++i) track_init(&g_project.tracks[i], kTrackAudio, i + 1, 0);
    g_project.tempo_bpm = 120;
    g_project.beats_per_bar = 4;
    g_project.beat_unit = 4;
    g_live.grain = 1;
    g_live.theme = 0;
    g_live.move_draw = 0;
    g_prefs.zoom_bars = 0;
    int32_t slot = 0;
    for (int32_t t = 0; t < kTracks; ++t) {
      const bool audio = t % 2 == 0;
      track_init(&g_project.tracks[t], audio ? kTrackAudio : kTrackMidi, t + 1, 1 + t % 7);
      g_project.tracks[t].level_meter = 1000;
      AudioSample* s = audio ? make_sound(t) : nullptr;
      if (s) g_project.sound_table[g_project.sound_count++] = s;
      for (int32_t k = 0; k < kClipsPerTrack; ++k) {
        Clip& c = g_project.clip_table[slot++];
        c.in_use = 1;
        c.track = t;
        c.timeline_start = static_cast<uint32_t>(k * 600000 + t * 12000);
        c.length = 480000;
        if (audio) {
          c.kind = kClipAudio;
          c.sound = s;
        } else {
          c.kind = kClipMidi;
          c.midi_data = midi_clip_data_create();
          for (int32_t n = 0; n < kNotesPerClip; ++n)
            midi_clip_data_add_note(c.midi_data, n * 30, 60, 48 + (n * 7) % 24, 100);
        }
      }
    }
    g_project.track_count = kTracks;
    arrange_state_init();
    arrange_install();
    transport_bar_install();
    arrange_attach(win, kScrollerMargin, nullptr, nullptr, nullptr);
    if (!arrange_relayout()) return;
    g_arrange.track_height = (g_arrange.lanes_bottom - g_arrange.rows_top) / kTracks;
    view_zoom_to_fit();
    g_transport = Transport{};
    g_transport.position = 48000 * 20;
    arrange_redraw_all();  // warms the waveform pictures and the text images
    ready = true;
  }
  ~Scene() {
    arrange_free();
    text_cache_shutdown();
    waveform_cache_free_all();
    for (Clip& c : g_project.clip_table) {
      if (c.kind == kClipMidi) midi_clip_data_free(c.midi_data);
      c = Clip{};
    }
    for (int32_t i = 0; i < g_project.sound_count; ++i) audio_sample_free(g_project.sound_table[i]);
    project_state_zero();
    if (win) screen::close_window(win);
    if (scr) screen::close_screen(scr);
  }
  screen::Screen* scr = nullptr;
  screen::Window* win = nullptr;
  bool ready = false;
};

// Window pixels written, told by the screen layer's write callback.
int64_t g_written = 0;
void (*g_chained)(void*, int32_t, int32_t, int32_t, int32_t) = nullptr;
void count_writes(void* user, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  g_written += static_cast<int64_t>(x1 - x0 + 1) * (y1 - y0 + 1);
  if (g_chained) g_chained(user, x0, y0, x1, y1);
}

void BM_ArrangeRedrawAll(benchmark::State& state) {
  Scene scene;
  if (!scene.ready) {
    state.SkipWithError("no screen");
    return;
  }
  const bool present = state.range(0) != 0;
  for (auto _ : state) {
    arrange_redraw_all();
    if (present) screen::present(scene.scr);
  }
  state.counters["pictures_KiB"] = static_cast<double>(waveform_cache_budget_used()) / 1024.0;
}
BENCHMARK(BM_ArrangeRedrawAll)->Arg(0)->Arg(1)->ArgName("present")->Unit(benchmark::kMillisecond);

void BM_PlayingRefresh(benchmark::State& state) {
  Scene scene;
  if (!scene.ready) {
    state.SkipWithError("no screen");
    return;
  }
  graphics::BitMap* bm = scene.win->rport->bitmap;
  g_chained = bm->on_write;
  bm->on_write = count_writes;
  const bool faders = state.range(0) != 0;
  g_transport.playing = 1;
  g_written = 0;
  int32_t level = 0;
  for (auto _ : state) {
    g_transport.position += kFramesPerRefresh;
    level = (level + 2311) % 32768;
    g_transport.peak_left = level;
    g_transport.peak_right = 32767 - level;
    for (int32_t t = 0; t < kTracks; ++t) {
      Track& tr = g_project.tracks[t];
      tr.level_meter = (level + t * 1999) % 32768;
      if (faders) {
        // Steps of more than one knob pixel, so every fader moves.
        constexpr int32_t kVolumeStep = 37, kPanStep = 11;
        tr.volume = (tr.volume + kVolumeStep) % 1001;
        tr.pan = (tr.pan + 100 + kPanStep) % 201 - 100;
      }
    }
    transport_refresh_position();
  }
  g_transport.playing = 0;
  bm->on_write = g_chained;
  state.counters["presented_px"] =
      static_cast<double>(g_written) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["window_px"] = static_cast<double>(kScreenW) * kScreenH;
}
BENCHMARK(BM_PlayingRefresh)->Arg(0)->Arg(1)->ArgName("faders")->Unit(benchmark::kMicrosecond);

}  // namespace
