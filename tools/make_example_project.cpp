// Generator of the example project examples/Demo: synthesises a drum loop
// and a pad phrase of our own (48 kHz, 16-bit, mono), imports them through
// the program's own sound import, and builds the rest with the project API:
// two audio tracks with insert effects and automation, two Zurur Arezedoraz
// tracks playing a chord progression and a bass line, and a MIDI track with
// a melody for an outside synthesizer; then saves it with project_save.
//
//   make_example_project <drawer>
//       writes Demo.bvp and its sounds into <drawer> (created when missing).
//   make_example_project --check <committed drawer> <scratch drawer>
//       regenerates into the scratch drawer and compares every file with the
//       committed one; then loads a copy of the committed Demo.bvp and saves
//       it again, which must give the same bytes. Exit 0 when all holds.
//
// Floating point is used only for the synthesis, and only its basic
// operations (no library functions), so the sounds come out bit for bit the
// same on every IEEE machine.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "effects/effect_catalogue.h"
#include "instruments/instrument.h"
#include "platform/exec/exec.h"
#include "project/automation.h"
#include "project/automation_lane.h"
#include "project/drawer.h"
#include "project/midi_clip.h"
#include "project/project.h"
#include "project/project_file.h"
#include "project/sound_file.h"
#include "project/sound_import.h"
#include "project/time_base.h"
#include "project/track_slots.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 48000;
constexpr int32_t kTempo = 120;
constexpr int32_t kBarTicks = 1920;  // 4/4 at 480 ticks a quarter
constexpr int32_t kBeat = 480;
constexpr int32_t kBars = 8;
constexpr const char* kName = "Demo";
constexpr double kPi = 3.14159265358979323846;

// Track roles (the role table of the project model).
constexpr int32_t kRoleBass = 2;
constexpr int32_t kRolePad = 4;
constexpr int32_t kRoleLead = 6;
constexpr int32_t kZurur = 0;  // instrument type

int64_t frames_of_ticks(int64_t ticks) { return ticks_to_frames(ticks, kTempo); }

// ---- synthesis ----

// sin(2 pi x) for any x, from a wrapped polynomial: basic operations only.
double sine_turns(double x) {
  x -= static_cast<double>(static_cast<int64_t>(x));
  if (x < 0) x += 1.0;
  // Fold into -pi/2..pi/2, where the odd Taylor series to x^11 is exact
  // far below 16-bit resolution.
  double a = x * 2.0 * kPi;
  if (a > 1.5 * kPi) {
    a -= 2.0 * kPi;
  } else if (a > 0.5 * kPi) {
    a = kPi - a;
  }
  const double a2 = a * a;
  double term = a, sum = a;
  for (int k = 1; k <= 5; ++k) {
    term *= -a2 / static_cast<double>((2 * k) * (2 * k + 1));
    sum += term;
  }
  return sum;
}

// A small linear-congruential noise source in -1..1.
struct Noise {
  uint32_t state = 0x2545F491u;
  double next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(static_cast<int32_t>(state)) / 2147483648.0;
  }
};

int16_t to_sample(double v) {
  const double scaled = v * 32767.0;
  const double r = scaled >= 0 ? scaled + 0.5 : scaled - 0.5;
  if (r >= 32767.0) return 32767;
  if (r <= -32768.0) return -32768;
  return static_cast<int16_t>(static_cast<int32_t>(r));
}

// Per-sample factor of an envelope that falls to about 1/e in `seconds`.
double decay_factor(double seconds) { return 1.0 - 1.0 / (seconds * kRate); }

// One bar of drums at the project tempo: kick on 1 and 3 (and the "and" of
// 3), snare on 2 and 4, closed hats on every eighth.
std::vector<int16_t> drum_loop() {
  const int frames = static_cast<int>(frames_of_ticks(kBarTicks));
  std::vector<double> mix(static_cast<size_t>(frames), 0.0);
  auto start_of = [](int32_t ticks) { return static_cast<int>(frames_of_ticks(ticks)); };

  auto kick = [&](int at, double level) {
    double phase = 0, env = 1.0, pitch_env = 1.0;
    const double env_k = decay_factor(0.18), pitch_k = decay_factor(0.035);
    for (int i = at; i < frames && env > 1e-4; ++i) {
      const double hz = 45.0 + 110.0 * pitch_env;
      phase += hz / kRate;
      mix[static_cast<size_t>(i)] += level * env * sine_turns(phase);
      env *= env_k;
      pitch_env *= pitch_k;
    }
  };
  Noise noise;
  auto snare = [&](int at, double level) {
    double phase = 0, tone_env = 1.0, noise_env = 1.0, low = 0;
    const double tone_k = decay_factor(0.06), noise_k = decay_factor(0.11);
    for (int i = at; i < frames && noise_env > 1e-4; ++i) {
      phase += 185.0 / kRate;
      const double n = noise.next();
      low += 0.35 * (n - low);  // takes the harshest top off the noise
      mix[static_cast<size_t>(i)] += level * (0.45 * tone_env * sine_turns(phase) + 0.7 * noise_env * low);
      tone_env *= tone_k;
      noise_env *= noise_k;
    }
  };
  auto hat = [&](int at, double level, double seconds) {
    double env = 1.0, previous = 0;
    const double k = decay_factor(seconds);
    for (int i = at; i < frames && env > 1e-4; ++i) {
      const double n = noise.next();
      mix[static_cast<size_t>(i)] += level * env * (n - previous) * 0.5;  // a first difference: only the highs
      previous = n;
      env *= k;
    }
  };

  kick(start_of(0), 0.9);
  kick(start_of(2 * kBeat), 0.85);
  kick(start_of(2 * kBeat + kBeat / 2), 0.55);
  snare(start_of(kBeat), 0.6);
  snare(start_of(3 * kBeat), 0.65);
  for (int e = 0; e < 8; ++e) hat(start_of(e * kBeat / 2), e % 2 ? 0.22 : 0.32, e == 7 ? 0.09 : 0.03);

  std::vector<int16_t> out(mix.size());
  for (size_t i = 0; i < mix.size(); ++i) out[i] = to_sample(mix[i] * 0.8);
  return out;
}

// Two bars of a soft pad: A minor, then F major, each chord of three
// slightly detuned saw pairs through a gentle low-pass, swelling in and out.
std::vector<int16_t> pad_phrase() {
  const int bar = static_cast<int>(frames_of_ticks(kBarTicks));
  const int frames = 2 * bar;
  // Frequencies of A3 C4 E4 and F3 A3 C4 in equal temperament.
  const double chords[2][3] = {{220.0, 261.6255653, 329.6275569}, {174.6141157, 220.0, 261.6255653}};
  const double detune = 1.0035;  // the second saw of each pair
  double phases[2][3][2] = {};
  double low1 = 0, low2 = 0;
  std::vector<int16_t> out(static_cast<size_t>(frames));
  const int swell = kRate / 2;  // half a second in and out at each chord
  for (int i = 0; i < frames; ++i) {
    const int c = i / bar;
    const int in_chord = i - c * bar;
    double env = 1.0;
    if (in_chord < swell) env = static_cast<double>(in_chord) / swell;
    if (bar - in_chord < swell) env = static_cast<double>(bar - in_chord) / swell;
    double v = 0;
    for (int n = 0; n < 3; ++n) {
      for (int d = 0; d < 2; ++d) {
        double& p = phases[c][n][d];
        p += chords[c][n] * (d ? detune : 1.0) / kRate;
        if (p >= 1.0) p -= 1.0;
        v += 2.0 * p - 1.0;
      }
    }
    low1 += 0.06 * (v - low1);
    low2 += 0.06 * (low1 - low2);
    out[static_cast<size_t>(i)] = to_sample(0.11 * env * low2);
  }
  return out;
}

bool write_sound(const std::vector<int16_t>& samples, const std::string& path) {
  std::vector<int16_t> data(samples);
  data.resize(samples.size() + 2, 0);  // the loader's convention: two spare samples
  AudioSample s{};
  s.data = data.data();
  s.frames = static_cast<int32_t>(samples.size());
  s.channels = 1;
  return sound_file_write_wav(&s, path.c_str()) == 1;
}

// ---- the project ----

int32_t free_clip() {
  for (int32_t i = 0; i < lim::kMaxClips; ++i) {
    if (!g_project.clip_table[i].in_use) return i;
  }
  return -1;
}

bool add_audio_clip(int32_t track, AudioSample* sound, int64_t start) {
  exec::ExclusiveLock hold(g_project.semaphore);
  const int32_t i = free_clip();
  if (i < 0) return false;
  Clip& c = g_project.clip_table[i];
  std::memset(static_cast<void*>(&c), 0, sizeof c);
  c.track = track;
  c.sound = sound;
  c.length = static_cast<uint32_t>(sound->frames);
  c.timeline_start = static_cast<uint32_t>(start);
  c.kind = kClipAudio;
  c.in_use = 1;
  return true;
}

MidiClipData* add_midi_clip(int32_t track, int64_t start_ticks, int64_t length_ticks) {
  MidiClipData* data = midi_clip_data_create();
  if (!data) return nullptr;
  exec::ExclusiveLock hold(g_project.semaphore);
  const int32_t i = free_clip();
  if (i < 0) {
    midi_clip_data_free(data);
    return nullptr;
  }
  Clip& c = g_project.clip_table[i];
  std::memset(static_cast<void*>(&c), 0, sizeof c);
  c.track = track;
  c.kind = kClipMidi;
  c.timeline_start = static_cast<uint32_t>(frames_of_ticks(start_ticks));
  c.length = static_cast<uint32_t>(frames_of_ticks(length_ticks));
  c.midi_data = data;
  c.in_use = 1;
  return data;
}

void name_track(int32_t t, const char* name) {
  std::snprintf(g_project.tracks[t].name, sizeof g_project.tracks[t].name, "%s", name);
}

bool fail(const char* what) {
  std::fprintf(stderr, "make_example_project: %s\n", what);
  return false;
}

// Chord roots of the progression, one chord a bar: Am F C G, twice.
constexpr int kProgression[4][3] = {{57, 60, 64}, {53, 57, 60}, {55, 60, 64}, {55, 59, 62}};
constexpr int kBassRoots[4] = {33, 29, 36, 31};  // A1 F1 C2 G1

bool build_project(const std::string& drawer, const std::string& scratch) {
  project_clear();
  std::snprintf(g_project.drawer_path, sizeof g_project.drawer_path, "%s", drawer.c_str());
  std::snprintf(g_project.project_name, sizeof g_project.project_name, "%s", kName);
  project_set_tempo(kTempo);

  // The sounds, imported as a user would: each copy lands in the drawer.
  const std::string drums_path = scratch + "/drum_loop.wav";
  const std::string pad_path = scratch + "/pad_phrase.wav";
  if (!write_sound(drum_loop(), drums_path) || !write_sound(pad_phrase(), pad_path)) {
    return fail("cannot write the source sounds");
  }
  selected_track = 0;
  if (sound_import_file(drums_path.c_str()) != 1) return fail("drum loop import failed");
  selected_track = 1;
  if (sound_import_file(pad_path.c_str()) != 1) return fail("pad phrase import failed");
  AudioSample* drums = g_project.sound_table[0];
  AudioSample* pad = g_project.sound_table[1];

  // Audio tracks: the drum loop on every bar but the first (the clip the
  // import made plays that one), the pad phrase at bars 0 and 4.
  name_track(0, "Drum loop");
  name_track(1, "Pad phrase");
  for (int b = 1; b < kBars; ++b) {
    if (!add_audio_clip(0, drums, frames_of_ticks(int64_t{b} * kBarTicks))) return fail("no clip slot");
  }
  if (!add_audio_clip(1, pad, frames_of_ticks(4 * kBarTicks))) return fail("no clip slot");
  Track& drum_track = g_project.tracks[0];
  Track& pad_track = g_project.tracks[1];
  // Levels that keep the mix about 4 dB below full scale whatever phase the
  // instruments' oscillators start an export at.
  drum_track.volume = 600;
  pad_track.volume = 550;
  if (!insert_fx_set_type(&drum_track, 0, kFxCompressor) || !insert_fx_set_type(&drum_track, 1, kFxEq) ||
      !insert_fx_set_type(&pad_track, 0, kFxChorus) || !insert_fx_set_type(&pad_track, 1, kFxReverb)) {
    return fail("no memory for an effect");
  }

  // Automation on the pad: it swells in over the first bar and pans across
  // the second half.
  {
    exec::ExclusiveLock hold(g_project.semaphore);
    pad_track.lane_count = 2;
    pad_track.lane_shown = 1;
    pad_track.current_lane = 0;
    pad_track.lanes[0].target = kTargetVolume;
    pad_track.lanes[1].target = kTargetPan;
    const int32_t volume[][2] = {{0, 200}, {kBarTicks, 550}, {6 * kBarTicks, 550}, {kBars * kBarTicks, 240}};
    for (const auto& p : volume) automation_set_point(&pad_track.lanes[0], p[0], p[1]);
    const int32_t pan[][2] = {{4 * kBarTicks, -60}, {6 * kBarTicks, 60}, {kBars * kBarTicks, 0}};
    for (const auto& p : pan) automation_set_point(&pad_track.lanes[1], p[0], p[1]);
  }

  // Two Zurur Arezedoraz tracks and a MIDI track, in place of the new
  // project's two MIDI tracks.
  {
    exec::ExclusiveLock hold(g_project.semaphore);
    next_instrument_type = kZurur;
    track_init(&g_project.tracks[2], kTrackInstrument, 1, kRolePad);
    track_init(&g_project.tracks[3], kTrackInstrument, 2, kRoleBass);
    track_init(&g_project.tracks[4], kTrackMidi, 1, kRoleLead);
    g_project.track_count = 5;
  }
  name_track(2, "Chords");
  name_track(3, "Bass");
  name_track(4, "Lead (MIDI out)");
  g_project.tracks[2].volume = 270;  // the instruments run hot: the mix stays clear of full scale
  g_project.tracks[3].volume = 250;
  g_project.tracks[2].pan = -15;
  if (!insert_fx_set_type(&g_project.tracks[2], 0, kFxDelay) ||
      !insert_fx_set_type(&g_project.tracks[3], 0, kFxDrive)) {
    return fail("no memory for an effect");
  }

  MidiClipData* chords = add_midi_clip(2, 0, int64_t{kBars} * kBarTicks);
  MidiClipData* bass = add_midi_clip(3, 0, int64_t{kBars} * kBarTicks);
  MidiClipData* lead = add_midi_clip(4, 4 * kBarTicks, 4 * kBarTicks);
  if (!chords || !bass || !lead) return fail("no MIDI clip");
  for (int b = 0; b < kBars; ++b) {
    const int32_t bar = b * kBarTicks;
    const int* chord = kProgression[b % 4];
    // The chord on 1 and again, softer, on the "and" of 2.
    for (int n = 0; n < 3; ++n) {
      midi_clip_data_add_note(chords, bar, 3 * kBeat / 2 - 20, chord[n], 84);
      midi_clip_data_add_note(chords, bar + 3 * kBeat / 2, 5 * kBeat / 2 - 40, chord[n], 70);
    }
    // Bass: root on the beats, the octave on the last eighth.
    const int root = kBassRoots[b % 4];
    for (int q = 0; q < 4; ++q) midi_clip_data_add_note(bass, bar + q * kBeat, kBeat - 60, root, q == 0 ? 110 : 92);
    midi_clip_data_add_note(bass, bar + 7 * kBeat / 2, kBeat / 2 - 30, root + 12, 80);
  }
  // The lead's phrase over the second half, from its own clip start.
  const int32_t melody[][3] = {{0, 3 * kBeat / 2, 76},          {3 * kBeat / 2, kBeat / 2, 74},
                               {2 * kBeat, 2 * kBeat, 72},      {kBarTicks, kBeat, 69},
                               {kBarTicks + kBeat, kBeat, 72},  {kBarTicks + 2 * kBeat, 2 * kBeat, 76},
                               {2 * kBarTicks, 3 * kBeat, 79},  {2 * kBarTicks + 3 * kBeat, kBeat, 76},
                               {3 * kBarTicks, 4 * kBeat, 74}};
  for (const auto& m : melody) midi_clip_data_add_note(lead, m[0], m[1], m[2], 96);
  midi_clip_data_set_controller(lead, 7, 0, 100);  // channel volume

  selected_track = 0;
  if (project_save() != 1) return fail("project_save failed");
  return true;
}

// ---- files ----

bool read_bytes(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool same_files(const fs::path& a, const fs::path& b) {
  std::string x, y;
  return read_bytes(a, x) && read_bytes(b, y) && x == y;
}

std::vector<std::string> file_names(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The volumes (recent list, log, preferences) go under the scratch tree, so a
// run never touches the user's own settings.
void private_volumes(const fs::path& scratch) {
  const fs::path root = scratch / "volumes";
  fs::create_directories(root);
  setenv("QV_ROOT", root.c_str(), 1);
}

// Generates into `drawer` through a fresh scratch drawer, so names already in
// `drawer` never push the copies to "-2" names.
bool generate(const fs::path& drawer, const fs::path& scratch) {
  const fs::path fresh = scratch / kName;
  const fs::path sources = scratch / "sources";
  std::error_code ec;
  fs::remove_all(fresh, ec);
  fs::create_directories(fresh);
  fs::create_directories(sources);
  if (!build_project(fresh.string(), sources.string())) return false;
  fs::create_directories(drawer);
  for (const std::string& n : file_names(fresh)) {
    fs::copy_file(fresh / n, drawer / n, fs::copy_options::overwrite_existing, ec);
    if (ec) return fail(("cannot copy " + n).c_str());
  }
  return true;
}

bool check(const fs::path& committed, const fs::path& scratch) {
  // 1. The generator still makes exactly the committed files.
  const fs::path made = scratch / "made";
  std::error_code ec;
  fs::remove_all(made, ec);
  if (!generate(made, scratch)) return false;
  bool ok = true;
  if (file_names(made) != file_names(committed)) {
    ok = fail("the generated files are not the committed ones (names differ)");
  }
  for (const std::string& n : file_names(made)) {
    if (!same_files(made / n, committed / n)) {
      std::fprintf(stderr, "make_example_project: %s differs from the committed copy\n", n.c_str());
      ok = false;
    }
  }

  // 2. The committed project loads, and saving it again changes no byte.
  const fs::path copy = scratch / "loaded" / kName;
  fs::remove_all(copy, ec);
  fs::create_directories(copy);
  for (const std::string& n : file_names(committed)) fs::copy_file(committed / n, copy / n, ec);
  const std::string bvp = (copy / (std::string(kName) + ".bvp")).string();
  if (project_load(bvp.c_str()) != 1) return fail("project_load of the committed project failed");
  if (g_project.sound_count != 2 || g_project.track_count != 5) ok = fail("the loaded project lost sounds or tracks");
  if (project_save() != 1) return fail("saving the loaded project failed");
  if (!same_files(bvp, committed / (std::string(kName) + ".bvp"))) {
    ok = fail("saving the loaded project gives other bytes than the committed Demo.bvp");
  }
  project_clear();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) {
    const fs::path drawer = fs::absolute(argv[1]);
    const fs::path scratch = fs::temp_directory_path() / ("qv-example-" + std::to_string(std::random_device{}()));
    private_volumes(scratch);
    const bool ok = generate(drawer, scratch);
    project_clear();
    std::error_code ec;
    fs::remove_all(scratch, ec);
    if (ok) std::printf("wrote %s\n", (drawer / (std::string(kName) + ".bvp")).c_str());
    return ok ? 0 : 1;
  }
  if (argc == 4 && std::strcmp(argv[1], "--check") == 0) {
    const fs::path scratch = fs::absolute(argv[3]);
    std::error_code ec;
    fs::remove_all(scratch, ec);
    fs::create_directories(scratch);
    private_volumes(scratch);
    const bool ok = check(fs::absolute(argv[2]), scratch);
    if (ok) std::printf("example project: generator and committed files agree; load and save keep every byte\n");
    return ok ? 0 : 1;
  }
  std::fprintf(stderr, "usage: %s <drawer>\n       %s --check <committed drawer> <scratch drawer>\n", argv[0],
               argv[0]);
  return 2;
}
