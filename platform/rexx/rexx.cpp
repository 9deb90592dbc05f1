// The ARexx port on a Unix-domain socket.
//
// Protocol: a client connects, writes one line (the command) and reads one
// line back: the return code in decimal, a blank, then the result text. The
// socket lives in a drawer that only the user can enter, and the server also
// checks the peer's user id, so no other user can drive the program.
//
// The server thread polls the listening socket, a wake-up pipe and every
// connection still sending its line, all non-blocking, so a slow or silent
// client costs the others nothing; each connection has one deadline for its
// whole line. A complete line goes to the port at once; its answer is
// written when the main task replies (the reply port's signal writes to the
// wake-up pipe), and the time the command takes is nobody's deadline.
#include "platform/rexx/rexx.h"

#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"

namespace rexx {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kFrontLine = "\x01" "FRONT";  // no typed command starts with a control byte
constexpr int32_t kLineDeadlineMs = 2000;           // a client's whole line must arrive within this
constexpr int32_t kFrontAnswerMs = 2000;            // a running instance answers a front request at once
constexpr int kMaxClients = 64;                     // read at once; further ones wait to be accepted
constexpr int kBacklog = 64;                        // connections the kernel holds while the table is full
constexpr size_t kRecvChunk = 512;                  // bytes per read: most command lines in one

std::atomic<int32_t> g_line_deadline_ms{kLineDeadlineMs};

struct Client {
  int fd = -1;           // -1: a free slot
  bool waiting = false;  // the line is at the port; its answer is due
  Clock::time_point deadline;
  LineReader reader;
  RexxMsg msg;
};

struct Server {
  int listen_fd = -1;
  int wake_pipe[2] = {-1, -1};
  exec::MsgPort* user_port = nullptr;
  exec::Task* task = nullptr;
  std::string path;
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  Client clients[kMaxClients];
};

Server* g_server = nullptr;

// Beside ENV:, so that every process of the user finds the same drawer. One
// that is not a private drawer of ours (a link, another user's) is refused
// for the dos layer's private place, and the log is told once.
std::string ports_dir() {
  // Room after the drawer for a port's own name ("RIRIDIZAVOREVA" and the
  // like).
  static constexpr size_t kPortNameRoom = 16;
  std::string env = dos::volume_dir("ENV");
  while (env.size() > 1 && env.back() == '/') env.pop_back();
  const size_t slash = env.rfind('/');
  const std::string base = slash == std::string::npos || slash == 0 ? std::string("/tmp") : env.substr(0, slash);
  std::string dir = base + "/ports";
  if (!dos::private_drawer_ready(dir)) {
    const std::string priv = dos::private_dir();
    const std::string instead = priv.empty() ? std::string() : priv + "/ports";
    if (!instead.empty() && instead != dir && dos::private_drawer_ready(instead)) {
      dos::note(("rexx: " + dir + " is not a private drawer of ours; ports are in " + instead).c_str());
      dir = instead;
    } else {
      dos::note(("rexx: " + dir + " is not a private drawer of ours; no ARexx port").c_str());
    }
  }
  if (dir.size() + 1 + kPortNameRoom >= sizeof(sockaddr_un::sun_path))
    dos::note(("rexx: " + dir + " leaves too little of a socket name's 108 bytes; ports may not open").c_str());
  return dir;
}

bool make_address(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

int connect_to(const char* name) {
  const std::string path = socket_path(name);
  sockaddr_un addr;
  if (!make_address(path, &addr)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool write_all(int fd, const char* data, size_t len) {
  while (len > 0) {
    const ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

bool peer_is_us(int fd) {
  ucred cred;
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

void answer(int fd, int32_t rc, const char* result) {
  char head[24];
  const int n = std::snprintf(head, sizeof head, "%ld ", static_cast<long>(rc));
  std::string text(head, static_cast<size_t>(n));
  for (const char* p = result; p && *p; ++p) text.push_back(*p == '\n' ? ' ' : *p);
  text.push_back('\n');
  write_all(fd, text.data(), text.size());
}

void drop(Client* c) {
  ::close(c->fd);
  c->fd = -1;
  c->waiting = false;
}

Client* free_slot(Server* s) {
  for (Client& c : s->clients)
    if (c.fd < 0) return &c;
  return nullptr;
}

void accept_clients(Server* s, Clock::time_point now) {
  while (Client* c = free_slot(s)) {
    const int fd = ::accept4(s->listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;  // none waiting
    if (!peer_is_us(fd)) {
      ::close(fd);
      continue;
    }
    c->fd = fd;
    c->waiting = false;
    c->deadline = now + std::chrono::milliseconds(g_line_deadline_ms.load());
    c->reader = LineReader{};
  }
}

void hand_over(Server* s, exec::MsgPort* reply_port, Client* c) {
  c->msg = RexxMsg{};
  c->msg.reply_port = reply_port;
  const LineReader& r = c->reader;
  if (static_cast<size_t>(r.length) == std::strlen(kFrontLine) && std::memcmp(r.line, kFrontLine, r.length) == 0) {
    c->msg.kind = kRexxScreenToFront;
  } else {
    std::memcpy(c->msg.line, r.line, static_cast<size_t>(r.length) + 1);
  }
  c->waiting = true;
  exec::put_msg(s->user_port, &c->msg);
}

// Takes what the client has sent so far.
void read_client(Server* s, exec::MsgPort* reply_port, Client* c) {
  char buf[kRecvChunk];
  for (;;) {
    const ssize_t n = ::recv(c->fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // the rest comes later
    if (n <= 0) {
      drop(c);  // ended with its line open: the line is lost
      return;
    }
    line_feed(&c->reader, buf, static_cast<size_t>(n));
    if (c->reader.state == kLineRefused) {
      answer(c->fd, 10, "");
      drop(c);
      return;
    }
    if (c->reader.state == kLineComplete) {
      hand_over(s, reply_port, c);
      return;
    }
  }
}

void answer_replies(Server* s, exec::MsgPort* reply_port) {
  while (exec::Message* m = exec::get_msg(reply_port)) {
    for (Client& c : s->clients) {
      if (c.waiting && &c.msg == m) {
        answer(c.fd, c.msg.rc, c.msg.result);
        drop(&c);
        break;
      }
    }
  }
}

// Called by whichever task replies (the main task): the server sleeps in
// poll, not in an exec wait. The port's closing, which frees the server,
// runs on that same task after its last reply, so no call outlives it.
void wake_server(void* user) {
  const char byte = 1;
  if (::write(static_cast<Server*>(user)->wake_pipe[1], &byte, 1) < 0) {
    // A full pipe already holds a wake-up.
  }
}

void drain_wake_pipe(Server* s) {
  char buf[64];
  while (::read(s->wake_pipe[0], buf, sizeof buf) > 0) {
  }
}

// Until stopped and every line handed over has its answer (the port's
// closing answers what is still waiting with RC 20).
void server_loop(Server* s) {
  exec::MsgPort* reply_port = exec::create_port();
  if (!reply_port) return;
  exec::set_wake_hook(exec::find_task(), wake_server, s);
  pollfd fds[kMaxClients + 2];
  Client* polled[kMaxClients + 2] = {};
  for (;;) {
    answer_replies(s, reply_port);
    const bool stopping = s->stop.load();
    const Clock::time_point now = Clock::now();
    int n = 0, timeout_ms = -1;
    bool waiting = false;
    fds[n++] = pollfd{s->wake_pipe[0], POLLIN, 0};
    const int listen_at = !stopping && free_slot(s) ? n : -1;
    if (listen_at >= 0) fds[n++] = pollfd{s->listen_fd, POLLIN, 0};
    const int first_client = n;
    for (Client& c : s->clients) {
      if (c.fd < 0) continue;
      if (c.waiting) {
        waiting = true;
        continue;
      }
      if (stopping || now >= c.deadline) {
        drop(&c);  // no answer: the line never came whole
        continue;
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(c.deadline - now).count();
      if (timeout_ms < 0 || left < timeout_ms) timeout_ms = static_cast<int>(left);
      polled[n] = &c;
      fds[n++] = pollfd{c.fd, POLLIN, 0};
    }
    if (stopping && !waiting) break;
    if (::poll(fds, static_cast<nfds_t>(n), timeout_ms) <= 0) continue;  // a deadline, or EINTR
    if (fds[0].revents) drain_wake_pipe(s);
    for (int i = first_client; i < n; ++i)
      if (fds[i].revents) read_client(s, reply_port, polled[i]);
    if (listen_at >= 0 && fds[listen_at].revents) accept_clients(s, Clock::now());
  }
  exec::set_wake_hook(exec::find_task(), nullptr, nullptr);
  exec::delete_port(reply_port);
}

void server_body(Server* s) {
  server_loop(s);
  s->done.store(true);
}

}  // namespace

std::string socket_path(const char* name) { return ports_dir() + "/" + name; }

bool port_exists(const char* name) {
  const int fd = connect_to(name);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

exec::MsgPort* port_open(const char* name) {
  if (g_server || !name || !*name || std::strchr(name, '/')) return nullptr;
  const std::string dir = ports_dir();
  if (!dos::private_drawer_ready(dir)) return nullptr;
  if (port_exists(name)) return nullptr;
  auto* s = new Server;
  s->path = socket_path(name);
  sockaddr_un addr;
  if (!make_address(s->path, &addr)) {
    delete s;
    return nullptr;
  }
  ::unlink(s->path.c_str());  // left behind by a crash: nobody answered on it
  s->listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  bool ok = s->listen_fd >= 0 &&
            ::bind(s->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::chmod(s->path.c_str(), 0600) == 0 && ::listen(s->listen_fd, kBacklog) == 0 &&
            ::pipe2(s->wake_pipe, O_CLOEXEC | O_NONBLOCK) == 0;
  if (ok) s->user_port = exec::create_port();
  if (ok && s->user_port) s->task = exec::task_create("Quorvane Studio rexx", 0, [s] { server_body(s); });
  if (!ok || !s->user_port || !s->task) {
    if (s->user_port) exec::delete_port(s->user_port);
    if (s->listen_fd >= 0) ::close(s->listen_fd);
    for (int fd : s->wake_pipe)
      if (fd >= 0) ::close(fd);
    ::unlink(s->path.c_str());
    delete s;
    return nullptr;
  }
  g_server = s;
  return s->user_port;
}

void reply(RexxMsg* msg, int32_t rc, const char* result) {
  msg->rc = rc;
  std::snprintf(msg->result, sizeof msg->result, "%s", (rc == 0 && result) ? result : "");
  exec::reply_msg(msg);
}

void port_close(exec::MsgPort* port) {
  Server* s = g_server;
  if (!s || s->user_port != port) return;
  // Stop accepting first, so that no new message arrives after the drain.
  ::unlink(s->path.c_str());
  s->stop.store(true);
  wake_server(s);
  // Lines already at the port get RC 20; clients still sending theirs are
  // dropped at once.
  while (!s->done.load()) {
    while (exec::Message* m = exec::get_msg(port)) reply(static_cast<RexxMsg*>(m), 20, nullptr);
    dos::delay(1);
  }
  exec::task_join(s->task);
  while (exec::Message* m = exec::get_msg(port)) reply(static_cast<RexxMsg*>(m), 20, nullptr);
  exec::delete_port(port);
  ::close(s->listen_fd);
  ::close(s->wake_pipe[0]);
  ::close(s->wake_pipe[1]);
  delete s;
  g_server = nullptr;
}

bool request_front(const char* name) {
  int32_t rc = 0;
  std::string result;
  return send(name, kFrontLine, &rc, &result, kFrontAnswerMs);
}

namespace {

// Reads the answer line within one deadline for all of it.
SendStatus read_answer(int fd, LineReader* r, int32_t timeout_ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[kRecvChunk];
  while (r->state == kLineOpen) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return kSendTimedOut;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return kSendTimedOut;
    if (ready < 0) return kSendClosed;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return kSendClosed;
    line_feed(r, buf, static_cast<size_t>(n));
  }
  return r->state == kLineComplete ? kSendAnswered : kSendClosed;
}

}  // namespace

SendStatus send_command(const char* name, const char* line, int32_t* rc, std::string* result, int32_t timeout_ms) {
  const int fd = connect_to(name);
  if (fd < 0) return kSendNoPort;
  std::string text(line ? line : "");
  for (char& c : text)
    if (c == '\n') c = ' ';
  text.push_back('\n');
  LineReader answer_line;
  const SendStatus got =
      write_all(fd, text.data(), text.size()) ? read_answer(fd, &answer_line, timeout_ms) : kSendClosed;
  ::close(fd);
  if (got != kSendAnswered) return got;
  char* end = nullptr;
  const long code = std::strtol(answer_line.line, &end, 10);
  if (end == answer_line.line) return kSendClosed;  // not an answer
  *rc = static_cast<int32_t>(code);
  if (*end == ' ') ++end;
  *result = end;
  return kSendAnswered;
}

bool send(const char* name, const char* line, int32_t* rc, std::string* result, int32_t timeout_ms) {
  return send_command(name, line, rc, result, timeout_ms) == kSendAnswered;
}

size_t line_feed(LineReader* r, const char* bytes, size_t n) {
  if (r->state != kLineOpen || !bytes) return 0;
  constexpr size_t kRoom = kMaxLine - 1;  // the terminator's byte
  const void* nl = std::memchr(bytes, '\n', n);
  const size_t text = nl ? static_cast<size_t>(static_cast<const char*>(nl) - bytes) : n;
  const size_t have = static_cast<size_t>(r->length);
  if (text > kRoom - have) {
    // The byte after the room is full refuses the line; nothing of it is kept.
    r->state = kLineRefused;
    r->length = 0;
    r->line[0] = '\0';
    return kRoom - have + 1;
  }
  std::memcpy(r->line + have, bytes, text);
  r->length = static_cast<int32_t>(have + text);
  r->line[r->length] = '\0';
  if (!nl) return n;
  if (r->length > 0 && r->line[r->length - 1] == '\r') r->line[--r->length] = '\0';
  r->state = kLineComplete;
  return text + 1;
}

namespace {

constexpr int32_t kInstancePollMs = 20;  // how often a second start looks for the first one's port

// The instance locks this process holds, with their descriptors (never
// closed: the lock lasts as long as the process).
std::vector<std::pair<std::string, int>>& held_locks() {
  static auto* held = new std::vector<std::pair<std::string, int>>;
  return *held;
}

bool lock_held_here(const char* name) {
  for (const auto& h : held_locks())
    if (h.first == name) return true;
  return false;
}

}  // namespace

std::string instance_lock_path(const char* name) { return ports_dir() + "/" + name + ".lock"; }

InstanceLock instance_lock_take(const char* name) {
  if (!name || !*name || std::strchr(name, '/')) return kInstanceUnknown;
  if (lock_held_here(name)) return kInstanceFirst;
  if (!dos::private_drawer_ready(ports_dir())) return kInstanceUnknown;
  const int fd = ::open(instance_lock_path(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return kInstanceUnknown;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    return busy ? kInstanceRunning : kInstanceUnknown;
  }
  held_locks().emplace_back(name, fd);
  return kInstanceFirst;
}

InstanceFront instance_front_when_open(const char* name, int32_t timeout_ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // The first instance may have ended before its port opened.
    if (instance_lock_take(name) == kInstanceFirst) return kFrontTookOver;
    if (port_exists(name)) return request_front(name) ? kFrontAsked : kFrontNoAnswer;
    if (Clock::now() >= deadline) return kFrontNoAnswer;
    ::poll(nullptr, 0, kInstancePollMs);
  }
}

void set_line_deadline_ms(int32_t ms) { g_line_deadline_ms.store(ms > 0 ? ms : kLineDeadlineMs); }

}  // namespace rexx
