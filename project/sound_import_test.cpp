// Sound import: the target audio track (selected, first, a new one, none to
// be had), the clip it makes, the copy into the drawer or the mark to copy at
// save (copies checked by soxi), refusals that leave the project as it was
// (bad files, full tables, a failed copy), and the multi-file command with
// its requester.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/live_settings.h"
#include "core/status.h"
#include "platform/dos/dos.h"
#include "project/fake_project_fixture.h"
#include "project/project.h"
#include "project/project_file.h"
#include "project/sound_file.h"
#include "project/sound_import.h"
#include "project/undo.h"
#include "tests/support/test_env.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Stores the low n bytes of v at offset at, lowest byte first, which is the byte order of WAV
// fields: put(b, 34, 16, 2) writes hex 10 then 00. It overwrites and never grows b, so at + n must
// lie within the buffer.
void put(Bytes& b, size_t at, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A PCM WAV of 16-bit samples from `samples` (interleaved), at any rate.
Bytes wav16(int rate, int channels, const std::vector<int16_t>& samples) {
  // Two bytes per sample, counted over all channels. Rate and channel count go only into the
  // header, so samples must already hold whole frames.
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  Bytes b(44 + data);
  std::memcpy(b.data(), "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 + data - 8 gives 36 + data. The fmt chunk
  // then fills bytes 12 to 35 and the data chunk starts at 36, offsets that the bad-file test
  // patches and cuts by number.
  put(b, 4, 36 + data, 4);
  std::memcpy(b.data() + 8, "WAVEfmt ", 8);
  put(b, 16, 16, 4);
  put(b, 20, 1, 2);
  put(b, 22, static_cast<uint32_t>(channels), 2);
  put(b, 24, static_cast<uint32_t>(rate), 4);
  put(b, 28, static_cast<uint32_t>(rate * channels * 2), 4);
  put(b, 32, static_cast<uint32_t>(channels * 2), 2);
  put(b, 34, 16, 2);
  std::memcpy(b.data() + 36, "data", 4);
  put(b, 40, data, 4);
  // Negative samples are stored in two's complement: -2000 becomes hex F830 and lands in the file
  // as 30 F8.
  for (size_t i = 0; i < samples.size(); ++i) put(b, 44 + 2 * i, static_cast<uint16_t>(samples[i]), 2);
  return b;
}

// Gives frames * channels interleaved values between -2000 and 1999, the same on each run. The
// step is 37 and wraps at 4000: index 108 gives 1996, index 109 gives 4033 % 4000 - 2000 = -1967.
std::vector<int16_t> ramp(int frames, int channels) {
  std::vector<int16_t> s(static_cast<size_t>(frames) * channels);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>((i * 37) % 4000 - 2000);
  return s;
}

// Decaying noise bursts every beat (the tempo detector's test signal).
std::vector<int16_t> clicks(double bpm, double seconds) {
  // The rate is fixed at 48000, so the result must be wrapped by wav16 with that rate for the
  // tempo to hold. 6.5 seconds make 312000 frames.
  const int64_t frames = static_cast<int64_t>(seconds * 48000);
  std::vector<int16_t> s(static_cast<size_t>(frames), 0);
  // The fixed seed makes the noise the same on each run, so the tempo found from it can be
  // compared exactly.
  std::mt19937 rng(1);
  const double period = 48000 * 60.0 / bpm;
  for (int64_t k = 0;; ++k) {
    // Each start is worked out from k instead of being added up, so rounding cannot build up over
    // a long signal. At 120 BPM the period is 24000 frames, and 312000 frames hold 13 bursts, the
    // last at 288000.
    const int64_t start = static_cast<int64_t>(k * period + 0.5);
    if (start >= frames) break;
    for (int64_t i = 0; i < 480 && start + i < frames; ++i) {
      // The peak falls in a straight line over 480 frames (10 ms), from 20000 at i = 0 to 41 at i
      // = 479. The noise is drawn from -decay to +decay, so it stays within 16 bits.
      const int decay = 20000 * (480 - static_cast<int>(i)) / 480;
      s[static_cast<size_t>(start + i)] = static_cast<int16_t>(static_cast<int>(rng() % (2 * decay + 1)) - decay);
    }
  }
  return s;
}

// Returns what the command prints on standard output, newlines included. A command that cannot be
// started gives an empty string, so a comparison with expected text then fails instead of passing
// unnoticed.
std::string capture(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

bool have_sox() { return std::system("command -v sox >/dev/null 2>&1 && command -v soxi >/dev/null 2>&1") == 0; }

// What soxi says of a file: rate, bits, channels, samples per channel.
std::string soxi(const std::string& path) {
  // Four separate calls fix the order of the answer, one value per line, so half a second of
  // stereo reads "48000\n16\n2\n24000\n". The quotes keep a path with a space, such as "Take
  // 1.wav", in one piece.
  return capture("soxi -r '" + path + "'; soxi -b '" + path + "'; soxi -c '" + path + "'; soxi -s '" + path + "'");
}

// Raised by each "on" and lowered by each "off" of the busy pointer. A depth of 0 at teardown
// means the calls balanced on every way out of an import; a maximum of 1 means they never nested.
int g_busy_depth = 0;
int g_busy_max = 0;

class SoundImportTest : public projtest::ProjectTest {
 protected:
  std::string dir;

  void SetUp() override {
    // The base goes first, so nothing it sets up can replace the hook and the values assigned
    // below.
    ProjectTest::SetUp();
    // The counter outlives each test object, so every test gets a directory of its own and files
    // or copies from an earlier test cannot affect the choice of a free name.
    static int n = 0;
    dir = testenv::root() + "/import" + std::to_string(++n);
    ASSERT_TRUE(dos::make_dir(dir.c_str()));
    g_busy_depth = g_busy_max = 0;
    g_ui.busy_pointer = [](bool on) {
      g_busy_depth += on ? 1 : -1;
      if (g_busy_depth > g_busy_max) g_busy_max = g_busy_depth;
    };
    // These globals outlive a test. With both drawer strings empty, the command's requester falls
    // through to SYS: unless a test fills one of them.
    last_import_drawer[0] = 0;
    g_live.projects_dir[0] = 0;
    sound_import_position = 0;
    sound_import_track = -1;
  }

  void TearDown() override {
    free_sounds();
    EXPECT_EQ(g_busy_depth, 0) << "the busy pointer was left on";
    ProjectTest::TearDown();
  }

  static void free_sounds() {
    // Goes through the whole table, not just sound_count entries, because a test sets that count
    // by hand. Clips keep their pointers to the freed sounds, so the project must be reset before
    // any clip's sound is used again.
    for (int32_t i = 0; i < lim::kMaxSounds; ++i) {
      audio_sample_free(g_project.sound_table[i]);
      g_project.sound_table[i] = nullptr;
    }
    g_project.sound_count = 0;
  }
  // A new project; the fixture's reset leaves sounds to their owner.
  static void renew() {
    // The sounds must go before the reset, while the table still leads to them.
    free_sounds();
    projtest::fresh_project();
  }

  std::string file(const std::string& name, const Bytes& bytes) {
    const std::string p = dir + "/" + name;
    EXPECT_TRUE(dos::write_file(p.c_str(), bytes.data(), static_cast<int64_t>(bytes.size())));
    return p;
  }

  // Gives the project a drawer of its own.
  std::string make_drawer(const char* name) {
    // Setting drawer_path is what switches place_sound from marking a sound not_copied to writing
    // its copy during the import. A test that calls this after importing therefore leaves the copy
    // to the save.
    const std::string d = dir + "/" + name;
    EXPECT_TRUE(dos::make_dir(d.c_str()));
    std::snprintf(g_project.drawer_path, sizeof g_project.drawer_path, "%s", d.c_str());
    std::snprintf(g_project.project_name, sizeof g_project.project_name, "%s", name);
    return d;
  }

  static std::vector<std::string> file_names_in(const std::string& d) {
    std::vector<dos::DirEntry> entries;
    EXPECT_TRUE(dos::scan_dir(d.c_str(), entries));
    std::vector<std::string> names;
    for (const dos::DirEntry& e : entries) names.push_back(e.name);
    return names;
  }

  static int clips_in_use() {
    int n = 0;
    for (const Clip& c : g_project.clip_table) n += c.in_use != 0;
    return n;
  }
  // Returns a pointer into the clip table itself, so subtracting clip_table gives the slot number.
  // It is nullptr when no used clip plays s, and the lowest slot when several do.
  static const Clip* clip_of(const AudioSample* s) {
    for (const Clip& c : g_project.clip_table) {
      if (c.in_use && c.sound == s) return &c;
    }
    return nullptr;
  }
};

// ---- the target track and the clip ----

TEST_F(SoundImportTest, ClipLandsAtFrameZeroOnTheTargetAudioTrack) {
  const std::string p = file("tone.wav", wav16(48000, 1, ramp(24000, 1)));
  struct Case {
    const char* what;
    int32_t selected;
    int32_t want_track;
  };
  // The expected tracks rest on the fixture's project: four tracks, with 0 and 1 audio and 2 MIDI.
  // Index 40 is past the count, so it must not be taken as a target.
  const Case cases[] = {
      {"selected audio track", 1, 1},
      {"selected MIDI track: the first audio track", 2, 0},
      {"selection beyond the count: the first audio track", 40, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case needs an empty project, since the checks expect slot 0 and a sound count of 1.
    renew();
    selected_track = c.selected;
    // Undo steps and redraws are compared with their values before the import, so the checks do
    // not depend on what renew resets.
    const int32_t undo_before = undo_count;
    const int redraws = ui.redraws;
    ASSERT_EQ(sound_import_file(p.c_str()), 1);
    ASSERT_EQ(g_project.sound_count, 1);
    AudioSample* s = g_project.sound_table[0];
    ASSERT_NE(s, nullptr);
    const Clip* clip = clip_of(s);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip - g_project.clip_table, 0);  // the lowest free slot
    EXPECT_EQ(clip->track, c.want_track);
    EXPECT_EQ(clip->timeline_start, 0u);
    EXPECT_EQ(clip->content_offset, 0u);
    EXPECT_EQ(clip->length, 24000u);
    EXPECT_EQ(clip->kind, kClipAudio);
    EXPECT_EQ(clip->midi_data, nullptr);
    EXPECT_EQ(clip->selected, 0);
    // The import never sets this field by name; it is zero because the slot is cleared before it
    // is filled.
    EXPECT_EQ(clip->take_group, 0);
    EXPECT_EQ(g_project.track_count, 4);
    EXPECT_EQ(undo_count, undo_before + 1);
    EXPECT_EQ(project_modified, 1);
    EXPECT_GT(ui.redraws, redraws);
    EXPECT_STREQ(status_message(), "Imported: tone.wav (mono, 00:00.500)");
    EXPECT_EQ(g_busy_max, 1);
  }
}

TEST_F(SoundImportTest, WithoutAnAudioTrackANewOneIsAddedAndWithoutRoomNothingChanges) {
  const std::string p = file("tone.wav", wav16(44100, 2, ramp(44100, 2)));
  // Only MIDI tracks: the import adds an audio track after the selected one.
  for (int i = 0; i < 2; ++i) track_init(&g_project.tracks[i], kTrackMidi, i + 3, 3);
  // The new track goes in right after the selected one, at index 2, and the count rises from 4 to
  // 5.
  selected_track = 1;
  ASSERT_EQ(sound_import_file(p.c_str()), 1);
  ASSERT_EQ(g_project.track_count, 5);
  EXPECT_EQ(g_project.tracks[2].kind, kTrackAudio);
  const Clip* clip = clip_of(g_project.sound_table[0]);
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->track, 2);
  EXPECT_EQ(clip->length, 48000u);  // 44100 frames at 44.1 kHz
  EXPECT_EQ(g_project.sound_table[0]->channels, 2);
  EXPECT_STREQ(status_message(), "Imported: tone.wav (stereo, 00:01.000)");

  // Eighty tracks and none of them audio: no track can be added, and the
  // copy already made goes again.
  renew();
  for (int i = 0; i < lim::kMaxTracks; ++i) track_init(&g_project.tracks[i], kTrackMidi, i + 1, 3);
  g_project.track_count = lim::kMaxTracks;
  const std::string d = make_drawer("Full");
  const int32_t undo_before = undo_count;
  // The file loads and is copied before target_track returns -1, so this run goes through the
  // branch that deletes the copy. undo_push comes later still, which is why the undo count stays
  // put.
  EXPECT_EQ(sound_import_file(p.c_str()), 0);
  EXPECT_STREQ(status_message(), "No free audio track left (8 at most)");
  EXPECT_TRUE(file_names_in(d).empty()) << "a copy was left in the drawer";
  EXPECT_EQ(g_project.sound_count, 0);
  EXPECT_EQ(clips_in_use(), 0);
  EXPECT_EQ(undo_count, undo_before);
  EXPECT_EQ(project_modified, 0);
}

TEST_F(SoundImportTest, UndoTakesTheClipAwayAndRedoBringsItBack) {
  const std::string p = file("tone.wav", wav16(48000, 1, ramp(4800, 1)));
  ASSERT_EQ(sound_import_file(p.c_str()), 1);
  ASSERT_EQ(clips_in_use(), 1);
  undo_apply(0);
  EXPECT_EQ(clips_in_use(), 0);
  undo_apply(1);
  ASSERT_EQ(clips_in_use(), 1);
  // A clip holds only a pointer to its sound, so redo has to bring back the same object that the
  // sound table holds.
  EXPECT_EQ(g_project.clip_table[0].sound, g_project.sound_table[0]);
}

TEST_F(SoundImportTest, MessageShowsTheTempoWhenOneWasFound) {
  const std::string p = file("click.wav", wav16(48000, 1, clicks(120, 6.5)));
  ASSERT_EQ(sound_import_file(p.c_str()), 1);
  // Tempo is in tenths of a BPM: 1200 / 10 and 1200 % 10 print as "120.0".
  EXPECT_EQ(g_project.sound_table[0]->tempo, 1200);
  EXPECT_STREQ(status_message(), "Imported: click.wav (mono, 00:06.500, 120.0 BPM)");
}

// ---- copies ----

TEST_F(SoundImportTest, WithoutADrawerTheSoundIsMarkedAndCopiedAtTheFirstSave) {
  const std::string p = file("Take 1.wav", wav16(44100, 2, ramp(22050, 2)));
  ASSERT_EQ(sound_import_file(p.c_str()), 1);
  AudioSample* s = g_project.sound_table[0];
  EXPECT_STREQ(s->file_name, "Take 1.wav");
  EXPECT_EQ(s->not_copied, 1);

  // The drawer appears only after the import, so the sound is still marked and project_save has to
  // write the copy and clear the mark. The 22050 source frames at 44.1 kHz become 24000 at 48 kHz.
  const std::string d = make_drawer("Song");
  ASSERT_EQ(project_save(), 1);
  EXPECT_EQ(s->not_copied, 0);
  EXPECT_STREQ(s->file_name, "Take 1.wav");
  const std::string copy = d + "/Take 1.wav";
  ASSERT_TRUE(dos::exists(copy.c_str()));
  if (have_sox()) {
    EXPECT_EQ(soxi(copy), "48000\n16\n2\n24000\n");
  } else {
    // A missing sox fails the test rather than skipping it, while the checks that do not need it
    // still run.
    ADD_FAILURE() << "sox missing: the copy was not checked by soxi";
  }
}

TEST_F(SoundImportTest, WithADrawerTheCopyIsWrittenAtOnceUnderAFreeName) {
  // A 24-bit 44.1 kHz source, from sox when it is there.
  std::string p = dir + "/loop.wav";
  if (have_sox()) {
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 24 '" + p + "' synth 0.5 sine 440 >/dev/null 2>&1").c_str()), 0);
  } else {
    p = file("loop.wav", wav16(44100, 2, ramp(22050, 2)));
  }
  // The drawer is a subdirectory, apart from the source file. The first copy can therefore keep
  // the name loop.wav, and only the second import of the same file meets a taken name and becomes
  // loop-2.wav.
  const std::string d = make_drawer("Song");
  ASSERT_EQ(sound_import_file(p.c_str()), 1);
  ASSERT_EQ(sound_import_file(p.c_str()), 1);
  ASSERT_EQ(g_project.sound_count, 2);
  EXPECT_STREQ(g_project.sound_table[0]->file_name, "loop.wav");
  EXPECT_STREQ(g_project.sound_table[1]->file_name, "loop-2.wav");
  EXPECT_EQ(g_project.sound_table[0]->not_copied, 0);
  EXPECT_EQ(g_project.sound_table[1]->not_copied, 0);
  EXPECT_STREQ(status_message(), "Imported: loop-2.wav (stereo, 00:00.500)");
  // A single import starts at frame 0 each time.
  EXPECT_EQ(clip_of(g_project.sound_table[1])->timeline_start, 0u);
  for (const char* name : {"loop.wav", "loop-2.wav"}) {
    const std::string copy = d + "/" + name;
    ASSERT_TRUE(dos::exists(copy.c_str())) << name;
    if (have_sox()) {
      EXPECT_EQ(soxi(copy), "48000\n16\n2\n24000\n") << name;
    }
  }
  if (!have_sox()) ADD_FAILURE() << "sox missing: the copies were not checked by soxi";
}

TEST_F(SoundImportTest, FailedCopyLeavesTheProjectAsItWas) {
  const std::string p = file("tone.wav", wav16(48000, 1, ramp(4800, 1)));
  // This directory is never created, so the name can be built but the write fails. The message
  // then shows the path of the intended copy, not that of the source.
  const std::string gone = dir + "/gone";
  std::snprintf(g_project.drawer_path, sizeof g_project.drawer_path, "%s", gone.c_str());
  EXPECT_EQ(sound_import_file(p.c_str()), 0);
  EXPECT_EQ(std::string(status_message()), "Cannot copy into the project: " + gone + "/tone.wav");
  EXPECT_EQ(g_project.sound_count, 0);
  EXPECT_EQ(clips_in_use(), 0);
  EXPECT_EQ(undo_count, 0);
  EXPECT_EQ(project_modified, 0);
}

// ---- refusals ----

TEST_F(SoundImportTest, FullTablesRefuseBeforeAnythingIsCopiedOrUndone) {
  const std::string p = file("tone.wav", wav16(48000, 1, ramp(4800, 1)));
  const std::string d = make_drawer("Song");
  // The clips are added straight to the table without going through an import, so sound_count
  // stays 0 and only the clip limit can refuse.
  for (int i = 0; i < lim::kMaxClips; ++i) ASSERT_GE(projtest::add_audio_clip(0, i * 10, 10), 0);
  EXPECT_EQ(sound_import_file(p.c_str()), 0);
  EXPECT_STREQ(status_message(), "Too many clips");
  EXPECT_EQ(g_project.sound_count, 0);
  EXPECT_EQ(undo_count, 0);
  EXPECT_EQ(project_modified, 0);
  EXPECT_FALSE(dos::exists((d + "/tone.wav").c_str())) << "a copy was left in the drawer";

  // Clip room is checked before sound room, so the clips must be cleared for the import to reach
  // the sound limit.
  std::memset(static_cast<void*>(g_project.clip_table), 0, sizeof g_project.clip_table);
  g_project.sound_count = lim::kMaxSounds;  // entries stay null: nothing reads them
  EXPECT_EQ(sound_import_file(p.c_str()), 0);
  EXPECT_STREQ(status_message(), "Too many sounds (1024 at most)");
  EXPECT_EQ(clips_in_use(), 0);
  EXPECT_EQ(undo_count, 0);
  EXPECT_FALSE(dos::exists((d + "/tone.wav").c_str()));
  g_project.sound_count = 0;
}

TEST_F(SoundImportTest, BadFilesAreRefusedWithTheirReason) {
  Bytes truncated = wav16(48000, 1, ramp(10, 1));
  // Twenty bytes end just after the fmt chunk's size field, before any of its contents.
  truncated.resize(20);
  Bytes twelve_bits = wav16(48000, 1, ramp(10, 1));
  // Offset 34 holds the bits per sample and offset 20, patched below, the format code, where 1 is
  // plain PCM. The rest of each header stays valid, so only the patched field can cause the
  // refusal.
  put(twelve_bits, 34, 12, 2);
  Bytes adpcm = wav16(48000, 1, ramp(10, 1));
  put(adpcm, 20, 2, 2);
  // "data" before "fmt ": the samples come before the reader knows their form.
  const Bytes pcm = wav16(48000, 1, ramp(10, 1));
  // Keeps the 12-byte RIFF header, then appends the data chunk (from byte 36) and the fmt chunk
  // (bytes 12 to 35). The total length does not change, so the RIFF size remains right.
  Bytes data_first(pcm.begin(), pcm.begin() + 12);
  data_first.insert(data_first.end(), pcm.begin() + 36, pcm.end());
  data_first.insert(data_first.end(), pcm.begin() + 12, pcm.begin() + 36);
  const std::string text = "just some notes\nabout a song\n";
  struct Case {
    const char* name;
    Bytes bytes;
    const char* want;
  };
  const Case cases[] = {
      {"notes.wav", Bytes(text.begin(), text.end()), "notes.wav : neither WAV nor AIFF"},
      {"short.wav", truncated, "short.wav : incomplete WAV file"},
      {"odd.wav", twelve_bits, "odd.wav : unsupported format (1 channels, 48000 Hz, 12 bits)"},
      {"adpcm.wav", adpcm, "adpcm.wav : compressed WAV not supported (format 2)"},
      {"swapped.wav", data_first, "swapped.wav : incomplete WAV file"},
  };
  make_drawer("Song");
  for (const Case& c : cases) {
    const std::string p = file(c.name, c.bytes);
    EXPECT_EQ(sound_import_file(p.c_str()), 0) << c.name;
    EXPECT_STREQ(status_message(), c.want);
  }
  EXPECT_EQ(sound_import_file((dir + "/missing.wav").c_str()), 0);
  EXPECT_STREQ(status_message(), "missing.wav : cannot read file");
  EXPECT_EQ(g_project.sound_count, 0);
  EXPECT_EQ(clips_in_use(), 0);
  EXPECT_EQ(undo_count, 0);
  EXPECT_EQ(project_modified, 0);
  EXPECT_EQ(ui.redraws, 0);
}

// ---- the command ----

std::vector<std::string> g_chosen;

// Stands in for the requester: it records the request, then passes each path of g_chosen to the
// command's sink in order. An empty list acts as a cancel, but the request is still recorded and
// can be checked.
bool choose_files(const FileRequest* req, FileRequestSink sink, void* user) {
  projtest::g_script->file_requests.push_back(*req);
  projtest::g_script->file_titles.push_back(req->title ? req->title : "");
  projtest::g_script->file_patterns.push_back(req->pattern ? req->pattern : "");
  // The drawer is recorded apart from the request because req->drawer may point at
  // last_import_drawer, which the command rewrites once files are chosen.
  projtest::g_script->file_drawers.push_back(req->drawer ? req->drawer : "");
  if (g_chosen.empty()) return false;
  for (const std::string& p : g_chosen) sink(p.c_str(), user);
  return true;
}

TEST_F(SoundImportTest, CommandLaysSeveralFilesOutOneAfterAnotherOnTheTrackTheFirstCreates) {
  g_ui.file_request = choose_files;
  // No audio track: the first import creates the one all three land on.
  for (int i = 0; i < 2; ++i) track_init(&g_project.tracks[i], kTrackMidi, i + 3, 3);
  // Track 3 is the last one, so the new audio track lands at index 4 without moving the others.
  selected_track = 3;
  g_chosen = {file("a.wav", wav16(48000, 1, ramp(4800, 1))), file("b.wav", wav16(24000, 2, ramp(1200, 2))),
              file("c.aif", Bytes{'F', 'O', 'R', 'M'}), file("d.wav", wav16(48000, 1, ramp(100, 1)))};
  sound_import_command();

  ASSERT_EQ(ui.file_requests.size(), 1u);
  const FileRequest& req = ui.file_requests[0];
  EXPECT_EQ(ui.file_titles[0], "Import sounds (WAV / AIFF) - Shift-click to pick several");
  EXPECT_EQ(ui.file_patterns[0], "#?.(wav|aif|aiff|aifc)");
  EXPECT_EQ(ui.file_drawers[0], "SYS:");
  EXPECT_EQ(req.multi_select, 1);
  EXPECT_EQ(req.save_mode, 0);

  ASSERT_EQ(g_project.track_count, 5);
  ASSERT_EQ(g_project.tracks[4].kind, kTrackAudio);
  ASSERT_EQ(g_project.sound_count, 3);  // c.aif is refused
  // a.wav takes 4800 frames; b.wav has 1200 frames at 24 kHz, which become 2400 at 48 kHz, so
  // d.wav starts at 4800 + 2400 = 7200. The refused c.aif returns before the position moves and
  // leaves no gap.
  const uint32_t starts[] = {0, 4800, 7200};
  for (int i = 0; i < 3; ++i) {
    const AudioSample* s = g_project.sound_table[i];
    const Clip* clip = clip_of(s);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->track, 4) << i;
    EXPECT_EQ(clip->timeline_start, starts[i]) << i;
    EXPECT_EQ(s->not_copied, 1) << i;
  }
  // Four files were chosen but three arrived, and the message counts arrivals.
  EXPECT_STREQ(status_message(), "3 sounds imported one after another on the same track");
  EXPECT_EQ(sound_import_position, 0u);
  EXPECT_EQ(sound_import_track, -1);
  EXPECT_EQ(std::string(last_import_drawer), dir);

  // The next request opens where the last one left off; the projects
  // preference comes before SYS: only until then. A later single import
  // starts at frame 0 on the target track again.
  g_chosen = {dir + "/d.wav"};
  sound_import_command();
  ASSERT_EQ(ui.file_drawers.size(), 2u);
  EXPECT_EQ(ui.file_drawers[1], dir);
  // Importing d.wav again adds a fourth sound instead of reusing the third. With one path chosen
  // there is no summary, so the import's own message stays: 100 frames at 48 kHz are about 2 ms.
  EXPECT_EQ(clip_of(g_project.sound_table[3])->timeline_start, 0u);
  EXPECT_STREQ(status_message(), "Imported: d.wav (mono, 00:00.002)");
}

TEST_F(SoundImportTest, CommandStartsInTheProjectsDrawerAndACancelImportsNothing) {
  g_ui.file_request = choose_files;
  std::snprintf(g_live.projects_dir, sizeof g_live.projects_dir, "%s", "Work:Songs");
  // g_chosen outlives a test, so it is emptied here to make the requester report a cancel.
  g_chosen.clear();
  sound_import_command();
  ASSERT_EQ(ui.file_drawers.size(), 1u);
  EXPECT_EQ(ui.file_drawers[0], "Work:Songs");
  EXPECT_EQ(g_project.sound_count, 0);
  EXPECT_EQ(undo_count, 0);
  // The drawer is remembered only after a choice, so a cancel leaves it empty and the next request
  // would open in the projects drawer again.
  EXPECT_EQ(last_import_drawer[0], 0);
  g_live.projects_dir[0] = 0;
}

}  // namespace
