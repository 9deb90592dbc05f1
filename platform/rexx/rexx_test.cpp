#include "platform/rexx/rexx.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Serves messages on the calling task until `count` were answered; each gets
// RC 0 and the reversed line as result, or RC 5 for "REFUSE".
int serve(exec::MsgPort* port, int count, int* fronts = nullptr) {
  int served = 0;
  while (served < count) {
    exec::wait(exec::port_signal_mask(port));
    while (exec::Message* m = exec::get_msg(port)) {
      auto* msg = static_cast<rexx::RexxMsg*>(m);
      if (msg->kind == rexx::kRexxScreenToFront) {
        if (fronts) ++*fronts;
        rexx::reply(msg, 0, nullptr);
      } else if (std::strcmp(msg->line, "REFUSE") == 0) {
        rexx::reply(msg, 5, "ignored on non-zero");
      } else {
        std::string r(msg->line);
        std::reverse(r.begin(), r.end());
        rexx::reply(msg, 0, r.c_str());
      }
      ++served;
    }
  }
  return served;
}

// A client on the port's socket that does what rexx::send never does.
int raw_connect(const char* name) {
  const std::string path = rexx::socket_path(name);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// What the server sent before closing, waiting at most `ms` for the close
// (a server that never closes fails the test instead of hanging it).
bool read_until_closed(int fd, std::string* got, int ms) {
  got->clear();
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    char buf[256];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return n == 0;
    got->append(buf, static_cast<size_t>(n));
  }
}

constexpr int kGenerousMs = 20000;  // bounds a wait for a condition, never a sleep

}  // namespace

TEST(Rexx, CommandsReachThePortAndAnswersReachTheClient) {
  exec::MsgPort* port = rexx::port_open("QVTEST1");
  ASSERT_NE(port, nullptr);
  EXPECT_TRUE(rexx::port_exists("QVTEST1"));
  EXPECT_EQ(rexx::port_open("QVTEST1"), nullptr);  // one instance per name

  struct stat st;
  ASSERT_EQ(::stat(rexx::socket_path("QVTEST1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string dir = rexx::socket_path("QVTEST1").substr(0, rexx::socket_path("QVTEST1").rfind('/'));
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  int32_t rc1 = -1, rc2 = -1;
  std::string r1, r2;
  bool front_ok = false;
  std::thread client([&] {
    ASSERT_TRUE(rexx::send("QVTEST1", "GETPOS now", &rc1, &r1, 5000));
    ASSERT_TRUE(rexx::send("QVTEST1", "REFUSE", &rc2, &r2, 5000));
    front_ok = rexx::request_front("QVTEST1");
  });
  int fronts = 0;
  serve(port, 3, &fronts);
  client.join();
  EXPECT_EQ(rc1, 0);
  EXPECT_EQ(r1, "won SOPTEG");
  EXPECT_EQ(rc2, 5);
  EXPECT_EQ(r2, "");  // a result goes back only with RC 0
  EXPECT_TRUE(front_ok);
  EXPECT_EQ(fronts, 1);
  rexx::port_close(port);
  EXPECT_FALSE(rexx::port_exists("QVTEST1"));
}

TEST(Rexx, TooLongLineIsRefusedWithoutReachingTheProgram) {
  exec::MsgPort* port = rexx::port_open("QVTEST2");
  ASSERT_NE(port, nullptr);
  int32_t rc = -1;
  std::string r;
  ASSERT_TRUE(rexx::send("QVTEST2", std::string(rexx::kMaxLine + 10, 'x').c_str(), &rc, &r, 5000));
  EXPECT_EQ(rc, 10);
  EXPECT_EQ(exec::get_msg(port), nullptr);
  rexx::port_close(port);
}

TEST(Rexx, SocketLeftBehindByACrashIsReplaced) {
  // A bound socket whose owner is gone: connections are refused.
  const std::string path = rexx::socket_path("QVTEST3");
  exec::MsgPort* first = rexx::port_open("QVTEST_DIR");  // makes sure the drawer exists
  ASSERT_NE(first, nullptr);
  rexx::port_close(first);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  ::unlink(path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  EXPECT_FALSE(rexx::port_exists("QVTEST3"));
  exec::MsgPort* port = rexx::port_open("QVTEST3");
  ASSERT_NE(port, nullptr);
  EXPECT_TRUE(rexx::port_exists("QVTEST3"));
  rexx::port_close(port);
}

TEST(Rexx, CloseAnswersWaitingMessagesWithRc20) {
  exec::MsgPort* port = rexx::port_open("QVTEST4");
  ASSERT_NE(port, nullptr);
  int32_t rc = -1;
  std::string r;
  std::thread client([&] { rexx::send("QVTEST4", "QUIT", &rc, &r, 5000); });
  exec::wait(exec::port_signal_mask(port));  // the message is waiting; do not serve it
  rexx::port_close(port);
  client.join();
  EXPECT_EQ(rc, 20);
}

TEST(Rexx, NoInstanceMeansNoAnswer) {
  int32_t rc = -1;
  std::string r;
  EXPECT_FALSE(rexx::send("QVNOBODY", "PLAY", &rc, &r, 200));
  EXPECT_FALSE(rexx::port_exists("QVNOBODY"));
}

TEST(Rexx, ALineCutByADisconnectDoesNothing) {
  exec::MsgPort* port = rexx::port_open("QVTEST5");
  ASSERT_NE(port, nullptr);
  for (const char* cut : {"LOCATE 5000", "QUIT FO", "PLAY\r", ""}) {
    const int fd = raw_connect("QVTEST5");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, cut, std::strlen(cut), MSG_NOSIGNAL), static_cast<ssize_t>(std::strlen(cut)));
    ::shutdown(fd, SHUT_WR);  // the line ends here, without its newline
    std::string got;
    EXPECT_TRUE(read_until_closed(fd, &got, kGenerousMs)) << cut;
    EXPECT_EQ(got, "") << cut;  // dropped without an answer
    ::close(fd);
    EXPECT_EQ(exec::get_msg(port), nullptr) << cut;
  }
  rexx::port_close(port);
}
