// The ARexx service: argument trimming, FORCE, command parsing and the
// return codes of scripted messages.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/transport.h"
#include "core/arexx.h"
#include "platform/exec/exec.h"
#include "platform/rexx/rexx.h"
#include "project/project.h"

namespace {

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
  }
  void TearDown() override {
    exec::delete_port(port);
    exec::delete_port(reply);
    quit_requested = 0;
    project_modified = 0;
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

TEST_F(ArexxService, OtherCommandsAndBadMessagesGiveRc10) {
  for (const char* line : {"PLAY", "STOP", "LOCATE 1000", "IMPORT x.wav", "OPEN song FORCE", "SAVE", "EXPORT",
                           "SYNC ON", "MASTERING", "FROB", "", "   "}) {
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
