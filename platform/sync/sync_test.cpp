/*
 * Exercises the library over real sockets in a drawer of its own for each fixture test, chosen
 * through QV_SYNC_DIR before the library opens. Most partners are further ports of the same
 * process, since a registered port cannot tell them from another program's. Delivery runs through
 * reader threads, so the tests wait with a time limit for messages or counts before they check
 * that nothing else came. The last two tests work as a pair: one starts this binary again and the
 * other plays the partner inside it.
 */
#include "platform/sync/sync.h"
#include "platform/sync/sync_test_util.h"

#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_env.h"

namespace {

using synctest::eventually;

namespace fs = std::filesystem;

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

std::string id_path(const std::string& dir, uint32_t id) {
  char name[16];
  std::snprintf(name, sizeof name, "/p%08x", id);
  return dir + name;
}

// A socket in the drawer under a partner's name that nobody reads.
int bind_silent(const std::string& path) {
  // Bound but never read: datagrams pile up until its queue is full. Closing the descriptor leaves
  // the file behind, which is how a dead partner is imitated.
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ::unlink(path.c_str());
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

class SyncLib : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name keeps the drawers apart, so sockets of one test are not listed as partners
    // in another.
    dir_ = testenv::root() + "/sync-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    setenv("QV_SYNC_DIR", dir_.c_str(), 1);
    lib_ = synclib::open_library();
    ASSERT_NE(lib_, nullptr);
  }
  void TearDown() override {
    // The library goes first: closing it unregisters the ports and empties them, which needs them
    // still alive.
    synclib::close_library(lib_);
    for (exec::MsgPort* p : ports_) exec::delete_port(p);
  }
  // Creates a registered port that TearDown deletes, even if the test has unregistered it by then.
  exec::MsgPort* endpoint() {
    exec::MsgPort* p = exec::create_port();
    EXPECT_NE(p, nullptr);
    ports_.push_back(p);
    EXPECT_EQ(synclib::register_port(lib_, p), 0);
    return p;
  }
  std::vector<uint8_t> take(exec::MsgPort* p) { return synctest::take_bytes(p); }
  std::string dir_;
  synclib::Library* lib_ = nullptr;
  std::vector<exec::MsgPort*> ports_;
};

TEST_F(SyncLib, DrawerIsPrivateAndUnsafeDrawersRefuse) {
  struct stat st;
  ASSERT_EQ(::lstat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const std::string base = testenv::root() + "/unsafe";
  fs::create_directories(base);
  const std::string open_dir = base + "/open";
  fs::create_directories(open_dir);
  ::chmod(open_dir.c_str(), 0755);
  // Points at the fixture's own good drawer, so a refusal can only come from the link itself.
  fs::create_symlink(dir_, base + "/link");
  { FILE* f = std::fopen((base + "/file").c_str(), "w"); std::fclose(f); }
  struct Case { std::string path; bool opens; };
  // The last path has over 120 characters and fails the length check before the drawer is looked
  // at.
  const Case cases[] = {
      {open_dir, true},  // mended to 0700
      {base + "/link", false},
      {base + "/file", false},
      {base + "/" + std::string(120, 'x'), false},
  };
  for (const Case& c : cases) {
    setenv("QV_SYNC_DIR", c.path.c_str(), 1);
    synclib::Library* l = synclib::open_library();
    EXPECT_EQ(l != nullptr, c.opens) << c.path;
    // Also runs for the refused cases, where the library is null and closing does nothing.
    synclib::close_library(l);
  }
  ASSERT_EQ(::lstat(open_dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  setenv("QV_SYNC_DIR", dir_.c_str(), 1);
}

TEST_F(SyncLib, StartAndStopReachEveryOtherPartnerOnly) {
  exec::MsgPort* a = endpoint();
  exec::MsgPort* b = endpoint();
  exec::MsgPort* c = endpoint();
  const uint32_t ida = synclib::port_id(lib_, a);
  ASSERT_NE(ida, 0u);
  EXPECT_NE(ida, synclib::port_id(lib_, b));

  synclib::start_partners(lib_, a);
  synclib::stop_partners(lib_, a);
  for (exec::MsgPort* p : {b, c}) {
    // The order matters: start was sent before stop, and each reader passes datagrams on in the
    // order they arrived.
    for (int32_t kind : {synclib::kKindStart, synclib::kKindStop}) {
      const std::vector<uint8_t> m = take(p);
      ASSERT_EQ(m.size(), synclib::kMessageBytes);
      EXPECT_EQ(static_cast<int32_t>(be32(&m[synclib::kKindOffset])), kind);
      EXPECT_EQ(be32(&m[synclib::kSenderOffset]), ida);
      EXPECT_EQ(be32(&m[synclib::kReplyPortOffset]), 0u);
      EXPECT_EQ(m[synclib::kLengthOffset + 1], synclib::kMessageBytes);
    }
  }
  // A count of zero shows that the sender was skipped when sending, not that its copy was dropped
  // on arrival.
  EXPECT_EQ(synclib::received_count(lib_, a), 0u);
  EXPECT_EQ(exec::get_msg(a), nullptr);
  // An unregistered port is nobody: it sends nothing.
  synclib::unregister_port(lib_, c);
  EXPECT_EQ(synclib::port_id(lib_, c), 0u);
  EXPECT_FALSE(fs::exists(id_path(dir_, 0)));
  EXPECT_EQ(synclib::received_count(lib_, b), 2u);
}

TEST_F(SyncLib, PublicPortNeedsAPartnerAndReachesAllButTheSender) {
  exec::MsgPort* a = endpoint();
  // The drawer lists one socket and it is our own, so there is nobody to reach.
  EXPECT_EQ(synclib::find_public_port(lib_), nullptr);
  exec::MsgPort* b = endpoint();
  exec::MsgPort* c = endpoint();
  synclib::SyncMessage* m = synclib::alloc_message();
  ASSERT_NE(m, nullptr);
  // Gives neighbouring bytes different values (1, 8, 15 and so on, wrapping at 256), so a shifted
  // or cut copy would not compare equal.
  for (size_t i = 0; i < synclib::kMessageBytes; ++i) m->bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  const uint32_t ida = synclib::port_id(lib_, a);
  // Writes the id with its high byte first, where put_public looks for the sender to leave out.
  for (int k = 0; k < 4; ++k) m->bytes[synclib::kSenderOffset + k] = static_cast<uint8_t>(ida >> (24 - 8 * k));
  // Copied now because put_public frees the message.
  const std::vector<uint8_t> sent(m->bytes, m->bytes + synclib::kMessageBytes);
  exec::forbid();
  synclib::PublicPort* pub = synclib::find_public_port(lib_);
  ASSERT_NE(pub, nullptr);
  synclib::put_public(pub, m);
  exec::permit();
  EXPECT_EQ(take(b), sent);
  EXPECT_EQ(take(c), sent);
  EXPECT_EQ(exec::get_msg(a), nullptr);
}

TEST_F(SyncLib, DatagramsOfAnotherLengthAreDropped) {
  exec::MsgPort* a = endpoint();
  const uint32_t id = synclib::port_id(lib_, a);
  uint8_t bytes[64] = {};
  for (size_t len : {size_t{0}, size_t{39}, size_t{41}, size_t{64}}) EXPECT_TRUE(synclib::send_raw(id, bytes, len));
  EXPECT_TRUE(synclib::send_raw(id, bytes, synclib::kMessageBytes));
  // Four dropped datagrams and one good one make five. Waiting for the full count means the bad
  // ones have been handled before the port is checked for a single message.
  ASSERT_TRUE(eventually([&] { return synclib::received_count(lib_, a) == 5; }));
  EXPECT_EQ(take(a).size(), synclib::kMessageBytes);
  EXPECT_EQ(exec::get_msg(a), nullptr);
}

TEST_F(SyncLib, DeadPartnerIsRemovedAndASilentOneNeverBlocks) {
  exec::MsgPort* a = endpoint();
  // A partner that died: its socket file stays, nobody is bound to it.
  const std::string dead = id_path(dir_, 0x7F000001u);
  ::close(bind_silent(dead));
  ASSERT_TRUE(fs::exists(dead));
  // A partner that never reads.
  const int silent = bind_silent(id_path(dir_, 0x7F000002u));
  // The first round meets the dead socket and removes it; the many that follow overfill the silent
  // one's queue. A send that waited would hang here.
  for (int i = 0; i < 5000; ++i) synclib::start_partners(lib_, a);
  EXPECT_FALSE(fs::exists(dead));
  // A full queue is not a refusal, so this name must survive.
  EXPECT_TRUE(fs::exists(id_path(dir_, 0x7F000002u)));
  ::close(silent);
}

TEST_F(SyncLib, RequestsAreAnsweredOnlyToRegisteredPartners) {
  exec::MsgPort* a = endpoint();
  exec::MsgPort* b = endpoint();
  const uint32_t idb = synclib::port_id(lib_, b);
  synclib::answer_request(lib_, a, 0x12345678u);  // nobody: nothing happens
  synclib::answer_request(lib_, a, idb);
  const std::vector<uint8_t> m = take(b);
  ASSERT_EQ(m.size(), synclib::kMessageBytes);
  EXPECT_EQ(static_cast<int32_t>(be32(&m[synclib::kKindOffset])), synclib::kKindAnswer);
  // Exactly one datagram: the answer itself.
  EXPECT_EQ(synclib::received_count(lib_, b), 1u);
}

// The real use: two programs. This test binary runs again as the partner:
// it registers, waits for a start and answers with a stop.
TEST(SyncLibChild, Partner) {
  const char* dir = std::getenv("QV_SYNC_CHILD");
  // Without the variable, as in an ordinary run of the whole binary, there is no parent to send
  // the start and the wait below would not end.
  if (!dir) GTEST_SKIP() << "runs only as the partner of TwoProcessesStartAndStopEachOther";
  setenv("QV_SYNC_DIR", dir, 1);
  synclib::Library* l = synclib::open_library();
  ASSERT_NE(l, nullptr);
  exec::MsgPort* p = exec::create_port();
  ASSERT_EQ(synclib::register_port(l, p), 0);
  exec::Message* m = nullptr;
  while (!(m = exec::get_msg(p))) exec::wait(exec::port_signal_mask(p));
  auto* sm = static_cast<synclib::SyncMessage*>(m);
  EXPECT_EQ(be32(sm->bytes + synclib::kKindOffset), uint32_t(synclib::kKindStart));
  synclib::free_message(sm);
  // The stop is in the parent's socket by the time this returns, so closing and exiting straight
  // afterwards does not lose it.
  synclib::stop_partners(l, p);
  synclib::close_library(l);
  exec::delete_port(p);
}

TEST_F(SyncLib, TwoProcessesStartAndStopEachOther) {
  exec::MsgPort* a = endpoint();
  // Set before the spawn, which hands over environ, and removed right after it so that this
  // process does not take the partner's role itself.
  setenv("QV_SYNC_CHILD", dir_.c_str(), 1);
  char exe[] = "/proc/self/exe";
  char filter[] = "--gtest_filter=SyncLibChild.Partner";
  char* argv[] = {exe, filter, nullptr};
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, exe, nullptr, nullptr, argv, environ);
  unsetenv("QV_SYNC_CHILD");
  ASSERT_EQ(spawned, 0);
  // A failed ASSERT returns from the test at once; this destructor then kills and reaps the child
  // so that it is not left waiting.
  struct Reap {
    pid_t pid;
    ~Reap() {
      if (pid > 0) ::kill(pid, SIGKILL), ::waitpid(pid, nullptr, 0);
    }
  } reap{child};
  // Start the partner once it has registered (two sockets in the drawer).
  ASSERT_TRUE(eventually([&] {
    size_t n = 0;
    // Adds one for each name that begins with 'p'. A start sent before the child's socket exists
    // would reach nobody, and the child would wait in vain.
    for (const auto& e : fs::directory_iterator(dir_)) n += e.path().filename().string()[0] == 'p';
    return n >= 2;
  }));
  synclib::start_partners(lib_, a);
  const std::vector<uint8_t> m = take(a);
  ASSERT_EQ(m.size(), synclib::kMessageBytes);
  EXPECT_EQ(static_cast<int32_t>(be32(&m[synclib::kKindOffset])), synclib::kKindStop);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child is already reaped and its process id may be reused, so the destructor must not
  // signal it.
  reap.pid = 0;
  // The exit status carries the child's own checks: a failed expectation there makes its test run
  // end with a nonzero code.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
