// One pass of the MIDI process while playing, at steady state: 64 MIDI tracks
// on 8 outputs, one clip of 10,000 notes each. Reports us_per_pass (the target
// is at most 20 us). The pass includes the command ring, the automatic
// note-offs, the window over every track and clip, and the dispatch of the
// future queue.
//
// The argument is the frames "now" advances per pass: 12 is the 250-us tick
// while playing, where a window runs only once "now" has passed the last one
// (every 40th pass or so); 492 makes every pass schedule a fresh window of
// 492 frames, the cost of a pass that does the work.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "core/live_settings.h"
#include "core/transport.h"
#include "midi/midi_process.h"
#include "midi/midi_scheduler.h"
#include "platform/camd/camd.h"
#include "project/midi_clip.h"
#include "project/project.h"

namespace {

constexpr int kTracks = 64;
constexpr int kNotesPerTrack = 10000;
constexpr int kOutputs = 8;
constexpr int kWarmUpPasses = 2000;

void build_project() {
  project_state_zero();
  g_project.tempo_bpm = 120;
  g_project.beats_per_bar = 4;
  g_project.beat_unit = 4;
  for (int t = 0; t < kTracks; ++t) {
    Track& tr = g_project.tracks[t];
    track_init(&tr, kTrackMidi, t + 1, 3);
    std::snprintf(tr.midi_port, sizeof tr.midi_port, "out.%d", t % kOutputs);
    tr.midi_channel = t % 16;
    Clip& c = g_project.clip_table[t];
    c.in_use = 1;
    c.kind = kClipMidi;
    c.track = t;
    c.timeline_start = 0;
    c.length = 2000000000;
    c.midi_data = midi_clip_data_create();
    for (int i = 0; i < kNotesPerTrack; ++i) {
      // A 16th-note pattern, each track a little apart from the others.
      midi_clip_data_add_note(c.midi_data, i * 120 + t * 7, 90, 36 + (i + t) % 60, 100);
    }
  }
  g_project.track_count = kTracks;
}

void free_project() {
  for (Clip& c : g_project.clip_table) {
    if (c.midi_data) midi_clip_data_free(c.midi_data);
  }
  project_state_zero();
}

void play_from(uint32_t frame) {
  g_transport.last_play_start = frame;
  g_transport.position = frame;
  g_transport.latched_loop_on = 0;
  g_transport.generation += 1;
  g_transport.playing = 1;
}

}  // namespace

static void BM_MidiSchedulerPass(benchmark::State& state) {
  const int64_t frames_per_pass = state.range(0);
  camd::open_library();
  build_project();
  g_live.chase = 1;
  if (!midi_process_open()) {
    state.SkipWithError("the MIDI process services did not open");
    return;
  }
  // Notes end at tick 1,200,000 (60,000,000 frames): start over well before.
  constexpr int64_t kRestartAt = 50000000;
  int64_t now = 0;
  play_from(0);
  for (int i = 0; i < kWarmUpPasses; ++i, now += frames_per_pass) midi_process_pass_at(now);

  int64_t passes = 0;
  std::chrono::nanoseconds spent{0};
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    midi_process_pass_at(now);
    spent += std::chrono::steady_clock::now() - t0;
    ++passes;
    now += frames_per_pass;
    if (now > kRestartAt) {
      state.PauseTiming();
      play_from(0);
      now = 0;
      for (int i = 0; i < kWarmUpPasses; ++i, now += frames_per_pass) midi_process_pass_at(now);
      state.ResumeTiming();
    }
  }
  state.counters["us_per_pass"] =
      passes ? static_cast<double>(spent.count()) / 1000.0 / static_cast<double>(passes) : 0.0;

  g_transport.playing = 0;
  midi_process_pass_at(now);
  midi_process_close();
  free_project();
  g_transport = Transport{};
  camd::close_library();
}
BENCHMARK(BM_MidiSchedulerPass)->Arg(12)->Arg(492);
