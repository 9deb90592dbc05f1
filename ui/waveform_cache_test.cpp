// Clip peaks and the waveform picture cache: the peak edge cases, the key,
// the 48 MiB budget, the forget rule on freeing a sound, and the picture's
// pixels on the canvas.

#include "ui/waveform_cache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "project/sound_file.h"
#include "ui/test_canvas.h"

namespace {

constexpr uint32_t kBg = TestCanvas::kBackground;

// A sound as the loader makes it (malloc'ed, so audio_sample_free frees it),
// filled by `value(frame, channel)`, with its overview built from the data
// unless told otherwise.
template <typename F>
AudioSample* make_sound(int32_t frames, int32_t channels, F value) {
  auto* s = static_cast<AudioSample*>(std::calloc(1, sizeof(AudioSample)));
  s->frames = frames;
  s->channels = channels;
  s->data = static_cast<int16_t*>(std::malloc((static_cast<size_t>(frames) * channels + 2) * sizeof(int16_t)));
  for (int32_t f = 0; f < frames; ++f)
    for (int32_t c = 0; c < channels; ++c) s->data[f * channels + c] = static_cast<int16_t>(value(f, c));
  s->data[frames * channels] = s->data[frames * channels + 1] = 0;
  s->overview_count = (frames + 255) / 256;
  s->overview = static_cast<int16_t*>(std::malloc(static_cast<size_t>(s->overview_count) * 2 * sizeof(int16_t)));
  for (int32_t b = 0; b < s->overview_count; ++b) {
    int16_t lo = 32767, hi = -32768;
    for (int32_t f = b * 256; f < std::min(frames, (b + 1) * 256); ++f)
      for (int32_t c = 0; c < channels; ++c) {
        lo = std::min(lo, s->data[f * channels + c]);
        hi = std::max(hi, s->data[f * channels + c]);
      }
    s->overview[2 * b] = lo;
    s->overview[2 * b + 1] = hi;
  }
  return s;
}

Clip audio_clip(AudioSample* s, uint32_t start, uint32_t offset, uint32_t length) {
  Clip c{};
  c.in_use = 1;
  c.kind = kClipAudio;
  c.sound = s;
  c.timeline_start = start;
  c.content_offset = offset;
  c.length = length;
  return c;
}

TEST(ClipPeakRange, ShortRangesFromSamplesLongOnesFromTheOverview) {
  // Stereo: left is a ramp, right its negation, so both channels count.
  AudioSample* s = make_sound(2000, 2, [](int32_t f, int32_t c) { return c == 0 ? f : -f; });
  // Mark the overview so that reading it shows: block 1 claims more than the
  // samples hold.
  s->overview[2 * 1] = -30000;
  s->overview[2 * 1 + 1] = 30000;
  const Clip clip = audio_clip(s, 10000, 100, 1900);  // timeline 10000 is content 100
  struct Case {
    uint32_t from, to;
    int32_t min, max;
  };
  const Case cases[] = {
      {10000, 10000, 0, 0},           // empty
      {10010, 10005, 0, 0},           // reversed
      {10000, 10001, -100, 100},      // one frame, both channels
      {10000, 10255, -354, 354},      // 255 frames: exact, block 1 not consulted
      {10000, 10256, -30000, 30000},  // 256 frames: the overview, blocks 0 and 1
      {11890, 20000, -1999, 1999},    // limited to the sound's 2000 frames (short, exact)
      {10000 + 1900, 10000 + 1910, 0, 0},  // content 2000..: beyond the sound
      {9800, 9850, 0, 0},             // before the sound's first frame
  };
  for (const Case& k : cases) {
    const PeakRange r = clip_peak_range(&clip, k.from, k.to);
    EXPECT_EQ(r.min, k.min) << k.from << ".." << k.to;
    EXPECT_EQ(r.max, k.max) << k.from << ".." << k.to;
  }
  // Blocks at or beyond the overview's count are not read; none left gives
  // the empty extremes.
  s->overview_count = 1;
  PeakRange r = clip_peak_range(&clip, 10000, 10000 + 1500);
  EXPECT_EQ(r.min, -255);
  EXPECT_EQ(r.max, 255);
  s->overview_count = 0;
  r = clip_peak_range(&clip, 10000, 10000 + 1500);
  EXPECT_EQ(r.min, 32767);
  EXPECT_EQ(r.max, -32768);
  const Clip no_sound = audio_clip(nullptr, 0, 0, 100);
  r = clip_peak_range(&no_sound, 0, 50);
  EXPECT_EQ(r.min, 0);
  EXPECT_EQ(r.max, 0);
  audio_sample_free(s);
}

TEST(ClipPeakRange, ContentFramesOfAClipNearTheEndOfTheTimeline) {
  AudioSample* s = make_sound(1000, 1, [](int32_t f, int32_t) { return f; });
  const Clip clip = audio_clip(s, 0xFFFFF000u, 500, 200);
  const PeakRange r = clip_peak_range(&clip, 0xFFFFF000u + 10, 0xFFFFF000u + 20);
  EXPECT_EQ(r.min, 510);
  EXPECT_EQ(r.max, 519);
  audio_sample_free(s);
}

struct WaveFixture : ::testing::Test {
  WaveFixture() : canvas(1200, 200) {}
  // Full-scale square wave: +32767 for 512 frames, -32768 for the next 512.
  AudioSample* square(int32_t frames) {
    return make_sound(frames, 1, [](int32_t f, int32_t) { return (f / 512) % 2 ? -32768 : 32767; });
  }
  WaveformView view(uint32_t view_start, uint32_t zoom, int32_t height) {
    WaveformView v{};
    v.timeline_left = 236;
    v.timeline_right = 1199;
    v.view_start = view_start;
    v.zoom = zoom;
    v.top = 10;
    v.height = height;
    v.centre = height / 2 - 2;
    v.half = (height - 4) / 2 - 2;
    v.body_colour = 0x0F2A1C;
    v.wave_colour = 0x3FD27A;
    return v;
  }
  int32_t used() const {
    int32_t n = 0;
    for (int32_t i = 0; i < kWaveformCacheEntries; ++i) n += waveform_cache_entries()[i].bitmap != nullptr;
    return n;
  }
  TestCanvas canvas;
};

TEST_F(WaveFixture, PictureColumnsLandWhereTheClipIs) {
  AudioSample* s = square(48000);
  const Clip clip = audio_clip(s, 5120, 0, 48000);
  // Zoom 256: the clip starts at x = 236 + (5120 - 1024) / 256 = 252.
  const WaveformView v = view(1024, 256, 60);
  ASSERT_TRUE(waveform_picture_draw(&clip, v));
  ASSERT_EQ(used(), 1);
  const WaveformCacheEntry& e = waveform_cache_entries()[0];
  EXPECT_EQ(e.width, 48000 / 256 + 1);  // 187.5 columns: the last one partial
  EXPECT_EQ(e.first_column, 20);
  EXPECT_EQ(waveform_cache_budget_used(), static_cast<uint32_t>(e.width * 60 * 4));
  const uint32_t wave = 0xFF3FD27A, body = 0xFF0F2A1C;
  EXPECT_EQ(canvas.at(251, 30), kBg);
  EXPECT_EQ(canvas.at(252, 30), wave);  // the two-pixel left edge
  EXPECT_EQ(canvas.at(253, 30), wave);
  EXPECT_EQ(canvas.at(260, 10), wave);  // top row
  // Centre 28 and half 26 rows. Each column holds 256 frames of one sign:
  // x 256 (content 1024..1279) at +full scale, one row at centre -
  // trunc(26 x 32767 / 32768); x 254 (512..767) at -full scale, at centre + 26.
  EXPECT_EQ(canvas.at(256, 10 + 2), body);
  EXPECT_EQ(canvas.at(256, 10 + 3), wave);
  EXPECT_EQ(canvas.at(256, 10 + 4), body);
  EXPECT_EQ(canvas.at(254, 10 + 53), body);
  EXPECT_EQ(canvas.at(254, 10 + 54), wave);
  EXPECT_EQ(canvas.at(254, 10 + 55), body);
  // The picture's rows only: nothing above or below.
  EXPECT_EQ(canvas.at(300, 9), kBg);
  EXPECT_EQ(canvas.at(300, 70), kBg);
  EXPECT_EQ(canvas.at(252 + e.width, 30), kBg);
  EXPECT_NE(canvas.at(252 + e.width - 1, 30), kBg);
  // At 1024 frames a column holds both signs: one run from +full to -full.
  canvas.clear();
  ASSERT_TRUE(waveform_picture_draw(&clip, view(0, 1024, 60)));  // the clip at x 241
  EXPECT_EQ(canvas.at(243, 10 + 2), body);
  for (int32_t y = 3; y <= 54; ++y) EXPECT_EQ(canvas.at(243, 10 + y), wave) << y;
  EXPECT_EQ(canvas.at(243, 10 + 55), body);
  audio_sample_free(s);
}

TEST_F(WaveFixture, KeyDecidesReuseAndScrollingByWholePixelsReuses) {
  AudioSample* s = square(48000);
  const Clip clip = audio_clip(s, 5120, 0, 48000);
  ASSERT_TRUE(waveform_picture_draw(&clip, view(1024, 256, 60)));
  const graphics::BitMap* first = waveform_cache_entries()[0].bitmap;
  // Same key, and a scroll by whole pixels (same phase): the same picture.
  ASSERT_TRUE(waveform_picture_draw(&clip, view(1024, 256, 60)));
  ASSERT_TRUE(waveform_picture_draw(&clip, view(1024 + 5 * 256, 256, 60)));
  EXPECT_EQ(used(), 1);
  EXPECT_EQ(waveform_cache_entries()[0].bitmap, first);
  // Each of these makes a new picture.
  ASSERT_TRUE(waveform_picture_draw(&clip, view(1024 + 7, 256, 60)));  // phase
  ASSERT_TRUE(waveform_picture_draw(&clip, view(1024, 512, 60)));      // zoom
  ASSERT_TRUE(waveform_picture_draw(&clip, view(1024, 256, 80)));      // row height
  WaveformView recoloured = view(1024, 256, 60);
  recoloured.wave_colour = 0xFF0000;
  ASSERT_TRUE(waveform_picture_draw(&clip, recoloured));
  g_live.theme = 3;
  ASSERT_TRUE(waveform_picture_draw(&clip, view(1024, 256, 60)));
  const Clip trimmed = audio_clip(s, 5120, 256, 40000);
  ASSERT_TRUE(waveform_picture_draw(&trimmed, view(1024, 256, 60)));
  EXPECT_EQ(used(), 7);
  audio_sample_free(s);
  EXPECT_EQ(used(), 0);
}

TEST_F(WaveFixture, WideShallowOrSoundlessClipsAreLeftToTheCaller) {
  AudioSample* s = square(48000);
  // 4096 columns fit; 4097 do not.
  const Clip exact = audio_clip(s, 0, 0, 4096 * 8);
  const Clip wider = audio_clip(s, 0, 0, 4096 * 8 + 1);
  EXPECT_TRUE(waveform_picture_draw(&exact, view(0, 8, 20)));
  EXPECT_FALSE(waveform_picture_draw(&wider, view(0, 8, 20)));
  EXPECT_FALSE(waveform_picture_draw(&exact, view(0, 8, 0)));
  EXPECT_FALSE(waveform_picture_draw(&exact, view(0, 0, 20)));
  const Clip no_sound = audio_clip(nullptr, 0, 0, 100);
  EXPECT_FALSE(waveform_picture_draw(&no_sound, view(0, 8, 20)));
  const Clip empty = audio_clip(s, 0, 0, 0);
  EXPECT_FALSE(waveform_picture_draw(&empty, view(0, 8, 20)));
  EXPECT_EQ(used(), 1);
  // No memory for the picture: drawn directly, nothing cached.
  exec::alloc_fail_after(0);
  EXPECT_FALSE(waveform_picture_draw(&exact, view(3, 8, 20)));
  exec::alloc_fail_after(-1);
  EXPECT_EQ(used(), 1);
  audio_sample_free(s);
}

TEST_F(WaveFixture, PresentingHonoursTheDrawingClipAndTheTimeline) {
  AudioSample* s = square(48000);
  const Clip clip = audio_clip(s, 0, 0, 48000);  // starts left of the view
  // Its column 0 lies at x 186, its last at x 373.
  drawing_clip_set(300, 320);
  ASSERT_TRUE(waveform_picture_draw(&clip, view(12800, 256, 60)));
  for (int32_t x = 0; x < 1200; ++x) {
    const bool inside = x >= 300 && x <= 320;
    EXPECT_EQ(canvas.at(x, 10) != kBg, inside) << x;
  }
  drawing_clip_reset();
  canvas.clear();
  ASSERT_TRUE(waveform_picture_draw(&clip, view(12800, 256, 60)));
  EXPECT_EQ(canvas.at(235, 10), kBg);  // never over the track headers
  EXPECT_NE(canvas.at(236, 10), kBg);
  EXPECT_EQ(canvas.at(236, 40), 0xFF0F2A1Cu);  // the clip's left edge is out of view
  EXPECT_NE(canvas.at(373, 10), kBg);
  EXPECT_EQ(canvas.at(374, 10), kBg);
  audio_sample_free(s);
}

TEST_F(WaveFixture, TheBudgetEvictsTheLeastRecentlyDrawn) {
  // 4096 x 1024 x 4 bytes is 16 MiB: three fit in 48 MiB, a fourth does not.
  AudioSample* s = square(4096 * 4);
  const Clip a = audio_clip(s, 0, 0, 4096 * 4);
  const Clip b = audio_clip(s, 1, 0, 4096 * 4 - 1);
  const Clip c = audio_clip(s, 2, 0, 4096 * 4 - 2);
  const Clip d = audio_clip(s, 3, 0, 4096 * 4 - 3);
  auto v = [&] { return view(0, 4, 1024); };
  ASSERT_TRUE(waveform_picture_draw(&a, v()));
  ASSERT_TRUE(waveform_picture_draw(&b, v()));
  ASSERT_TRUE(waveform_picture_draw(&c, v()));
  EXPECT_EQ(used(), 3);
  EXPECT_EQ(waveform_cache_budget_used(), kWaveformCacheBudget);
  ASSERT_TRUE(waveform_picture_draw(&a, v()));  // a is now the most recent
  ASSERT_TRUE(waveform_picture_draw(&d, v()));  // b goes
  EXPECT_EQ(used(), 3);
  EXPECT_EQ(waveform_cache_budget_used(), kWaveformCacheBudget);
  bool has[4] = {false, false, false, false};
  for (int32_t i = 0; i < kWaveformCacheEntries; ++i) {
    const WaveformCacheEntry& e = waveform_cache_entries()[i];
    if (e.bitmap) has[e.clip_start] = true;
  }
  EXPECT_TRUE(has[0]);
  EXPECT_FALSE(has[1]);
  EXPECT_TRUE(has[2]);
  EXPECT_TRUE(has[3]);
  // A picture larger than the whole budget is never cached.
  EXPECT_FALSE(waveform_picture_draw(&a, view(0, 4, 3073)));
  audio_sample_free(s);
  EXPECT_EQ(waveform_cache_budget_used(), 0u);
}

TEST_F(WaveFixture, AFullTableReusesItsOldestSlot) {
  AudioSample* s = square(48000);
  for (uint32_t i = 0; i <= kWaveformCacheEntries; ++i) {
    const Clip c = audio_clip(s, i * 1000, 0, 1000);
    ASSERT_TRUE(waveform_picture_draw(&c, view(0, 100, 20)));
  }
  EXPECT_EQ(used(), kWaveformCacheEntries);
  // The first picture (stamp 1) made room for the last.
  EXPECT_EQ(waveform_cache_entries()[0].clip_start, kWaveformCacheEntries * 1000u);
  EXPECT_EQ(waveform_cache_budget_used(), static_cast<uint32_t>(kWaveformCacheEntries * 10 * 20 * 4));
  waveform_cache_free_all();
  EXPECT_EQ(used(), 0);
  EXPECT_EQ(waveform_cache_budget_used(), 0u);
  audio_sample_free(s);
}

TEST_F(WaveFixture, FreeingASoundForgetsEveryPictureOfItFirst) {
  AudioSample* a = square(48000);
  AudioSample* b = square(48000);
  const Clip a1 = audio_clip(a, 0, 0, 4800), a2 = audio_clip(a, 9600, 0, 4800), b1 = audio_clip(b, 0, 0, 4800);
  audio_sample_free_hook = nullptr;  // the first picture installs the rule
  ASSERT_TRUE(waveform_picture_draw(&a1, view(0, 100, 20)));
  ASSERT_TRUE(waveform_picture_draw(&a2, view(0, 100, 20)));
  ASSERT_TRUE(waveform_picture_draw(&b1, view(0, 100, 20)));
  EXPECT_EQ(audio_sample_free_hook, &waveform_cache_forget_sample);
  // The hook runs before the sound's memory goes: no picture of it may be
  // left at that moment.
  static AudioSample* freeing = nullptr;
  static int32_t left_at_free = -1;
  static void (*chain)(AudioSample*) = nullptr;
  chain = audio_sample_free_hook;
  audio_sample_free_hook = [](AudioSample* s) {
    chain(s);
    left_at_free = 0;
    for (int32_t i = 0; i < kWaveformCacheEntries; ++i)
      left_at_free += waveform_cache_entries()[i].bitmap && waveform_cache_entries()[i].sound == s;
    freeing = s;
  };
  audio_sample_free(a);
  EXPECT_EQ(freeing, a);
  EXPECT_EQ(left_at_free, 0);
  EXPECT_EQ(used(), 1);
  EXPECT_EQ(waveform_cache_entries()[2].sound, b);
  EXPECT_EQ(waveform_cache_budget_used(), 48u * 20 * 4);
  waveform_cache_install_hook();
  audio_sample_free(b);
  EXPECT_EQ(used(), 0);
}

}  // namespace
