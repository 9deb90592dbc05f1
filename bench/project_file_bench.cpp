// Project file: saving and loading the largest project the tables hold in
// practice — 80 tracks (8 audio, 64 MIDI, 8 instruments), 1024 clips (16
// audio clips on 16 one-second sounds, 1008 MIDI clips with 200,000 notes in
// all), effects and lanes — as milliseconds per save or load on one core,
// file writes and sound reads included. Target: 150 ms each.
//
// The volumes are moved under a temporary directory, so the save's recent
// list never touches the user's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "effects/effect_catalogue.h"
#include "platform/dos/dos.h"
#include "project/automation.h"
#include "project/drawer.h"
#include "project/midi_clip.h"
#include "project/project.h"
#include "project/project_file.h"
#include "project/sound_file.h"
#include "project/track_slots.h"

namespace {

constexpr int kAudioTracks = 8;
constexpr int kMidiTracks = 64;
constexpr int kInstrumentTracks = 8;
constexpr int kSounds = 16;
constexpr int kSoundFrames = 48000;  // one second
constexpr int kMidiClips = 1024 - kSounds;
constexpr int kNotes = 200000;
constexpr int kLanePoints = 32;

struct Root {
  std::string dir;
  Root() {
    char tmpl[] = "/tmp/qv-bench-XXXXXX";
    const char* made = mkdtemp(tmpl);
    dir = made ? made : "/tmp/qv-bench";
    setenv("QV_ROOT", dir.c_str(), 1);
  }
  ~Root() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const char* kDrawer = "T:Bench";
const char* kPath = "T:Bench/Bench.bvp";

void write_sound(int index) {
  const uint32_t data = kSoundFrames * 2;
  std::vector<uint8_t> b(44 + data);
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  std::memcpy(b.data(), "RIFF", 4);
  put(4, 36 + data, 4);
  std::memcpy(b.data() + 8, "WAVEfmt ", 8);
  put(16, 16, 4);
  put(20, 1, 2);
  put(22, 1, 2);
  put(24, 48000, 4);
  put(28, 96000, 4);
  put(32, 2, 2);
  put(34, 16, 2);
  std::memcpy(b.data() + 36, "data", 4);
  put(40, data, 4);
  uint32_t seed = static_cast<uint32_t>(index) + 1;
  for (int i = 0; i < kSoundFrames; ++i) {
    seed = seed * 1664525u + 1013904223u;
    put(44 + 2 * static_cast<size_t>(i), (seed >> 20) - 2048, 2);
  }
  char path[64];
  std::snprintf(path, sizeof path, "%s/sound%02d.wav", kDrawer, index);
  dos::write_file(path, b.data(), static_cast<int64_t>(b.size()));
}

// Builds the project once and saves it, so that both benchmarks find it.
bool prepare() {
  static Root root;
  static bool ready = false;
  if (ready) return true;
  if (!dos::make_dir(kDrawer)) return false;
  for (int s = 0; s < kSounds; ++s) write_sound(s);

  project_clear();
  std::snprintf(g_project.drawer_path, sizeof g_project.drawer_path, "%s", kDrawer);
  std::snprintf(g_project.project_name, sizeof g_project.project_name, "%s", "Bench");
  Track* t = g_project.tracks;
  for (int i = 0; i < kAudioTracks; ++i) track_init(&t[i], kTrackAudio, i + 1, 0);
  for (int i = 0; i < kMidiTracks; ++i) track_init(&t[kAudioTracks + i], kTrackMidi, i + 1, 1 + i % 7);
  for (int i = 0; i < kInstrumentTracks; ++i) {
    next_instrument_type = i % lim::kInstrumentTypes;
    track_init(&t[kAudioTracks + kMidiTracks + i], kTrackInstrument, i + 1, 1 + i % 7);
  }
  next_instrument_type = 0;
  g_project.track_count = lim::kMaxTracks;
  for (int i = 0; i < lim::kMaxTracks; ++i) {
    for (int s = 0; s < lim::kInsertSlots; ++s) insert_fx_set_type(&t[i], s, 1 + (i + s) % 12);
    t[i].lane_count = 1;
    t[i].lanes[0].target = kTargetVolume;
    for (int k = 0; k < kLanePoints; ++k) automation_set_point(&t[i].lanes[0], k * 480, 400 + k);
  }

  for (int s = 0; s < kSounds; ++s) {
    char path[64];
    char error[160];
    std::snprintf(path, sizeof path, "%s/sound%02d.wav", kDrawer, s);
    AudioSample* a = sound_file_load(path, error, sizeof error);
    if (!a) return false;
    std::snprintf(a->file_name, sizeof a->file_name, "sound%02d.wav", s);
    g_project.sound_table[g_project.sound_count++] = a;
    Clip& c = g_project.clip_table[s];
    c.in_use = 1;
    c.kind = kClipAudio;
    c.track = s % kAudioTracks;
    c.sound = a;
    c.timeline_start = static_cast<uint32_t>(s) * kSoundFrames;
    c.length = kSoundFrames;
  }
  int notes_left = kNotes;
  for (int m = 0; m < kMidiClips; ++m) {
    Clip& c = g_project.clip_table[kSounds + m];
    c.in_use = 1;
    c.kind = kClipMidi;
    c.track = kAudioTracks + m % (kMidiTracks + kInstrumentTracks);
    c.timeline_start = static_cast<uint32_t>(m / 72) * 96000;
    c.length = 96000;
    c.midi_data = midi_clip_data_create();
    if (!c.midi_data) return false;
    const int n = notes_left / (kMidiClips - m);
    notes_left -= n;
    for (int k = 0; k < n; ++k) midi_clip_data_add_note(c.midi_data, k * 30, 60, 36 + (k * 7) % 60, 40 + k % 80);
    midi_clip_data_set_controller(c.midi_data, 7, 0, 100);
  }
  if (!project_save()) return false;
  ready = true;
  return true;
}

void report(benchmark::State& state, std::chrono::nanoseconds spent, int64_t ops) {
  state.counters["ms_per_op"] = ops ? static_cast<double>(spent.count()) / 1e6 / static_cast<double>(ops) : 0.0;
}

void BM_ProjectSave(benchmark::State& state) {
  if (!prepare()) {
    state.SkipWithError("cannot build the project");
    return;
  }
  std::chrono::nanoseconds spent{0};
  int64_t ops = 0;
  for (auto _ : state) {
    project_modified = 1;
    const auto t0 = std::chrono::steady_clock::now();
    const int32_t ok = project_save();
    spent += std::chrono::steady_clock::now() - t0;
    ++ops;
    if (!ok) {
      state.SkipWithError("save failed");
      break;
    }
  }
  report(state, spent, ops);
}
BENCHMARK(BM_ProjectSave)->Unit(benchmark::kMillisecond);

void BM_ProjectLoad(benchmark::State& state) {
  if (!prepare()) {
    state.SkipWithError("cannot build the project");
    return;
  }
  std::chrono::nanoseconds spent{0};
  int64_t ops = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const int32_t ok = project_load(kPath);
    spent += std::chrono::steady_clock::now() - t0;
    ++ops;
    if (!ok || g_project.sound_count != kSounds) {
      state.SkipWithError("load failed");
      break;
    }
  }
  report(state, spent, ops);
}
BENCHMARK(BM_ProjectLoad)->Unit(benchmark::kMillisecond);

}  // namespace
