// Log, byte counts and the start-up picture decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/bytes_format.h"
#include "core/log.h"
#include "core/startup_picture.h"
#include "core/status.h"
#include "platform/dos/dos.h"
#include "platform/exec/exec.h"

namespace {

// An unreadable log comes back as an empty string, which the tests' searches for expected text
// then report.
std::string read_log() {
  std::vector<uint8_t> bytes;
  if (!dos::read_file("T:RiridizaVoreva.log", bytes, 1 << 20)) return "";
  return std::string(bytes.begin(), bytes.end());
}

// Spells each word out as four bytes, highest first, the order the picture decoder reads: 0x83
// becomes 00 00 00 83.
std::vector<uint8_t> be(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words) {
    out.push_back(w >> 24);
    out.push_back((w >> 16) & 0xFF);
    out.push_back((w >> 8) & 0xFF);
    out.push_back(w & 0xFF);
  }
  return out;
}

}  // namespace

TEST(Log, LinesAreStampedAndCutAt299Characters) {
  ASSERT_TRUE(log_open());
  log_printf("hello %d", 42);
  log_printf("%s", std::string(400, 'x').c_str());
  log_close();
  // Must do nothing, and in particular not reach the file that was just closed; the last check
  // looks for its text.
  log_printf("after close");  // ignored
  const std::string text = read_log();
  const size_t nl = text.find('\n');
  ASSERT_NE(nl, std::string::npos);
  const std::string first = text.substr(0, nl);
  // "hh:mm:ss.cc  message"
  ASSERT_EQ(first.size(), 11u + 2 + 8);
  EXPECT_EQ(first[2], ':');
  EXPECT_EQ(first[5], ':');
  EXPECT_EQ(first[8], '.');
  EXPECT_EQ(first.substr(11), "  hello 42");
  const std::string second = text.substr(nl + 1, text.find('\n', nl + 1) - nl - 1);
  // The limit of 299 counts the message alone; the 11 characters of the stamp and two blanks come
  // on top.
  EXPECT_EQ(second.size(), 13u + 299);
  EXPECT_EQ(text.find("after close"), std::string::npos);
}

TEST(Log, ReopeningTruncates) {
  ASSERT_TRUE(log_open());
  log_printf("old run");
  log_close();
  ASSERT_TRUE(log_open());
  log_printf("new run");
  log_close();
  const std::string text = read_log();
  EXPECT_EQ(text.find("old run"), std::string::npos);
  EXPECT_NE(text.find("new run"), std::string::npos);
}

// The cases sit on both sides of each unit change. The largest count gives 3 whole units and 1023
// * 10 >> 10 = 9 tenths, hence "3.9G".
TEST(BytesFormat, Steps) {
  struct Case {
    uint32_t bytes;
    const char* text;
  } cases[] = {
      {0, "0K"},           {1023, "0K"},          {1048575, "1023K"},     {1048576, "1.0M"},
      {1572864, "1.5M"},   {0x3FFFFFFF, "1023.9M"}, {0x40000000, "1.0G"}, {1610612736, "1.5G"},
      {0xFFFFFFFF, "3.9G"},
  };
  for (const Case& c : cases) {
    char buf[16];
    bytes_format(buf, sizeof buf, c.bytes);
    EXPECT_STREQ(buf, c.text) << c.bytes;
  }
}

TEST(Status, KeepsOneMessageAndLogsChanges) {
  ASSERT_TRUE(log_open());
  status_set_message("Saved");
  status_set_message("Saved");
  status_set_message(std::string(300, 'm').c_str());
  log_close();
  EXPECT_EQ(std::strlen(status_message()), 159u);
  const std::string text = read_log();
  // First and last find meet at one position, so repeating the same message added no second line.
  EXPECT_EQ(text.find("Saved"), text.rfind("Saved"));  // logged once
}

TEST(Status, ALongNameIsCutAndTheReasonKept) {
  const std::string long_name = std::string(200, 'n') + ".wav";
  status_name_printf("", long_name.c_str(), " : %s", "cannot read file");
  std::string shown = status_message();
  EXPECT_EQ(shown.size(), 159u);
  // The 23 characters are one 'n', three dots and the 19 of " : cannot read file": the name is
  // shortened, not the reason after it.
  EXPECT_EQ(shown.substr(shown.size() - 23), "n... : cannot read file");
  // A name of two-byte characters is cut between them.
  std::string accents;
  for (int i = 0; i < 100; ++i) accents += "\xC3\xA9";
  status_name_message("Cannot export: ", accents.c_str(), "");
  shown = status_message();
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown.substr(shown.size() - 3), "...");
  // The prefix takes 15 bytes and the dots 3, which leaves 141 of 159. Two-byte characters can
  // fill only 140, so the kept part must be even and the whole may end up one byte short of the
  // limit.
  EXPECT_EQ((shown.size() - 3 - std::strlen("Cannot export: ")) % 2, 0u);
  EXPECT_LE(shown.size(), 159u);
  // What fits stays whole.
  status_name_printf("Imported: ", "kick.wav", " (%s, %s)", "mono", "0:01.000");
  EXPECT_STREQ(status_message(), "Imported: kick.wav (mono, 0:01.000)");
}

// In the stream a word below 0x80 repeats the next pixel one time more than its value; with 0x80
// set, the low bits give the number of literal pixels less one. The return value counts the pixels
// taken from the stream, without the fill.
TEST(StartupPicture, RunsAreCutAtTheEndAndShortStreamsFilled) {
  std::vector<uint32_t> out(kStartupPicturePixels, 0);
  // A repeat run longer than the picture is cut at the end.
  std::vector<uint8_t> big;
  // Each record stands for 128 pixels, and two more than the rounded-down quotient always
  // overshoot the picture, whatever its size.
  for (int i = 0; i < kStartupPicturePixels / 128 + 2; ++i) {
    const auto rec = be({127, 0xFF112233});
    big.insert(big.end(), rec.begin(), rec.end());
  }
  EXPECT_EQ(startup_picture_decode(big.data(), big.size(), out.data()),
            static_cast<size_t>(kStartupPicturePixels));
  EXPECT_EQ(out.back(), 0xFF112233u);

  // A literal run that claims more words than the stream holds, then nothing.
  const auto cut = be({2, 0xFFAAAAAA, 0x80 | 3, 0xFF000001, 0xFF000002});
  EXPECT_EQ(startup_picture_decode(cut.data(), cut.size(), out.data()), 5u);
  EXPECT_EQ(out[0], 0xFFAAAAAAu);
  EXPECT_EQ(out[2], 0xFFAAAAAAu);
  EXPECT_EQ(out[3], 0xFF000001u);
  EXPECT_EQ(out[4], 0xFF000002u);
  // The buffer still holds 0xFF112233 from the decode before, so finding the fill colour shows
  // that the rest is really overwritten.
  EXPECT_EQ(out[5], kStartupPictureFill);
  EXPECT_EQ(out.back(), kStartupPictureFill);

  // A repeat count without its pixel writes nothing more.
  const auto dangling = be({0, 0xFF000003, 9});
  EXPECT_EQ(startup_picture_decode(dangling.data(), dangling.size(), out.data()), 1u);
  EXPECT_EQ(out[1], kStartupPictureFill);
}

TEST(StartupPicture, BuiltInPictureFillsTheFrameOpaque) {
  std::vector<uint32_t> out(kStartupPicturePixels, 0);
  EXPECT_EQ(startup_picture_decode(kStartupPictureStream, kStartupPictureStreamBytes, out.data()),
            static_cast<size_t>(kStartupPicturePixels));
  // ASSERT rather than EXPECT, so a bad picture stops at its first transparent pixel instead of
  // reporting each one.
  for (uint32_t px : out) ASSERT_EQ(px >> 24, 0xFFu);
  startup_picture_show(1000);
  ASSERT_NE(g_startup_picture.pixels, nullptr);
  EXPECT_EQ(g_startup_picture.shown, 1);
  // The expiry is the time passed in plus 2500 ms: 1000 + 2500 = 3500.
  EXPECT_EQ(g_startup_picture.expiry_ms, 3500u);
  EXPECT_EQ(std::memcmp(g_startup_picture.pixels, out.data(), out.size() * 4), 0);
  // Freed before the next step, so the pixels of the first show cannot be mistaken for the outcome
  // of the second.
  startup_picture_free();
  // The forced allocation failure covers only the one call and is switched off again before the
  // check, so that later tests are not affected. Showing without memory must leave no picture and
  // not crash.
  exec::alloc_fail_after(0);
  startup_picture_show(0);
  exec::alloc_fail_after(-1);
  EXPECT_EQ(g_startup_picture.pixels, nullptr);
}
