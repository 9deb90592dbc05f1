// The sync library on Unix-domain datagram sockets: one socket per
// registered port, named "p" and its id in eight hex digits, in one private
// drawer. Partners are whatever sockets the drawer lists; a socket whose
// owner died refuses and is removed by the first sender that meets it.
#include "platform/sync/sync.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/dos/dos.h"

namespace synclib {

namespace {

constexpr int kMaxRegistrations = 64;  // per process
constexpr size_t kIdNameLength = 9;    // "p" and eight hex digits
// Larger than a message on purpose: recv cuts a datagram to the buffer, so with exactly 40 bytes
// of room a 41-byte datagram would come back as 40 and pass the length check.
constexpr size_t kRecvRoom = 64;       // longer datagrams are cut and dropped

// Messages queued on a registration's port, indexed by its slot; a message
// carries its slot so that freeing it counts down.
std::atomic<int32_t> g_queued[kMaxRegistrations];
std::atomic<uint32_t> g_next_seq{0};

// The reader thread borrows this object by plain pointer, so it is deleted only after the join in
// unregister_port, or when registration fails before the thread exists.
struct Registration {
  exec::MsgPort* port = nullptr;
  uint32_t id = 0;
  int slot = -1;
  int fd = -1;
  // Ends the reader's unlimited poll: unregister_port writes to wake[1] while the reader watches
  // wake[0].
  int wake[2] = {-1, -1};
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> received{0};
  std::thread reader;
};

std::mutex g_slots_lock;
bool g_slot_used[kMaxRegistrations];

}  // namespace

// Leads put_public back to its library. It is a member of that Library, so a pointer to it dies in
// close_library.
struct PublicPort {
  Library* lib;
};

struct Library {
  std::string dir;
  int send_fd = -1;
  // Guards regs and is not recursive: port_id, received_count, find_public_port and
  // unregister_port take it themselves, so call none of them while holding it.
  std::mutex lock;
  std::vector<Registration*> regs;
  PublicPort public_port{this};
};

namespace {

// The message's slot, kept beside its bytes (the Message's length field is
// ours to use: the bytes carry their own length).
void set_slot(SyncMessage* m, int slot) { m->length = static_cast<uint32_t>(slot + 1); }
// Stored one higher so that a length of 0 means no slot: slot 0 is kept as 1, while a fresh
// message from alloc_message decodes to -1 and free_message counts nothing down.
int slot_of(const SyncMessage* m) { return static_cast<int>(m->length) - 1; }

uint32_t load_be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
void store_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

std::string id_path(const std::string& dir, uint32_t id) {
  char name[16];
  // Id 0x7f000001 becomes "/p7f000001". Lower case and leading zeros matter, because parse_id
  // accepts no other form.
  std::snprintf(name, sizeof name, "/p%08x", id);
  return dir + name;
}

bool make_address(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool parse_id(const char* name, uint32_t* id) {
  if (std::strlen(name) != kIdNameLength || name[0] != 'p') return false;
  uint32_t v = 0;
  for (size_t i = 1; i < kIdNameLength; ++i) {
    const char c = name[i];
    uint32_t d;
    if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
    else return false;
    // Each digit shifts the value up four bits: "p0000012c" passes through 0x1 and 0x12 to 0x12c.
    v = (v << 4) | d;
  }
  *id = v;
  // Zero is what port_id returns for an unregistered port, so "p00000000" does not count as a
  // partner.
  return v != 0;
}

// A snapshot of the names, our own ports included, in whatever order readdir gives. A drawer that
// cannot be opened looks like an empty one.
std::vector<uint32_t> listed_ids(const std::string& dir) {
  std::vector<uint32_t> ids;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return ids;
  while (const dirent* e = ::readdir(d)) {
    uint32_t id;
    if (parse_id(e->d_name, &id)) ids.push_back(id);
  }
  ::closedir(d);
  return ids;
}

// Never waits: a full partner loses the datagram; one that refuses is gone.
bool send_to(const std::string& dir, int fd, uint32_t id, const void* data, size_t len) {
  const std::string path = id_path(dir, id);
  sockaddr_un addr;
  if (!make_address(path, &addr)) return false;
  for (;;) {
    const ssize_t n = ::sendto(fd, data, len, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (n >= 0) return true;
    if (errno == EINTR) continue;
    // A refusal means the file is there but no socket is bound to it. Other errors, such as a full
    // queue, leave the name in place, so a slow partner stays listed.
    if (errno == ECONNREFUSED) ::unlink(path.c_str());
    return false;
  }
}

void build(uint8_t* bytes, int32_t kind, uint32_t sender) {
  std::memset(bytes, 0, kMessageBytes);
  bytes[8] = 5;  // a message node
  bytes[kLengthOffset] = 0;
  bytes[kLengthOffset + 1] = static_cast<uint8_t>(kMessageBytes);
  store_be32(bytes + kKindOffset, static_cast<uint32_t>(kind));
  store_be32(bytes + kSenderOffset, sender);
}

void send_kind_to_others(Library* lib, exec::MsgPort* port, int32_t kind) {
  // port_id has released the library lock by the time it returns, so the sends below run without
  // it.
  const uint32_t me = port_id(lib, port);
  if (me == 0) return;
  uint8_t bytes[kMessageBytes];
  build(bytes, kind, me);
  for (uint32_t id : listed_ids(lib->dir))
    if (id != me) send_to(lib->dir, lib->send_fd, id, bytes, sizeof bytes);
}

// Empties the socket until recv has nothing more, since one wake-up of poll may stand for several
// datagrams.
void read_datagrams(Registration* r) {
  uint8_t buf[kRecvRoom];
  for (;;) {
    const ssize_t n = ::recv(r->fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Counted ahead of the checks below, so dropped datagrams show up in received_count too.
    r->received.fetch_add(1, std::memory_order_relaxed);
    if (static_cast<size_t>(n) != kMessageBytes) continue;
    // This thread alone raises the slot's count, so the check cannot be overtaken by another
    // increment; the owner freeing messages meanwhile only lowers it.
    if (g_queued[r->slot].load(std::memory_order_relaxed) >= kMaxQueued) continue;
    SyncMessage* m = alloc_message();
    if (!m) continue;
    std::memcpy(m->bytes, buf, kMessageBytes);
    // Slot and count are settled before put_msg, because the owner may take and free the message
    // as soon as it is on the port.
    set_slot(m, r->slot);
    g_queued[r->slot].fetch_add(1, std::memory_order_relaxed);
    exec::put_msg(r->port, m);
  }
}

void reader_loop(Registration* r) {
  pollfd fds[2] = {{r->fd, POLLIN, 0}, {r->wake[0], POLLIN, 0}};
  while (!r->stop.load()) {
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    // Looked at before the datagrams, so whatever still waits in the socket at a stop is left
    // unread.
    if (fds[1].revents) return;
    if (fds[0].revents & POLLIN) read_datagrams(r);
  }
}

int take_slot() {
  std::lock_guard<std::mutex> hold(g_slots_lock);
  for (int i = 0; i < kMaxRegistrations; ++i)
    if (!g_slot_used[i]) {
      g_slot_used[i] = true;
      g_queued[i].store(0);
      return i;
    }
  return -1;
}

void give_slot(int slot) {
  std::lock_guard<std::mutex> hold(g_slots_lock);
  g_slot_used[slot] = false;
}

void close_fds(Registration* r) {
  for (int fd : {r->fd, r->wake[0], r->wake[1]})
    if (fd >= 0) ::close(fd);
}

}  // namespace

std::string rendezvous_dir() {
  if (const char* d = std::getenv("QV_SYNC_DIR"); d && *d) return d;
  // A variable that is set but empty counts as unset. With XDG_RUNTIME_DIR at /run/user/1000 the
  // drawer is /run/user/1000/quorvane-sync.
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) return std::string(r) + "/quorvane-sync";
  return "/tmp/quorvane-sync-" + std::to_string(::geteuid());
}

Library* open_library() {
  std::string dir = rendezvous_dir();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // Slash, name and terminator must still fit: with Linux's 108-byte sun_path a drawer path of 97
  // characters passes and one of 98 is refused.
  if (dir.size() + 1 + kIdNameLength >= sizeof(sockaddr_un::sun_path)) return nullptr;
  if (!dos::private_drawer_ready(dir)) return nullptr;
  // Stays unbound, so it has no name in the drawer and is not listed as a partner.
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return nullptr;
  Library* lib = new Library;
  lib->dir = dir;
  lib->send_fd = fd;
  return lib;
}

void close_library(Library* lib) {
  if (!lib) return;
  std::vector<exec::MsgPort*> ports;
  {
    // The ports are copied out first because unregister_port takes this lock and erases from regs.
    std::lock_guard<std::mutex> hold(lib->lock);
    for (Registration* r : lib->regs) ports.push_back(r->port);
  }
  for (exec::MsgPort* p : ports) unregister_port(lib, p);
  ::close(lib->send_fd);
  delete lib;
}

int32_t register_port(Library* lib, exec::MsgPort* port) {
  if (!lib || !port || port_id(lib, port) != 0) return -1;
  const int slot = take_slot();
  if (slot < 0) return -1;
  auto* r = new Registration;
  r->port = port;
  r->slot = slot;
  const uint32_t pid = static_cast<uint32_t>(::getpid()) & 0xFFFFFFu;
  // Process id 0x1234 with sequence number 5 gives 0x00123405.
  r->id = (pid << 8) | (g_next_seq.fetch_add(1) & 0xFFu);
  if (r->id == 0) r->id = 1;
  const std::string path = id_path(lib->dir, r->id);
  sockaddr_un addr;
  bool ok = make_address(path, &addr) && ::pipe2(r->wake, O_CLOEXEC) == 0;
  if (ok) r->fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (ok && r->fd >= 0) {
    ::unlink(path.c_str());  // left by a dead process that had our pid
    // Bound before the reader starts; datagrams that arrive in between wait in the socket for its
    // first poll.
    ok = ::bind(r->fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  } else {
    ok = false;
  }
  if (!ok) {
    close_fds(r);
    give_slot(slot);
    delete r;
    return -1;
  }
  r->reader = std::thread(reader_loop, r);
  std::lock_guard<std::mutex> hold(lib->lock);
  lib->regs.push_back(r);
  return 0;
}

void unregister_port(Library* lib, exec::MsgPort* port) {
  if (!lib) return;
  Registration* r = nullptr;
  {
    // The entry leaves the list first, so a repeated call finds nothing, and the join below runs
    // without the lock.
    std::lock_guard<std::mutex> hold(lib->lock);
    for (size_t i = 0; i < lib->regs.size(); ++i)
      if (lib->regs[i]->port == port) {
        r = lib->regs[i];
        lib->regs.erase(lib->regs.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
  }
  if (!r) return;
  ::unlink(id_path(lib->dir, r->id).c_str());
  r->stop.store(true);
  const char byte = 1;
  while (::write(r->wake[1], &byte, 1) < 0 && errno == EINTR) {
  }
  // Once the reader is gone it can put nothing more on the port, so the loop below really empties
  // it. That must happen before give_slot, as each freed message counts down this slot. The cast
  // requires that the port carry nothing but SyncMessages.
  r->reader.join();
  // What the owner left unread goes with the registration.
  while (exec::Message* m = exec::get_msg(port)) free_message(static_cast<SyncMessage*>(m));
  close_fds(r);
  give_slot(r->slot);
  delete r;
}

uint32_t port_id(Library* lib, exec::MsgPort* port) {
  if (!lib) return 0;
  std::lock_guard<std::mutex> hold(lib->lock);
  for (const Registration* r : lib->regs)
    if (r->port == port) return r->id;
  return 0;
}

void start_partners(Library* lib, exec::MsgPort* port) { send_kind_to_others(lib, port, kKindStart); }
void stop_partners(Library* lib, exec::MsgPort* port) { send_kind_to_others(lib, port, kKindStop); }

void answer_request(Library* lib, exec::MsgPort* port, uint32_t reply_id) {
  const uint32_t me = port_id(lib, port);
  if (me == 0 || reply_id == 0 || reply_id == me) return;
  for (uint32_t id : listed_ids(lib->dir))
    if (id == reply_id) {
      uint8_t bytes[kMessageBytes];
      build(bytes, kKindAnswer, me);
      send_to(lib->dir, lib->send_fd, id, bytes, sizeof bytes);
      return;
    }
}

SyncMessage* alloc_message() {
  void* p = exec::alloc_vec(sizeof(SyncMessage));
  // Built in memory from exec, so it goes back through free_vec and not delete.
  return p ? new (p) SyncMessage{} : nullptr;
}

void free_message(SyncMessage* m) {
  if (!m) return;
  const int slot = slot_of(m);
  if (slot >= 0 && slot < kMaxRegistrations) g_queued[slot].fetch_sub(1, std::memory_order_relaxed);
  exec::free_vec(m);
}

PublicPort* find_public_port(Library* lib) {
  if (!lib) return nullptr;
  size_t own;
  {
    std::lock_guard<std::mutex> hold(lib->lock);
    own = lib->regs.size();
  }
  // A lone registration of ours has nobody to reach.
  const size_t needed = own == 1 ? 2 : 1;
  // The listing includes our own sockets. With one port of ours a second socket is needed; with
  // none, or with several that can reach each other, one is enough.
  return listed_ids(lib->dir).size() >= needed ? &lib->public_port : nullptr;
}

void put_public(PublicPort* p, SyncMessage* m) {
  if (!p || !m) return;
  Library* lib = p->lib;
  // The sender comes from the message bytes, not from a registration: unless offset 24 holds the
  // caller's id, its own port gets the message as well.
  const uint32_t sender = load_be32(m->bytes + kSenderOffset);
  for (uint32_t id : listed_ids(lib->dir))
    if (id != sender) send_to(lib->dir, lib->send_fd, id, m->bytes, kMessageBytes);
  // Freed even if no send got through. After the early return for a null `p`, the message still
  // belongs to the caller.
  free_message(m);
}

uint64_t received_count(Library* lib, exec::MsgPort* port) {
  if (!lib) return 0;
  std::lock_guard<std::mutex> hold(lib->lock);
  for (const Registration* r : lib->regs)
    if (r->port == port) return r->received.load();
  return 0;
}

// Needs no Library and leaves the length unchecked, so tests can send datagrams that a port must
// drop.
bool send_raw(uint32_t to_id, const void* data, size_t len) {
  std::string dir = rendezvous_dir();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const bool ok = send_to(dir, fd, to_id, data, len);
  ::close(fd);
  return ok;
}

}  // namespace synclib
