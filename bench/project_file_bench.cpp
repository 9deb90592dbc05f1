// Project file: saving and loading the largest project the tables hold in
// practice — 80 tracks (8 audio, 64 MIDI, 8 instruments), 1024 clips (16
// audio clips on 16 one-second sounds, 1008 MIDI clips with 200,000 notes in
// all), effects and lanes — as milliseconds per save or load on one core,
// file writes and sound reads included. Target: 150 ms each.
//
// Opening, against a plain memcpy of the same bytes in the same run
// (memcpy_ratio = open time / memcpy time):
//   - BM_ProjectOpen16Stems: a project of 16 one-minute 48 kHz 16-bit stereo
//     sounds in the page cache, the stems of a song. Target: 100 ms.
//   - BM_ProjectOpenFallingNotes400k: one MIDI clip of 400,000 notes written
//     latest first, as another program may write them. Target: 1 s.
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

#include "bench/bench_files.h"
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
// The audio clips take the first 16 table entries and these 1008 the rest, so the two counts add
// up to 1024.
constexpr int kMidiClips = 1024 - kSounds;
constexpr int kNotes = 200000;
constexpr int kLanePoints = 32;

const char* kDrawer = "T:Bench";
// Must name the file that project_save writes for the drawer and project name set in prepare,
// because BM_ProjectLoad reads it back.
const char* kPath = "T:Bench/Bench.bvp";

void write_sound(int index) {
  uint32_t seed = static_cast<uint32_t>(index) + 1;
  const std::vector<uint8_t> b = bench::wav_image(48000, 1, 2, kSoundFrames, [&](int64_t, int) {
    seed = seed * 1664525u + 1013904223u;
    // The top 12 bits less 2048 give -2048 to 2047. The subtraction is unsigned, so negative
    // values come out as their two's complement bits.
    return (seed >> 20) - 2048;
  });
  char path[64];
  std::snprintf(path, sizeof path, "%s/sound%02d.wav", kDrawer, index);
  dos::write_file(path, b.data(), static_cast<int64_t>(b.size()));
}

// Builds the project once and saves it, so that both benchmarks find it.
bool prepare() {
  // Comes before any use of a "T:" path, so that the drawer is made under the temporary directory.
  bench::private_root();
  static bool ready = false;
  // The framework may call a benchmark function several times to settle its iteration count. Later
  // calls return here without rebuilding, so BM_ProjectSave relies on g_project still holding this
  // project. The open benchmarks end with project_clear and are registered after it.
  if (ready) return true;
  if (!dos::make_dir(kDrawer)) return false;
  for (int s = 0; s < kSounds; ++s) write_sound(s);

  project_clear();
  std::snprintf(g_project.drawer_path, sizeof g_project.drawer_path, "%s", kDrawer);
  std::snprintf(g_project.project_name, sizeof g_project.project_name, "%s", "Bench");
  Track* t = g_project.tracks;
  for (int i = 0; i < kAudioTracks; ++i) track_init(&t[i], kTrackAudio, i + 1, 0);
  // Audio tracks take indices 0 to 7, MIDI tracks 8 to 71 and instrument tracks 72 to 79; the
  // clips below count on this order.
  for (int i = 0; i < kMidiTracks; ++i) track_init(&t[kAudioTracks + i], kTrackMidi, i + 1, 1 + i % 7);
  for (int i = 0; i < kInstrumentTracks; ++i) {
    // track_init takes no instrument type, so the type is set through this global just before the
    // call, and put back to 0 after the loop.
    next_instrument_type = i % lim::kInstrumentTypes;
    track_init(&t[kAudioTracks + kMidiTracks + i], kTrackInstrument, i + 1, 1 + i % 7);
  }
  next_instrument_type = 0;
  g_project.track_count = lim::kMaxTracks;
  for (int i = 0; i < lim::kMaxTracks; ++i) {
    // Types run from 1 to 12 and never reach 0: track 11 gets type 12 in its first slot and type 1
    // in the next.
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
    // The name is stored without the drawer, unlike the path it was loaded from.
    std::snprintf(a->file_name, sizeof a->file_name, "sound%02d.wav", s);
    g_project.sound_table[g_project.sound_count++] = a;
    Clip& c = g_project.clip_table[s];
    c.in_use = 1;
    c.kind = kClipAudio;
    // Two clips land on each audio track without overlapping: track 0 gets sound 0 at frame 0 and
    // sound 8 at frame 384000.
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
    // Each round of 72 clips gives one to every MIDI and instrument track. 14 rounds make 1008
    // clips, and each starts where the one before it on the track ends. The 72 must stay equal to
    // kMidiTracks + kInstrumentTracks.
    c.timeline_start = static_cast<uint32_t>(m / 72) * 96000;
    c.length = 96000;
    c.midi_data = midi_clip_data_create();
    if (!c.midi_data) return false;
    // Dividing what is left by the clips left spreads the remainder and uses up every note: the
    // first 592 clips get 198 notes and the last 416 get 199, 200,000 in all.
    const int n = notes_left / (kMidiClips - m);
    notes_left -= n;
    // Notes start every 30 ticks and last 60, so neighbours overlap. A pitch comes back after 60
    // notes, so no note overlaps another of its own pitch.
    for (int k = 0; k < n; ++k) midi_clip_data_add_note(c.midi_data, k * 30, 60, 36 + (k * 7) % 60, 40 + k % 80);
    midi_clip_data_set_controller(c.midi_data, 7, 0, 100);
  }
  if (!project_save()) return false;
  // Set only after the save has worked, so a failed attempt is never taken for a finished one.
  ready = true;
  return true;
}

void report(benchmark::State& state, std::chrono::nanoseconds spent, int64_t ops) {
  // The mean of the caller's own clock readings: 3 operations in 450,000,000 ns give 150 ms. With
  // no operations it reports 0 instead of dividing by zero.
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
    // Marked as changed outside the clock, so every save starts with the flag set, whatever the
    // previous one did to it.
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
    // The sound count is checked as well, because a load that skipped sounds would look fast
    // without doing the work.
    if (!ok || g_project.sound_count != kSounds) {
      state.SkipWithError("load failed");
      break;
    }
  }
  report(state, spent, ops);
}
BENCHMARK(BM_ProjectLoad)->Unit(benchmark::kMillisecond);

// A project file written from its text, kept for the memcpy reference.
struct OpenFixture {
  std::string path;
  std::vector<uint8_t> text;
  // Whole file images in stem order, kept so that memcpy moves the same bytes as the open reads.
  // Empty for the falling notes, which use no sounds.
  std::vector<std::vector<uint8_t>> sounds;
};

bool write_project(OpenFixture& f, const char* drawer, const char* name, const std::string& text) {
  bench::private_root();
  if (!dos::make_dir(drawer)) return false;
  f.path = std::string(drawer) + "/" + name;
  // The same bytes go to the file and stay in the fixture as its share of the memcpy reference.
  f.text.assign(text.begin(), text.end());
  return dos::write_file(f.path.c_str(), f.text.data(), static_cast<int64_t>(f.text.size()));
}

constexpr int kStems = 16;
constexpr int64_t kStemFrames = 60 * 48000;

const OpenFixture* stems_fixture() {
  // Static, so the images outlive the call: run_open passes pointers into them. They hold about
  // 184 MB until the process ends.
  static OpenFixture f;
  static bool ready = false;
  if (ready) return &f;
  const char* drawer = "T:Stems";
  std::string text = "RAZEDIRAZIRU 2\nbpm 120\nntracks 16\n";
  char line[128];
  for (int s = 0; s < kStems; ++s) {
    uint32_t seed = 7u + static_cast<uint32_t>(s);
    f.sounds.push_back(bench::wav_image(48000, 2, 2, kStemFrames, [&](int64_t i, int) {
      seed = seed * 1664525u + 1013904223u;
      const uint32_t level = i % 24000 < 480 ? 1u << 14 : 1u << 10;  // a beat at 120 BPM
      // seed >> 8 has 24 bits and is never negative as int32_t, so the remainder is 0 to 16383 on
      // the beat and 0 to 1023 elsewhere, within 16 bits.
      return static_cast<uint32_t>(static_cast<int32_t>(seed >> 8) % static_cast<int32_t>(level));
    }));
    std::snprintf(line, sizeof line, "source %d stem%02d.wav\n", s, s);
    text += line;
  }
  for (int s = 0; s < kStems; ++s) {
    // The last field is the clip length, which the check in BM_ProjectOpen16Stems compares with
    // kStemFrames.
    std::snprintf(line, sizeof line, "clip %d %d 0 0 %lld\n", s, s, static_cast<long long>(kStemFrames));
    text += line;
  }
  if (!write_project(f, drawer, "Stems.bvp", text)) return nullptr;
  for (int s = 0; s < kStems; ++s) {
    std::snprintf(line, sizeof line, "%s/stem%02d.wav", drawer, s);
    const auto& b = f.sounds[s];
    if (!dos::write_file(line, b.data(), static_cast<int64_t>(b.size()))) return nullptr;
  }
  ready = true;
  return &f;
}

constexpr int kFallingNotes = 400000;

const OpenFixture* falling_fixture() {
  static OpenFixture f;
  static bool ready = false;
  if (ready) return &f;
  std::string text = "RAZEDIRAZIRU 2\nntracks 1\ntmidi 0 0 0\nmclip 0 0 0 96000\n";
  char line[64];
  // Latest first, two notes on every start.
  for (int i = kFallingNotes - 1; i >= 0; --i) {
    // i / 2 is an integer division, so 399999 and 399998 both start at tick 2,999,985, with
    // pitches 75 and 74.
    std::snprintf(line, sizeof line, "n %d 60 %d 100\n", i / 2 * 15, 36 + i % 60);
    text += line;
  }
  text += "endmclip\n";
  if (!write_project(f, "T:Falling", "Falling.bvp", text)) return nullptr;
  ready = true;
  return &f;
}

void run_open(benchmark::State& state, const OpenFixture* f, bool (*check)()) {
  if (!f) {
    state.SkipWithError("cannot write the project");
    return;
  }
  std::vector<const std::vector<uint8_t>*> bytes{&f->text};
  for (const auto& s : f->sounds) bytes.push_back(&s);
  // The check runs only when the load succeeded, and inside the same callable, so it should stay
  // cheap next to the open itself.
  bench::time_against_memcpy(state, bytes, [&] { return project_load(f->path.c_str()) && check(); });
  // Drops the large project, so the next benchmark doesn't start with it in memory.
  project_clear();
}

void BM_ProjectOpen16Stems(benchmark::State& state) {
  run_open(state, stems_fixture(), [] {
    int clips = 0;
    // Counts clips that are in use at their full one-minute length; a stem cut short would leave
    // the count below 16.
    for (const Clip& c : g_project.clip_table) clips += c.in_use && c.length == kStemFrames;
    return g_project.sound_count == kStems && clips == kStems;
  });
}
// With manual time the framework reports the time set for each iteration instead of its own clock;
// run_open leaves that to time_against_memcpy.
BENCHMARK(BM_ProjectOpen16Stems)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ProjectOpenFallingNotes400k(benchmark::State& state) {
  run_open(state, falling_fixture(), [] {
    const MidiClipData* d = g_project.clip_table[0].midi_data;
    if (!g_project.clip_table[0].in_use || !d || d->note_count != kFallingNotes) return false;
    for (int32_t i = 1; i < d->note_count; ++i) {
      // Equal neighbours pass, since two notes share every start; a later start before an earlier
      // one means the loaded clip isn't in time order.
      if (d->notes[i - 1].start > d->notes[i].start) return false;
    }
    return true;
  });
}
BENCHMARK(BM_ProjectOpenFallingNotes400k)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
