// The block mixer through its renderers, on one core:
//   - BM_MixdownPlainTracks: 8 stereo audio tracks with volume and pan only,
//     mixed down into a WAV file; x_realtime (seconds of audio per second).
//   - BM_MixdownReference / BM_PlaybackReference: the reference project
//     (8 audio tracks with three inserts each: EQ, Compressor and a Reverb or
//     a Delay; 8 Zurur Arezedoraz tracks playing 8-voice chords), mixed down
//     (x_realtime) and played in 512-frame buffers (load_permille: per mille
//     of one core at 48 kHz).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "audio/renderers.h"
#include "core/limits.h"
#include "core/transport.h"
#include "effects/effect_catalogue.h"
#include "instruments/instrument.h"
#include "platform/dos/dos.h"
#include "project/midi_clip.h"
#include "project/project.h"
#include "project/track_slots.h"

namespace {

constexpr int32_t kSeconds = 20;                    // length of every track's material
constexpr uint32_t kFrames = kSeconds * lim::kFrameRate;
constexpr uint32_t kPlayBlock = 512;                // the playback buffer of the figure
constexpr int kTracks = 8;                          // of each kind
constexpr int kChord[8] = {48, 55, 60, 64, 67, 71, 74, 79};
constexpr int32_t kBarTicks = 1920;                 // 4/4
constexpr int32_t kChordTicks = 1800;               // released just before the next bar

std::vector<std::vector<int16_t>> g_data;
std::vector<AudioSample> g_sounds;

void clear_project() {
  for (Clip& c : g_project.clip_table) {
    midi_clip_data_free(c.midi_data);
    c = Clip{};
  }
  for (int i = 0; i < lim::kMaxTracks; ++i) track_init(&g_project.tracks[i], kTrackAudio, i + 1, 0);
  project_state_zero();
  g_project.tempo_bpm = 120;
  g_project.beats_per_bar = 4;
  g_project.beat_unit = 4;
  g_transport = Transport{};
}

// Stereo noise with a slow swell, so dynamics stages have work to do.
void make_sounds() {
  g_data.assign(kTracks, {});
  g_sounds.assign(kTracks, AudioSample{});
  for (int t = 0; t < kTracks; ++t) {
    std::vector<int16_t>& d = g_data[t];
    d.resize(size_t{kFrames} * 2 + 2);
    uint32_t seed = 1234u + static_cast<uint32_t>(t);
    for (uint32_t f = 0; f < kFrames; ++f) {
      const int32_t swell = 4000 + static_cast<int32_t>((f / 120) % 400) * 50;  // 4000..24000
      for (int c = 0; c < 2; ++c) {
        seed = seed * 1664525u + 1013904223u;
        d[2 * f + c] = static_cast<int16_t>((static_cast<int32_t>(seed >> 16) - 32768) * swell / 32768);
      }
    }
    AudioSample& s = g_sounds[t];
    s.data = d.data();
    s.frames = static_cast<int32_t>(kFrames);
    s.channels = 2;
  }
}

void add_audio_clip(int32_t track, AudioSample* s) {
  for (Clip& c : g_project.clip_table) {
    if (c.in_use) continue;
    c.in_use = 1;
    c.track = track;
    c.kind = kClipAudio;
    c.sound = s;
    c.length = kFrames;
    return;
  }
}

void add_audio_tracks() {
  make_sounds();
  for (int t = 0; t < kTracks; ++t) {
    track_init(&g_project.tracks[t], kTrackAudio, t + 1, 0);
    g_project.tracks[t].volume = 600 + 40 * t;
    g_project.tracks[t].pan = -70 + 20 * t;
    add_audio_clip(t, &g_sounds[t]);
  }
  g_project.track_count = kTracks;
}

void set_insert(Track& t, int32_t slot, int32_t type, std::initializer_list<std::pair<int, int>> params) {
  insert_fx_set_type(&t, slot, type);
  for (auto [i, v] : params) insert_slot_set_param(&t.inserts[slot], i, v);
}

void build_plain_project() {
  clear_project();
  add_audio_tracks();
}

// The reference project: the effect settings are those of the effect
// benchmarks (every type's whole path), the chords those of the instrument
// benchmark, struck on every bar.
void build_reference_project() {
  clear_project();
  add_audio_tracks();
  for (int t = 0; t < kTracks; ++t) {
    Track& tr = g_project.tracks[t];
    set_insert(tr, 0, kFxEq, {{0, 80}, {1, 60}, {3, -40}, {6, 30}, {9, -50}});
    set_insert(tr, 1, kFxCompressor, {{0, -300}, {1, 60}, {2, 5}, {3, 80}, {4, 60}});
    if (t % 2 == 0) {
      set_insert(tr, 2, kFxReverb, {{1, 100}, {2, 85}, {4, 30}, {5, 30}});
    } else {
      set_insert(tr, 2, kFxDelay, {{0, 6}, {3, 70}, {4, 5000}, {5, 1}, {6, 40}});
    }
  }
  next_instrument_type = 0;  // Zurur Arezedoraz
  for (int k = 0; k < kTracks; ++k) {
    const int32_t t = kTracks + k;
    track_init(&g_project.tracks[t], kTrackInstrument, k + 1, 4);
    for (Clip& c : g_project.clip_table) {
      if (c.in_use) continue;
      c.in_use = 1;
      c.track = t;
      c.kind = kClipMidi;
      c.length = kFrames;
      c.midi_data = midi_clip_data_create();
      const int32_t bars = kSeconds / 2;  // a 4/4 bar lasts 2 s at 120 BPM
      for (int32_t b = 0; b < bars; ++b)
        for (int note : kChord) midi_clip_data_add_note(c.midi_data, b * kBarTicks, kChordTicks, note + k % 3, 100);
      break;
    }
  }
  g_project.track_count = 2 * kTracks;
}

void report_mixdown(benchmark::State& state) {
  const double audio_seconds = static_cast<double>(state.iterations()) * kFrames / lim::kFrameRate;
  state.counters["x_realtime"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
}

void run_mixdown(benchmark::State& state) {
  const std::string path = dos::host_path("T:mixer_bench.wav");
  for (auto _ : state) {
    uint32_t clip = 0;
    if (!mix_export_wav(path.c_str(), kFrames, &clip, nullptr)) state.SkipWithError("mix-down failed");
    // Each mix-down writes a new file, as an export to a fresh name does;
    // truncating the last one would make the file system wait for its
    // write-back.
    state.PauseTiming();
    std::remove(path.c_str());
    state.ResumeTiming();
  }
  report_mixdown(state);
  std::remove(path.c_str());
}

}  // namespace

static void BM_MixdownPlainTracks(benchmark::State& state) {
  build_plain_project();
  run_mixdown(state);
  clear_project();
}
BENCHMARK(BM_MixdownPlainTracks)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_MixdownReference(benchmark::State& state) {
  build_reference_project();
  run_mixdown(state);
  clear_project();
}
BENCHMARK(BM_MixdownReference)->Unit(benchmark::kMillisecond)->UseRealTime();

// Playback through the play renderer, the whole material looped, in the
// buffers of a 512-frame engine.
static void BM_PlaybackReference(benchmark::State& state) {
  build_reference_project();
  g_transport.latched_loop_on = 1;
  g_transport.latched_loop_start = 0;
  g_transport.latched_loop_end = kFrames;
  mixer_reset();
  std::vector<int16_t> out(kPlayBlock * 2);
  uint32_t counter = 0;
  for (uint32_t warm = 0; warm < lim::kFrameRate; warm += kPlayBlock)  // into the held chords
    mixer_render_play(out.data(), kPlayBlock, &counter, 0);
  for (auto _ : state) {
    mixer_render_play(out.data(), kPlayBlock, &counter, 0);
    benchmark::DoNotOptimize(out.data());
  }
  const double audio_seconds = static_cast<double>(state.iterations()) * kPlayBlock / lim::kFrameRate;
  state.counters["x_realtime"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
  state.counters["load_permille"] =
      benchmark::Counter(audio_seconds / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  clear_project();
}
BENCHMARK(BM_PlaybackReference);
