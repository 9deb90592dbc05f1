#include "platform/rexx/rexx.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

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
    // A server that closes with some of our bytes unread resets the socket.
    if (n < 0) return errno == ECONNRESET;
    if (n == 0) return true;
    got->append(buf, static_cast<size_t>(n));
  }
}

bool send_text(int fd, const std::string& text) {
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

constexpr int kGenerousMs = 20000;  // bounds a wait for a condition, never a sleep
constexpr unsigned kChildLifeS = 3 * kGenerousMs / 1000;  // a forked child never outlives a failed test long

// The program's side on a task of its own: opens the port and answers every
// line with RC 0 and the reversed line, keeping the lines it saw, until the
// end of its scope.
class Answerer {
 public:
  explicit Answerer(const char* name) {
    thread_ = std::thread([this, name] { run(name); });
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [this] { return opened_; });
  }
  ~Answerer() {
    {
      std::lock_guard<std::mutex> l(m_);
      stop_ = true;
    }
    if (port_) exec::signal(exec::port_task(port_), exec::port_signal_mask(port_));
    thread_.join();
  }
  bool ok() const { return port_ != nullptr; }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> l(m_);
    return lines_;
  }

 private:
  void run(const char* name) {
    exec::MsgPort* port = rexx::port_open(name);
    {
      std::lock_guard<std::mutex> l(m_);
      port_ = port;
      opened_ = true;
    }
    cv_.notify_all();
    if (!port) return;
    for (;;) {
      while (exec::Message* m = exec::get_msg(port)) {
        auto* msg = static_cast<rexx::RexxMsg*>(m);
        {
          std::lock_guard<std::mutex> l(m_);
          lines_.push_back(msg->line);  // before the answer, which the client may check it against
        }
        std::string r(msg->line);
        std::reverse(r.begin(), r.end());
        rexx::reply(msg, 0, r.c_str());
      }
      {
        std::lock_guard<std::mutex> l(m_);
        if (stop_) break;
      }
      exec::wait(exec::port_signal_mask(port));
    }
    rexx::port_close(port);
  }

  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  bool opened_ = false, stop_ = false;
  exec::MsgPort* port_ = nullptr;
  std::vector<std::string> lines_;
};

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

TEST(Rexx, TheClientTellsAMissingPortFromASilentOne) {
  int32_t rc = -1;
  std::string r;
  EXPECT_EQ(rexx::send_command("QVNOBODY", "PLAY", &rc, &r, 200), rexx::kSendNoPort);
  EXPECT_FALSE(rexx::port_exists("QVNOBODY"));
  // The line reaches a port that does not answer it in time.
  exec::MsgPort* port = rexx::port_open("QVSILENT");
  ASSERT_NE(port, nullptr);
  rexx::SendStatus status = rexx::kSendAnswered;
  std::thread client([&] { status = rexx::send_command("QVSILENT", "PLAY", &rc, &r, 300); });
  client.join();
  EXPECT_EQ(status, rexx::kSendTimedOut);
  rexx::port_close(port);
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

TEST(Rexx, SlowAndSilentClientsDoNotHoldTheOthers) {
  // Long enough that nobody's deadline runs out while the test looks, on a
  // machine however busy.
  rexx::set_line_deadline_ms(3 * kGenerousMs);
  {
    Answerer program("QVTEST6");
    ASSERT_TRUE(program.ok());
    std::vector<int> silent;
    for (int i = 0; i < 20; ++i) {
      silent.push_back(raw_connect("QVTEST6"));
      ASSERT_GE(silent.back(), 0);
    }
    const int drip = raw_connect("QVTEST6");
    ASSERT_GE(drip, 0);
    ASSERT_TRUE(send_text(drip, "LOC"));

    int32_t rc = -1;
    std::string r;
    EXPECT_EQ(rexx::send_command("QVTEST6", "GETPOS", &rc, &r, kGenerousMs), rexx::kSendAnswered);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(r, "SOPTEG");
    // The dripping client held its line all along: it goes on and is served.
    ASSERT_TRUE(send_text(drip, "A"));
    ASSERT_TRUE(send_text(drip, "TE 1\n"));
    std::string got;
    EXPECT_TRUE(read_until_closed(drip, &got, kGenerousMs));
    EXPECT_EQ(got, "0 1 ETACOL\n");
    EXPECT_EQ(program.lines(), (std::vector<std::string>{"GETPOS", "LOCATE 1"}));
    ::close(drip);
    for (int fd : silent) ::close(fd);
  }
  rexx::set_line_deadline_ms(0);
}

TEST(Rexx, AClientHasOneDeadlineForItsWholeLine) {
  rexx::set_line_deadline_ms(300);
  {
    Answerer program("QVTEST7");
    ASSERT_TRUE(program.ok());
    const int fd = raw_connect("QVTEST7");
    ASSERT_GE(fd, 0);
    // One byte now and then, each far sooner than the deadline: the line as
    // a whole still runs out of time before it could fill up.
    constexpr int kDripMs = 50;
    size_t sent = 0;
    bool closed = false;
    std::string got;
    while (!closed && sent < rexx::kMaxLine - 1) {
      pollfd p{fd, POLLIN, 0};
      if (!send_text(fd, "x") || ::poll(&p, 1, kDripMs) > 0) {
        closed = read_until_closed(fd, &got, kGenerousMs);
        break;
      }
      ++sent;
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(got, "");  // dropped without an answer
    EXPECT_LT(sent, rexx::kMaxLine - 1);
    ::close(fd);
    // The port still serves others.
    int32_t rc = -1;
    std::string r;
    EXPECT_TRUE(rexx::send("QVTEST7", "PLAY", &rc, &r, kGenerousMs));
    EXPECT_EQ(program.lines(), std::vector<std::string>{"PLAY"});
  }
  rexx::set_line_deadline_ms(0);
}

// A lock name of its own for each run of a test: the locks this process
// took stay taken.
std::string fresh_name(const char* base) {
  static int runs = 0;
  return std::string(base) + "_" + std::to_string(++runs);
}

// Whether some process holds the lock of `name`, asked through an open file
// description of the test's own.
bool lock_is_held(const std::string& name) {
  const int fd = ::open(rexx::instance_lock_path(name.c_str()).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

TEST(InstanceLock, OneOpenFileDescriptionHoldsItAtATime) {
  // Another process, as far as flock can tell: an open file description of
  // the test's own.
  const std::string ours = fresh_name("QVLOCK1");
  ASSERT_EQ(rexx::instance_lock_take(ours.c_str()), rexx::kInstanceFirst);
  EXPECT_EQ(rexx::instance_lock_take(ours.c_str()), rexx::kInstanceFirst);  // already ours
  EXPECT_TRUE(lock_is_held(ours));

  // The other way round: held elsewhere, refused here until it is let go.
  const std::string theirs = fresh_name("QVLOCK2");
  const int first = ::open(rexx::instance_lock_path(theirs.c_str()).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(first, 0);
  ASSERT_EQ(::flock(first, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(rexx::instance_lock_take(theirs.c_str()), rexx::kInstanceRunning);
  EXPECT_EQ(rexx::instance_front_when_open(theirs.c_str(), 100), rexx::kFrontNoAnswer);  // no port opens
  ::close(first);
  EXPECT_EQ(rexx::instance_lock_take(theirs.c_str()), rexx::kInstanceFirst);
  EXPECT_EQ(rexx::instance_lock_take("a/b"), rexx::kInstanceUnknown);
}

namespace {

// A first instance in a child process: takes the lock, tells the parent
// what it got, waits for the parent's go, then (with `serve`) opens the
// port and answers one front request, or ends at once. Its exit code is 0
// when all went as planned.
struct FirstInstance {
  pid_t pid = -1;
  int to_parent = -1, to_child = -1;

  FirstInstance(const char* name, bool serve) {
    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::alarm(kChildLifeS);  // ends by itself if the parent never comes
      ::close(up[0]);
      ::close(down[1]);
      const char got = static_cast<char>(rexx::instance_lock_take(name));
      char go = 0;
      if (::write(up[1], &got, 1) != 1 || ::read(down[0], &go, 1) != 1) ::_exit(2);
      if (!serve) ::_exit(0);
      exec::MsgPort* port = rexx::port_open(name);
      if (!port) ::_exit(3);
      exec::wait(exec::port_signal_mask(port));
      auto* m = static_cast<rexx::RexxMsg*>(exec::get_msg(port));
      const bool front = m && m->kind == rexx::kRexxScreenToFront;
      if (m) rexx::reply(m, 0, nullptr);
      rexx::port_close(port);
      ::_exit(front ? 0 : 4);
    }
    ::close(up[1]);
    ::close(down[0]);
    to_parent = up[0];
    to_child = down[1];
  }
  int lock_result() {
    char got = -1;
    return ::read(to_parent, &got, 1) == 1 ? got : -1;
  }
  void go() {
    const char byte = 1;
    if (::write(to_child, &byte, 1) != 1) ADD_FAILURE() << "the child is gone";
  }
  int exit_code() {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  ~FirstInstance() {
    ::close(to_parent);
    ::close(to_child);
  }
};

}  // namespace

TEST(InstanceLock, ASecondStartWaitsForTheFirstOnesPortOrTakesOver) {
  // The first opens its port some time after its lock, or ends before.
  struct Case {
    bool first_serves;
    rexx::InstanceFront second_gets;
    bool lock_held_after;  // by the second, when it took over
  };
  for (const Case& c : {Case{true, rexx::kFrontAsked, false}, Case{false, rexx::kFrontTookOver, true}}) {
    const std::string name = fresh_name("QVLOCK3");
    FirstInstance first(name.c_str(), c.first_serves);
    ASSERT_GT(first.pid, 0);
    ASSERT_EQ(first.lock_result(), rexx::kInstanceFirst);
    EXPECT_EQ(rexx::instance_lock_take(name.c_str()), rexx::kInstanceRunning);
    first.go();
    EXPECT_EQ(rexx::instance_front_when_open(name.c_str(), kGenerousMs), c.second_gets);
    EXPECT_EQ(first.exit_code(), 0);
    EXPECT_EQ(lock_is_held(name), c.lock_held_after);  // the first one's went with it
  }
}

TEST(InstanceLock, OfManyStartsAtOnceExactlyOneIsFirst) {
  constexpr int kStarts = 10;
  const std::string name = fresh_name("QVLOCK5");
  int go[2], results[2], end[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(results), 0);
  ASSERT_EQ(::pipe(end), 0);
  pid_t pids[kStarts];
  for (pid_t& pid : pids) {
    pid = ::fork();
    if (pid == 0) {
      ::alarm(kChildLifeS);
      // All start when the go pipe closes, and hold what they got until the
      // end pipe closes.
      ::close(go[1]);
      ::close(results[0]);
      ::close(end[1]);
      char byte;
      if (::read(go[0], &byte, 1) != 0) ::_exit(2);
      const char got = static_cast<char>(rexx::instance_lock_take(name.c_str()));
      if (::write(results[1], &got, 1) != 1) ::_exit(2);
      if (::read(end[0], &byte, 1) != 0) ::_exit(2);
      ::_exit(0);
    }
    ASSERT_GT(pid, 0);
  }
  ::close(go[0]);
  ::close(results[1]);
  ::close(end[0]);
  ::close(go[1]);
  int first = 0, running = 0;
  for (int i = 0; i < kStarts; ++i) {
    char got = -1;
    ASSERT_EQ(::read(results[0], &got, 1), 1);
    first += got == rexx::kInstanceFirst;
    running += got == rexx::kInstanceRunning;
  }
  ::close(end[1]);
  ::close(results[0]);
  for (pid_t pid : pids) {
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(first, 1);
  EXPECT_EQ(running, kStarts - 1);
}
