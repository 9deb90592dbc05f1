// Clip peaks and the waveform picture cache.
//
// Peaks come from the samples for short ranges and from the sound's min/max
// overview (one pair per 256 frames) for longer ones. A picture holds one
// column per zoom step of the whole clip, on the grid the view lies on
// (view start modulo zoom is its phase), so scrolling by whole pixels reuses
// it and only the copied columns change.

#include "ui/waveform_cache.h"

#include <algorithm>

#include "core/fixed.h"
#include "core/live_settings.h"
#include "project/sound_file.h"
#include "ui/draw.h"

namespace {

constexpr int32_t kFullScale = 32768;  // sample value of full scale
constexpr int64_t kBytesPerPixel = 4;

WaveformCacheEntry g_entries[kWaveformCacheEntries];
uint32_t g_budget_used = 0;
uint32_t g_use_counter = 0;

}  // namespace

// ---------------------------------------------------------------------------
// Peaks

PeakRange clip_peak_range(const Clip* clip, uint32_t from, uint32_t to) {
  const AudioSample* s = clip ? clip->sound : nullptr;
  if (!s || !s->data || s->frames <= 0 || s->channels < 1) return {0, 0};
  // Content frames, in 64 bits so that a range before the sound stays
  // negative instead of wrapping.
  const int64_t shift = static_cast<int64_t>(clip->content_offset) - clip->timeline_start;
  const int64_t a = from + shift;
  const int64_t e = std::min<int64_t>(to + shift, s->frames);
  if (a < 0 || a >= e) return {0, 0};
  int32_t lo = 32767, hi = -32768;
  if (e - a < kPeakOverviewBlock) {
    const int16_t* p = s->data + a * s->channels;
    const int16_t* end = s->data + e * s->channels;
    for (; p < end; ++p) {
      lo = std::min<int32_t>(lo, *p);
      hi = std::max<int32_t>(hi, *p);
    }
    return {lo, hi};
  }
  if (!s->overview) return {lo, hi};
  const int64_t last = std::min<int64_t>((e - 1) / kPeakOverviewBlock, static_cast<int64_t>(s->overview_count) - 1);
  for (int64_t b = a / kPeakOverviewBlock; b <= last; ++b) {
    lo = std::min<int32_t>(lo, s->overview[2 * b]);
    hi = std::max<int32_t>(hi, s->overview[2 * b + 1]);
  }
  return {lo, hi};
}

// ---------------------------------------------------------------------------
// The cache

namespace {

bool key_matches(const WaveformCacheEntry& e, const WaveformCacheEntry& k) {
  return e.sound == k.sound && e.clip_start == k.clip_start && e.content_offset == k.content_offset &&
         e.clip_length == k.clip_length && e.zoom == k.zoom && e.phase == k.phase &&
         e.body_colour == k.body_colour && e.wave_colour == k.wave_colour && e.sound_length == k.sound_length &&
         e.height == k.height && e.theme == k.theme && e.centre == k.centre && e.half == k.half;
}

// The occupied entry drawn longest ago (the earliest in the table on equal
// stamps); null when none is occupied.
WaveformCacheEntry* least_recent() {
  WaveformCacheEntry* best = nullptr;
  for (WaveformCacheEntry& e : g_entries)
    if (e.bitmap && (!best || e.stamp < best->stamp)) best = &e;
  return best;
}

// Draws the picture: body, top row and left edge, then the peak of each
// column, adjacent columns of equal extent as one fill.
void render(const Clip* clip, const WaveformCacheEntry& e) {
  graphics::RastPort rp;
  graphics::init_rastport(&rp, e.bitmap);
  fill_rect_rp(&rp, 0, 0, e.width - 1, e.height - 1, e.body_colour);
  fill_rect_rp(&rp, 0, 0, e.width - 1, 0, e.wave_colour);
  fill_rect_rp(&rp, 0, 0, 1, e.height - 1, e.wave_colour);
  const int64_t clip_first = clip->timeline_start;
  const int64_t clip_end = clip_first + clip->length;
  int32_t run_x = 0, run_top = 0, run_bottom = 0;
  for (int32_t i = 0; i <= e.width; ++i) {
    int32_t top = 0, bottom = 0;
    if (i < e.width) {
      const int64_t f0 = std::max<int64_t>(e.phase + (e.first_column + i) * e.zoom, clip_first);
      const int64_t f1 = std::min<int64_t>(e.phase + (e.first_column + i + 1) * e.zoom, clip_end);
      const PeakRange pr = f0 < f1 ? clip_peak_range(clip, static_cast<uint32_t>(f0), static_cast<uint32_t>(f1))
                                   : PeakRange{0, 0};
      top = e.centre - static_cast<int32_t>(fx::div_trunc(fx::mul64(e.half, pr.max), kFullScale));
      bottom = e.centre - static_cast<int32_t>(fx::div_trunc(fx::mul64(e.half, pr.min), kFullScale));
      bottom = std::max(bottom, top);
      if (i > 0 && top == run_top && bottom == run_bottom) continue;
    }
    if (i > 0) fill_rect_rp(&rp, run_x, run_top, i - 1, run_bottom, e.wave_colour);
    run_x = i;
    run_top = top;
    run_bottom = bottom;
  }
}

// Makes room within the budget and a free slot, then allocates and renders
// the picture. Null when no bitmap could be had.
WaveformCacheEntry* fill_miss(const Clip* clip, const WaveformCacheEntry& key) {
  const int64_t needed = static_cast<int64_t>(key.width) * key.height * kBytesPerPixel;
  while (g_budget_used + needed > kWaveformCacheBudget) {
    WaveformCacheEntry* old = least_recent();
    if (!old) break;
    waveform_cache_slot_free(old);
  }
  WaveformCacheEntry* slot = nullptr;
  for (WaveformCacheEntry& e : g_entries)
    if (!e.bitmap) {
      slot = &e;
      break;
    }
  if (!slot) slot = least_recent();
  waveform_cache_slot_free(slot);
  graphics::BitMap* bm = bitmap_alloc32(key.width, key.height);
  if (!bm) return nullptr;
  *slot = key;
  slot->bitmap = bm;
  g_budget_used += static_cast<uint32_t>(needed);
  waveform_cache_install_hook();
  render(clip, *slot);
  return slot;
}

}  // namespace

bool waveform_picture_draw(const Clip* clip, const WaveformView& v) {
  if (!clip || !clip->sound || v.zoom == 0 || v.height <= 0) return false;
  WaveformCacheEntry key{};
  key.sound = clip->sound;
  key.clip_start = clip->timeline_start;
  key.content_offset = clip->content_offset;
  key.clip_length = clip->length;
  key.zoom = v.zoom;
  key.phase = v.view_start % v.zoom;
  key.body_colour = v.body_colour;
  key.wave_colour = v.wave_colour;
  key.sound_length = static_cast<uint32_t>(clip->sound->frames);
  key.height = v.height;
  key.theme = g_live.theme;
  key.centre = v.centre;
  key.half = v.half;
  key.first_column = fx::floor_div(static_cast<int64_t>(key.clip_start) - key.phase, key.zoom);
  const int64_t last_column =
      fx::floor_div(static_cast<int64_t>(key.clip_start) + key.clip_length - 1 - key.phase, key.zoom);
  const int64_t width = last_column - key.first_column + 1;
  if (width <= 0 || width > kWaveformMaxColumns) return false;
  key.width = static_cast<int32_t>(width);
  // A picture larger than the whole budget (or than a bitmap may be) is
  // never cached.
  if (v.height > graphics::kMaxBitmapSide || width * v.height * kBytesPerPixel > kWaveformCacheBudget) return false;

  WaveformCacheEntry* e = nullptr;
  for (WaveformCacheEntry& c : g_entries)
    if (c.bitmap && key_matches(c, key)) {
      e = &c;
      break;
    }
  if (!e) e = fill_miss(clip, key);
  if (!e) return false;

  e->stamp = ++g_use_counter;
  const ArrangeCanvas& c = g_arrange_canvas;
  // Canvas x of the picture's column 0: the view start lies on column
  // view_start / zoom of the same grid.
  const int64_t col0 = v.timeline_left + e->first_column - v.view_start / v.zoom;
  const int64_t x0 = std::max<int64_t>({v.timeline_left, c.clip_left, col0, 0});
  const int64_t x1 = std::min<int64_t>({v.timeline_right, c.clip_right, col0 + e->width - 1, c.width - 1});
  if (x1 < x0) return true;
  PerfScope t(&perf_counters.blit);
  graphics::blt_bitmap(e->bitmap, static_cast<int32_t>(x0 - col0), 0, c.rp.bitmap, static_cast<int32_t>(x0), v.top,
                       static_cast<int32_t>(x1 - x0 + 1), e->height);
  return true;
}

void waveform_cache_slot_free(WaveformCacheEntry* entry) {
  if (!entry) return;
  if (entry->bitmap) {
    const int64_t bytes = static_cast<int64_t>(entry->width) * entry->height * kBytesPerPixel;
    g_budget_used -= static_cast<uint32_t>(std::min<int64_t>(bytes, g_budget_used));
    graphics::free_bitmap(entry->bitmap);
  }
  *entry = WaveformCacheEntry{};
}

void waveform_cache_forget_sample(AudioSample* sample) {
  if (!sample) return;
  for (WaveformCacheEntry& e : g_entries)
    if (e.bitmap && e.sound == sample) waveform_cache_slot_free(&e);
}

void waveform_cache_free_all() {
  for (WaveformCacheEntry& e : g_entries) waveform_cache_slot_free(&e);
  g_budget_used = 0;
}

void waveform_cache_install_hook() { audio_sample_free_hook = waveform_cache_forget_sample; }

const WaveformCacheEntry* waveform_cache_entries() { return g_entries; }

uint32_t waveform_cache_budget_used() { return g_budget_used; }
