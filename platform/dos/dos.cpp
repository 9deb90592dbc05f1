// Volumes, files, drawers, DateStamp, Delay and variables on POSIX.
//
// Volumes: ENV:, ENVARC:, T: and SYS: map to host directories (QV_ROOT moves
// all four under one directory); the mapping is read from the environment on
// every call, so a test may move it, and each directory is created once. The
// shared per-user directory under /tmp is used only when it is a real
// directory of ours that nobody else can write; otherwise ENV: and T: go to
// the user's private place under ~/.cache, which every process finds the
// same way (a drawer made for the run is the last resort). What the layer
// chose is told once through the notes for the log.
// Files are plain descriptors: reads and writes move every byte or report
// -1, a failed read leaves the position where it was, and a failed write
// also gives back the length the file had. Every reader of an existing file
// opens it read-only without blocking and refuses what is not a regular
// file, so a named pipe or a device given as a file name cannot hang the
// program, and reads end at the size the file had when it was opened.
// Replacing a file (open_replace, and write_file on top of it) writes a
// temporary file beside it, syncs it, renames it over the file and syncs the
// drawer, so a failure or a crash leaves either the old or the new file
// whole, never half of one.
//
// Sections: notes; volumes; files; whole files; drawers; DateStamp; Delay;
// variables.

#include "platform/dos/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/dos/dos_internal.h"
#include "platform/exec/exec.h"
#include "platform/exec/exec_internal.h"

namespace dos {

// ---------------------------------------------------------------------------
// Notes

namespace {

std::mutex g_notes_m;
std::vector<std::string> g_notes;  // held until the program takes them
std::vector<std::string> g_noted;  // every line noted, so that each comes once
bool g_notes_taken = false;

}  // namespace

void note(const char* line) {
  if (!line || !line[0]) return;
  {
    std::lock_guard<std::mutex> l(g_notes_m);
    for (const std::string& n : g_noted)
      if (n == line) return;
    g_noted.emplace_back(line);
    if (!g_notes_taken) {
      g_notes.emplace_back(line);
      return;
    }
  }
  exec::log_line(line);
}

std::vector<std::string> take_notes() {
  std::lock_guard<std::mutex> l(g_notes_m);
  g_notes_taken = true;
  std::vector<std::string> out;
  out.swap(g_notes);
  return out;
}

void notes_reset() {
  std::lock_guard<std::mutex> l(g_notes_m);
  g_notes.clear();
  g_noted.clear();
  g_notes_taken = false;
}

// ---------------------------------------------------------------------------
// Volumes

namespace {

struct VolumeName {
  const char* name;
  Volume v;
};
constexpr VolumeName kVolumes[] = {{"ENV", VOL_ENV}, {"ENVARC", VOL_ENVARC}, {"T", VOL_T}, {"SYS", VOL_SYS}};

bool absolute(const char* s) { return s && s[0] == '/'; }
bool set(const char* s) { return s && s[0]; }

std::string user_tmp_base(unsigned uid) { return "/tmp/quorvane-studio-" + std::to_string(uid); }

}  // namespace

Volume volume_of(const char* name, size_t len) {
  if (!name) return VOL_NONE;
  if (len > 0 && name[len - 1] == ':') --len;
  for (const VolumeName& k : kVolumes) {
    if (std::strlen(k.name) == len && strncasecmp(k.name, name, len) == 0) return k.v;
  }
  return VOL_NONE;
}

size_t volume_prefix_len(const char* path) {
  if (!path) return 0;
  size_t i = 0;
  while (path[i] && path[i] != ':' && path[i] != '/') ++i;
  if (path[i] != ':' || i == 0) return 0;
  return volume_of(path, i) == VOL_NONE ? 0 : i + 1;
}

std::string private_place_from(const VolumeEnv& env) {
  if (set(env.qv_root)) return std::string(env.qv_root) + "/cache";
  if (absolute(env.xdg_cache_home)) return std::string(env.xdg_cache_home) + "/quorvane-studio";
  if (set(env.home)) return std::string(env.home) + "/.cache/quorvane-studio";
  return std::string();
}

bool uses_tmp_base(Volume v, const VolumeEnv& env) {
  return !set(env.qv_root) && (v == VOL_T || (v == VOL_ENV && !absolute(env.xdg_runtime_dir)));
}

std::string volume_dir_from(Volume v, const VolumeEnv& env) {
  if (set(env.qv_root)) {
    static constexpr const char* kUnder[] = {"/env", "/envarc", "/t", "/sys"};
    return v == VOL_NONE ? std::string() : std::string(env.qv_root) + kUnder[v];
  }
  // ENV: and T: of a shared /tmp that is not safely ours go to the one
  // private place, so that every process of the user still finds the same
  // drawers (and the same ports beside them).
  std::string tmp_base = user_tmp_base(env.uid);
  if (!env.tmp_base_safe) {
    tmp_base = private_place_from(env);
    if (tmp_base.empty()) return std::string();
  }
  // The XDG variables count only when absolute, as their specification asks.
  const std::string home = set(env.home) ? env.home : user_tmp_base(env.uid);
  switch (v) {
    case VOL_ENV:
      if (absolute(env.xdg_runtime_dir)) return std::string(env.xdg_runtime_dir) + "/quorvane-studio/env";
      return tmp_base + "/env";
    case VOL_ENVARC:
      if (absolute(env.xdg_config_home)) return std::string(env.xdg_config_home) + "/quorvane-studio";
      return home + "/.config/quorvane-studio";
    case VOL_T:
      return tmp_base + "/t";
    case VOL_SYS:
      return home;
    case VOL_NONE:
      break;
  }
  return std::string();
}

bool dir_is_ours(const std::string& dir, unsigned uid) {
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

namespace {

// Private mode for what we create: preferences, logs and scratch files are
// the user's own.
constexpr mode_t kDirMode = 0700;

bool mkdir_p(const std::string& dir) {
  if (dir.empty()) return false;
  std::string part;
  part.reserve(dir.size());
  for (size_t i = 0; i <= dir.size(); ++i) {
    if (i == dir.size() || (dir[i] == '/' && i > 0)) {
      part.assign(dir, 0, i);
      if (::mkdir(part.c_str(), kDirMode) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::mutex g_volume_m;
std::vector<std::string> g_created;  // directories already made (guarded by g_volume_m)
// Whether the shared /tmp base is ours, found once per run: 0 not yet, 1
// yes, -1 no (guarded by g_volume_m).
int g_tmp_base_state = 0;
std::string g_last_resort;  // a drawer made for this run when no other place is safe

std::string home_dir() {
  if (const char* h = std::getenv("HOME"); set(h)) return h;
  // The password entry, when HOME is missing (services, some test runners).
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];  // getpwuid_r's usual buffer size
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && set(found->pw_dir)) return found->pw_dir;
  return std::string();
}

// The environment as the volumes read it; `home` holds the home drawer's
// text for env.home.
VolumeEnv current_env(std::string& home) {
  VolumeEnv env;
  env.qv_root = std::getenv("QV_ROOT");
  env.xdg_runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  env.xdg_config_home = std::getenv("XDG_CONFIG_HOME");
  env.xdg_cache_home = std::getenv("XDG_CACHE_HOME");
  home = home_dir();
  env.home = home.c_str();
  env.uid = static_cast<unsigned>(getuid());
  return env;
}

// The private place made and checked; empty when it cannot be had.
std::string private_place_ready(const VolumeEnv& env) {
  const std::string dir = private_place_from(env);
  if (dir.empty() || !mkdir_p(dir) || !dir_is_ours(dir, env.uid)) return std::string();
  return dir;
}

// The shared /tmp base is ours only when it is a directory (not a link) that
// we own and that nobody else may write.
bool tmp_base_safe(unsigned uid) {
  const std::string base = user_tmp_base(uid);
  if (::mkdir(base.c_str(), kDirMode) != 0 && errno != EEXIST) return false;
  return dir_is_ours(base, uid);
}

// Where a volume of the unsafe /tmp base goes: the private place, or when
// even that cannot be had a drawer made for this run (this process alone
// finds it).
std::string replace_tmp_base(Volume v, const VolumeEnv& env) {
  const std::string base = user_tmp_base(env.uid);
  const std::string priv = private_place_ready(env);
  if (!priv.empty()) {
    note(("dos: " + base + " is not a private directory of ours; using " + priv + " instead").c_str());
    return volume_dir_from(v, env);
  }
  if (g_last_resort.empty()) {
    std::string tmpl = base + "-XXXXXX";
    if (!::mkdtemp(tmpl.data())) return std::string();
    g_last_resort = tmpl;
  }
  note(("dos: neither " + base + " nor " + private_place_from(env) + " is a private directory of ours; using " +
        g_last_resort + " for this run")
           .c_str());
  return g_last_resort + (v == VOL_T ? "/t" : "/env");
}

}  // namespace

std::string volume_dir(const char* volume) {
  const Volume v = volume_of(volume, volume ? std::strlen(volume) : 0);
  if (v == VOL_NONE) return std::string();
  std::string home;
  VolumeEnv env = current_env(home);
  std::lock_guard<std::mutex> l(g_volume_m);
  std::string dir;
  if (uses_tmp_base(v, env)) {
    if (g_tmp_base_state == 0) g_tmp_base_state = tmp_base_safe(env.uid) ? 1 : -1;
    env.tmp_base_safe = g_tmp_base_state > 0;
  }
  dir = env.tmp_base_safe ? volume_dir_from(v, env) : replace_tmp_base(v, env);
  for (const std::string& d : g_created)
    if (d == dir) return dir;
  if (mkdir_p(dir)) g_created.push_back(dir);
  return dir;
}

std::string private_dir() {
  std::string home;
  const VolumeEnv env = current_env(home);
  std::lock_guard<std::mutex> l(g_volume_m);
  return private_place_ready(env);
}

bool private_drawer_ready(const std::string& dir) {
  ::mkdir(dir.c_str(), 0700);
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

std::string host_path(const char* path) {
  if (!path) return std::string();
  const size_t n = volume_prefix_len(path);
  if (n == 0) return path;
  const std::string vol(path, n - 1);
  std::string dir = volume_dir(vol.c_str());
  const char* rest = path + n;
  if (*rest) {
    dir += '/';
    dir += rest;
  }
  return dir;
}

// ---------------------------------------------------------------------------
// Files

struct File {
  int fd = -1;
  int64_t limit = -1;  // a file opened for reading: its size then; reads stop there
  // A replacement (open_replace): the host paths of the file it will become
  // and of the temporary file written meanwhile.
  std::string target;
  std::string temp;
};

namespace {

thread_local int32_t g_io_err = ERROR_NONE;

int32_t io_error_of(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_OBJECT_NOT_FOUND;
    case EISDIR:
      return ERROR_OBJECT_WRONG_TYPE;
    case EFBIG:
      return ERROR_OBJECT_TOO_LARGE;
    case EROFS:
      return ERROR_DISK_WRITE_PROTECTED;
    case ELOOP:
      return ERROR_TOO_MANY_LEVELS;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EACCES:
    case EPERM:
      return ERROR_READ_PROTECTED;
    default:
      return ERROR_HOST;
  }
}

// Failure reporters: return what the caller returns on failure.
bool fail(int32_t code) {
  g_io_err = code;
  return false;
}
bool fail_errno() { return fail(io_error_of(errno)); }

// Reads until `len` bytes, end of file or an error; the count read, or -1
// when an error came before any byte.
int64_t read_fully(int fd, void* buf, int64_t len) {
  auto* p = static_cast<unsigned char*>(buf);
  int64_t got = 0;
  while (got < len) {
    const ssize_t n = ::read(fd, p + got, static_cast<size_t>(len - got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return got > 0 ? got : -1;
    }
    if (n == 0) break;
    got += n;
  }
  return got;
}

bool write_fully(int fd, const void* buf, int64_t len) {
  const auto* p = static_cast<const unsigned char*>(buf);
  int64_t put = 0;
  while (put < len) {
    const ssize_t n = ::write(fd, p + put, static_cast<size_t>(len - put));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    put += n;
  }
  return true;
}

// Opens an existing regular file for reading; -1 (with io_err set) for
// anything else. The open does not block, so a named pipe without a writer
// is refused instead of hanging the caller; blocking reads come back once
// the type is known. `size` gets the file's size at this moment.
int open_regular_for_reading(const std::string& hp, int64_t* size) {
  const int fd = ::open(hp.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail_errno(), -1;
  struct stat st;
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return fail(ERROR_OBJECT_WRONG_TYPE), -1;
  }
  *size = static_cast<int64_t>(st.st_size);
  return fd;
}

// How many of `len` bytes a read at the current position may take: all of
// them, except on a file opened for reading, which ends at its size then.
int64_t readable(const File* f, int64_t len) {
  if (f->limit < 0) return len;
  const off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
  if (pos < 0) return len;
  const int64_t left = f->limit - static_cast<int64_t>(pos);
  return left <= 0 ? 0 : left < len ? left : len;
}

}  // namespace

int32_t io_err() { return g_io_err; }

File* open(const char* path, Mode mode) {
  g_io_err = ERROR_NONE;
  if (!path || !path[0]) return fail(ERROR_OBJECT_NOT_FOUND), nullptr;
  const std::string hp = host_path(path);
  static constexpr mode_t kFileMode = 0666;  // less the umask, as every program's files
  int fd = -1;
  int64_t limit = -1;
  switch (mode) {
    case MODE_OLDFILE:
      fd = open_regular_for_reading(hp, &limit);
      if (fd < 0) return nullptr;
      break;
    case MODE_NEWFILE:
      fd = ::open(hp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode);
      break;
    case MODE_READWRITE:
      fd = ::open(hp.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kFileMode);
      break;
  }
  if (fd < 0) return fail_errno(), nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(ERROR_OBJECT_WRONG_TYPE), nullptr;
  }
  File* f = new File;
  f->fd = fd;
  f->limit = limit;
  return f;
}

bool close(File* f) {
  if (!f) return false;
  if (!f->temp.empty()) {  // a replacement never committed keeps the old file
    abort_replace(f);
    return false;
  }
  const bool ok = ::close(f->fd) == 0;
  delete f;
  return ok;
}

int64_t read(File* f, void* buf, int64_t len) {
  if (!f || len < 0 || (len > 0 && !buf)) return -1;
  if (len == 0) return 0;
  if (readable(f, len) < len) return -1;
  const off_t start = ::lseek(f->fd, 0, SEEK_CUR);
  const int64_t got = read_fully(f->fd, buf, len);
  if (got == len) return len;
  if (start >= 0) ::lseek(f->fd, start, SEEK_SET);  // nothing consumed
  return -1;
}

int64_t read_some(File* f, void* buf, int64_t len) {
  if (!f || len < 0 || (len > 0 && !buf)) return -1;
  len = readable(f, len);
  if (len == 0) return 0;
  return read_fully(f->fd, buf, len);
}

int64_t write(File* f, const void* buf, int64_t len) {
  if (!f || len < 0 || (len > 0 && !buf)) return -1;
  if (len == 0) return 0;
  const off_t start = ::lseek(f->fd, 0, SEEK_CUR);
  struct stat st;
  const bool sized = ::fstat(f->fd, &st) == 0;
  if (write_fully(f->fd, buf, len)) return len;
  // Give back what the failed write added; bytes it overwrote stay written.
  if (sized && S_ISREG(st.st_mode)) {
    struct stat now;
    if (::fstat(f->fd, &now) == 0 && now.st_size > st.st_size) {
      if (::ftruncate(f->fd, st.st_size) != 0) {
        // Nothing more to undo: the write is reported as failed either way.
      }
    }
  }
  if (start >= 0) ::lseek(f->fd, start, SEEK_SET);
  return -1;
}

bool flush(File* f) {
  if (!f) return false;
  // Nothing is buffered here: flushing puts the host's cached data on disk.
  // Pipes and devices have nothing to sync (EINVAL).
  return ::fsync(f->fd) == 0 || errno == EINVAL;
}

int64_t seek(File* f, int64_t pos, SeekFrom from) {
  if (!f) return -1;
  if (from == OFFSET_END && f->limit >= 0) {  // the end the reads see
    from = OFFSET_BEGINNING;
    pos += f->limit;
  }
  const int whence = from == OFFSET_BEGINNING ? SEEK_SET : from == OFFSET_CURRENT ? SEEK_CUR : SEEK_END;
  const off_t r = ::lseek(f->fd, static_cast<off_t>(pos), whence);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t tell(File* f) {
  if (!f) return -1;
  const off_t r = ::lseek(f->fd, 0, SEEK_CUR);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t size(File* f) {
  if (!f) return -1;
  if (f->limit >= 0) return f->limit;
  struct stat st;
  if (::fstat(f->fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

// ---------------------------------------------------------------------------
// Whole files

bool read_file(const char* path, std::vector<uint8_t>& out, int64_t max_bytes) {
  g_io_err = ERROR_NONE;
  if (!path || max_bytes < 0) return fail(ERROR_OBJECT_NOT_FOUND);
  int64_t bytes = 0;
  const int fd = open_regular_for_reading(host_path(path), &bytes);
  if (fd < 0) return false;
  if (bytes > max_bytes) {
    ::close(fd);
    return fail(ERROR_OBJECT_TOO_LARGE);
  }
  std::vector<uint8_t> data(static_cast<size_t>(bytes));
  // No further than the size at open: a file that grows is read no further.
  const int64_t got = data.empty() ? 0 : read_fully(fd, data.data(), bytes);
  const int32_t code = got < 0 ? io_error_of(errno) : ERROR_HOST;
  ::close(fd);
  if (got != bytes) return fail(code);  // an error, or it shrank while read
  out.swap(data);
  return true;
}

namespace {

// The drawer that holds host path `hp` ("." for a bare name).
std::string parent_of(const std::string& hp) {
  const size_t slash = hp.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : hp.substr(0, slash);
}

bool sync_host_dir(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail_errno();
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  const int32_t code = io_error_of(errno);
  ::close(fd);
  return ok || fail(code);
}

// The file that host path `hp` finally names: a link is followed, chains
// too (a relative link from its own drawer), so that a save through a link
// replaces the file it points at and the link stays a link. Empty, with
// errno ELOOP, for a loop.
std::string final_target(const std::string& hp) {
  static constexpr int kMaxLinks = 40;  // the host's own limit on a path's links
  std::string cur = hp;
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st;
    if (::lstat(cur.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return cur;
    std::string to(PATH_MAX, '\0');
    const ssize_t n = ::readlink(cur.c_str(), to.data(), to.size());
    if (n <= 0 || static_cast<size_t>(n) >= to.size()) return cur;  // unreadable: the open reports it
    to.resize(static_cast<size_t>(n));
    cur = to[0] == '/' ? to : parent_of(cur) + "/" + to;
  }
  errno = ELOOP;
  return std::string();
}

// "<file>.tmp-<pid>-<n>": the temporary file of one replacement, beside the
// file so that the rename stays on one file system.
std::string temp_name(const std::string& target) {
  static std::atomic<unsigned> serial{0};
  return target + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(serial.fetch_add(1));
}

// When this program started, to tell a leftover of an earlier run from a
// file that a run of now may still be writing.
const timespec g_started = [] {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts;
}();

// The pid of `name` when it is "<file>.tmp-<pid>-<n>" of `file`, else 0.
pid_t temp_owner(const char* name, const std::string& file) {
  static constexpr const char* kTag = ".tmp-";
  const size_t tag = std::strlen(kTag);
  if (std::strncmp(name, file.c_str(), file.size()) != 0 || std::strncmp(name + file.size(), kTag, tag) != 0)
    return 0;
  const char* p = name + file.size() + tag;
  long long pid = 0;
  const char* digits = p;
  for (; *p >= '0' && *p <= '9' && p - digits < 10; ++p) pid = pid * 10 + (*p - '0');  // 10 digits hold any pid
  if (p == digits || *p != '-' || pid <= 0 || pid > INT_MAX) return 0;
  const char* serial = ++p;
  while (*p >= '0' && *p <= '9') ++p;
  return p == serial || *p ? 0 : static_cast<pid_t>(pid);
}

// Removes the temporary files of replacements of `target` that a killed run
// left: only those whose process is gone and that are older than this run.
void remove_stale_temps(const std::string& target) {
  const std::string dir = parent_of(target);
  const size_t slash = target.rfind('/');
  const std::string file = slash == std::string::npos ? target : target.substr(slash + 1);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  const int dfd = ::dirfd(d);
  while (const dirent* e = ::readdir(d)) {
    const pid_t pid = temp_owner(e->d_name, file);
    if (pid == 0 || ::kill(pid, 0) == 0 || errno != ESRCH) continue;  // EPERM: alive, another user's
    struct stat st;
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    const bool older = st.st_mtim.tv_sec < g_started.tv_sec ||
                       (st.st_mtim.tv_sec == g_started.tv_sec && st.st_mtim.tv_nsec < g_started.tv_nsec);
    if (older) ::unlinkat(dfd, e->d_name, 0);
  }
  ::closedir(d);
}

}  // namespace

File* open_replace(const char* path) {
  g_io_err = ERROR_NONE;
  if (!path || !path[0]) return fail(ERROR_OBJECT_NOT_FOUND), nullptr;
  const std::string target = final_target(host_path(path));
  if (target.empty()) return fail_errno(), nullptr;
  // Only a file is replaced: renaming over a device or a pipe would put a
  // plain file in its place.
  struct stat existing;
  if (::stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    return fail(ERROR_OBJECT_WRONG_TYPE), nullptr;
  }
  remove_stale_temps(target);
  const std::string temp = temp_name(target);
  static constexpr mode_t kFileMode = 0666;  // less the umask
  const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
  if (fd < 0) return fail_errno(), nullptr;
  // The new version keeps the permissions of the one it replaces.
  struct stat old;
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(fd, old.st_mode & 07777) != 0) {
    // The umask's permissions are a fine second best.
  }
  File* f = new File;
  f->fd = fd;
  f->target = target;
  f->temp = temp;
  return f;
}

bool commit_replace(File* f) {
  if (!f) return false;
  if (f->temp.empty()) {  // not a replacement: nothing to commit
    close(f);
    return fail(ERROR_OBJECT_WRONG_TYPE);
  }
  // The data reaches the disk before the name does, and a close that fails
  // may have lost some of it.
  bool ok = ::fsync(f->fd) == 0 || fail_errno();
  ok = (::close(f->fd) == 0 || fail_errno()) && ok;
  ok = ok && (::rename(f->temp.c_str(), f->target.c_str()) == 0 || fail_errno());
  if (ok) {
    // The file is replaced whatever this reports; a failed drawer sync only
    // leaves the rename's durability to the host.
    sync_host_dir(parent_of(f->target));
    g_io_err = ERROR_NONE;
  } else {
    ::unlink(f->temp.c_str());
  }
  delete f;
  return ok;
}

void abort_replace(File* f) {
  if (!f) return;
  if (!f->temp.empty()) ::unlink(f->temp.c_str());
  ::close(f->fd);
  delete f;
}

bool write_file(const char* path, const void* data, int64_t len) {
  if (!path || !path[0] || len < 0 || (len > 0 && !data)) return fail(ERROR_OBJECT_NOT_FOUND);
  File* f = open_replace(path);
  if (!f) return false;
  if (len > 0 && write(f, data, len) != len) {
    const int32_t code = io_error_of(errno);
    abort_replace(f);
    return fail(code);
  }
  return commit_replace(f);
}

bool sync_dir(const char* path) {
  g_io_err = ERROR_NONE;
  if (!path || !path[0]) return fail(ERROR_OBJECT_NOT_FOUND);
  const std::string hp = host_path(path);
  struct stat st;
  const bool dir = ::stat(hp.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  return sync_host_dir(dir ? hp : parent_of(hp));
}

// ---------------------------------------------------------------------------
// Drawers

bool exists(const char* path) {
  if (!path || !path[0]) return false;
  struct stat st;
  return ::stat(host_path(path).c_str(), &st) == 0;
}

bool is_dir(const char* path) {
  if (!path || !path[0]) return false;
  struct stat st;
  return ::stat(host_path(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool make_dir(const char* path) {
  if (!path || !path[0]) return false;
  const std::string hp = host_path(path);
  static constexpr mode_t kMode = 0777;  // less the umask, like any drawer the user makes
  if (::mkdir(hp.c_str(), kMode) == 0) return true;
  return errno == EEXIST && is_dir(path);
}

bool delete_file(const char* path) {
  if (!path || !path[0]) return false;
  const std::string hp = host_path(path);
  struct stat st;
  if (::lstat(hp.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) ? ::rmdir(hp.c_str()) == 0 : ::unlink(hp.c_str()) == 0;
}

bool rename(const char* from, const char* to) {
  if (!from || !to || !from[0] || !to[0]) return false;
  const std::string a = host_path(from);
  const std::string b = host_path(to);
  // As on the original system an existing target is not replaced.
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat st;
  if (::lstat(b.c_str(), &st) == 0) return false;  // file systems without the flag
  return ::rename(a.c_str(), b.c_str()) == 0;
}

bool scan_dir(const char* path, std::vector<DirEntry>& out) {
  if (!path) return false;
  const std::string hp = host_path(path);
  DIR* d = ::opendir(hp.c_str());
  if (!d) return false;
  out.clear();
  const int dfd = ::dirfd(d);
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st;
    // A link shows what it points at; a dangling one shows as itself.
    if (::fstatat(dfd, e->d_name, &st, 0) != 0 && ::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    DirEntry de;
    de.name = e->d_name;
    de.is_dir = S_ISDIR(st.st_mode);
    de.size = de.is_dir ? 0 : static_cast<int64_t>(st.st_size);
    de.date = date_stamp_of_time(static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int32_t>(st.st_mtim.tv_nsec));
    out.push_back(std::move(de));
  }
  ::closedir(d);
  return true;
}

// ---------------------------------------------------------------------------
// DateStamp

long long days_from_civil(long long y, unsigned m, unsigned d) {
  // Counts in 400-year eras of 146097 days, with the year starting in March
  // so that the leap day comes last.
  static constexpr long long kDaysPerEra = 146097;
  static constexpr long long kYearsPerEra = 400;
  static constexpr long long kEpochShift = 719468;  // days from 0000-03-01 to 1970-01-01
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - (kYearsPerEra - 1)) / kYearsPerEra;
  const long long yoe = y - era * kYearsPerEra;
  const long long mp = m > 2 ? m - 3 : m + 9;
  const long long doy = (153 * mp + 2) / 5 + d - 1;  // 153 days in each five months from March
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * kDaysPerEra + doe - kEpochShift;
}

DateStamp date_stamp_of_time(int64_t unix_seconds, int32_t nanoseconds) {
  static constexpr int32_t kNsPerTick = 20000000;  // 1/50 s
  static constexpr int32_t kTicksPerSecond = 50;
  static constexpr int kLastSecond = 59;  // a leap second counts as the minute's last
  const long long kDays1978 = days_from_civil(1978, 1, 1);
  DateStamp ds;
  const time_t t = static_cast<time_t>(unix_seconds);
  struct tm lt;
  if (!::localtime_r(&t, &lt)) return ds;
  ds.days = static_cast<int32_t>(days_from_civil(lt.tm_year + 1900LL, static_cast<unsigned>(lt.tm_mon + 1),
                                                 static_cast<unsigned>(lt.tm_mday)) -
                                 kDays1978);
  ds.minute = lt.tm_hour * 60 + lt.tm_min;
  const int sec = lt.tm_sec > kLastSecond ? kLastSecond : lt.tm_sec;
  const int32_t ns = nanoseconds < 0 ? 0 : nanoseconds;
  ds.tick = sec * kTicksPerSecond + (ns / kNsPerTick < kTicksPerSecond ? ns / kNsPerTick : kTicksPerSecond - 1);
  return ds;
}

DateStamp date_stamp() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return date_stamp_of_time(static_cast<int64_t>(ts.tv_sec), static_cast<int32_t>(ts.tv_nsec));
}

// ---------------------------------------------------------------------------
// Delay

namespace {
std::mutex g_pump_m;
void (*g_pump)(void*) = nullptr;
void* g_pump_user = nullptr;
}  // namespace

void set_delay_pump(void (*pump)(void*), void* user) {
  std::lock_guard<std::mutex> l(g_pump_m);
  g_pump = pump;
  g_pump_user = user;
}

void delay(int32_t ticks) {
  if (ticks <= 0) return;
  static constexpr std::chrono::milliseconds kTick{20};  // one DOS tick, 1/50 s
  const auto start = std::chrono::steady_clock::now();
  void (*pump)(void*);
  void* user;
  {
    std::lock_guard<std::mutex> l(g_pump_m);
    pump = g_pump;
    user = g_pump_user;
  }
  if (!pump || exec::find_task() != exec::main_task()) {
    std::this_thread::sleep_until(start + kTick * ticks);
    return;
  }
  // Once per tick, against fixed deadlines so that slow pumps do not stretch
  // the delay beyond what they cost.
  for (int32_t i = 0; i < ticks; ++i) {
    pump(user);
    std::this_thread::sleep_until(start + kTick * (i + 1));
  }
}

// ---------------------------------------------------------------------------
// Variables

namespace {

// A variable name stays inside ENV:: no absolute name, no ".." component.
bool safe_var_name(const char* name) {
  if (!name || !name[0] || name[0] == '/') return false;
  const char* p = name;
  while (*p) {
    const char* e = p;
    while (*e && *e != '/') ++e;
    if (e - p == 2 && p[0] == '.' && p[1] == '.') return false;
    p = *e ? e + 1 : e;
  }
  return true;
}

}  // namespace

int get_var(const char* name, char* buf, size_t size) {
  if (!name || !name[0] || !buf || size == 0) return -1;
  if (const char* v = std::getenv(name)) {
    size_t n = std::strlen(v);
    if (n > size - 1) n = size - 1;
    std::memcpy(buf, v, n);
    buf[n] = 0;
    return static_cast<int>(n);
  }
  if (!safe_var_name(name)) return -1;
  const std::string hp = host_path((std::string("ENV:") + name).c_str());
  int64_t file_size = 0;
  const int fd = open_regular_for_reading(hp, &file_size);
  if (fd < 0) return -1;
  const int64_t want = file_size < static_cast<int64_t>(size - 1) ? file_size : static_cast<int64_t>(size - 1);
  const int64_t got = read_fully(fd, buf, want);
  ::close(fd);
  if (got < 0) return -1;
  // The value ends at the first line feed, as a variable written by a shell
  // ("echo 1 >ENV:name") does.
  size_t n = static_cast<size_t>(got);
  if (void* lf = std::memchr(buf, '\n', n)) n = static_cast<size_t>(static_cast<char*>(lf) - buf);
  buf[n] = 0;
  return static_cast<int>(n);
}

bool set_var(const char* name, const char* value) {
  if (!safe_var_name(name) || !value) return false;
  return write_file((std::string("ENV:") + name).c_str(), value, static_cast<int64_t>(std::strlen(value)));
}

}  // namespace dos
