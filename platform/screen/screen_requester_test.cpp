// Requesters answered by script and by scripted input, the file list of the
// file requester, and parent drawers.

#include "platform/screen/requester.h"

#include <filesystem>
#include <fstream>

#include "platform/dos/dos.h"
#include "platform/screen/screen_internal.h"
#include "platform/screen/screen_test_util.h"

namespace {

using namespace screen;
using screen_test::ScreenTest;

// Runs the requesters without a person at the screen, by queueing what the user would do and then
// calling the requester, which blocks until it has an answer. A test either scripts a ready answer
// or queues host keys and mouse events, which the requester reads in its own loop, so the
// scripting must come before the call. The base fixture supplies the screen and this one adds a
// parent window. The file tests add a small directory tree with known names. Cases that need no
// window use plain tests.
class RequesterTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // The answer queue is shared by the whole process, so one left by an earlier test would end
    // the first box opened here.
    script_requests_clear();
    // A failed ASSERT in the base SetUp returns only from that function, so a missing screen must
    // be caught again here.
    if (!scr) return;
    // The parent covers the whole 800 x 600 screen and asks for mouse and key messages, so input
    // that got past a modal requester would show up in its port.
    parent = open(0, 0, 800, 600, WFLG_BORDERLESS | WFLG_ACTIVATE, IDCMP_MOUSEBUTTONS | IDCMP_VANILLAKEY);
    ASSERT_NE(parent, nullptr);
  }
  void TearDown() override {
    script_requests_clear();
    ScreenTest::TearDown();
  }
  Window* parent = nullptr;
};

TEST_F(RequesterTest, ScriptedAnswersAndWhatWasAsked) {
  // The counter runs for the life of the process, so only the difference from this value is
  // checked.
  const int before = easy_request_count();
  script_easy_answer(2);
  script_easy_answer(0);
  EXPECT_EQ(script_requests_pending(), 2);
  // Scripted answers are taken in the order they were queued and returned unchanged; 2 stands for
  // the second button, \"Quit without saving\".
  EXPECT_EQ(easy_request(parent, "Quorvane Studio", "The project has been changed and is not saved.",
                         "Save|Quit without saving|Cancel"),
            2);
  EXPECT_EQ(last_easy_request().title, "Quorvane Studio");
  EXPECT_EQ(last_easy_request().gadgets, "Save|Quit without saving|Cancel");
  EXPECT_EQ(easy_request(parent, "Quorvane Studio", "Delete track \"Bass\" and its 3 clip(s)?", "Delete|Cancel"), 0);
  EXPECT_EQ(easy_request_count(), before + 2);
  EXPECT_EQ(script_requests_pending(), 0);
  // The requester window is gone; the parent is active again.
  EXPECT_EQ(window_count(scr), 1);
  // Opening the box made it active and remembered the parent as the previous window; closing it
  // hands activation back.
  EXPECT_TRUE(window_is_active(parent));
}

TEST_F(RequesterTest, KeysAnswerWithTheOriginalsNumbering) {
  // Return takes the leftmost (1), Esc the rightmost (0), Amiga+V and B the same.
  struct Case {
    // Used only when type is null; otherwise the text supplies the key.
    uint16_t raw;
    uint16_t qual;
    const char* type;
    int want;
  };
  const Case cases[] = {
      {RAWKEY_RETURN, 0, nullptr, 1},
      {RAWKEY_ESC, 0, nullptr, 0},
      {0, IEQUALIFIER_LCOMMAND, "v", 1},
      {0, IEQUALIFIER_LCOMMAND, "b", 0},
  };
  for (const Case& c : cases) {
    if (c.type)
      script_type(scr, c.type, c.qual);
    else
      script_raw_key(scr, c.raw, c.qual);
    // With three buttons, index 0 gives 0 + 1 = 1 and index 2, the last, gives 0.
    EXPECT_EQ(easy_request(parent, "Quorvane Studio", "Question\nsecond line", "Save|Continue without saving|Cancel"),
              c.want);
  }
  script_raw_key(scr, RAWKEY_RETURN, 0);
  // With one button, index 0 is also the last index, so Return gives 0 here and not 1.
  EXPECT_EQ(easy_request(parent, "About", "One button", "OK"), 0);  // a single gadget is the rightmost
  // What the parent got meanwhile: nothing (the requester is modal).
  EXPECT_TRUE(screen_test::drain(parent).empty());
}

TEST_F(RequesterTest, AButtonPressedAndReleasedAnswers) {
  const char* text = "Delete track \"Bass\" and its 3 clip(s)?";
  // These are screen coordinates from the same layout the real box uses, so the parent, text and
  // buttons must match the later call or the clicks would miss.
  const std::vector<Rect> b = easy_request_buttons(scr, parent, text, "Delete|Cancel");
  ASSERT_EQ(b.size(), 2u);
  EXPECT_LT(b[0].x1, b[1].x0);
  auto mid = [](const Rect& r, int* x, int* y) {
    *x = (r.x0 + r.x1) / 2;
    *y = (r.y0 + r.y1) / 2;
  };
  int x, y;
  mid(b[0], &x, &y);
  script_click(scr, x, y);
  EXPECT_EQ(easy_request(parent, "Quorvane Studio", text, "Delete|Cancel"), 1);
  mid(b[1], &x, &y);
  script_click(scr, x, y);
  EXPECT_EQ(easy_request(parent, "Quorvane Studio", text, "Delete|Cancel"), 0);
  // Pressed on one button, released off it: nothing; then Return.
  mid(b[0], &x, &y);
  script_mouse_move(scr, x, y);
  script_mouse_button(scr, 1, true);
  // The move takes the pointer off the button before the release, so the box forgets the press and
  // goes on waiting.
  script_mouse_move(scr, x, y + 200);
  script_mouse_button(scr, 1, false);
  script_raw_key(scr, RAWKEY_ESC, 0);
  // Had the release counted, the result would be 1 for the left button; 0 shows that Esc ended the
  // box.
  EXPECT_EQ(easy_request(parent, "Quorvane Studio", text, "Delete|Cancel"), 0);
}

class FileRequesterTest : public RequesterTest {
 protected:
  void SetUp() override {
    RequesterTest::SetUp();
    dir = dos::host_path("T:frq");
    // Clears what an interrupted run may have left, since the list test counts entries exactly.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/Sub");
    std::filesystem::create_directories(dir + "/another");
    // The names mix upper and lower case, a type outside the sound pattern and a leading dot, so
    // order, filter and hidden files are all tested.
    for (const char* f : {"b.wav", "A.WAV", "c.txt", ".hidden.wav", "d.aiff"}) std::ofstream(dir + "/" + f) << "x";
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    RequesterTest::TearDown();
  }
  std::string dir;
};

TEST_F(FileRequesterTest, TheListHasDrawersFirstThenMatchingFilesInNameOrder) {
  std::vector<FileEntry> e;
  ASSERT_TRUE(file_request_entries(dir.c_str(), "#?.(wav|aif|aiff|aifc)", false, &e));
  // Two drawers and three sounds: c.txt fails the pattern, and .hidden.wav is left out although
  // its ending matches.
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[0].name, "another");
  EXPECT_TRUE(e[0].is_dir);
  EXPECT_EQ(e[1].name, "Sub");
  EXPECT_EQ(e[2].name, "A.WAV");  // the pattern ignores case
  EXPECT_EQ(e[3].name, "b.wav");
  EXPECT_EQ(e[4].name, "d.aiff");
  ASSERT_TRUE(file_request_entries(dir.c_str(), nullptr, true, &e));
  // Drawers only. The vector still held five entries, so a size of 2 also shows that the call
  // replaces old contents.
  EXPECT_EQ(e.size(), 2u);
  ASSERT_TRUE(file_request_entries(dir.c_str(), "", false, &e));
  // An empty pattern lets every visible file through: two drawers plus A.WAV, b.wav, c.txt and
  // d.aiff.
  EXPECT_EQ(e.size(), 6u);
  EXPECT_FALSE(file_request_entries((dir + "/nope").c_str(), nullptr, false, &e));
}

TEST(ParentDrawer, PathsAndVolumes) {
  EXPECT_EQ(parent_drawer("SYS:Music/Takes"), "SYS:Music");
  // A trailing slash does not count as a level of its own.
  EXPECT_EQ(parent_drawer("SYS:Music/"), "SYS:");
  EXPECT_EQ(parent_drawer("/home/user"), "/home");
  EXPECT_EQ(parent_drawer("/home"), "/");
  EXPECT_EQ(parent_drawer("/"), "/");
  // The top of a volume goes on in its host directory.
  const std::string sys = dos::host_path("SYS:");
  EXPECT_EQ(parent_drawer("SYS:"), parent_drawer(sys));
}

TEST_F(FileRequesterTest, ScriptedAnswersAndTheRecord) {
  FileResult want;
  want.drawer = "SYS:Songs";
  want.file = "MyProject";
  script_file_answer(want);
  script_file_cancel();
  FileRequest req;
  req.title = "Create project: choose the drawer and type its name";
  req.drawer = "SYS:";
  req.file = "MyProject";
  req.save_mode = true;
  req.positive_text = "Create";
  FileResult got;
  EXPECT_TRUE(file_request(parent, req, &got));
  EXPECT_EQ(got.drawer, "SYS:Songs");
  EXPECT_EQ(got.file, "MyProject");
  EXPECT_EQ(last_file_request().positive_text, "Create");
  EXPECT_TRUE(last_file_request().save_mode);
  // The second queued answer is the cancel, so the same request now returns false.
  EXPECT_FALSE(file_request(parent, req, &got));
  EXPECT_EQ(window_count(scr), 1);
}

TEST_F(FileRequesterTest, TypingANameAndReturnChooses) {
  FileRequest req;
  req.title = "Export the mix (16-bit stereo WAV, 48 kHz)";
  req.drawer = dir.c_str();
  req.file = "";
  req.save_mode = true;
  req.positive_text = "Export";
  // Typed with no click first, so the text reaches the file field only if that field has the focus
  // when the requester opens.
  script_type(scr, "mix.wav");
  script_raw_key(scr, RAWKEY_RETURN, 0);
  FileResult got;
  ASSERT_TRUE(file_request(parent, req, &got));
  EXPECT_EQ(got.drawer, dir);
  EXPECT_EQ(got.file, "mix.wav");
  EXPECT_TRUE(got.files.empty());
  // Esc cancels.
  script_raw_key(scr, RAWKEY_ESC, 0);
  script_raw_key(scr, RAWKEY_ESC, 0);  // the first one leaves the file field
  EXPECT_FALSE(file_request(parent, req, &got));
}

TEST_F(FileRequesterTest, ClicksInTheListOpenDrawersAndPickSeveralFiles) {
  FileRequest req;
  req.title = "Import sounds (WAV / AIFF) - Shift-click to pick several";
  req.drawer = dir.c_str();
  req.pattern = "#?.(wav|aif|aiff|aifc)";
  req.do_patterns = true;
  req.multi_select = true;
  const FileRequesterLayout l = file_requester_layout(scr, req);
  // Middle of row r: the list's top, r whole rows down, then half a row.
  auto row = [&](int r) { return l.list_y + r * l.row_h + l.row_h / 2; };
  const int x = l.list_x + 20;
  // Rows: another, Sub, A.WAV, b.wav, d.aiff. Pick A.WAV, Shift-add d.aiff.
  script_click(scr, x, row(2));
  script_raw_key(scr, 0x60, IEQUALIFIER_LSHIFT);  // hold shift
  script_click(scr, x, row(4));
  script_raw_key(scr, 0x60 | IECODE_UP_PREFIX, 0);
  script_click(scr, (l.positive.x0 + l.positive.x1) / 2, (l.positive.y0 + l.positive.y1) / 2);
  FileResult got;
  ASSERT_TRUE(file_request(parent, req, &got));
  EXPECT_EQ(got.drawer, dir);
  ASSERT_EQ(got.files.size(), 2u);
  EXPECT_EQ(got.files[0], "A.WAV");
  EXPECT_EQ(got.files[1], "d.aiff");
  // A double click on "Sub" opens it; "Parent" goes back; Cancel ends.
  screen_test::ManualClock clock;
  // The clock stands still, so both clicks of a pair carry the same time and count as a double
  // click however slowly the test runs.
  script_set_clock(screen_test::ManualClock::now, &clock);
  script_click(scr, x, row(1));
  script_click(scr, x, row(1));
  script_click(scr, (l.cancel.x0 + l.cancel.x1) / 2, (l.cancel.y0 + l.cancel.y1) / 2);
  EXPECT_FALSE(file_request(parent, req, &got));
  EXPECT_EQ(last_file_request().pattern, "#?.(wav|aif|aiff|aifc)");
  // Entering a drawer shows in the drawer field: choose right after it.
  script_click(scr, x, row(1));
  script_click(scr, x, row(1));
  script_click(scr, (l.positive.x0 + l.positive.x1) / 2, (l.positive.y0 + l.positive.y1) / 2);
  ASSERT_TRUE(file_request(parent, req, &got));
  EXPECT_EQ(got.drawer, dir + "/Sub");
  // Opening a drawer picks no file, so only the drawer comes back.
  EXPECT_TRUE(got.files.empty());
  script_click(scr, (l.parent.x0 + l.parent.x1) / 2, (l.parent.y0 + l.parent.y1) / 2);
  script_click(scr, (l.positive.x0 + l.positive.x1) / 2, (l.positive.y0 + l.positive.y1) / 2);
  // The request keeps only a pointer to the characters, so this string must outlive the call.
  const std::string sub = dir + "/Sub";
  req.drawer = sub.c_str();
  ASSERT_TRUE(file_request(parent, req, &got));
  EXPECT_EQ(got.drawer, dir);
}

TEST(RequesterWithoutScreen, ScriptedAnswersNeedNoScreen) {
  script_requests_clear();
  // Checks that earlier tests closed their screens; otherwise the box would open on one of them
  // and the path without a screen would go untested.
  ASSERT_TRUE(all_screens().empty());
  script_easy_answer(1);
  EXPECT_EQ(easy_request(nullptr, "Quorvane Studio", "Use the tempo of the file?", "Yes|No"), 1);
  FileResult r;
  r.drawer = "SYS:";
  r.file = "song.mid";
  script_file_answer(r);
  FileResult got;
  FileRequest req;
  req.title = "Import a MIDI file";
  EXPECT_TRUE(file_request(nullptr, req, &got));
  EXPECT_EQ(got.file, "song.mid");
  // Neither requester opened a default screen just to deliver its scripted answer.
  EXPECT_TRUE(all_screens().empty());
}

}  // namespace
