/*
 * Exercises the stored list of recent paths through recent_add and recent_file_read, and checks
 * its two copies: the array in g_prefs and the text of the file at kRecentPath. Each test starts
 * from a zeroed array and a deleted file, because both outlive a single test. An add changes the
 * array and rewrites the file at once, while a read replaces the array with what the file holds.
 * The expected lists name all five entries, newest first, with empty strings for the unused ones
 * at the end.
 */
#include "prefs/recent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "prefs/prefs.h"

namespace {

std::vector<std::string> listed() {
  std::vector<std::string> out;
  for (const char* entry : g_prefs.recent) out.emplace_back(entry);
  return out;
}

// A failed read gives a marker text, so a test cannot mistake it for an empty file.
std::string file_text(const char* path) {
  std::vector<uint8_t> bytes;
  if (!dos::read_file(path, bytes, 1 << 20)) return "<missing>";
  return std::string(bytes.begin(), bytes.end());
}

// ASSERT_TRUE needs a function that returns void, and its failure leaves only this helper: the
// calling test goes on.
void put_file(const char* path, const std::string& text) {
  ASSERT_TRUE(dos::write_file(path, text.data(), static_cast<int64_t>(text.size())));
}

class Recent : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(g_prefs.recent, 0, sizeof g_prefs.recent);
    dos::delete_file(kRecentPath);
  }
};

using List = std::vector<std::string>;

}  // namespace

TEST_F(Recent, AddPutsThePathFirstAndWritesTheFile) {
  recent_add("Work:A/A.bvp");
  EXPECT_EQ(listed(), (List{"Work:A/A.bvp", "", "", "", ""}));
  recent_add("Work:B/B.bvp");
  EXPECT_EQ(listed(), (List{"Work:B/B.bvp", "Work:A/A.bvp", "", "", ""}));
  EXPECT_EQ(file_text(kRecentPath), "Work:B/B.bvp\nWork:A/A.bvp\n");
  // The same project again, spelled in another case, moves to the front.
  recent_add("work:a/a.BVP");
  // The match ignores case, and the newer spelling replaces the older one in both the array and
  // the file.
  EXPECT_EQ(listed(), (List{"work:a/a.BVP", "Work:B/B.bvp", "", "", ""}));
  EXPECT_EQ(file_text(kRecentPath), "work:a/a.BVP\nWork:B/B.bvp\n");
}

TEST_F(Recent, KeepsTheFiveNewest) {
  for (int i = 1; i <= 7; ++i) recent_add(("P" + std::to_string(i)).c_str());
  EXPECT_EQ(listed(), (List{"P7", "P6", "P5", "P4", "P3"}));
  recent_add("P5");  // from the middle to the front, nothing lost
  EXPECT_EQ(listed(), (List{"P5", "P7", "P6", "P4", "P3"}));
  EXPECT_EQ(file_text(kRecentPath), "P5\nP7\nP6\nP4\nP3\n");
}

TEST_F(Recent, PathLongerThanAnEntryIsNotListed) {
  recent_add("Work:A.bvp");
  // 255 characters is the longest path that is listed. One of 256 is refused whole, not cut, and
  // leaves array and file as they were.
  const std::string fits(255, 'f');
  recent_add(fits.c_str());
  EXPECT_EQ(listed()[0], fits);
  const std::string too_long(256, 'l');
  recent_add(too_long.c_str());
  EXPECT_EQ(listed(), (List{fits, "Work:A.bvp", "", "", ""}));
  EXPECT_EQ(file_text(kRecentPath), fits + "\nWork:A.bvp\n");
}

TEST_F(Recent, ReadAtStart) {
  struct Case {
    const char* name;
    std::string text;
    List expect;
  } cases[] = {
      {"blank lines between", "\nA\n\n\r\nB\r\n\nC\n", {"A", "B", "C", "", ""}},
      {"more than five", "1\n2\n3\n4\n5\n6\n7\n", {"1", "2", "3", "4", "5"}},
      {"last line open", "A\nB", {"A", "B", "", "", ""}},
      {"carriage returns", "A\r\r\nB\n", {"A", "B", "", "", ""}},
      {"too long to list",
       std::string(256, 'x') + "\nA\n" + std::string(400, 'y') + "\nB\n",
       {"A", "B", "", "", ""}},
      {"longest entry", std::string(255, 'z') + "\n", {std::string(255, 'z'), "", "", "", ""}},
      {"empty file", "", {"", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    put_file(kRecentPath, c.text);
    recent_add("stale");  // the read replaces whatever was listed
    // recent_add has just rewritten the file with its own list, so the case's text has to be put
    // back before the read.
    put_file(kRecentPath, c.text);
    recent_file_read();
    EXPECT_EQ(listed(), c.expect) << c.name;
  }
}

TEST_F(Recent, MissingFileLeavesTheListEmpty) {
  recent_add("stale");
  // The add above created the file, so it has to go again for the read to find none.
  dos::delete_file(kRecentPath);
  recent_file_read();
  EXPECT_EQ(listed(), (List{"", "", "", "", ""}));
}

TEST_F(Recent, ListSurvivesARestart) {
  recent_add("Work:A.bvp");
  recent_add("Work:B.bvp");
  // Only the array is wiped. The file stays, as it would between two runs of the program.
  std::memset(g_prefs.recent, 0, sizeof g_prefs.recent);
  recent_file_read();
  EXPECT_EQ(listed(), (List{"Work:B.bvp", "Work:A.bvp", "", "", ""}));
}
