// Interface drawing on a 1920 x 1080 memory canvas (the arrange canvas is
// plain memory, so no screen is needed): a cached 20-character text, the
// hit path every redraw takes for track names and labels, as draws per
// second (the target is at least 200,000); and, for comparison, the same
// text drawn plainly and a waveform picture presented from the cache.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "platform/graphics/graphics.h"
#include "project/sound_file.h"
#include "ui/draw.h"
#include "ui/text_cache.h"
#include "ui/waveform_cache.h"

namespace {

constexpr int32_t kCanvasWidth = 1920;
constexpr int32_t kCanvasHeight = 1080;
constexpr char kText20[] = "Lead synth, track 12";
static_assert(sizeof(kText20) - 1 == 20, "the measured text has 20 characters");

struct Canvas {
  Canvas() : bm(graphics::alloc_bitmap(kCanvasWidth, kCanvasHeight)) {
    for (int32_t i = 0; i < kCanvasWidth * kCanvasHeight; ++i) bm->pixels[i] = 0xFF202226u;
    arrange_canvas_set(bm, graphics::default_font());
  }
  ~Canvas() {
    text_cache_shutdown();
    waveform_cache_free_all();
    arrange_canvas_set(nullptr, nullptr);
    graphics::free_bitmap(bm);
  }
  graphics::BitMap* bm;
};

void BM_TextCachedHit(benchmark::State& state) {
  Canvas canvas;
  text_draw_cached(&g_arrange_canvas.rp, 300, 200, 0xE6E6E6, kText20);  // the one miss
  for (auto _ : state) text_draw_cached(&g_arrange_canvas.rp, 300, 200, 0xE6E6E6, kText20);
  state.counters["draws_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextCachedHit);

void BM_TextPlain(benchmark::State& state) {
  Canvas canvas;
  graphics::RastPort other;
  graphics::init_rastport(&other, canvas.bm);
  graphics::rp_set_font(&other, graphics::default_font());
  for (auto _ : state) text_draw_cached(&other, 300, 200, 0xE6E6E6, kText20);
  state.counters["draws_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextPlain);

// A clip of 4000 columns at 96 rows, presented from its picture.
void BM_WaveformPictureHit(benchmark::State& state) {
  Canvas canvas;
  constexpr int32_t kFrames = 4000 * 256;
  auto* s = static_cast<AudioSample*>(std::calloc(1, sizeof(AudioSample)));
  s->frames = kFrames;
  s->channels = 1;
  s->data = static_cast<int16_t*>(std::calloc(kFrames + 2, sizeof(int16_t)));
  s->overview_count = kFrames / 256;
  s->overview = static_cast<int16_t*>(std::calloc(static_cast<size_t>(s->overview_count) * 2, sizeof(int16_t)));
  Clip clip{};
  clip.in_use = 1;
  clip.sound = s;
  clip.length = kFrames;
  WaveformView v{};
  v.timeline_left = 236;
  v.timeline_right = kCanvasWidth - 1;
  v.zoom = 256;
  v.top = 100;
  v.height = 92;
  v.centre = 44;
  v.half = 44;
  v.body_colour = 0x0F2A1C;
  v.wave_colour = 0x3FD27A;
  for (auto _ : state) benchmark::DoNotOptimize(waveform_picture_draw(&clip, v));
  state.counters["draws_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
  waveform_cache_free_all();
  audio_sample_free(s);
}
BENCHMARK(BM_WaveformPictureHit);

}  // namespace
