// Live input latency through the real MIDI process: a note put on "in.0"
// until it arrives on the MIDI track's output cluster "out.0" (thru on).
// The argument is 0 with the transport idle, 1 while it plays. Reports
// us_p50 and us_p99 (the targets are at most 200 us and 1 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "core/live_settings.h"
#include "core/transport.h"
#include "midi/midi_process.h"
#include "platform/camd/camd.h"
#include "project/project.h"

static void BM_LiveNoteToOutputLatency(benchmark::State& state) {
  camd::open_library();
  project_state_zero();
  g_project.tempo_bpm = 120;
  g_project.beats_per_bar = 4;
  g_project.beat_unit = 4;
  Track& t = g_project.tracks[0];
  track_init(&t, kTrackMidi, 1, 3);
  std::snprintf(t.midi_port, sizeof t.midi_port, "out.0");
  g_project.track_count = 1;
  live_midi_track = 0;
  std::snprintf(g_live.midi_in, sizeof g_live.midi_in, "in.0");
  g_live.midi_thru = 1;
  camd::MidiNode* rx = camd::create_midi("bench rx", -1, 8192);
  camd::MidiNode* tx = camd::create_midi("bench tx", -1, 64);
  camd::add_midi_link(rx, camd::LinkType::receiver, "out.0", "rx", 0);
  camd::MidiLink* in = camd::add_midi_link(tx, camd::LinkType::sender, "in.0", "tx", 0);
  if (!midi_engine_start()) {
    state.SkipWithError("the MIDI engine did not start");
    return;
  }
  if (state.range(0)) {
    g_transport.last_play_start = 0;
    g_transport.generation += 1;
    g_transport.playing = 1;
  }
  std::vector<int64_t> ns;
  camd::MidiMsg m;
  uint32_t velocity = 0;
  int64_t missed = 0;
  for (auto _ : state) {
    velocity = velocity % 126 + 1;  // note-ons only: each a fresh press of the key
    const auto t0 = std::chrono::steady_clock::now();
    camd::put_midi(in, 0x90u << 24 | 60u << 16 | velocity << 8);
    const auto until = t0 + std::chrono::seconds(1);
    bool got = false;
    while (!got && std::chrono::steady_clock::now() < until) {
      while (camd::get_midi(rx, &m)) {
        if ((m.msg >> 24) == 0x90 && (m.msg >> 8 & 0x7F) == velocity) got = true;
      }
    }
    if (!got) ++missed;
    ns.push_back((std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ns.begin(), ns.end());
  state.counters["missed"] = static_cast<double>(missed);
  if (!ns.empty()) {
    state.counters["us_p50"] = static_cast<double>(ns[ns.size() / 2]) / 1000.0;
    state.counters["us_p99"] = static_cast<double>(ns[ns.size() * 99 / 100]) / 1000.0;
  }
  g_transport.playing = 0;
  midi_engine_quit();
  camd::delete_midi(tx);
  camd::delete_midi(rx);
  live_midi_track = -1;
  project_state_zero();
  g_transport = Transport{};
  camd::close_library();
}
BENCHMARK(BM_LiveNoteToOutputLatency)->Arg(0)->Arg(1)->Iterations(2000);
