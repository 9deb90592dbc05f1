// The project drawer and the project commands against a scripted interface:
// emptying the project, the drawer and open requesters, Save of a new
// project, the unsaved-changes question with each answer, the names of sound
// copies and the choice of the newest take in "Bounce".
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/live_settings.h"
#include "core/status.h"
#include "core/transport.h"
#include "platform/dos/dos.h"
#include "prefs/prefs.h"
#include "project/drawer.h"
#include "project/fake_project_fixture.h"
#include "project/project.h"
#include "project/project_file.h"
#include "project/undo.h"

namespace {

using projtest::ProjectTest;

// Call counts of two interface hooks that ScriptedUi does not record. They are globals because the
// lambdas installed in SetUp capture nothing and so cannot reach fixture members.
int g_clipboard_frees = 0;
int g_view_resets = 0;

// Adds to the scripted interface a drawer of its own for each test, set as the projects directory,
// and a transport in its initial state.
class DrawerTest : public ProjectTest {
 protected:
  std::string parent;
  void SetUp() override {
    // Must come first: the base resets the interface calls and installs the scripted ones, which
    // would drop hooks set earlier.
    ProjectTest::SetUp();
    // Counts up over the whole run, giving T:drawer1, T:drawer2 and so on, so files written by one
    // test do not take names in the next.
    static int serial = 0;
    parent = "T:drawer" + std::to_string(++serial);
    ASSERT_TRUE(dos::make_dir(parent.c_str()));
    std::snprintf(g_live.projects_dir, sizeof g_live.projects_dir, "%s", parent.c_str());
    g_transport = Transport{};
    g_clipboard_frees = 0;
    g_view_resets = 0;
    g_ui.midi_clipboard_free = [] { ++g_clipboard_frees; };
    g_ui.arrange_view_reset = [] { ++g_view_resets; };
  }
  void TearDown() override {
    g_live.projects_dir[0] = 0;
    // Empties the project while the scripted calls are still installed, since project_clear calls
    // the interface. The base takes them away afterwards.
    project_clear();
    ProjectTest::TearDown();
  }
  bool file_exists(const std::string& p) const { return dos::exists(p.c_str()); }
};

void write_file(const std::string& path, const char* text) {
  // A failed ASSERT leaves this helper only. The calling test is marked as failed but runs on.
  ASSERT_TRUE(dos::write_file(path.c_str(), text, static_cast<int64_t>(std::strlen(text))));
}

// ---- clear ----

TEST_F(DrawerTest, ClearEmptiesTheProjectAndTellsTheInterface) {
  // Starts from a project with effects, lanes, clips and takes, so that each table has something
  // for project_clear to remove.
  projtest::build_rich_project();
  undo_push();
  undo_push();
  std::snprintf(g_project.drawer_path, sizeof g_project.drawer_path, "%s", "T:somewhere");
  std::snprintf(g_project.project_name, sizeof g_project.project_name, "%s", "Old");
  g_project.sync_offset_ms = 300;
  g_project.tempo_bpm = 140;
  g_project.beats_per_bar = 3;
  selected_track = 4;
  project_modified = 1;
  g_transport.playing = 1;  // no audio process runs: the wait ends at once
  g_transport.recording = 1;
  g_transport.position = 12345;
  g_transport.loop_on = 1;
  g_transport.loop_start = 10;
  g_transport.loop_end = 20;

  project_clear();

  EXPECT_EQ(undo_count, 0);
  EXPECT_EQ(redo_count, 0);
  EXPECT_EQ(g_project.sound_count, 0);
  for (const Clip& c : g_project.clip_table) ASSERT_EQ(c.in_use, 0);
  // Four tracks, the third named "Piano 1", at 120 bpm show that the defaults were set up again
  // and the state was not merely zeroed.
  EXPECT_EQ(g_project.track_count, 4);
  EXPECT_STREQ(g_project.tracks[2].name, "Piano 1");
  EXPECT_EQ(g_project.tempo_bpm, 120);
  EXPECT_EQ(g_project.beats_per_bar, 4);
  // Checks all track records. Track 20 lies beyond the six in use, yet build_rich_project gave it
  // an effect state that has to go as well.
  for (const Track& t : g_project.tracks) {
    for (const InsertSlot& s : t.inserts) ASSERT_EQ(s.state, nullptr);
    ASSERT_EQ(t.lane_count, 0);
  }
  EXPECT_EQ(projtest::runtime_diff(), "");
  EXPECT_EQ(g_project.sync_offset_ms, 0);
  EXPECT_EQ(selected_track, 0);
  EXPECT_EQ(project_modified, 0);
  EXPECT_STREQ(g_project.drawer_path, "");
  EXPECT_STREQ(g_project.project_name, "");
  EXPECT_EQ(g_transport.playing, 0);
  EXPECT_EQ(g_transport.recording, 0);
  EXPECT_EQ(g_transport.position, 0u);
  EXPECT_EQ(g_transport.loop_on, 0);
  EXPECT_EQ(g_transport.loop_start, 0u);
  EXPECT_EQ(g_transport.loop_end, 0u);

  EXPECT_EQ(g_clipboard_frees, 1);
  EXPECT_EQ(g_view_resets, 1);
  EXPECT_EQ(ui.closed, kToolWindowMidiEffects | kToolWindowRhythm | kToolWindowInstrument | kToolWindowInsertEffect);
  ASSERT_FALSE(ui.track_closes.empty());
  // Looks at the last recorded close only: -1 stands for the windows of all tracks, not of one.
  EXPECT_EQ(ui.track_closes.back(), -1);
  EXPECT_GE(ui.tempo_refreshes, 1);
}

// ---- the drawer requester and Save ----

TEST_F(DrawerTest, TheDrawerRequesterCreatesOrAcceptsTheDrawer) {
  // Each request takes one queued answer. Once the queue is empty, a request counts as cancelled.
  ui.file_answers.push_back(parent + "/Song");
  ASSERT_EQ(project_drawer_request(), 1);
  EXPECT_EQ(std::string(g_project.drawer_path), parent + "/Song");
  EXPECT_STREQ(g_project.project_name, "Song");
  EXPECT_TRUE(dos::is_dir((parent + "/Song").c_str()));
  ASSERT_EQ(ui.file_requests.size(), 1u);
  EXPECT_EQ(ui.file_titles[0], "Create project: choose the drawer and type its name");
  EXPECT_STREQ(ui.file_requests[0].button, "Create");
  EXPECT_EQ(ui.file_requests[0].save_mode, 1);
  EXPECT_EQ(ui.file_names[0], "MyProject");
  // Read from the copied strings, because the recorded request points into g_live.projects_dir,
  // whose text changes further down.
  EXPECT_EQ(ui.file_drawers[0], parent);

  // An existing drawer is accepted; Save as's texts are used for its request.
  drawer_request_title = "Save project as";
  drawer_request_button = "Save";
  ui.file_answers.push_back(parent + "/Song");
  EXPECT_EQ(project_drawer_request(), 1);
  EXPECT_EQ(ui.file_titles[1], "Save project as");
  EXPECT_STREQ(ui.file_requests[1].button, "Save");
  // The two texts are globals that outlive the test, so they go back to their defaults before
  // another test opens the requester.
  drawer_request_title = kDrawerRequestTitle;
  drawer_request_button = kDrawerRequestButton;

  // Without projects_dir the requester starts in SYS:.
  g_live.projects_dir[0] = 0;
  EXPECT_EQ(project_drawer_request(), 0);  // cancelled
  EXPECT_EQ(ui.file_drawers[2], "SYS:");
  // The cancelled request left the path of the earlier, accepted one in place.
  EXPECT_EQ(std::string(g_project.drawer_path), parent + "/Song");
}

TEST_F(DrawerTest, ADrawerThatCannotBeMadeChangesNothing) {
  write_file(parent + "/Plain", "a file, not a drawer");
  // Three ways to fail: a plain file already has the name, the parent drawer is missing, and the
  // path ends in "/" and so has no name part. The last is refused before make_dir is reached.
  const std::vector<std::string> answers = {parent + "/Plain", parent + "/no/such/Song", parent + "/"};
  for (const std::string& a : answers) {
    SCOPED_TRACE(a);
    ui.file_answers.push_back(a);
    EXPECT_EQ(project_drawer_request(), 0);
    EXPECT_STREQ(g_project.drawer_path, "");
    EXPECT_STREQ(g_project.project_name, "");
  }
}

TEST_F(DrawerTest, SavingANewProjectAsksForItsDrawerFirst) {
  project_modified = 1;
  EXPECT_EQ(project_save_command(), 0);  // cancelled
  EXPECT_EQ(ui.file_requests.size(), 1u);
  // A cancelled Save must leave the project marked as changed, or the changes could later be
  // dropped without a question.
  EXPECT_EQ(project_modified, 1);
  EXPECT_STREQ(g_project.drawer_path, "");

  ui.file_answers.push_back(parent + "/Tune");
  ASSERT_EQ(project_save_command(), 1);
  // The last part of the chosen path names both the drawer and the file in it, so "Tune" gives
  // Tune/Tune.bvp.
  EXPECT_TRUE(file_exists(parent + "/Tune/Tune.bvp"));
  EXPECT_EQ(project_modified, 0);
  EXPECT_STREQ(status_message(), "Project saved: Tune.bvp");
  EXPECT_STREQ(g_prefs.recent[0], (parent + "/Tune/Tune.bvp").c_str());

  // With a drawer, Save asks nothing.
  project_modified = 1;
  ASSERT_EQ(project_save_command(), 1);
  // Still two requests, the cancelled one and the answered one, so the second save opened no
  // requester.
  EXPECT_EQ(ui.file_requests.size(), 2u);
}

// ---- the unsaved-changes question ----

TEST_F(DrawerTest, UnsavedChangesConfirmFollowsTheAnswer) {
  EXPECT_EQ(unsaved_changes_confirm("Quit"), 1);  // nothing to lose: no question
  EXPECT_TRUE(ui.easy_bodies.empty());

  project_modified = 1;
  ui.easy_answers = {0};  // Cancel
  EXPECT_EQ(unsaved_changes_confirm("Quit"), 0);
  EXPECT_EQ(project_modified, 1);
  ASSERT_EQ(ui.easy_bodies.size(), 1u);
  EXPECT_EQ(ui.easy_bodies[0], "The project has been changed and is not saved.");
  EXPECT_EQ(ui.easy_gadgets[0], "Save|Quit without saving|Cancel");

  ui.easy_answers = {2};  // without saving
  EXPECT_EQ(unsaved_changes_confirm("Continue"), 1);
  EXPECT_EQ(ui.easy_gadgets[1], "Save|Continue without saving|Cancel");
  // Going on without saving does not clear the flag; it stays set until a save or project_clear
  // resets it.
  EXPECT_EQ(project_modified, 1);
  EXPECT_TRUE(ui.file_requests.empty());

  // No file answer is queued, so the drawer requester that Save opens is cancelled and the whole
  // question answers 0.
  ui.easy_answers = {1};  // Save, but the drawer requester is cancelled
  EXPECT_EQ(unsaved_changes_confirm("Quit"), 0);
  EXPECT_EQ(ui.file_requests.size(), 1u);
  EXPECT_EQ(project_modified, 1);

  ui.easy_answers = {1};  // Save, into a new drawer
  ui.file_answers.push_back(parent + "/Kept");
  EXPECT_EQ(unsaved_changes_confirm("Quit"), 1);
  EXPECT_TRUE(file_exists(parent + "/Kept/Kept.bvp"));
  EXPECT_EQ(project_modified, 0);

  project_modified = 1;
  ui.easy_answers = {1};  // Save into the drawer it has
  EXPECT_EQ(unsaved_changes_confirm("Quit"), 1);
  // The count has not grown since the save into "Kept", because the drawer path is set by now.
  EXPECT_EQ(ui.file_requests.size(), 2u);
  EXPECT_EQ(project_modified, 0);

  // A save that fails answers 0.
  project_modified = 1;
  // This drawer was never created. The path is not empty, so no requester opens and the save
  // itself fails.
  std::snprintf(g_project.drawer_path, sizeof g_project.drawer_path, "%s", (parent + "/gone").c_str());
  ui.easy_answers = {1};
  EXPECT_EQ(unsaved_changes_confirm("Quit"), 0);
  EXPECT_EQ(project_modified, 1);
}

// ---- the open requester ----

TEST_F(DrawerTest, TheOpenRequesterLoadsTheChosenFile) {
  ASSERT_TRUE(dos::make_dir((parent + "/Old").c_str()));
  // 133 bpm and two tracks differ from the defaults of 120 and four, so the checks below can pass
  // only if the file was read.
  write_file(parent + "/Old/Old.bvp", "RAZEDIRAZIRU 2\nbpm 133\nntracks 2\n");
  EXPECT_EQ(project_open_dialog(), 0);  // cancelled
  ASSERT_EQ(ui.file_requests.size(), 1u);
  EXPECT_EQ(ui.file_titles[0], "Open a Quorvane Studio project");
  EXPECT_EQ(ui.file_patterns[0], "#?.bvp");
  EXPECT_EQ(ui.file_drawers[0], parent);
  EXPECT_EQ(ui.file_requests[0].save_mode, 0);

  ui.file_answers.push_back(parent + "/Old/Old.bvp");
  ASSERT_EQ(project_open_dialog(), 1);
  EXPECT_EQ(g_project.tempo_bpm, 133);
  EXPECT_EQ(g_project.track_count, 2);
  // The file text holds no project name, so the name and the drawer must come from the path.
  EXPECT_STREQ(g_project.project_name, "Old");
  EXPECT_EQ(std::string(g_project.drawer_path), parent + "/Old");
  EXPECT_STREQ(g_prefs.recent[0], (parent + "/Old/Old.bvp").c_str());
}

// ---- sound copy names ----

TEST_F(DrawerTest, SoundCopyNamesAreFreeNamesInTheDrawer) {
  std::snprintf(g_project.drawer_path, sizeof g_project.drawer_path, "%s", parent.c_str());
  AudioSample s{};
  char name[lim::kSoundFileName];
  // None of the resulting names exists in the drawer yet, so each copy gets the plain name without
  // a number.
  const struct {
    const char* file;
    const char* copy;
  } cases[] = {
      {"kick.aiff", "kick.wav"}, {".hidden", ".hidden.wav"}, {"a.b.c", "a.b.wav"},
      {"noext", "noext.wav"},    {"in/side:x.aif", "in_side_x.wav"},
  };
  for (const auto& c : cases) {
    std::snprintf(s.file_name, sizeof s.file_name, "%s", c.file);
    sound_copy_name(&s, name);
    EXPECT_STREQ(name, c.copy) << c.file;
  }
  std::snprintf(s.file_name, sizeof s.file_name, "%s", "kick.aiff");
  // With the plain name taken the numbers start at 2, and each further file moves the result up by
  // one.
  write_file(parent + "/kick.wav", "x");
  sound_copy_name(&s, name);
  EXPECT_STREQ(name, "kick-2.wav");
  write_file(parent + "/kick-2.wav", "x");
  sound_copy_name(&s, name);
  EXPECT_STREQ(name, "kick-3.wav");

  // Fills the whole field with a name without a dot. The base is cut to 95 characters and ".wav"
  // brings it to 99.
  std::memset(s.file_name, 'n', sizeof s.file_name - 1);
  s.file_name[sizeof s.file_name - 1] = 0;
  sound_copy_name(&s, name);
  EXPECT_EQ(std::strlen(name), 95u + 4u);
  EXPECT_EQ(project_source_name_ok(name), 1);
}

// ---- Bounce ----

void touch(const std::string& path, int seconds_ago) {
  // The standard library needs the host's own path, not the "T:" form.
  const std::string host = dos::host_path(path.c_str());
  // A larger seconds_ago means an older file. Dates are set explicitly because files written in
  // quick succession may be too close to tell apart.
  std::filesystem::last_write_time(host, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
}

TEST_F(DrawerTest, TheNewestTakeInBounceIsFound) {
  const std::string drawer = parent + "/P";
  std::snprintf(g_project.drawer_path, sizeof g_project.drawer_path, "%s", drawer.c_str());
  char path[kProjectPathSize];
  ASSERT_TRUE(dos::make_dir(drawer.c_str()));
  EXPECT_EQ(bounce_find_newest(path, sizeof path), 0);  // no Bounce drawer

  const std::string bounce = drawer + "/Bounce";
  ASSERT_TRUE(dos::make_dir(bounce.c_str()));
  // Each of these files breaks one rule: "_master" in the name, another extension, and only 4
  // characters where 5 are needed.
  write_file(bounce + "/mix_master.wav", "x");
  write_file(bounce + "/notes.txt", "x");
  write_file(bounce + "/.wav", "x");
  // All three are dated now, which makes them the newest files, but they still must not be picked.
  touch(bounce + "/mix_master.wav", 0);
  touch(bounce + "/notes.txt", 0);
  touch(bounce + "/.wav", 0);
  EXPECT_EQ(bounce_find_newest(path, sizeof path), 0);  // nothing that counts

  write_file(bounce + "/take1.wav", "x");
  write_file(bounce + "/take2.WAV", "x");
  // A drawer whose name ends in ".wav" and whose date is later than both takes. It would win if
  // drawers counted.
  ASSERT_TRUE(dos::make_dir((bounce + "/newer.wav").c_str()));
  // take2 is 300 seconds newer than take1, and its upper-case extension must count as well.
  touch(bounce + "/take1.wav", 600);
  touch(bounce + "/take2.WAV", 300);
  ASSERT_EQ(bounce_find_newest(path, sizeof path), 1);
  EXPECT_EQ(std::string(path), bounce + "/take2.WAV");

  char small[8];
  EXPECT_EQ(bounce_find_newest(small, sizeof small), 0);  // a cut path would name another file
}

TEST_F(DrawerTest, OfTakesWithTheSameDateTheFirstFoundStays) {
  // Builds entries in memory, so dates can be equal or differ by a single tick without depending
  // on the file system.
  auto entry = [](const char* name, int32_t days, int32_t minute, int32_t tick, bool dir = false) {
    dos::DirEntry e;
    e.name = name;
    e.is_dir = dir;
    e.date.days = days;
    e.date.minute = minute;
    e.date.tick = tick;
    return e;
  };
  const std::vector<dos::DirEntry> same = {entry("a.wav", 10, 5, 5), entry("b.wav", 10, 5, 5)};
  EXPECT_EQ(bounce_pick(same), 0);
  // b beats a by one tick. c has the latest day but is a master, d is a drawer, and e has the
  // higher tick but an earlier minute, which shows that minutes are compared before ticks.
  const std::vector<dos::DirEntry> later = {entry("a.wav", 10, 5, 5), entry("b.wav", 10, 5, 6),
                                            entry("c_master.wav", 99, 0, 0), entry("d.wav", 11, 0, 0, true),
                                            entry("e.wav", 10, 4, 49)};
  EXPECT_EQ(bounce_pick(later), 1);
  EXPECT_EQ(bounce_pick({}), -1);
}

}  // namespace
