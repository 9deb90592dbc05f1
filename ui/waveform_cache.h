// Main task only: the peaks of audio clips and the cache of their waveform
// pictures on the arrange canvas.
//
// A clip's picture covers the whole clip on the zoom grid of the view and is
// reused while nothing it shows changed (clip placement, zoom, phase of the
// view on the grid, colours, row height, theme); presenting it is one bitmap
// copy of the visible columns. The pictures take at most 48 MiB; the least
// recently drawn go first. A sound's pictures are forgotten before the sound
// is freed (audio_sample_free calls the hook this module installs).
#pragma once

#include <cstdint>

#include "platform/graphics/graphics.h"
#include "project/project.h"

inline constexpr int32_t kWaveformCacheEntries = 96;
inline constexpr uint32_t kWaveformCacheBudget = 0x3000000;  // 48 MiB of pictures
inline constexpr int64_t kWaveformMaxColumns = 4096;          // wider clips draw directly
inline constexpr int32_t kPeakOverviewBlock = 256;            // frames per overview pair

struct PeakRange {
  int32_t min;
  int32_t max;
};

// Minimum and maximum sample (all channels) of the clip's sound over the
// timeline frames [from, to): exact from the samples when fewer than 256
// frames, else from the sound's overview. (0, 0) when the range holds no
// frame of the sound.
PeakRange clip_peak_range(const Clip* clip, uint32_t from, uint32_t to);

struct WaveformCacheEntry {
  graphics::BitMap* bitmap;  // null = free
  AudioSample* sound;
  uint32_t clip_start;
  uint32_t content_offset;
  uint32_t clip_length;
  uint32_t zoom;
  uint32_t phase;  // view start modulo zoom
  uint32_t body_colour;
  uint32_t wave_colour;
  uint32_t sound_length;
  uint32_t stamp;
  int32_t height;
  int32_t theme;
  int32_t width;
  int32_t centre;  // zero line from the picture's top
  int32_t half;    // zero line to full scale
  int64_t first_column;  // floor((clip start - phase) / zoom)
};

// Where and how a clip's picture goes on the arrange canvas.
struct WaveformView {
  int32_t timeline_left;   // canvas x of the view start
  int32_t timeline_right;  // last canvas x of the timeline
  uint32_t view_start;     // frame at timeline_left
  uint32_t zoom;           // frames per pixel
  int32_t top;             // canvas y of the picture's top row
  int32_t height;          // rows of the picture (track row height - 4)
  int32_t centre;          // zero line from the picture's top
  int32_t half;            // zero line to full scale
  uint32_t body_colour;    // 0xRRGGBB, themed like every fill
  uint32_t wave_colour;
};

// Finds or renders the clip's picture and copies its visible columns to the
// canvas. False when the cache cannot serve the clip (wider than 4096
// columns, no rows, no sound, no memory): the caller draws it directly. The
// caller also draws directly while a simplified drawing mode is active.
bool waveform_picture_draw(const Clip* clip, const WaveformView& view);

// Frees the entry's picture, takes it off the budget and clears the entry.
void waveform_cache_slot_free(WaveformCacheEntry* entry);
// Frees every picture of the sample; installed as audio_sample_free_hook.
void waveform_cache_forget_sample(AudioSample* sample);
// Shutdown: every picture freed.
void waveform_cache_free_all();
// Puts waveform_cache_forget_sample into audio_sample_free_hook (done also
// by the first picture made, so no picture can outlive its sound).
void waveform_cache_install_hook();

// The table and the bytes in use (tests and statistics).
const WaveformCacheEntry* waveform_cache_entries();
uint32_t waveform_cache_budget_used();
