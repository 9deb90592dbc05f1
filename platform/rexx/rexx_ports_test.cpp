// Where the ports live: beside ENV:, unless that drawer is not a private one
// of ours (a link made by someone else), in which case the dos layer's
// private place serves and the log is told once.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/exec/exec.h"
#include "platform/rexx/rexx.h"
#include "tests/support/test_env.h"

namespace {

std::vector<std::string> g_logged;  // the port layer's own lines
void capture(const char* line) {
  if (std::string(line).rfind("rexx: ", 0) == 0) g_logged.emplace_back(line);
}

TEST(RexxPorts, ALinkedPortsDrawerIsRefusedForThePrivatePlace) {
  // A volume root of its own, whose ports drawer is a link elsewhere.
  const std::string old_root = testenv::root();
  const std::string r = old_root + "/linked";
  ASSERT_EQ(mkdir(r.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((r + "/elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(symlink((r + "/elsewhere").c_str(), (r + "/ports").c_str()), 0);
  setenv("QV_ROOT", r.c_str(), 1);
  dos::take_notes();  // what came before; from here notes reach the sink
  g_logged.clear();
  exec::set_log_sink(capture);

  EXPECT_EQ(rexx::socket_path("QVPORTS"), r + "/cache/ports/QVPORTS");
  exec::MsgPort* port = rexx::port_open("QVPORTS");
  ASSERT_NE(port, nullptr);
  EXPECT_TRUE(rexx::port_exists("QVPORTS")) << "a client finds it the same way";
  rexx::port_close(port);
  struct stat st;
  ASSERT_EQ(lstat((r + "/ports").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is left alone";
  EXPECT_EQ(g_logged, std::vector<std::string>{"rexx: " + r + "/ports is not a private drawer of ours; ports are in " +
                                               r + "/cache/ports"})
      << "said once, however often the drawer is looked up";

  exec::set_log_sink(nullptr);
  setenv("QV_ROOT", old_root.c_str(), 1);
}

}  // namespace
