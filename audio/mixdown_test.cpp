// The mix-down: its WAV file as soxi and libsndfile read it, its samples
// against what playback renders for the same range, progress, clip bits and
// the transport figures it leaves, every refusal and failure, and the end
// of the clip table.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "audio/fake_mix_project.h"
#include "audio/mixer.h"
#include "core/transport.h"
#include "effects/effect_catalogue.h"
#include "instruments/instrument.h"
#include "platform/dos/dos.h"
#include "platform/exec/exec.h"
#include "project/automation.h"
#include "project/track_slots.h"
#include "tests/support/test_env.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t u32(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint32_t u16(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8; }

// The samples after the 44-byte header, as signed 16-bit.
std::vector<int16_t> samples_of(const Bytes& b) {
  std::vector<int16_t> s((b.size() - 44) / 2);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(u16(b, 44 + 2 * i));
  return s;
}

std::string capture(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

bool have_soxi() { return std::system("command -v soxi >/dev/null 2>&1") == 0; }

// The pyenv shim may hide the system's modules, so the system's python is
// tried too.
std::string soundfile_python() {
  for (const char* p : {"python3", "/usr/bin/python3"}) {
    if (std::system((std::string(p) + " -c 'import soundfile' >/dev/null 2>&1").c_str()) == 0) return p;
  }
  return "";
}

class MixdownTest : public MixProject {
 protected:
  std::string path(const char* name) { return testenv::root() + "/" + name; }

  // Audio tracks with effects and moving automation, an instrument track
  // playing chords, and loud enough to clip now and then.
  void build_busy_project() {
    g_project.tempo_bpm = 126;
    const int32_t a = add_track(kTrackAudio, 900, -20);
    const int32_t b = add_track(kTrackAudio, 760, 45);
    AudioSample* n1 = noise(60000, 1, 30000);
    AudioSample* n2 = noise(50000, 2, 12000);
    add_clip(a, n1, 1000, 60000);
    add_clip(b, n2, 30000, 50000, 100);
    add_clip(b, n1, 70000, 20000, 5000);
    set_insert(a, 0, kFxCompressor, {{0, -300}, {1, 60}});
    set_insert(a, 1, kFxEq, {{0, 80}, {1, 60}});
    set_insert(b, 0, kFxDelay, {{3, 60}});
    set_insert(b, 2, kFxReverb);
    add_lane(a, kTargetVolume, {{0, 800}, {300, 1000}, {700, 600}});
    add_lane(b, kTargetPan, {{0, -80}, {500, 80}});
    add_lane(b, kTargetInsertFirst + 2 * kTargetInsertStride + 1, {{0, 40}, {600, 90}});
    const int32_t inst = add_track(kTrackInstrument, 850, 10);
    MidiClipData* m = add_midi_clip(inst, 4000, 90000);
    for (int32_t k = 0; k < 8; ++k) midi_clip_data_add_note(m, (k % 4) * 240, 900, 48 + 4 * k, 100);
    add_track(kTrackMidi);  // plays nothing here
  }

  // A reset silences an instrument but leaves its free-running LFO and
  // oscillator phases where they were; renders that must agree sample for
  // sample start from a freshly built instance.
  void fresh_instruments() {
    for (int32_t i = 0; i < g_project.track_count; ++i) {
      Track& t = g_project.tracks[i];
      if (t.kind != kTrackInstrument) continue;
      instrument_slot_free(t.instrument_slot);
      t.instrument_slot = instrument_slot_alloc();
    }
  }

  // What playback renders from frame 0 in blocks of 4096, metronome off and
  // no loop.
  std::vector<int16_t> playback(uint32_t frames) {
    fresh_instruments();
    mixer_reset();
    std::vector<int16_t> out(size_t{frames} * 2);
    uint32_t counter = 0;
    for (uint32_t done = 0; done < frames;) {
      const uint32_t n = frames - done < 4096 ? frames - done : 4096;
      mixer_render_play(out.data() + 2 * size_t{done}, n, &counter, 0);
      done += n;
    }
    return out;
  }
};

TEST_F(MixdownTest, FileIsAStereo48kHz16BitWavOfExactlyTheFrames) {
  build_busy_project();
  constexpr uint32_t kFrames = 100001;  // a last block shorter than 4096
  const std::string p = path("mix.wav");
  uint32_t clip_bits = 99;
  ASSERT_EQ(mix_export_wav(p.c_str(), kFrames, &clip_bits, nullptr), 1);
  const Bytes b = read_all(p);
  ASSERT_EQ(b.size(), 44u + kFrames * 4);
  EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
  EXPECT_EQ(u32(b, 4), kFrames * 4 + 36);
  EXPECT_EQ(std::memcmp(b.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(u32(b, 16), 16u);
  EXPECT_EQ(u16(b, 20), 1u);
  EXPECT_EQ(u16(b, 22), 2u);
  EXPECT_EQ(u32(b, 24), 48000u);
  EXPECT_EQ(u32(b, 28), 192000u);
  EXPECT_EQ(u16(b, 32), 4u);
  EXPECT_EQ(u16(b, 34), 16u);
  EXPECT_EQ(std::memcmp(b.data() + 36, "data", 4), 0);
  EXPECT_EQ(u32(b, 40), kFrames * 4);

  if (have_soxi()) {
    EXPECT_EQ(capture("soxi -c '" + p + "'"), "2\n");
    EXPECT_EQ(capture("soxi -r '" + p + "'"), "48000\n");
    EXPECT_EQ(capture("soxi -b '" + p + "'"), "16\n");
    EXPECT_EQ(capture("soxi -s '" + p + "'"), std::to_string(kFrames) + "\n");
  } else {
    ADD_FAILURE() << "soxi missing: the file was not checked by sox";
  }

  const std::string py = soundfile_python();
  if (py.empty()) GTEST_SKIP() << "python3-soundfile missing";
  const std::string raw = p + ".raw";
  const std::string script =
      "import sys, soundfile as sf\n"
      "info = sf.info(sys.argv[1])\n"
      "print(info.channels, info.samplerate, info.frames, info.subtype)\n"
      "d, r = sf.read(sys.argv[1], dtype='int16', always_2d=True)\n"
      "d.astype('<i2').tofile(sys.argv[2])\n";
  std::ofstream(p + ".py") << script;
  EXPECT_EQ(capture(py + " '" + p + ".py' '" + p + "' '" + raw + "'"), "2 48000 " + std::to_string(kFrames) + " PCM_16\n");
  const Bytes decoded = read_all(raw);
  ASSERT_EQ(decoded.size(), size_t{kFrames} * 4);
  EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), b.begin() + 44));
}

TEST_F(MixdownTest, EqualsWhatPlaybackRendersForTheSameRange) {
  build_busy_project();
  constexpr uint32_t kFrames = 3 * 4096 * 8 + 777;
  const std::string p = path("same.wav");
  fresh_instruments();
  ASSERT_EQ(mix_export_wav(p.c_str(), kFrames, nullptr, nullptr), 1);
  const std::vector<int16_t> file = samples_of(read_all(p));
  const std::vector<int16_t> played = playback(kFrames);
  ASSERT_EQ(file.size(), played.size());
  size_t first = 0;
  while (first < file.size() && file[first] == played[first]) ++first;
  EXPECT_EQ(first, file.size()) << "differs at frame " << first / 2;
  bool sound = false;
  for (int16_t x : file) sound |= x != 0;
  EXPECT_TRUE(sound);
}

TEST_F(MixdownTest, ZeroFramesWriteOnlyTheHeader) {
  const std::string p = path("empty.wav");
  ASSERT_EQ(mix_export_wav(p.c_str(), 0, nullptr, nullptr), 1);
  const Bytes b = read_all(p);
  ASSERT_EQ(b.size(), 44u);
  EXPECT_EQ(u32(b, 4), 36u);
  EXPECT_EQ(u32(b, 40), 0u);
}

std::vector<std::pair<uint32_t, uint32_t>> g_progress;
int32_t g_active_seen = -1;
void on_progress(uint32_t done, uint32_t total) {
  g_progress.push_back({done, total});
  g_active_seen = mixdown_active.load();
}

TEST_F(MixdownTest, ProgressEvery131072Frames) {
  g_progress.clear();
  ASSERT_EQ(mix_export_wav(path("progress.wav").c_str(), 270000, nullptr, on_progress), 1);
  const std::vector<std::pair<uint32_t, uint32_t>> want = {{0, 270000}, {131072, 270000}, {262144, 270000}};
  EXPECT_EQ(g_progress, want);
  EXPECT_EQ(g_active_seen, 1);  // live monitoring stays off while it renders
  EXPECT_EQ(mixdown_active.load(), 0);
}

TEST_F(MixdownTest, ClipBitsOfTheExportGoToTheCallerAndTheTransportsStay) {
  const int32_t t = add_track(kTrackAudio, 1000);
  add_clip(t, sound({30000, 0, 0, 0}, 2), 100, 1);  // clips on the left only
  const int32_t inst = add_track(kTrackInstrument);
  g_transport.clip_bits = 2;
  g_transport.peak_left = 500;
  g_project.tracks[t].level_meter = 7;
  g_project.tracks[lim::kMaxTracks - 1].level_meter = 7;
  uint32_t bits = 0;
  ASSERT_EQ(mix_export_wav(path("clip.wav").c_str(), 5000, &bits, nullptr), 1);
  EXPECT_EQ(bits, 1u);
  EXPECT_EQ(g_transport.clip_bits, 2u);
  EXPECT_EQ(g_transport.peak_left, 0);
  EXPECT_EQ(g_transport.peak_right, 0);
  for (const Track& tr : g_project.tracks) EXPECT_EQ(tr.level_meter, 0);
  EXPECT_EQ(instrument_slot_is_active(g_project.tracks[inst].instrument_slot), 0);
}

TEST_F(MixdownTest, QueuedLiveNotesStayOutOfTheFile) {
  const int32_t inst = add_track(kTrackInstrument);
  for (int n = 0; n < 8; ++n) instrument_event_queue(&g_project.tracks[inst], kMidiNoteOn, 50 + n, 100);
  const std::string p = path("live.wav");
  ASSERT_EQ(mix_export_wav(p.c_str(), 4096, nullptr, nullptr), 1);
  for (int16_t x : samples_of(read_all(p))) ASSERT_EQ(x, 0);
}

TEST_F(MixdownTest, RefusedWhileTheTransportMoves) {
  struct Case {
    int32_t playing, scrubbing, command;
  } cases[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, kEnginePlay}, {0, 0, kEngineScrub}};
  for (const Case& c : cases) {
    g_transport.playing = c.playing;
    g_transport.scrubbing = c.scrubbing;
    g_engine_mailbox.command = c.command;
    const std::string p = path("refused.wav");
    std::remove(p.c_str());
    EXPECT_EQ(mix_export_wav(p.c_str(), 4096, nullptr, nullptr), 0);
    EXPECT_FALSE(std::ifstream(p).good());
    EXPECT_EQ(mixdown_active.load(), 0);
  }
  g_transport.playing = g_transport.scrubbing = 0;
  g_engine_mailbox.command = 0;
}

TEST_F(MixdownTest, RefusedWhenTheLengthDoesNotFitTheHeader) {
  const std::string p = path("huge.wav");
  // Data bytes + 36 must fit 32 bits.
  EXPECT_EQ(mix_export_wav(p.c_str(), (UINT32_MAX - 36) / 4 + 1, nullptr, nullptr), 0);
  EXPECT_FALSE(std::ifstream(p).good());
  EXPECT_EQ(mixdown_active.load(), 0);
}

TEST_F(MixdownTest, FailuresAreReportedAndLeaveNothingSet) {
  const int32_t t = add_track(kTrackAudio);
  add_clip(t, noise(10000, 4, 10000), 0, 10000);
  g_transport.clip_bits = 1;
  // No such drawer; a device that takes no data; no memory for the block.
  EXPECT_EQ(mix_export_wav(path("no/such/drawer.wav").c_str(), 4096, nullptr, nullptr), 0);
  if (std::ifstream("/dev/full").good()) {
    EXPECT_EQ(mix_export_wav("/dev/full", 10000, nullptr, nullptr), 0);
  }
  exec::alloc_fail_after(0);
  EXPECT_EQ(mix_export_wav(path("nomem.wav").c_str(), 4096, nullptr, nullptr), 0);
  exec::alloc_fail_after(-1);
  EXPECT_EQ(mixdown_active.load(), 0);
  EXPECT_EQ(g_transport.clip_bits, 1u);
  // And a later export works.
  EXPECT_EQ(mix_export_wav(path("after.wav").c_str(), 4096, nullptr, nullptr), 1);
}

TEST_F(MixdownTest, TheAutomatedWordsAreAsBeforeAfterTheExport) {
  build_busy_project();
  const int32_t inst = 2;
  ASSERT_EQ(g_project.tracks[inst].kind, kTrackInstrument);
  add_lane(inst, 74, {{0, 10}, {800, 120}});  // a controller of the instrument
  // Words a save stores, as the user left them (not where the lanes start).
  g_project.tracks[0].volume = 333;
  g_project.tracks[1].pan = 7;
  g_project.tracks[1].inserts[2].params[1] = 55;
  auto words = [] {
    std::vector<int32_t> w;
    for (const Track& t : g_project.tracks) {
      w.push_back(t.volume);
      w.push_back(t.pan);
      for (const InsertSlot& slot : t.inserts) w.insert(w.end(), slot.params, slot.params + lim::kEffectParams);
      w.insert(w.end(), t.patch.values, t.patch.values + lim::kInstrumentParams);
      w.push_back(t.patch.edited);
    }
    return w;
  };
  const std::vector<int32_t> before = words();
  ASSERT_EQ(mix_export_wav(path("restore.wav").c_str(), 120000, nullptr, nullptr), 1);
  EXPECT_EQ(words(), before);
  // The render did move them: playback of the same range leaves the lanes' values.
  playback(120000);
  EXPECT_NE(words(), before);
}

TEST_F(MixdownTest, AFailedExportLeavesTheFileItWouldReplace) {
  const int32_t t = add_track(kTrackAudio);
  add_clip(t, noise(200000, 2, 10000), 0, 200000);
  const std::string target = path("keep.wav");
  const std::string old = "the previous export";
  ASSERT_TRUE(dos::write_file(target.c_str(), old.data(), static_cast<int64_t>(old.size())));
  // A file-size limit far below the export: the write fails part way (the
  // program ignores the signal such a write raises, and so does this test).
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*saved_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit low = saved;
  low.rlim_cur = 65536;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
  const int ok = mix_export_wav(target.c_str(), 200000, nullptr, nullptr);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, saved_handler);
  EXPECT_EQ(ok, 0);
  std::vector<uint8_t> now;
  ASSERT_TRUE(dos::read_file(target.c_str(), now, 1 << 20));
  EXPECT_EQ(std::string(now.begin(), now.end()), old);
  std::vector<dos::DirEntry> left;
  ASSERT_TRUE(dos::scan_dir(testenv::root().c_str(), left));
  for (const dos::DirEntry& e : left) EXPECT_EQ(e.name.find("keep.wav.tmp"), std::string::npos) << e.name;
}

TEST_F(MixdownTest, ClipTableEnd) {
  EXPECT_EQ(clip_table_end(), 0u);
  const int32_t t = add_track(kTrackAudio);
  AudioSample* s = frame_ramp(10);
  add_clip(t, s, 1000, 500);
  add_midi_clip(t, 2000, 100);  // MIDI clips count too
  const int32_t unused = add_clip(t, s, 900000, 5);
  g_project.clip_table[unused].in_use = 0;
  EXPECT_EQ(clip_table_end(), 2100u);
  // A clip reaching past the last frame ends there, not near 0.
  add_clip(t, s, 0xFFFFFF00u, 0x200u);
  EXPECT_EQ(clip_table_end(), UINT32_MAX);
}

}  // namespace
