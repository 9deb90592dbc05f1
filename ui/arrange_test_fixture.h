// Tests only: the arrange view on a canvas in plain memory (or on a window
// of a headless screen), a fresh project with tracks and clips, sounds made
// in memory, and a clock the test moves by hand.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/live_settings.h"
#include "core/sample_clock.h"
#include "core/transport.h"
#include "core/ui_calls.h"
#include "platform/timer/timer.h"
#include "prefs/prefs.h"
#include "project/midi_clip.h"
#include "project/project.h"
#include "project/sound_file.h"
#include "ui/arrange.h"
#include "ui/test_canvas.h"

namespace arrtest {

inline std::atomic<uint64_t> g_fake_us{0};
inline uint64_t fake_now(void*) { return g_fake_us.load(); }
constexpr uint32_t kFakeHz = 1000000;  // one E-clock tick per microsecond

inline void clock_start(uint32_t ms) {
  g_fake_us.store(static_cast<uint64_t>(ms) * 1000);
  timer::eclock_inject(kFakeHz, fake_now, nullptr);
  clock_engine_start(kFakeHz);
}
inline void clock_set_ms(uint32_t ms) { g_fake_us.store(static_cast<uint64_t>(ms) * 1000); }
inline void clock_stop() {
  timer::eclock_inject(0, nullptr, nullptr);
  clock_engine_start(0);
  g_clock_wakeup_deadline.store(0);
}

// A sound as the loader makes it (malloc'ed, so audio_sample_free frees
// it), each sample `value(frame)` on every channel, with its overview.
template <typename F>
AudioSample* make_sound(int32_t frames, int32_t channels, F value, const char* name = "take.wav") {
  auto* s = static_cast<AudioSample*>(std::calloc(1, sizeof(AudioSample)));
  std::snprintf(s->file_name, sizeof s->file_name, "%s", name);
  s->frames = frames;
  s->channels = channels;
  s->data = static_cast<int16_t*>(std::malloc((static_cast<size_t>(frames) * channels + 2) * sizeof(int16_t)));
  for (int32_t f = 0; f < frames; ++f)
    for (int32_t c = 0; c < channels; ++c) s->data[f * channels + c] = static_cast<int16_t>(value(f));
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

// Project and view set-up shared by the arrange tests.
inline void project_fresh() {
  ui_calls_reset();
  project_state_zero();
  for (int i = 0; i < lim::kMaxTracks; ++i) track_init(&g_project.tracks[i], kTrackAudio, i + 1, 0);
  g_project.track_count = 0;
  g_project.tempo_bpm = 120;
  g_project.beats_per_bar = 4;
  g_project.beat_unit = 4;
  g_transport = Transport{};
  g_prefs.zoom_bars = 0;
  g_live.move_draw = 0;
  g_live.scroll = 0;
  g_live.allow_pc = 0;
  selected_track = -1;
  arrange_calls_reset();
  arrange_state_init();
  for (MasterMeterChannel& m : g_master_meters) m = MasterMeterChannel{};
  std::fill(std::begin(track_meter_memory), std::end(track_meter_memory), 0);
}

// Adds a track at the end; its index.
inline int32_t add_track(int32_t kind, int32_t role = 3) {
  const int32_t t = g_project.track_count++;
  track_init(&g_project.tracks[t], kind, t + 1, role);
  return t;
}

inline int32_t free_slot() {
  for (int32_t i = 0; i < lim::kMaxClips; ++i)
    if (!g_project.clip_table[i].in_use) return i;
  return -1;
}

inline int32_t add_audio_clip(int32_t track, AudioSample* s, uint32_t start, uint32_t length, uint32_t offset = 0) {
  const int32_t i = free_slot();
  Clip& c = g_project.clip_table[i];
  c = Clip{};
  c.in_use = 1;
  c.kind = kClipAudio;
  c.track = track;
  c.sound = s;
  c.timeline_start = start;
  c.length = length;
  c.content_offset = offset;
  return i;
}

inline int32_t add_midi_clip(int32_t track, uint32_t start, uint32_t length) {
  const int32_t i = free_slot();
  Clip& c = g_project.clip_table[i];
  c = Clip{};
  c.in_use = 1;
  c.kind = kClipMidi;
  c.track = track;
  c.timeline_start = start;
  c.length = length;
  c.midi_data = midi_clip_data_create();
  return i;
}

// Frees the MIDI data and sounds the clips hold (sounds once each).
inline void clips_free() {
  for (Clip& c : g_project.clip_table) {
    if (!c.in_use) continue;
    midi_clip_data_free(c.midi_data);
    if (c.sound) {
      AudioSample* s = c.sound;
      for (Clip& o : g_project.clip_table)
        if (o.sound == s) o.sound = nullptr;
      audio_sample_free(s);
    }
    c = Clip{};
  }
}

// A canvas of its own with the view laid out on it.
class ArrangeCanvasTest : public ::testing::Test {
 protected:
  static constexpr int32_t kW = 1000;
  static constexpr int32_t kH = 600;

  void SetUp() override { make_canvas(kW, kH); }
  void TearDown() override {
    clips_free();
    grained_tiles_free();
    canvas.reset();
    clock_stop();
    project_state_zero();
    ui_calls_reset();
    arrange_calls_reset();
  }
  void make_canvas(int32_t w, int32_t h) {
    canvas.reset();
    canvas = std::make_unique<TestCanvas>(w, h);
    project_fresh();
    g_live.grain = 0;  // exact colours; the grain has its own tests
    arrange_attach(nullptr, 0, nullptr, nullptr, nullptr);
    g_arrange_canvas.window = nullptr;
    arrange_geometry_update();
  }
  uint32_t px(int32_t x, int32_t y) const { return canvas->at(x, y) & 0xFFFFFFu; }
  int32_t fh() const { return g_arrange.font_height; }

  std::unique_ptr<TestCanvas> canvas;
};

}  // namespace arrtest
