// The mix export command: the length rule (the tail for active echoes and
// reverbs), the file of a fixture project as soxi reads it, the transport
// brought to rest first, the clipping report, the requester, and every
// refusal and failure reported as such with the project unchanged.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/mix_export_command.h"
#include "core/live_settings.h"
#include "core/status.h"
#include "core/subsystem_hooks.h"
#include "core/transport.h"
#include "effects/effect_catalogue.h"
#include "platform/dos/dos.h"
#include "project/fake_project_fixture.h"
#include "project/project.h"
#include "project/sound_file.h"
#include "project/track_slots.h"
#include "tests/support/test_env.h"

namespace {

// Collects what the command writes to standard output, in pieces of up to 255 characters. A pipe
// that cannot be opened yields an empty string, and the exit status is dropped, so callers have to
// judge by the text.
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

// The hooks set in SetUp are lambdas without captures and cannot reach the fixture object, so they
// record into these globals, which SetUp clears before each test.
int g_busy_depth = 0;
int g_busy_calls = 0;
int g_toggles = 0;
int g_refreshes = 0;
std::vector<std::string> g_shown;  // every status message while a test runs

class MixExportTest : public projtest::ProjectTest {
 protected:
  std::string dir;

  void SetUp() override {
    ProjectTest::SetUp();
    // The counter outlives the fixture object, so each test gets a drawer of its own and a file
    // left by one test cannot satisfy or spoil an exists check in another.
    static int n = 0;
    dir = testenv::root() + "/export" + std::to_string(++n);
    ASSERT_TRUE(dos::make_dir(dir.c_str()));
    g_busy_depth = g_busy_calls = g_toggles = g_refreshes = 0;
    g_shown.clear();
    g_ui.busy_pointer = [](bool on) {
      // Depth shows whether on and off balance, the call count whether the pointer was touched at
      // all; a depth of 0 alone would not tell a finished render from one that was not started.
      g_busy_depth += on ? 1 : -1;
      ++g_busy_calls;
    };
    // The reset has to come before the two hooks below are installed, or it could undo them.
    subsystem_hooks_reset();
    // The transport's play/stop as it behaves with a running engine.
    g_hooks.transport_toggle_play = [] {
      ++g_toggles;
      g_transport.playing = !g_transport.playing;
    };
    g_hooks.transport_refresh_position = [](int32_t) { ++g_refreshes; };
    status_set_display_hook([](const char* text) { g_shown.emplace_back(text); });
    g_transport = Transport{};
    g_live.projects_dir[0] = 0;
  }

  void TearDown() override {
    status_set_display_hook(nullptr);
    subsystem_hooks_reset();
    g_transport = Transport{};
    // The sounds made by square() belong to the table and are freed here, before the base class
    // tears the project down; clearing each slot leaves no pointer to a freed sound behind.
    for (int32_t i = 0; i < lim::kMaxSounds; ++i) {
      audio_sample_free(g_project.sound_table[i]);
      g_project.sound_table[i] = nullptr;
    }
    g_project.sound_count = 0;
    // Checked here rather than in single tests, so that failed and refused exports are covered as
    // well.
    EXPECT_EQ(g_busy_depth, 0) << "the busy pointer was left on";
    ProjectTest::TearDown();
  }

  // A stereo sound of a steady square wave at `level`, into the sound table.
  AudioSample* square(int32_t frames, int16_t level) {
    // Four bytes a frame: two channels of 16 bits. 48000 frames make 192000 bytes of data behind a
    // 44-byte header.
    const uint32_t data = static_cast<uint32_t>(frames) * 4;
    std::vector<uint8_t> b(44 + data);
    // Writes the low n bytes of v, lowest first, as WAV wants its numbers whatever the byte order
    // of the host.
    auto put = [&](size_t at, uint32_t v, int n) {
      for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    std::memcpy(b.data(), "RIFF", 4);
    // The RIFF size leaves out the first 8 bytes of the file: 44 + data - 8 = 36 + data.
    put(4, 36 + data, 4);
    std::memcpy(b.data() + 8, "WAVEfmt ", 8);
    put(16, 16, 4);
    put(20, 1, 2);
    put(22, 2, 2);
    put(24, 48000, 4);
    put(28, 192000, 4);
    put(32, 4, 2);
    put(34, 16, 2);
    std::memcpy(b.data() + 36, "data", 4);
    put(40, data, 4);
    for (int32_t f = 0; f < frames; ++f) {
      // The sign flips every 50 frames, so a full wave takes 100 frames, or 480 Hz at 48 kHz; the
      // first half is negative.
      const int16_t v = (f / 50) % 2 ? level : static_cast<int16_t>(-level);
      // The cast keeps the two's complement pattern: -4000 becomes 61536 (0xF060) and is stored as
      // 60 F0. The next line puts the same value in the other channel.
      put(44 + 4 * static_cast<size_t>(f), static_cast<uint16_t>(v), 2);
      put(46 + 4 * static_cast<size_t>(f), static_cast<uint16_t>(v), 2);
    }
    char error[128];
    AudioSample* s = sound_file_load_memory(b.data(), static_cast<int64_t>(b.size()), error, sizeof error);
    EXPECT_NE(s, nullptr) << error;
    std::snprintf(s->file_name, sizeof s->file_name, "%s", "square.wav");
    g_project.sound_table[g_project.sound_count++] = s;
    return s;
  }

  static int32_t add_clip(int32_t track, AudioSample* s, uint32_t start) {
    // The clip spans the whole sound, so it ends at start + frames.
    const int32_t i = projtest::add_audio_clip(track, start, static_cast<uint32_t>(s->frames));
    g_project.clip_table[i].sound = s;
    return i;
  }

  // One second of sound ending at frame 48000 + 24000 on track 0, a Reverb
  // on track 1: 1.5 s of content and 3 s of tail.
  void build_fixture() {
    // The clip ends at 72000; the Reverb's tail of 144000 brings the export to 216000 frames, the
    // 4.5 s that the tests below expect.
    add_clip(0, square(48000, 4000), 24000);
    insert_fx_set_type(&g_project.tracks[1], 0, kFxReverb);
  }

  std::string path(const char* name) const { return dir + "/" + name; }
};

// ---- how long ----

TEST_F(MixExportTest, LengthIsTheLastClipEndPlusOneTailForActiveEchoesAndReverbs) {
  struct Case {
    const char* what;
    void (*set_up)();
    uint32_t want;
  };
  // The clips of each case end at 480000, so a wanted 624000 means that one tail of 144000 was
  // added. The two Reverbs sit on different tracks to show that the tail is not counted per
  // effect.
  const Case cases[] = {
      {"no effect", [] {}, 480000},
      {"an active Reverb", [] { insert_fx_set_type(&g_project.tracks[0], 2, kFxReverb); }, 624000},
      {"two Reverbs: one tail",
       [] {
         insert_fx_set_type(&g_project.tracks[0], 0, kFxReverb);
         insert_fx_set_type(&g_project.tracks[3], 1, kFxReverb);
       },
       624000},
      {"an active Delay", [] { insert_fx_set_type(&g_project.tracks[2], 0, kFxDelay); }, 624000},
      {"an inactive Delay",
       [] {
         insert_fx_set_type(&g_project.tracks[2], 0, kFxDelay);
         g_project.tracks[2].inserts[0].active = 0;
       },
       480000},
      {"other effects", [] {
         insert_fx_set_type(&g_project.tracks[0], 0, kFxCompressor);
         insert_fx_set_type(&g_project.tracks[1], 0, kFxChorus);
       }, 480000},
      {"a Reverb on a track beyond the count", [] { insert_fx_set_type(&g_project.tracks[9], 0, kFxReverb); },
       480000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    projtest::fresh_project();  // every track and its effects afresh
    projtest::add_audio_clip(0, 0, 100000);
    // 400000 + 80000 = 480000, well past the audio clip's end at 100000, so the length must come
    // from the MIDI clip.
    projtest::add_midi_clip(2, 400000, 0, 80000);  // the last clip ends at 10 s
    c.set_up();
    EXPECT_EQ(mix_export_frames(), c.want);
  }
}

TEST_F(MixExportTest, AnEmptyProjectHasNothingToExportWhateverItsEffects) {
  insert_fx_set_type(&g_project.tracks[0], 0, kFxReverb);
  // The zero end is returned before the effects are looked at; otherwise the Reverb would give an
  // export of 144000 frames of tail alone.
  EXPECT_EQ(mix_export_frames(), 0u);
  const std::string p = path("mix.wav");
  EXPECT_EQ(mix_export_to_file(p.c_str()), 0);
  EXPECT_STREQ(status_message(), "Nothing to export");
  EXPECT_FALSE(dos::exists(p.c_str()));
  // Cleared so that the next check cannot pass on the message left by mix_export_to_file.
  status_set_message("");
  EXPECT_EQ(mix_export_command(), 0);
  EXPECT_STREQ(status_message(), "Nothing to export");
  EXPECT_TRUE(ui.file_requests.empty()) << "no requester for an empty project";
  EXPECT_EQ(g_busy_calls, 0);
}

// ---- the file ----

TEST_F(MixExportTest, ExportWritesTheWholeMixAsSoxiReadsIt) {
  build_fixture();
  const projtest::Image before = projtest::capture();
  const std::string p = path("Song-mix.wav");
  ASSERT_EQ(mix_export_to_file(p.c_str()), 1);
  EXPECT_STREQ(status_message(), "Exported: Song-mix.wav (00:04.500)");
  // One call switches the pointer on before the render and one switches it off after.
  EXPECT_EQ(g_busy_calls, 2);
  EXPECT_EQ(g_refreshes, 1);
  EXPECT_EQ(g_toggles, 0) << "a stopped transport is left alone";
  ASSERT_FALSE(g_shown.empty());
  EXPECT_EQ(g_shown.front(), "Exporting: 0 %");
  ASSERT_TRUE(dos::exists(p.c_str()));
  if (have_soxi()) {
    // soxi prints one value a line, in the order asked: channels, rate, bits and frames. 216000
    // frames at 48000 a second are the 4.5 s of the status message.
    EXPECT_EQ(capture("soxi -c '" + p + "'; soxi -r '" + p + "'; soxi -b '" + p + "'; soxi -s '" + p + "'"),
              "2\n48000\n16\n216000\n");
  } else {
    // A missing soxi fails the test instead of skipping it, so an unchecked file does not pass
    // unnoticed.
    ADD_FAILURE() << "soxi missing: the file was not checked by sox";
  }
  // The export changes nothing of the project.
  EXPECT_EQ(projtest::image_diff(before, projtest::capture()), "");
  EXPECT_EQ(project_modified, 0);
}

TEST_F(MixExportTest, PlaybackIsStoppedThroughTheTransportFirst) {
  build_fixture();
  g_transport.playing = 1;
  ASSERT_EQ(mix_export_to_file(path("a.wav").c_str()), 1);
  EXPECT_EQ(g_toggles, 1);
  EXPECT_EQ(g_transport.playing, 0);

  // A transport that does not come to rest (no engine to stop it) makes the
  // export fail at once rather than render beside playback.
  g_hooks.transport_toggle_play = [] { ++g_toggles; };
  // The replaced hook counts the call but leaves playing at 1, so the refusal comes from the
  // render, after the transport was asked to stop.
  g_transport.playing = 1;
  const std::string p = path("b.wav");
  EXPECT_EQ(mix_export_to_file(p.c_str()), 0);
  EXPECT_EQ(std::string(status_message()), "Cannot export: " + p);
  EXPECT_EQ(g_toggles, 2);
  // Put back to 0 so that scrubbing alone is what refuses the next export.
  g_transport.playing = 0;

  g_transport.scrubbing = 1;
  EXPECT_EQ(mix_export_to_file(p.c_str()), 0);
  EXPECT_EQ(g_toggles, 2) << "a scrub is not stopped through play/stop";
  g_transport.scrubbing = 0;
}

TEST_F(MixExportTest, ClippingIsReportedAndTheTransportClipBitsStay) {
  add_clip(0, square(4800, 32000), 0);
  g_project.tracks[0].volume = 1000;  // above unity: a full-scale square clips
  // The render reports clipping into a local word of mix_export_to_file; the transport's own word
  // must still be 0 afterwards.
  g_transport.clip_bits = 0;
  ASSERT_EQ(mix_export_to_file(path("loud.wav").c_str()), 1);
  EXPECT_STREQ(status_message(), "Exported: loud.wav (00:00.100) - CLIPPING!");
  EXPECT_EQ(g_transport.clip_bits, 0u);
}

TEST_F(MixExportTest, FailuresAreReportedAsFailures) {
  build_fixture();
  const std::string unwritable = dir + "/no/such/drawer/mix.wav";
  EXPECT_EQ(mix_export_to_file(unwritable.c_str()), 0);
  EXPECT_EQ(std::string(status_message()), "Cannot export: " + unwritable);
  // The position is refreshed after a failed render too, since the transport was already brought
  // to rest for it.
  EXPECT_EQ(g_refreshes, 1);
  EXPECT_FALSE(dos::exists(unwritable.c_str()));

  // Too long for a path: refused whole rather than cut into another name.
  const std::string long_path = dir + "/" + std::string(700, 'x') + ".wav";
  EXPECT_EQ(mix_export_to_file(long_path.c_str()), 0);
  EXPECT_EQ(std::string(status_message()).rfind("Cannot export: ", 0), 0u);
  EXPECT_EQ(g_busy_depth, 0);
}

// ---- progress ----

TEST_F(MixExportTest, ProgressShowsWholePercentsIn64Bits) {
  struct Case {
    uint32_t done, total;
    const char* want;
  };
  // The division cuts off rather than rounds: 262143 x 100 / 262144 is just under 100 and shows
  // 99, so 100 appears only when all frames are done.
  const Case cases[] = {
      {0, 270000, "Exporting: 0 %"},
      {131072, 262144, "Exporting: 50 %"},
      {262143, 262144, "Exporting: 99 %"},
      {3000000000u, 4000000000u, "Exporting: 75 %"},  // done x 100 needs more than 32 bits
      {0, 0, "Exporting: 0 %"},
      {2, 0, "Exporting: 200 %"},  // a total of 0 counts as 1
  };
  for (const Case& c : cases) {
    mix_export_on_progress(c.done, c.total);
    EXPECT_STREQ(status_message(), c.want) << c.done << " of " << c.total;
  }
}

// ---- the command ----

TEST_F(MixExportTest, CommandAsksForTheFileWithTheDefaultNameAndExportsIt) {
  build_fixture();
  // Without a drawer or a name: the projects drawer, then SYS:.
  EXPECT_EQ(mix_export_command(), 0);  // cancelled
  std::snprintf(g_live.projects_dir, sizeof g_live.projects_dir, "%s", "Work:Songs");
  EXPECT_EQ(mix_export_command(), 0);
  ASSERT_EQ(ui.file_requests.size(), 2u);
  EXPECT_EQ(ui.file_titles[0], "Export the mix (16-bit stereo WAV, 48 kHz)");
  EXPECT_EQ(ui.file_names[0], "Quorvane Studio-mix.wav");
  EXPECT_EQ(ui.file_drawers[0], "SYS:");
  EXPECT_EQ(ui.file_drawers[1], "Work:Songs");
  EXPECT_EQ(ui.file_requests[0].save_mode, 1);
  EXPECT_STREQ(ui.file_requests[0].button, "Export");
  EXPECT_EQ(g_busy_calls, 0);

  // projects_dir is still set here, so the third request also shows that the project's own drawer
  // goes before it.
  std::snprintf(g_project.drawer_path, sizeof g_project.drawer_path, "%s", dir.c_str());
  std::snprintf(g_project.project_name, sizeof g_project.project_name, "%s", "Demo");
  // The drawer's path has a last part that is not empty, so it is the is_dir check that turns it
  // down, before any render starts.
  ui.file_answers.push_back(dir);  // the file field left empty
  EXPECT_EQ(mix_export_command(), 0);
  EXPECT_EQ(g_busy_calls, 0);
  ASSERT_EQ(ui.file_requests.size(), 3u);
  EXPECT_EQ(ui.file_names[2], "Demo-mix.wav");
  EXPECT_EQ(ui.file_drawers[2], dir);

  const std::string p = path("Demo-mix.wav");
  ui.file_answers.push_back(p);
  EXPECT_EQ(mix_export_command(), 1);
  EXPECT_STREQ(status_message(), "Exported: Demo-mix.wav (00:04.500)");
  EXPECT_TRUE(dos::exists(p.c_str()));
  // TearDown does not clear this setting, so the test takes back its own change.
  g_live.projects_dir[0] = 0;
}

}  // namespace
