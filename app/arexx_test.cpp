// The ARexx service: argument trimming, FORCE, command parsing and the
// return codes of scripted messages, each command on the operation behind
// it (the engine faked, files under the test's volumes).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/arexx.h"
#include "core/status.h"
#include "core/subsystem_hooks.h"
#include "core/shared_word.h"
#include "core/transport.h"
#include "core/ui_calls.h"
#include "platform/dos/dos.h"
#include "platform/exec/exec.h"
#include "platform/rexx/rexx.h"
#include "prefs/prefs.h"
#include "prefs/recent.h"
#include "project/drawer.h"
#include "project/project.h"
#include "project/project_file.h"
#include "ui/transport_bar.h"
#include "ui/transport_calls.h"

namespace {

// What the faked engine was asked.
struct Engine {
  int plays = 0;
  int stops = 0;
  uint32_t last_play = 0;
};
Engine engine;

void put(std::vector<uint8_t>& b, size_t at, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A PCM WAV of 16-bit samples (interleaved).
std::vector<uint8_t> wav16(int rate, int channels, const std::vector<int16_t>& samples) {
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> b(44 + data);
  std::memcpy(b.data(), "RIFF", 4);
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
  for (size_t i = 0; i < samples.size(); ++i) put(b, 44 + 2 * i, static_cast<uint16_t>(samples[i]), 2);
  return b;
}

std::string trimmed(const char* in) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s", in);
  arg_trim(buf);
  return buf;
}

TEST(ArgTrim, BlanksNewlinesAndOnePairOfQuotes) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"  My Song  ", "My Song"},
      {"\tsong\n", "song"},
      {"'My Song.bvp'", "My Song.bvp"},
      {"  \"a b\" \n", "a b"},
      {"'", "'"},          // a single quote alone stays
      {"''", ""},
      {"'mixed\"", "'mixed\""},  // different quotes stay
      {"\"\"x\"\"", "\"x\""},   // only one pair goes
      {"", ""},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trimmed(c.in), c.out) << "[" << c.in << "]";
}

TEST(ArgTakeForce, OnlyATrailingWord) {
  const struct {
    const char* in;
    int32_t force;
    const char* out;
  } cases[] = {
      {"My Song FORCE", 1, "My Song"},
      {"My Song force", 1, "My Song"},
      {"FORCE", 1, ""},
      {"My Song xFORCE", 0, "My Song xFORCE"},
      {"xFORCE", 0, "xFORCE"},
      {"FORC", 0, "FORC"},
      {"'My Song'  FORCE", 1, "My Song"},  // the rest is trimmed again
      {"FORCE My Song", 0, "FORCE My Song"},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s", c.in);
    EXPECT_EQ(arg_take_force(buf), c.force) << c.in;
    EXPECT_STREQ(buf, c.out) << c.in;
  }
}

class ArexxService : public ::testing::Test {
 protected:
  void SetUp() override {
    port = exec::create_port();
    reply = exec::create_port();
    ASSERT_NE(port, nullptr);
    ASSERT_NE(reply, nullptr);
    quit_requested = 0;
    project_modified = 0;
    g_transport = Transport{};
    subsystem_hooks_reset();
    ui_calls_reset();
    transport_calls_reset();
    project_state_zero();
    project_init_defaults();
    selected_track = 0;
    sync_enabled = 0;
    engine = Engine{};
    g_transport_calls.engine_play = [](uint32_t frame) {
      ++engine.plays;
      engine.last_play = frame;
      g_transport.playing = 1;
    };
    g_transport_calls.engine_stop = [] {
      ++engine.stops;
      g_transport.playing = 0;
    };
  }
  void TearDown() override {
    exec::delete_port(port);
    exec::delete_port(reply);
    quit_requested = 0;
    project_modified = 0;
    project_clear();
    subsystem_hooks_reset();
    transport_calls_reset();
    // Saves and loads put their paths into the recent list; later tests of
    // this executable start the program, which would open the last one.
    dos::delete_file(kRecentPath);
    for (char* r : g_prefs.recent) r[0] = '\0';
  }

  // Queues one message, serves the port, returns it as replied.
  rexx::RexxMsg* send(const char* line, int32_t kind = rexx::kRexxCommand, int32_t wants_result = 1) {
    auto* m = new rexx::RexxMsg;
    m->reply_port = reply;
    m->kind = kind;
    m->wants_result = wants_result;
    std::snprintf(m->line, sizeof m->line, "%s", line);
    exec::put_msg(port, m);
    arexx_service(port);
    auto* back = static_cast<rexx::RexxMsg*>(exec::get_msg(reply));
    EXPECT_EQ(back, m) << line;
    kept.emplace_back(m);
    return m;
  }

  exec::MsgPort* port = nullptr;
  exec::MsgPort* reply = nullptr;
  std::vector<std::unique_ptr<rexx::RexxMsg>> kept;
};

TEST_F(ArexxService, GetposAnswersMilliseconds) {
  g_transport.position = 48000 * 3 + 47;  // 3 s and not quite a millisecond
  rexx::RexxMsg* m = send("GETPOS");
  EXPECT_EQ(m->rc, kRcOk);
  EXPECT_STREQ(m->result, "3000");
  // Words compare without regard to case, after leading blanks.
  m = send("   getPos");
  EXPECT_EQ(m->rc, kRcOk);
  EXPECT_STREQ(m->result, "3000");
  // No result when none was asked for.
  m = send("GETPOS", rexx::kRexxCommand, 0);
  EXPECT_EQ(m->rc, kRcOk);
  EXPECT_STREQ(m->result, "");
}

TEST_F(ArexxService, QuitRefusesUnsavedChangesWithoutForce) {
  project_modified = 1;
  EXPECT_EQ(send("QUIT")->rc, kRcRefused);
  EXPECT_EQ(quit_requested, 0);
  EXPECT_EQ(send("QUIT xFORCE")->rc, kRcRefused);
  EXPECT_EQ(quit_requested, 0);
  EXPECT_EQ(send("quit force")->rc, kRcOk);
  EXPECT_EQ(quit_requested, 1);
}

TEST_F(ArexxService, QuitOfASavedProject) {
  EXPECT_EQ(send("QUIT")->rc, kRcOk);
  EXPECT_EQ(quit_requested, 1);
}

TEST_F(ArexxService, UnknownWordsAndBadMessagesGiveRc10) {
  for (const char* line : {"FROB", "", "   ", "PLAYX", "GET POS"}) {
    rexx::RexxMsg* m = send(line);
    EXPECT_EQ(m->rc, kRcFailed) << line;
    EXPECT_STREQ(m->result, "") << line;
  }
  // A word is at most 15 characters: the rest does not make it another one.
  EXPECT_EQ(send("GETPOSGETPOSGETPOS")->rc, kRcFailed);
  EXPECT_EQ(send("QUITQUITQUITQUITQUIT")->rc, kRcFailed);
  EXPECT_EQ(quit_requested, 0);
  // Neither a command nor a front request.
  EXPECT_EQ(send("QUIT", 7)->rc, kRcFailed);
  EXPECT_EQ(quit_requested, 0);
}

TEST_F(ArexxService, AnUnterminatedLineIsReadWithinItsBuffer) {
  auto* m = new rexx::RexxMsg;
  m->reply_port = reply;
  std::memset(m->line, 'A', sizeof m->line);  // no terminator anywhere
  exec::put_msg(port, m);
  arexx_service(port);
  EXPECT_EQ(exec::get_msg(reply), m);
  EXPECT_EQ(m->rc, kRcFailed);
  kept.emplace_back(m);
}

TEST_F(ArexxService, PlayAndStopOnlyChangeThePlayState) {
  EXPECT_EQ(send("PLAY")->rc, kRcOk);
  EXPECT_EQ(engine.plays, 1);
  EXPECT_EQ(send("play")->rc, kRcOk);  // already playing: nothing more
  EXPECT_EQ(engine.plays, 1);
  EXPECT_EQ(send("STOP")->rc, kRcOk);
  EXPECT_EQ(engine.stops, 1);
  EXPECT_EQ(send("STOP")->rc, kRcOk);
  EXPECT_EQ(engine.stops, 1);
}

TEST_F(ArexxService, LocateTakesWholeMillisecondsThatFitTheFrameWord) {
  const struct {
    const char* line;
    int32_t rc;
    uint32_t position;  // afterwards (starts at 7 frames)
  } cases[] = {
      {"LOCATE 1000", kRcOk, 48000},
      {"LOCATE 0", kRcOk, 0},
      {"LOCATE '250'", kRcOk, 12000},  // the argument loses its quotes
      {"LOCATE -5", kRcFailed, 7},
      {"LOCATE", kRcFailed, 7},
      {"LOCATE 12x", kRcFailed, 7},
      {"LOCATE 1.5", kRcFailed, 7},
      {"LOCATE +5", kRcFailed, 7},
      // The largest frame is 4294967295: 89478485 ms still fit, one more
      // does not, and a long run of digits never wraps around.
      {"LOCATE 89478485", kRcOk, 89478485u * 48},
      {"LOCATE 89478486", kRcFailed, 7},
      {"LOCATE 184467440737095516160", kRcFailed, 7},
  };
  for (const auto& c : cases) {
    g_transport.position = 7;
    EXPECT_EQ(send(c.line)->rc, c.rc) << c.line;
    EXPECT_EQ(g_transport.position, c.position) << c.line;
  }
  g_transport.position = 7;
  EXPECT_EQ(send("LOCATE 1000")->rc, kRcOk);
  EXPECT_STREQ(send("GETPOS")->result, "1000");
  EXPECT_EQ(engine.plays, 0);
}

TEST_F(ArexxService, LocateWhilePlayingRestartsTheEngineThere) {
  g_transport.playing = 1;
  g_transport.position = 5;
  EXPECT_EQ(send("LOCATE 2000")->rc, kRcOk);
  EXPECT_EQ(engine.plays, 1);
  EXPECT_EQ(engine.last_play, 96000u);
}

TEST_F(ArexxService, OpenTakesForceOffTheEndOfItsArgument) {
  // A project named "My Song" in a drawer of that name.
  ASSERT_TRUE(dos::make_dir("T:Songs"));
  ASSERT_TRUE(dos::make_dir("T:Songs/My Song"));
  std::snprintf(g_project.drawer_path, sizeof g_project.drawer_path, "T:Songs/My Song");
  std::snprintf(g_project.project_name, sizeof g_project.project_name, "My Song");
  g_project.tempo_bpm = 97;
  ASSERT_EQ(project_save(), 1);
  project_clear();
  project_init_defaults();

  // Empty names, with and without FORCE.
  EXPECT_EQ(send("OPEN")->rc, kRcFailed);
  EXPECT_EQ(send("OPEN FORCE")->rc, kRcFailed);
  EXPECT_EQ(send("OPEN   force  ")->rc, kRcFailed);
  // Unsaved changes refuse without FORCE; "xFORCE" is part of the name.
  project_modified = 1;
  EXPECT_EQ(send("OPEN T:Songs/My Song/My Song.bvp")->rc, kRcRefused);
  EXPECT_EQ(send("OPEN T:Songs/My Song/My Song.bvpxFORCE")->rc, kRcRefused);
  EXPECT_EQ(g_project.tempo_bpm, 120);
  EXPECT_EQ(send("OPEN T:Songs/My Song/My Song.bvp FORCE")->rc, kRcOk);
  EXPECT_EQ(g_project.tempo_bpm, 97);
  EXPECT_STREQ(g_project.project_name, "My Song");
  EXPECT_EQ(project_modified, 0);
  // Quotes go; a file that cannot be opened fails.
  g_project.tempo_bpm = 120;
  EXPECT_EQ(send("OPEN 'T:Songs/My Song/My Song.bvp'")->rc, kRcOk);
  EXPECT_EQ(g_project.tempo_bpm, 97);
  EXPECT_EQ(send("OPEN \"T:Songs/nothing.bvp\" FORCE")->rc, kRcFailed);
  EXPECT_EQ(g_project.tempo_bpm, 97);  // the current project stays
}

TEST_F(ArexxService, ImportNeedsAFileAndAnAddedSound) {
  EXPECT_EQ(send("IMPORT")->rc, kRcFailed);
  EXPECT_EQ(send("IMPORT T:missing.wav")->rc, kRcFailed);
  EXPECT_EQ(g_project.sound_count, 0);
  const std::vector<uint8_t> wav = wav16(48000, 1, std::vector<int16_t>(4800, 1000));
  ASSERT_TRUE(dos::write_file("T:tone.wav", wav.data(), static_cast<int64_t>(wav.size())));
  selected_track = 1;
  EXPECT_EQ(send("IMPORT \"T:tone.wav\"")->rc, kRcOk);
  ASSERT_EQ(g_project.sound_count, 1);
  const Clip& c = g_project.clip_table[0];
  EXPECT_EQ(c.in_use, 1);
  EXPECT_EQ(c.track, 1);  // the selected audio track
  EXPECT_EQ(c.timeline_start, 0u);
  EXPECT_EQ(c.length, 4800u);
}

TEST_F(ArexxService, SaveAsksForADrawerFirstAndExportNamesItsFile) {
  // No drawer and the requester cancelled.
  EXPECT_EQ(send("SAVE")->rc, kRcFailed);
  // Nothing to export yet.
  EXPECT_EQ(send("EXPORT")->rc, kRcFailed);

  ASSERT_TRUE(dos::make_dir("T:Mix"));
  std::snprintf(g_project.drawer_path, sizeof g_project.drawer_path, "T:Mix");
  std::snprintf(g_project.project_name, sizeof g_project.project_name, "Tune");
  const std::vector<uint8_t> wav = wav16(48000, 2, std::vector<int16_t>(2 * 2400, 500));
  ASSERT_TRUE(dos::write_file("T:short.wav", wav.data(), static_cast<int64_t>(wav.size())));
  ASSERT_EQ(send("IMPORT T:short.wav")->rc, kRcOk);
  project_modified = 1;
  EXPECT_EQ(send("SAVE")->rc, kRcOk);
  EXPECT_TRUE(dos::exists("T:Mix/Tune.bvp"));
  EXPECT_EQ(project_modified, 0);

  rexx::RexxMsg* m = send("EXPORT");
  EXPECT_EQ(m->rc, kRcOk);
  EXPECT_STREQ(m->result, "T:Mix/Tune-mix.wav");
  EXPECT_TRUE(dos::exists("T:Mix/Tune-mix.wav"));
  m = send("EXPORT 'T:other mix.wav'");
  EXPECT_EQ(m->rc, kRcOk);
  EXPECT_STREQ(m->result, "T:other mix.wav");
  EXPECT_TRUE(dos::exists("T:other mix.wav"));
  // A file that cannot be written.
  EXPECT_EQ(send("EXPORT T:no such drawer/x.wav")->rc, kRcFailed);
}

TEST_F(ArexxService, ArgumentsTooLongForTheirFieldAreRefusedNotCut) {
  ASSERT_TRUE(dos::make_dir("T:Mix"));
  std::snprintf(g_project.drawer_path, sizeof g_project.drawer_path, "T:Mix");
  const std::vector<uint8_t> wav = wav16(48000, 2, std::vector<int16_t>(2 * 2400, 500));
  ASSERT_TRUE(dos::write_file("T:short.wav", wav.data(), static_cast<int64_t>(wav.size())));
  ASSERT_EQ(send("IMPORT T:short.wav")->rc, kRcOk);
  // A path whose first characters name a file that exists: cutting it would
  // overwrite that file.
  const std::vector<uint8_t> keep = {1, 2, 3};
  const std::string deep = "T:Mix/" + std::string(200, 'd') + "/" + std::string(200, 'e');
  ASSERT_TRUE(dos::make_dir(("T:Mix/" + std::string(200, 'd')).c_str()));
  ASSERT_TRUE(dos::make_dir(deep.c_str()));
  const std::string victim = deep + "/" + std::string(kArexxArgumentChars - deep.size() - 1, 'k');
  ASSERT_EQ(victim.size(), kArexxArgumentChars);
  ASSERT_TRUE(dos::write_file(victim.c_str(), keep.data(), 3));
  struct Case { std::string line; };
  const Case cases[] = {
      {"EXPORT " + victim + ".wav"},                                         // cut, it names the victim
      {"EXPORT " + victim + std::string(200, 'x')},
      {"LOCATE " + std::string(kArexxArgumentChars + 1 - 5, '0') + "50000"},  // a number cut would be another
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 40));
    word_store(g_transport.position, 0u);
    EXPECT_EQ(send(c.line.c_str())->rc, kRcFailed);
    EXPECT_EQ(word_load(g_transport.position), 0u);
  }
  std::vector<uint8_t> now;
  ASSERT_TRUE(dos::read_file(victim.c_str(), now, 16));
  EXPECT_EQ(now, keep);
  std::vector<dos::DirEntry> left;
  ASSERT_TRUE(dos::scan_dir(deep.c_str(), left));
  EXPECT_EQ(left.size(), 1u);  // the victim alone: no export was written
  // At the limit the argument is taken whole.
  EXPECT_EQ(send(("LOCATE " + std::string(kArexxArgumentChars - 4, '0') + "1000").c_str())->rc, kRcOk);
  EXPECT_EQ(word_load(g_transport.position), 48000u);
}

TEST_F(ArexxService, SyncOnAndOff) {
  // The library is missing: ON fails, OFF while not connected is fine.
  EXPECT_EQ(send("SYNC OFF")->rc, kRcOk);
  EXPECT_EQ(send("SYNC ON")->rc, kRcFailed);
  EXPECT_STREQ(status_message(), "BrivantSync.library not found");
  EXPECT_EQ(send("SYNC")->rc, kRcFailed);
  EXPECT_EQ(send("SYNC MAYBE")->rc, kRcFailed);
  // With partners to connect to.
  g_hooks.sync_connect = [] { return int32_t{1}; };
  static int disconnects;
  disconnects = 0;
  g_hooks.sync_disconnect = [] { ++disconnects; };
  EXPECT_EQ(send("sync on")->rc, kRcOk);
  EXPECT_EQ(sync_enabled, 1);
  EXPECT_STREQ(status_message(), "BrivantSync sync on");
  EXPECT_EQ(send("SYNC OFF")->rc, kRcOk);
  EXPECT_EQ(sync_enabled, 0);
  EXPECT_EQ(disconnects, 1);
  EXPECT_STREQ(status_message(), "Sync off");
}

TEST_F(ArexxService, MasteringOpensNothingYet) {
  // The Mastering Assistant's window is not part of the program yet: every
  // word but OFF says so and gives RC 0, except OPEN, which loads no take.
  static int closes;
  closes = 0;
  g_hooks.tools[kToolMastering].close = [] { ++closes; };
  EXPECT_EQ(send("MASTERING OFF")->rc, kRcOk);
  EXPECT_EQ(closes, 1);
  for (const char* line : {"MASTERING", "MASTERING PLAY", "MASTERING RENDER", "MASTERING FROB"}) {
    status_set_message("");
    EXPECT_EQ(send(line)->rc, kRcOk) << line;
    EXPECT_STREQ(status_message(), "Mastering Assistant: not available yet") << line;
  }
  EXPECT_EQ(send("MASTERING OPEN \"T:take.wav\"")->rc, kRcFailed);
  EXPECT_EQ(closes, 1);
}

TEST_F(ArexxService, FrontRequestIsAnswered) {
  // Without a window there is no screen to raise, but the second instance
  // still gets its answer.
  EXPECT_EQ(send("", rexx::kRexxScreenToFront)->rc, kRcOk);
}

TEST_F(ArexxService, EveryWaitingMessageIsAnswered) {
  rexx::RexxMsg a, b, c;
  for (rexx::RexxMsg* m : {&a, &b, &c}) {
    m->reply_port = reply;
    std::snprintf(m->line, sizeof m->line, "GETPOS");
    exec::put_msg(port, m);
  }
  arexx_service(port);
  int replied = 0;
  while (exec::get_msg(reply)) ++replied;
  EXPECT_EQ(replied, 3);
  EXPECT_EQ(exec::get_msg(port), nullptr);
}

}  // namespace
