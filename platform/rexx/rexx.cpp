// The ARexx port on a Unix-domain socket.
//
// Protocol: a client connects, writes one line (the command) and reads one
// line back: the return code in decimal, a blank, then the result text. The
// socket lives in a drawer that only the user can enter, and the server also
// checks the peer's user id, so no other user can drive the program.
#include "platform/rexx/rexx.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos/dos.h"

namespace rexx {

namespace {

constexpr const char* kFrontLine = "\x01" "FRONT";  // no typed command starts with a control byte
constexpr int kReadTimeoutMs = 2000;                // a client that sends nothing is dropped
constexpr int kBacklog = 8;

struct Server {
  int listen_fd = -1;
  int wake_pipe[2] = {-1, -1};
  exec::MsgPort* user_port = nullptr;
  exec::Task* task = nullptr;
  std::string path;
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
};

Server* g_server = nullptr;

std::string ports_dir() {
  std::string env = dos::volume_dir("ENV");
  while (env.size() > 1 && env.back() == '/') env.pop_back();
  const size_t slash = env.rfind('/');
  const std::string base = slash == std::string::npos || slash == 0 ? std::string("/tmp") : env.substr(0, slash);
  return base + "/ports";
}

// The drawer must be ours, a real drawer, and closed to everybody else.
bool private_dir_ready(const std::string& dir) {
  ::mkdir(dir.c_str(), 0700);
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return false;
  return true;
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

enum LineRead { kLineRead, kLineTooLong, kLineLost };

// Reads up to a newline. A line the peer cut by closing before its newline
// is lost like a time-out or an error: running a cut command ("LOCATE 5000"
// of "LOCATE 50000") would do something nobody asked for.
LineRead read_line(int fd, std::string* out, size_t limit, int timeout_ms) {
  out->clear();
  char c;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return kLineLost;
    const ssize_t n = ::recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return kLineLost;
    if (c == '\n') return kLineRead;
    if (out->size() >= limit) return kLineTooLong;
    out->push_back(c);
  }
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

void serve_one(Server* s, exec::MsgPort* reply_port, int fd) {
  std::string line;
  if (!peer_is_us(fd)) return;
  const LineRead got = read_line(fd, &line, kMaxLine - 1, kReadTimeoutMs);
  if (got == kLineTooLong) answer(fd, 10, "");
  if (got != kLineRead) return;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  auto* msg = new RexxMsg;
  msg->reply_port = reply_port;
  if (line == kFrontLine) {
    msg->kind = kRexxScreenToFront;
  } else {
    std::memcpy(msg->line, line.data(), line.size());
    msg->line[line.size()] = '\0';
  }
  exec::put_msg(s->user_port, msg);
  for (;;) {
    exec::wait(exec::port_signal_mask(reply_port));
    if (exec::get_msg(reply_port) == msg) break;
  }
  answer(fd, msg->rc, msg->result);
  delete msg;
}

void server_loop(Server* s) {
  exec::MsgPort* reply_port = exec::create_port();
  if (!reply_port) return;
  while (!s->stop.load()) {
    pollfd p[2] = {{s->listen_fd, POLLIN, 0}, {s->wake_pipe[0], POLLIN, 0}};
    const int r = ::poll(p, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (p[1].revents & POLLIN)) break;
    if (!(p[0].revents & POLLIN)) continue;
    const int fd = ::accept4(s->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    serve_one(s, reply_port, fd);
    ::close(fd);
  }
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
  if (!private_dir_ready(dir)) return nullptr;
  if (port_exists(name)) return nullptr;
  auto* s = new Server;
  s->path = socket_path(name);
  sockaddr_un addr;
  if (!make_address(s->path, &addr)) {
    delete s;
    return nullptr;
  }
  ::unlink(s->path.c_str());  // left behind by a crash: nobody answered on it
  s->listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool ok = s->listen_fd >= 0 &&
            ::bind(s->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::chmod(s->path.c_str(), 0600) == 0 && ::listen(s->listen_fd, kBacklog) == 0 &&
            ::pipe2(s->wake_pipe, O_CLOEXEC) == 0;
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
  const char byte = 1;
  if (::write(s->wake_pipe[1], &byte, 1) < 0) {
    // The flag alone ends the loop at its next wake-up.
  }
  // The server may be waiting for the answer to one message: answer it.
  // A client still sending its line is dropped after the read time-out.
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
  return send(name, kFrontLine, &rc, &result, kReadTimeoutMs);
}

bool send(const char* name, const char* line, int32_t* rc, std::string* result, int32_t timeout_ms) {
  const int fd = connect_to(name);
  if (fd < 0) return false;
  std::string text(line ? line : "");
  for (char& c : text)
    if (c == '\n') c = ' ';
  text.push_back('\n');
  std::string answer_line;
  const bool ok = write_all(fd, text.data(), text.size()) &&
                  read_line(fd, &answer_line, kMaxResult + 32, timeout_ms) == kLineRead;
  ::close(fd);
  if (!ok) return false;
  char* end = nullptr;
  const long code = std::strtol(answer_line.c_str(), &end, 10);
  if (end == answer_line.c_str()) return false;
  *rc = static_cast<int32_t>(code);
  if (*end == ' ') ++end;
  *result = end;
  return true;
}

}  // namespace rexx
