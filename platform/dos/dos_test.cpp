// Tests of the dos layer: volume mapping, files, whole files, drawers,
// DateStamp, Delay and variables. The test main points QV_ROOT at a fresh
// temporary directory; tests that change the environment put it back.

#include "platform/dos/dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/dos_internal.h"
#include "platform/exec/exec.h"
#include "tests/support/test_env.h"

namespace {

// Sets (or, with null, unsets) an environment variable for one scope.
class EnvGuard {
 public:
  // getenv's pointer may stop being valid once the environment changes, so the old value is copied
  // before setenv or unsetenv runs. had_ keeps "was unset" apart from "was set but empty": both
  // leave old_ empty, yet the destructor must unset in one case and set in the other.
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      had_ = true;
      old_ = old;
    }
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Guards in one scope are destroyed in reverse order, so two guards on the same name unwind
  // properly: the later one puts back the earlier one's value, and the earlier one the original.
  ~EnvGuard() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  // A copy would restore the same variable a second time, at the end of its own scope, and could
  // undo a change made in between.
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::string name_, old_;
  bool had_ = false;
};

std::string root() { return testenv::root(); }

// ---------------------------------------------------------------------------
// Volumes

TEST(Volumes, MappingFromTheEnvironment) {
  // A null pointer means the variable is unset, "" that it is set but empty. Rows that stop after
  // `dir` get tmp_safe true and no cache directory from the default initializers.
  struct Case {
    dos::Volume v;
    const char *qv_root, *runtime, *config, *home;
    const char* dir;
    bool tmp_safe = true;
    const char* cache = nullptr;
  };
  const Case cases[] = {
      // QV_ROOT moves all four, whatever else is set.
      {dos::VOL_ENV, "/r", "/run/user/1000", "/c", "/home/u", "/r/env"},
      {dos::VOL_ENVARC, "/r", "/run/user/1000", "/c", "/home/u", "/r/envarc"},
      {dos::VOL_T, "/r", nullptr, nullptr, "/home/u", "/r/t"},
      {dos::VOL_SYS, "/r", nullptr, nullptr, "/home/u", "/r/sys"},
      // The XDG directories when set and absolute.
      {dos::VOL_ENV, nullptr, "/run/user/1000", "/c", "/home/u", "/run/user/1000/quorvane-studio/env"},
      {dos::VOL_ENVARC, nullptr, "/run/user/1000", "/c", "/home/u", "/c/quorvane-studio"},
      {dos::VOL_T, nullptr, "/run/user/1000", "/c", "/home/u", "/tmp/quorvane-studio-1000/t"},
      {dos::VOL_SYS, nullptr, "/run/user/1000", "/c", "/home/u", "/home/u"},
      // Unset, empty or relative: the fallbacks.
      {dos::VOL_ENV, "", nullptr, nullptr, "/home/u", "/tmp/quorvane-studio-1000/env"},
      {dos::VOL_ENV, nullptr, "run", "cfg", "/home/u", "/tmp/quorvane-studio-1000/env"},
      {dos::VOL_ENVARC, nullptr, "run", "cfg", "/home/u", "/home/u/.config/quorvane-studio"},
      {dos::VOL_ENVARC, nullptr, nullptr, "", "/home/u", "/home/u/.config/quorvane-studio"},
      // Another user's /tmp drawer: ENV: and T: go to the one private place,
      // $XDG_CACHE_HOME when absolute, else ~/.cache; the rest stays.
      {dos::VOL_ENV, nullptr, nullptr, nullptr, "/home/u", "/home/u/.cache/quorvane-studio/env", false},
      {dos::VOL_T, nullptr, nullptr, nullptr, "/home/u", "/home/u/.cache/quorvane-studio/t", false},
      {dos::VOL_ENV, nullptr, nullptr, nullptr, "/home/u", "/k/quorvane-studio/env", false, "/k"},
      {dos::VOL_T, nullptr, nullptr, nullptr, "/home/u", "/k/quorvane-studio/t", false, "/k"},
      {dos::VOL_T, nullptr, nullptr, nullptr, "/home/u", "/home/u/.cache/quorvane-studio/t", false, "k"},
      {dos::VOL_T, nullptr, nullptr, nullptr, "/home/u", "/tmp/quorvane-studio-1000/t", true, "/k"},
      {dos::VOL_ENV, nullptr, "/run/user/1000", nullptr, "/home/u", "/run/user/1000/quorvane-studio/env", false},
      {dos::VOL_T, nullptr, "/run/user/1000", nullptr, "/home/u", "/home/u/.cache/quorvane-studio/t", false},
      {dos::VOL_ENVARC, nullptr, nullptr, nullptr, "/home/u", "/home/u/.config/quorvane-studio", false},
      {dos::VOL_SYS, nullptr, nullptr, nullptr, "/home/u", "/home/u", false},
      {dos::VOL_T, nullptr, nullptr, nullptr, nullptr, "", false},  // no private place: the caller's last resort
      {dos::VOL_T, "/r", nullptr, nullptr, "/home/u", "/r/t", false, "/k"},
  };
  // volume_dir_from gets its inputs through `env`, which is built anew for each row, so no row
  // touches the process environment or passes a setting on to the next.
  for (const Case& k : cases) {
    dos::VolumeEnv env;
    env.qv_root = k.qv_root;
    env.xdg_runtime_dir = k.runtime;
    env.xdg_config_home = k.config;
    env.xdg_cache_home = k.cache;
    env.home = k.home;
    // This fixed number is the 1000 at the end of the expected /tmp drawers, so the rows hold
    // whichever user runs the tests.
    env.uid = 1000;
    // Given as a plain flag, so the rows about another user's /tmp drawer need no such drawer on
    // the disk.
    env.tmp_base_safe = k.tmp_safe;
    // A null root is printed as "-", because streaming a null char pointer is undefined.
    EXPECT_EQ(dos::volume_dir_from(k.v, env), k.dir)
        << "volume " << k.v << " root " << (k.qv_root ? k.qv_root : "-") << " safe " << k.tmp_safe;
  }
}

TEST(Volumes, ThePrivatePlaceAndWhichVolumesUseTheSharedTmp) {
  struct Case {
    const char *qv_root, *cache, *home;
    const char* dir;
  };
  const Case cases[] = {
      {"/r", "/k", "/home/u", "/r/cache"},  // tests never reach the user's own
      {nullptr, "/k", "/home/u", "/k/quorvane-studio"},
      {nullptr, "k", "/home/u", "/home/u/.cache/quorvane-studio"},
      {nullptr, "", "/home/u", "/home/u/.cache/quorvane-studio"},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const Case& k : cases) {
    dos::VolumeEnv env;
    env.qv_root = k.qv_root;
    env.xdg_cache_home = k.cache;
    env.home = k.home;
    EXPECT_EQ(dos::private_place_from(env), k.dir) << (k.cache ? k.cache : "-");
  }
  // One environment is built up in steps, and each variable added takes a volume away from /tmp:
  // with nothing set both ENV: and T: use it, the runtime directory moves only ENV:, and QV_ROOT
  // moves T: as well.
  dos::VolumeEnv env;
  EXPECT_TRUE(dos::uses_tmp_base(dos::VOL_ENV, env));
  EXPECT_TRUE(dos::uses_tmp_base(dos::VOL_T, env));
  EXPECT_FALSE(dos::uses_tmp_base(dos::VOL_ENVARC, env));
  EXPECT_FALSE(dos::uses_tmp_base(dos::VOL_SYS, env));
  env.xdg_runtime_dir = "/run/user/1000";
  EXPECT_FALSE(dos::uses_tmp_base(dos::VOL_ENV, env));
  EXPECT_TRUE(dos::uses_tmp_base(dos::VOL_T, env));
  env.qv_root = "/r";
  EXPECT_FALSE(dos::uses_tmp_base(dos::VOL_T, env));

  // Under QV_ROOT the private place is made inside it, closed to others.
  const std::string made = dos::private_dir();
  EXPECT_EQ(made, root() + "/cache");
  struct stat st;
  // lstat, not stat: a link to a drawer would pass the S_ISDIR check below if it were followed.
  ASSERT_EQ(lstat(made.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask drops the file type bits that share st_mode with the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Which drawers count as ours: a real drawer of this user that nobody else
// may write; not a link to one, not a file, not another user's.
TEST(Volumes, DrawersThatCountAsOurs) {
  const std::string base = root() + "/ours";
  const unsigned uid = static_cast<unsigned>(getuid());
  // Plain mkdir fails on a drawer that already exists, so this test depends on the fresh root.
  ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((base + "/private").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((base + "/readable").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((base + "/shared").c_str(), 0700), 0);
  // The umask cuts the mode given to mkdir but not the one given to chmod. Under a umask of 022,
  // mkdir with 0777 would make a 0755 drawer, which counts as ours, and the row would test
  // nothing.
  ASSERT_EQ(chmod((base + "/shared").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((base + "/group").c_str(), 0700), 0);
  // The same for the group's write bit: mkdir with 0770 would give 0750 under a umask of 022.
  ASSERT_EQ(chmod((base + "/group").c_str(), 0770), 0);
  // The target is relative to the link's own drawer and names "private", which does count as ours.
  // So a refusal can only come from the link itself.
  ASSERT_EQ(symlink("private", (base + "/link").c_str()), 0);
  ASSERT_TRUE(dos::write_file((base + "/file").c_str(), "x", 1));
  struct Case {
    const char* name;
    bool ours;
  };
  const Case cases[] = {{"private", true}, {"readable", true}, {"shared", false}, {"group", false},
                        {"link", false},   {"file", false},    {"missing", false}};
  for (const Case& k : cases) EXPECT_EQ(dos::dir_is_ours(base + "/" + k.name, uid), k.ours) << k.name;
  // Asking with a different uid gives the case of a foreign owner without a chown, which an
  // ordinary user may not do.
  EXPECT_FALSE(dos::dir_is_ours(base + "/private", uid + 1)) << "another user's";
}

namespace {
// The sink is handed only the line, with no context pointer, so what it collects has to live
// outside the test; a test clears it before use.
std::vector<std::string> g_sunk;
void sink(const char* line) { g_sunk.emplace_back(line); }
}  // namespace

// Notes wait for the program's log, come once each, and go straight to the
// log sink once the program has taken the first ones.
TEST(Volumes, NotesAreHeldUntilTakenAndComeOnce) {
  // Notes are state of the whole process. Without a reset, notes held from earlier tests could
  // turn up in the exact list compared below.
  dos::notes_reset();
  g_sunk.clear();
  exec::set_log_sink(sink);
  dos::note("dos: first");
  dos::note("dos: second");
  // A repeat while the notes are still held, followed by an empty note; neither may appear in the
  // list taken below.
  dos::note("dos: first");
  dos::note("");
  EXPECT_TRUE(g_sunk.empty()) << "nothing reaches the log before the program takes the notes";
  EXPECT_EQ(dos::take_notes(), (std::vector<std::string>{"dos: first", "dos: second"}));
  EXPECT_TRUE(dos::take_notes().empty());
  dos::note("dos: third");
  // This one was already handed over by take_notes, so it must not come again through the sink:
  // both ways out share one record of what has been said.
  dos::note("dos: second");
  dos::note("dos: third");
  EXPECT_EQ(g_sunk, std::vector<std::string>{"dos: third"});
  EXPECT_TRUE(dos::take_notes().empty());
  // Taken out before the test ends, so that log lines of later tests do not land in g_sunk.
  exec::set_log_sink(nullptr);
  dos::notes_reset();
}

TEST(Volumes, HostPathsUnderQvRootAnyCase) {
  const std::string r = root();
  struct Case {
    const char* path;
    std::string host;
  };
  const Case cases[] = {
      {"ENV:RiridizaVoreva.prefs", r + "/env/RiridizaVoreva.prefs"},
      {"env:a/b", r + "/env/a/b"},
      {"ENVARC:RiridizaVoreva.recent", r + "/envarc/RiridizaVoreva.recent"},
      {"EnvArc:", r + "/envarc"},
      {"T:RiridizaVoreva.log", r + "/t/RiridizaVoreva.log"},
      {"t:", r + "/t"},
      {"SYS:", r + "/sys"},
      {"sys:Music/x.wav", r + "/sys/Music/x.wav"},
      // Not our volumes: host paths, unchanged.
      {"DH0:x", "DH0:x"},
      {"ENVX:y", "ENVX:y"},
      {"/home/u/ENV:x", "/home/u/ENV:x"},
      {"take 1: intro.wav", "take 1: intro.wav"},
      {":x", ":x"},
      {"", ""},
  };
  // Only the volume name ignores case; the rest keeps its own, as in "sys:Music/x.wav". The name
  // must be the whole text before the colon: "ENVX" and "/home/u/ENV" do not count as ENV.
  for (const Case& k : cases) EXPECT_EQ(dos::host_path(k.path), k.host) << k.path;
  // The names are given with and without the colon, and asking for a volume's directory is
  // expected to create it as well.
  for (const char* v : {"ENV", "envarc:", "T", "Sys"}) {
    const std::string d = dos::volume_dir(v);
    EXPECT_TRUE(dos::is_dir(d.c_str())) << v << " -> " << d << " was not created";
  }
  // An unknown volume gives an empty string, whereas host_path above hands such a path back
  // unchanged.
  EXPECT_EQ(dos::volume_dir("RAM"), "");
}

TEST(Volumes, XdgDirectoriesWithoutQvRoot) {
  const std::string r = root() + "/xdg";
  // QV_ROOT outranks the other variables, so it has to be gone before they can show any effect.
  // The others point below the test root, which keeps the user's own directories out of the test.
  EnvGuard no_root("QV_ROOT", nullptr);
  EnvGuard run("XDG_RUNTIME_DIR", (r + "/run").c_str());
  EnvGuard cfg("XDG_CONFIG_HOME", (r + "/cfg").c_str());
  EnvGuard home("HOME", (r + "/home").c_str());
  // Nothing below `r` exists yet, so these two calls must also create the missing parents; the
  // is_dir checks that follow rely on that. ENV: gets an "env" drawer of its own, ENVARC: does
  // not.
  EXPECT_EQ(dos::host_path("ENV:v"), r + "/run/quorvane-studio/env/v");
  EXPECT_EQ(dos::host_path("ENVARC:v"), r + "/cfg/quorvane-studio/v");
  EXPECT_TRUE(dos::is_dir((r + "/run/quorvane-studio/env").c_str()));
  EXPECT_TRUE(dos::is_dir((r + "/cfg/quorvane-studio").c_str()));
  EXPECT_TRUE(dos::make_dir((r + "/home").c_str()));
  EXPECT_EQ(dos::host_path("SYS:Music"), r + "/home/Music");
}

// ---------------------------------------------------------------------------
// Files

TEST(Files, RoundTripSeekTellAndSize) {
  std::vector<uint8_t> data(1000);
  // Cut to a byte, i * 7 runs through all 256 values before it repeats (index 36 gives 252, index
  // 37 gives 3). Data displaced by anything but a multiple of 256 bytes therefore shows.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  dos::File* f = dos::open("T:roundtrip", dos::MODE_NEWFILE);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(dos::write(f, data.data(), 1000), 1000);
  EXPECT_EQ(dos::tell(f), 1000);
  EXPECT_EQ(dos::size(f), 1000);
  // seek returns the new position, unlike the AmigaDOS Seek, which returns the old one: 100, then
  // 100 - 50 = 50, then 1000 - 10 = 990.
  EXPECT_EQ(dos::seek(f, 100, dos::OFFSET_BEGINNING), 100);
  EXPECT_EQ(dos::seek(f, -50, dos::OFFSET_CURRENT), 50);
  EXPECT_EQ(dos::seek(f, -10, dos::OFFSET_END), 990);
  // A target before the start of the file is refused. The absolute seek that follows makes the
  // read independent of where the refusal left the position.
  EXPECT_EQ(dos::seek(f, -1, dos::OFFSET_BEGINNING), -1);
  EXPECT_EQ(dos::seek(f, 0, dos::OFFSET_BEGINNING), 0);
  std::vector<uint8_t> back(1000);
  EXPECT_EQ(dos::read(f, back.data(), 1000), 1000);
  EXPECT_EQ(back, data);
  EXPECT_TRUE(dos::flush(f));
  dos::close(f);
  // Closing null is allowed, so callers need not test for it.
  dos::close(nullptr);
}

TEST(Files, PositionsBeyondFourGigabytes) {
  // The shift is done in 64 bits, since 5 << 30 does not fit an int. An offset cut to 32 bits
  // would come out as 1 GiB, which the comparisons below would catch.
  static constexpr int64_t kFar = int64_t{5} << 30;  // 5 GiB, past any 32-bit offset
  dos::File* f = dos::open("T:sparse", dos::MODE_NEWFILE);
  ASSERT_NE(f, nullptr);
  // Seeking past the end writes nothing; only the four bytes after it are written, so a file
  // system with sparse files stores next to nothing for the gap.
  ASSERT_EQ(dos::seek(f, kFar, dos::OFFSET_BEGINNING), kFar);
  const uint8_t mark[4] = {1, 2, 3, 4};
  ASSERT_EQ(dos::write(f, mark, 4), 4);
  EXPECT_EQ(dos::tell(f), kFar + 4);
  EXPECT_EQ(dos::size(f), kFar + 4);
  EXPECT_EQ(dos::seek(f, -4, dos::OFFSET_END), kFar);
  uint8_t back[4] = {};
  EXPECT_EQ(dos::read(f, back, 4), 4);
  EXPECT_EQ(std::memcmp(back, mark, 4), 0);
  dos::close(f);
  EXPECT_TRUE(dos::delete_file("T:sparse"));
}

TEST(Files, ReadIsAllOrNothingAtEndOfFile) {
  ASSERT_TRUE(dos::write_file("T:ten", "0123456789", 10));
  dos::File* f = dos::open("T:ten", dos::MODE_OLDFILE);
  ASSERT_NE(f, nullptr);
  char buf[16] = {};
  // Of the ten bytes eight are taken here. The next read of eight must fail as a whole and leave
  // the position at 8, so that read_some can still fetch the last two.
  EXPECT_EQ(dos::read(f, buf, 8), 8);
  EXPECT_EQ(dos::read(f, buf, 8), -1) << "only two bytes were left";
  EXPECT_EQ(dos::tell(f), 8) << "a failed read consumes nothing";
  EXPECT_EQ(dos::read_some(f, buf, 8), 2);
  EXPECT_EQ(std::memcmp(buf, "89", 2), 0);
  EXPECT_EQ(dos::read(f, buf, 1), -1);
  // At the end read_some answers 0 where read answers -1, so a loop over read_some can tell the
  // end from a failure.
  EXPECT_EQ(dos::read_some(f, buf, 1), 0);
  // Asking for nothing succeeds even at the end of the file; a negative length is an error.
  EXPECT_EQ(dos::read(f, buf, 0), 0);
  EXPECT_EQ(dos::read(f, buf, -1), -1);
  EXPECT_EQ(dos::read(nullptr, buf, 1), -1);
  dos::close(f);
}

TEST(Files, WriteFailureIsReported) {
  // The host's always-full device: every write fails for lack of space.
  dos::File* f = dos::open("/dev/full", dos::MODE_READWRITE);
  if (!f) GTEST_SKIP() << "no /dev/full";
  const char data[64] = {};
  // The failure has to come from write itself, not only from a later flush or close.
  EXPECT_EQ(dos::write(f, data, sizeof data), -1);
  dos::close(f);
}

TEST(Files, OpenModes) {
  EXPECT_EQ(dos::open("T:missing", dos::MODE_OLDFILE), nullptr);
  ASSERT_TRUE(dos::write_file("T:modes", "abcdef", 6));
  dos::File* f = dos::open("T:modes", dos::MODE_READWRITE);  // keeps the content
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(dos::size(f), 6);
  // MODE_READWRITE starts at the beginning, so a caller who wants to append must seek to the end
  // first.
  EXPECT_EQ(dos::tell(f), 0);
  dos::close(f);
  f = dos::open("T:modes", dos::MODE_NEWFILE);  // empties it
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(dos::size(f), 0);
  dos::close(f);
  f = dos::open("T:rw-new", dos::MODE_READWRITE);  // creates it
  ASSERT_NE(f, nullptr);
  dos::close(f);
  EXPECT_TRUE(dos::exists("T:rw-new"));
  EXPECT_EQ(dos::open("T:", dos::MODE_OLDFILE), nullptr) << "a drawer is not a file";
}

// Runs `call` on a task of its own and reports whether it came back within a
// generous bound; a call stuck in a pipe's open is freed by `unstick`.
bool returns_promptly(const std::function<void()>& call, const std::function<void()>& unstick) {
  // The promise is fulfilled only after `call` has come back, so the future turns ready at exactly
  // that moment and the wait below can give up on a call that hangs.
  std::promise<void> done;
  std::future<void> returned = done.get_future();
  // Capturing by reference is sound here because the thread is joined before the locals go out of
  // scope.
  std::thread t([&] {
    call();
    done.set_value();
  });
  static constexpr std::chrono::seconds kBound{30};  // far beyond any open that does not wait
  const bool prompt = returned.wait_for(kBound) == std::future_status::ready;
  // This must come before the join, which would otherwise wait for ever on a call stuck in open.
  if (!prompt) unstick();
  // The join also makes what `call` wrote visible to this thread, so callers may read their
  // captured results without a lock.
  t.join();
  return prompt;
}

// Named pipes, devices and drawers given as files are refused at once by
// every reader of existing files; a pipe without a writer would otherwise
// hang the caller in its open.
TEST(Files, ReadersRefuseWhatIsNotARegularFile) {
  // The objects are placed in ENV: so that get_var, which takes a bare variable name, can be
  // pointed at the same ones as open and read_file.
  const std::string env = dos::volume_dir("ENV");
  const std::string fifo = env + "/special-fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (env + "/special-zero").c_str()), 0);
  ASSERT_TRUE(dos::make_dir("ENV:special-drawer"));
  // Opening a pipe for writing releases a reader that is blocked in its open, and closing it at
  // once gives that reader end of file. With O_NONBLOCK the open fails when there is no reader,
  // instead of hanging in its turn.
  const auto unstick = [&fifo] {
    const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (w >= 0) ::close(w);
  };
  for (const char* name : {"special-fifo", "special-zero", "special-drawer"}) {
    const std::string path = std::string("ENV:") + name;
    // A marker that is neither null nor a real file: finding null afterwards proves that open ran
    // and returned it.
    dos::File* f = reinterpret_cast<dos::File*>(1);
    int32_t err = 0;
    EXPECT_TRUE(returns_promptly(
        [&] {
          f = dos::open(path.c_str(), dos::MODE_OLDFILE);
          // Asked on the thread that made the call, straight after it, so the answer holds whether
          // the error is kept per thread or for the whole process.
          err = dos::io_err();
        },
        unstick))
        << name;
    EXPECT_EQ(f, nullptr) << name;
    // The marker was never opened, so it must not be closed.
    if (f && f != reinterpret_cast<dos::File*>(1)) dos::close(f);
    EXPECT_EQ(err, dos::ERROR_OBJECT_WRONG_TYPE) << name;

    // The 7 shows whether a refused read leaves the output alone, and `read` starts as true so
    // that a false can only come from the call.
    std::vector<uint8_t> out = {7};
    bool read = true;
    EXPECT_TRUE(returns_promptly([&] { read = dos::read_file(path.c_str(), out, 1 << 20); }, unstick)) << name;
    EXPECT_FALSE(read) << name;
    EXPECT_EQ(out, std::vector<uint8_t>{7}) << name;

    char buf[16];
    int got = 0;
    EXPECT_TRUE(returns_promptly([&] { got = dos::get_var(name, buf, sizeof buf); }, unstick)) << name;
    EXPECT_EQ(got, -1) << name;
  }
  // A regular file still reads whole through the same paths.
  ASSERT_TRUE(dos::write_file("ENV:special-plain", "plain", 5));
  std::vector<uint8_t> out;
  EXPECT_TRUE(dos::read_file("ENV:special-plain", out, 100));
  EXPECT_EQ(std::string(out.begin(), out.end()), "plain");
  dos::File* f = dos::open("ENV:special-plain", dos::MODE_OLDFILE);
  ASSERT_NE(f, nullptr);
  // After the refusals above, an open that succeeds must not leave an old error behind.
  EXPECT_EQ(dos::io_err(), dos::ERROR_NONE);
  char buf[8] = {};
  EXPECT_EQ(dos::read(f, buf, 5), 5);
  // The buffer was zeroed and is longer than the five bytes read, so the text is terminated.
  EXPECT_EQ(std::string(buf), "plain");
  dos::close(f);
  // A name that does not exist is told apart from one that exists but is of the wrong type.
  EXPECT_EQ(dos::open("ENV:special-missing", dos::MODE_OLDFILE), nullptr);
  EXPECT_EQ(dos::io_err(), dos::ERROR_OBJECT_NOT_FOUND);
  for (const char* name : {"special-fifo", "special-zero", "special-drawer", "special-plain"})
    EXPECT_TRUE(dos::delete_file((std::string("ENV:") + name).c_str()));
}

// A file that grows while it is read is read as far as it was long when it
// was opened.
TEST(Files, ReadsStopAtTheSizeAtOpen) {
  ASSERT_TRUE(dos::write_file("T:growing", "0123456789", 10));
  dos::File* f = dos::open("T:growing", dos::MODE_OLDFILE);
  ASSERT_NE(f, nullptr);
  dos::File* w = dos::open("T:growing", dos::MODE_READWRITE);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(dos::seek(w, 0, dos::OFFSET_END), 10);
  ASSERT_EQ(dos::write(w, "abcde", 5), 5);
  // Closed before `f` is asked again, so that the five new bytes are in the file and not still
  // waiting in a buffer.
  dos::close(w);
  EXPECT_EQ(dos::size(f), 10);
  char buf[32] = {};
  EXPECT_EQ(dos::read(f, buf, 11), -1) << "the eleventh byte came after the open";
  // The refused read of eleven left the position at 0, so this gets the ten bytes known at the
  // open, although the file now holds fifteen.
  EXPECT_EQ(dos::read_some(f, buf, sizeof buf), 10);
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  EXPECT_EQ(dos::read_some(f, buf, sizeof buf), 0);
  // The end is also the one at the open: 10 - 2 = 8, not 15 - 2 = 13.
  EXPECT_EQ(dos::seek(f, -2, dos::OFFSET_END), 8);
  EXPECT_EQ(dos::read(f, buf, 2), 2);
  dos::close(f);
}

TEST(Files, ReadFileRefusesFilesAboveTheLimit) {
  std::vector<uint8_t> data(100, 0x5A);
  ASSERT_TRUE(dos::write_file("T:hundred", data.data(), 100));
  std::vector<uint8_t> out = {9};
  // The limit is inclusive: 99 refuses a file of 100 bytes, 100 accepts it.
  EXPECT_FALSE(dos::read_file("T:hundred", out, 99));
  EXPECT_EQ(out, std::vector<uint8_t>{9}) << "a refused read leaves the output alone";
  EXPECT_TRUE(dos::read_file("T:hundred", out, 100));
  EXPECT_EQ(out, data);
  EXPECT_FALSE(dos::read_file("T:missing", out, 1000));
  EXPECT_FALSE(dos::read_file("T:", out, 1000));
  ASSERT_TRUE(dos::write_file("T:empty", nullptr, 0));
  // An empty file fits even a limit of 0. `out` still holds the hundred bytes from before, so
  // finding it empty shows that a success replaces the content and does not append.
  EXPECT_TRUE(dos::read_file("T:empty", out, 0));
  EXPECT_TRUE(out.empty());
}

TEST(Files, WriteFileReplacesWholeAndLeavesNoTemporaries) {
  ASSERT_TRUE(dos::make_dir("T:replace"));
  ASSERT_TRUE(dos::write_file("T:replace/f", "first version", 13));
  // Shorter than the first text on purpose: written over the old file without cutting it, this
  // would read back as "2ndst version".
  ASSERT_TRUE(dos::write_file("T:replace/f", "2nd", 3));
  std::vector<uint8_t> out;
  ASSERT_TRUE(dos::read_file("T:replace/f", out, 100));
  EXPECT_EQ(std::string(out.begin(), out.end()), "2nd");
  std::vector<dos::DirEntry> entries;
  ASSERT_TRUE(dos::scan_dir("T:replace", entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "f");
  // A missing drawer is an error; saving does not create it.
  EXPECT_FALSE(dos::write_file("T:no-such-drawer/f", "x", 1));
}

// The names in a drawer, sorted.
std::vector<std::string> names_in(const char* drawer) {
  // A failed scan gives an empty list, just like an empty drawer. The tests expect at least one
  // name, so a failure still shows.
  std::vector<dos::DirEntry> entries;
  std::vector<std::string> names;
  if (!dos::scan_dir(drawer, entries)) return names;
  for (const dos::DirEntry& e : entries) names.push_back(e.name);
  // The order in which a directory lists its entries is not fixed, and callers compare whole lists
  // or use an index.
  std::sort(names.begin(), names.end());
  return names;
}

// A failed read gives a visible marker instead of an empty string, which could pass for an empty
// file.
std::string contents(const char* path) {
  std::vector<uint8_t> out;
  if (!dos::read_file(path, out, 1 << 20)) return "<unreadable>";
  return std::string(out.begin(), out.end());
}

// The streaming replacement: the old file stays whole and readable until
// the commit, and every way out but a commit leaves it as it was.
TEST(Files, ReplaceCommitsWholeOrLeavesTheOldFile) {
  ASSERT_TRUE(dos::make_dir("T:stream"));
  ASSERT_TRUE(dos::write_file("T:stream/mix.wav", "old", 3));
  // 0640 differs from the 0644 a new file gets under the common umask of 022, so the check after
  // the commit can tell kept permissions from default ones.
  ASSERT_EQ(chmod(dos::host_path("T:stream/mix.wav").c_str(), 0640), 0);

  dos::File* f = dos::open_replace("T:stream/mix.wav");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(dos::write(f, "new ", 4), 4);
  EXPECT_EQ(dos::write(f, "content", 7), 7);
  EXPECT_EQ(dos::seek(f, 0, dos::OFFSET_BEGINNING), 0) << "a header may be written again at the end";
  EXPECT_EQ(dos::write(f, "NEW", 3), 3);
  // 4 + 7 = 11 bytes; the three written again at the start replace old ones and add none.
  EXPECT_EQ(dos::size(f), 11);
  EXPECT_TRUE(dos::flush(f));
  EXPECT_EQ(contents("T:stream/mix.wav"), "old") << "the target is untouched until the commit";
  const std::vector<std::string> during = names_in("T:stream");
  // "mix.wav" is a prefix of the temporary's name and so sorts before it, which puts the temporary
  // at index 1.
  ASSERT_EQ(during.size(), 2u);
  // rfind with position 0 looks only at the start, so this is a prefix test. It ties the name to
  // this process and leaves the final number open.
  EXPECT_EQ(during[1].rfind("mix.wav.tmp-" + std::to_string(getpid()) + "-", 0), 0u) << during[1];
  // The commit ends the use of the handle: `f` is not closed afterwards, nor is it after
  // abort_replace.
  EXPECT_TRUE(dos::commit_replace(f));
  EXPECT_EQ(contents("T:stream/mix.wav"), "NEW content");
  EXPECT_EQ(names_in("T:stream"), std::vector<std::string>{"mix.wav"});
  struct stat st;
  ASSERT_EQ(stat(dos::host_path("T:stream/mix.wav").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the new version keeps the old one's permissions";

  // Abort, close without a commit, and a commit whose rename fails (the
  // target is a drawer) all keep what was there and leave no temporary file.
  f = dos::open_replace("T:stream/mix.wav");
  ASSERT_NE(f, nullptr);
  dos::write(f, "lost", 4);
  dos::abort_replace(f);
  f = dos::open_replace("T:stream/mix.wav");
  ASSERT_NE(f, nullptr);
  dos::write(f, "lost", 4);
  // The false tells a caller who left out the commit that the save did not happen.
  EXPECT_FALSE(dos::close(f)) << "closing an uncommitted replacement saves nothing";
  EXPECT_EQ(contents("T:stream/mix.wav"), "NEW content");
  ASSERT_TRUE(dos::make_dir("T:stream/drawer"));
  ASSERT_TRUE(dos::write_file("T:stream/drawer/keep", "k", 1));
  // Only a file is replaced: a drawer or a device keeps its place.
  EXPECT_EQ(dos::open_replace("T:stream/drawer"), nullptr);
  // The refusal comes from the open, before the caller has written any data.
  EXPECT_EQ(dos::io_err(), dos::ERROR_OBJECT_WRONG_TYPE);
  EXPECT_EQ(dos::open_replace("/dev/null"), nullptr);
  EXPECT_EQ(dos::io_err(), dos::ERROR_OBJECT_WRONG_TYPE);
  EXPECT_FALSE(dos::write_file("T:stream/drawer", "lost", 4));
  // The file inside shows that the drawer was neither replaced nor emptied.
  EXPECT_EQ(contents("T:stream/drawer/keep"), "k");
  EXPECT_EQ(names_in("T:stream"), (std::vector<std::string>{"drawer", "mix.wav"}));
  EXPECT_EQ(dos::open_replace("T:no-such-drawer/mix.wav"), nullptr);
  EXPECT_EQ(dos::io_err(), dos::ERROR_OBJECT_NOT_FOUND);

  // A drawer syncs by its own name or by the name of anything in it.
  EXPECT_TRUE(dos::sync_dir("T:stream"));
  EXPECT_TRUE(dos::sync_dir("T:stream/mix.wav"));
  // The last part of the name need not exist, as the drawer that would hold it is what gets
  // synced; the next line fails because that drawer itself is missing.
  EXPECT_TRUE(dos::sync_dir("T:stream/not-yet-there"));
  EXPECT_FALSE(dos::sync_dir("T:no-such-drawer/x"));
}

// A save through a link replaces the file the link finally names, through
// chains and relative or absolute links, and the links stay links.
TEST(Files, ReplaceThroughALinkUpdatesItsTarget) {
  ASSERT_TRUE(dos::make_dir("T:links"));
  ASSERT_TRUE(dos::make_dir("T:links/elsewhere"));
  ASSERT_TRUE(dos::write_file("T:links/elsewhere/song.bvp", "v1", 2));
  const std::string dir = dos::host_path("T:links");
  // A relative target counts from the link's own drawer, not from the working directory, so this
  // one resolves only if the save follows that rule.
  ASSERT_EQ(symlink("elsewhere/song.bvp", (dir + "/relative").c_str()), 0);
  // An absolute link to the relative one: a save through "chain" has to go two steps, chain to
  // relative to elsewhere/song.bvp.
  ASSERT_EQ(symlink((dir + "/relative").c_str(), (dir + "/chain").c_str()), 0);
  // lstat looks at the link itself; stat would follow it and report the file behind it.
  const auto is_link = [&dir](const char* name) {
    struct stat st;
    return lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  };
  ASSERT_TRUE(dos::write_file("T:links/relative", "v2", 2));
  // Read by the target's own name. Reading through the link would also give "v2" if the save had
  // put a plain file in the link's place.
  EXPECT_EQ(contents("T:links/elsewhere/song.bvp"), "v2");
  ASSERT_TRUE(dos::write_file("T:links/chain", "v3", 2));
  EXPECT_EQ(contents("T:links/elsewhere/song.bvp"), "v3");
  dos::File* f = dos::open_replace("T:links/chain");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(dos::write(f, "v4", 2), 2);
  ASSERT_TRUE(dos::commit_replace(f));
  EXPECT_EQ(contents("T:links/elsewhere/song.bvp"), "v4");
  EXPECT_TRUE(is_link("relative"));
  EXPECT_TRUE(is_link("chain"));
  // No temporary may stay beside the links, and the next check says the same for the drawer of the
  // real file.
  EXPECT_EQ(names_in("T:links"), (std::vector<std::string>{"chain", "elsewhere", "relative"}));
  EXPECT_EQ(names_in("T:links/elsewhere"), std::vector<std::string>{"song.bvp"}) << "no temporary file left";

  // A loop of links is refused and touches nothing.
  ASSERT_EQ(symlink("loop-b", (dir + "/loop-a").c_str()), 0);
  // symlink does not check its target, so loop-a could be made before loop-b existed. Following
  // either one now never reaches a file.
  ASSERT_EQ(symlink("loop-a", (dir + "/loop-b").c_str()), 0);
  EXPECT_FALSE(dos::write_file("T:links/loop-a", "x", 1));
  EXPECT_EQ(dos::io_err(), dos::ERROR_TOO_MANY_LEVELS);
  EXPECT_TRUE(is_link("loop-a"));
  EXPECT_TRUE(is_link("loop-b"));
}

// A killed save leaves "<file>.tmp-<pid>-<n>"; the next save of that file
// removes exactly those of a process that is gone and older than this run.
TEST(Files, ReplaceRemovesOnlyStaleTemporariesOfItsFile) {
  // No process ever has the number pid_max; its default when unreadable.
  long pid_max = 4194304;
  if (FILE* pm = std::fopen("/proc/sys/kernel/pid_max", "r")) {
    if (std::fscanf(pm, "%ld", &pid_max) != 1) pid_max = 4194304;
    std::fclose(pm);
  }
  const std::string dead = std::to_string(pid_max);
  // The parent is a running process other than this one, so its row tests for a live process and
  // not merely for our own number.
  const std::string live = std::to_string(getppid());
  static constexpr time_t kHour = 3600;
  struct Case {
    std::string name;
    bool old;
    bool removed;
  };
  // The first two rows must go, whatever their last number. Each of the others breaks a single
  // condition: a live process, a newer time, another file's name, or a name that does not have the
  // exact form.
  const Case cases[] = {
      {"song.bvp.tmp-" + dead + "-0", true, true},
      {"song.bvp.tmp-" + dead + "-17", true, true},
      {"song.bvp.tmp-" + live + "-0", true, false},     // its process still runs
      {"song.bvp.tmp-" + dead + "-1", false, false},    // newer than this run
      {"other.bvp.tmp-" + dead + "-0", true, false},    // another file's
      {"song.bvp.x.tmp-" + dead + "-0", true, false},
      {"song.bvp.tmp-" + dead + "-0.bak", true, false},
      {"song.bvp.tmp-" + dead + "-", true, false},
      {"song.bvp.tmp--0", true, false},
      {"song.bvp.tmp-" + dead + "x-0", true, false},
  };
  ASSERT_TRUE(dos::make_dir("T:stale"));
  const std::string dir = dos::host_path("T:stale");
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  for (const Case& k : cases) {
    const std::string path = dir + "/" + k.name;
    // This is a save too, but of the file `k.name`. It would clear only names that begin with that
    // whole name, so it leaves the rows made before it alone.
    ASSERT_TRUE(dos::write_file(path.c_str(), "part", 4));
    // An hour either side: file times lag the clock by a tick, so "now"
    // could pass for older than a run that started a moment ago.
    const time_t when = k.old ? now.tv_sec - kHour : now.tv_sec + kHour;
    const timespec times[2] = {{when, 0}, {when, 0}};
    // Set after the write, which would have renewed the times.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  // The save under test: this call is the one that has to clear away the stale temporaries.
  ASSERT_TRUE(dos::write_file("T:stale/song.bvp", "saved", 5));
  const std::vector<std::string> left = names_in("T:stale");
  for (const Case& k : cases)
    EXPECT_EQ(std::find(left.begin(), left.end(), k.name) == left.end(), k.removed) << k.name;
  EXPECT_EQ(contents("T:stale/song.bvp"), "saved");
  // The saved file plus ten rows less the two removed makes nine. The 2 must follow when a row
  // marked as removed is added or dropped.
  EXPECT_EQ(left.size(), 1 + std::size(cases) - 2) << "the save left no temporary of its own";
}

// ---------------------------------------------------------------------------
// Drawers

TEST(Drawers, MakeScanRenameDelete) {
  ASSERT_TRUE(dos::make_dir("T:scan"));
  EXPECT_TRUE(dos::make_dir("T:scan")) << "an existing drawer counts";
  ASSERT_TRUE(dos::make_dir("T:scan/sub"));
  ASSERT_TRUE(dos::write_file("T:scan/a.wav", "12345", 5));
  ASSERT_TRUE(dos::write_file("T:scan/b.txt", "", 0));
  // A known modification time, to check the entry's date.
  static constexpr time_t kWhen = 1000000000;  // 2001-09-09 01:46:40 UTC
  const timespec times[2] = {{kWhen, 0}, {kWhen, 0}};
  // utimensat knows nothing of volumes, so it is given the host path.
  ASSERT_EQ(utimensat(AT_FDCWD, dos::host_path("T:scan/a.wav").c_str(), times, 0), 0);

  std::vector<dos::DirEntry> entries;
  ASSERT_TRUE(dos::scan_dir("T:scan", entries));
  std::sort(entries.begin(), entries.end(), [](const dos::DirEntry& x, const dos::DirEntry& y) { return x.name < y.name; });
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "a.wav");
  EXPECT_FALSE(entries[0].is_dir);
  EXPECT_EQ(entries[0].size, 5);
  // Computed in the local time zone of the machine, whatever it is, so the test holds in any zone;
  // the conversion itself is checked in the DateStamp test.
  const dos::DateStamp want = dos::date_stamp_of_time(kWhen, 0);
  EXPECT_EQ(entries[0].date.days, want.days);
  EXPECT_EQ(entries[0].date.minute, want.minute);
  EXPECT_EQ(entries[0].date.tick, want.tick);
  EXPECT_EQ(entries[1].name, "b.txt");
  EXPECT_EQ(entries[2].name, "sub");
  EXPECT_TRUE(entries[2].is_dir);
  EXPECT_FALSE(dos::scan_dir("T:no-such-drawer", entries));

  EXPECT_TRUE(dos::is_dir("T:scan/sub"));
  EXPECT_FALSE(dos::is_dir("T:scan/a.wav"));
  EXPECT_TRUE(dos::exists("T:scan/a.wav"));
  // POSIX rename would replace the target silently. The refusal is confirmed below by b.txt, which
  // must still be empty and not hold "12345".
  EXPECT_FALSE(dos::rename("T:scan/a.wav", "T:scan/b.txt")) << "an existing target is not replaced";
  std::vector<uint8_t> out;
  ASSERT_TRUE(dos::read_file("T:scan/b.txt", out, 10));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(dos::rename("T:scan/a.wav", "T:scan/c.wav"));
  EXPECT_FALSE(dos::exists("T:scan/a.wav"));
  EXPECT_TRUE(dos::exists("T:scan/c.wav"));

  EXPECT_FALSE(dos::delete_file("T:scan")) << "a drawer with entries stays";
  // delete_file takes drawers as well as files, but a drawer only when it is empty, so the entries
  // go first.
  EXPECT_TRUE(dos::delete_file("T:scan/sub"));
  EXPECT_TRUE(dos::delete_file("T:scan/b.txt"));
  EXPECT_TRUE(dos::delete_file("T:scan/c.wav"));
  EXPECT_TRUE(dos::delete_file("T:scan"));
  EXPECT_FALSE(dos::delete_file("T:scan"));
}

// ---------------------------------------------------------------------------
// DateStamp

TEST(DateStamp, OfKnownTimesInLocalTime) {
  // A tick is a fiftieth of a second, so there are 3000 in a minute and `tick` runs from 0 to 2999
  // within `minute`.
  struct Case {
    const char* tz;
    int64_t unix_seconds;
    int32_t ns;
    int32_t days, minute, tick;
  };
  // The third row traced: less the epoch's 252460800 it leaves 747539200 seconds, which is 8652
  // days and 6400 seconds, or 106 minutes and 40 seconds. Those 40 seconds are 2000 ticks and the
  // 30 ms one more whole tick. Times before the epoch round down, not towards zero, so only `days`
  // turns negative.
  const Case cases[] = {
      {"UTC", 252460800, 0, 0, 0, 0},                 // 1978-01-01 00:00:00, the epoch
      {"UTC", 252460799, 999999999, -1, 1439, 2999},  // the last tick before it
      {"UTC", 1000000000, 30000000, 8652, 106, 2001}, // 2001-09-09 01:46:40.03
      {"UTC", 1709208000, 0, 16860, 720, 0},          // 2024-02-29 12:00, a leap day
      {"UTC", 0, 0, -2922, 0, 0},                     // 1970-01-01
      {"XXX-1", 1000000000, 0, 8652, 166, 2000},      // one hour east of UTC
      {"XXX-1", 252460800 - 1800, 0, 0, 30, 0},       // already 1978 there
  };
  const char* old = std::getenv("TZ");
  // Copied before the loop calls setenv, which may make the pointer invalid; from then on `old`
  // serves only to tell set from unset.
  const std::string saved = old ? old : "";
  for (const Case& k : cases) {
    // In a POSIX TZ string the sign counts westward, so "XXX-1" is one hour east of UTC and turns
    // minute 106 into 166.
    setenv("TZ", k.tz, 1);
    tzset();
    const dos::DateStamp d = dos::date_stamp_of_time(k.unix_seconds, k.ns);
    EXPECT_EQ(d.days, k.days) << k.tz << " " << k.unix_seconds;
    EXPECT_EQ(d.minute, k.minute) << k.tz << " " << k.unix_seconds;
    EXPECT_EQ(d.tick, k.tick) << k.tz << " " << k.unix_seconds;
  }
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  // The C library may go on using the zone it last read, so putting the variable back is not
  // enough for later tests.
  tzset();
  // Counted from the Unix epoch: eight years with two leap days, 8 * 365 + 2 = 2922, the same
  // number that time 0 gives with a minus sign above.
  EXPECT_EQ(dos::days_from_civil(1978, 1, 1), 2922);
  EXPECT_GT(dos::date_stamp().days, 16800) << "the clock is past 2024";
}

// ---------------------------------------------------------------------------
// Delay

namespace {
// A plain int is enough: the pump is expected on the main task only, and the other thread is
// joined before the count is read.
int g_pumps = 0;
void count_pump(void* user) { ++*static_cast<int*>(user); }
}  // namespace

TEST(Delay, MainTaskPumpsEveryTickOtherTasksDoNot) {
  static constexpr int32_t kTicks = 5;
  dos::set_delay_pump(count_pump, &g_pumps);
  g_pumps = 0;
  const auto t0 = std::chrono::steady_clock::now();
  dos::delay(kTicks);  // the test runs on the main task
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(g_pumps, kTicks);
  // At 20 ms a tick, five ticks take at least 100 ms. There is no upper bound, because a busy
  // machine may wake the task late.
  EXPECT_GE(ms, kTicks * 20);
  g_pumps = 0;
  // Joined before the check, so that the count is final when it is read.
  std::thread([] { dos::delay(2); }).join();
  EXPECT_EQ(g_pumps, 0) << "only the main task pumps host events";
  dos::delay(0);
  EXPECT_EQ(g_pumps, 0);
  // Removed so that delays in later tests do not call count_pump.
  dos::set_delay_pump(nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Variables

TEST(Variables, EnvironmentFirstThenEnvFile) {
  static constexpr const char* kName = "QV_TEST_VARIABLE";
  // The second line is there to show below that get_var stops at the line feed.
  ASSERT_TRUE(dos::set_var(kName, "from file\nsecond line"));
  std::vector<uint8_t> raw;
  ASSERT_TRUE(dos::read_file((std::string("ENV:") + kName).c_str(), raw, 100));
  char buf[64];
  {
    // The guard lives only in this block, so the checks after it see the file again. The returned
    // length, 8, leaves out the terminating zero.
    EnvGuard env(kName, "from env");
    EXPECT_EQ(dos::get_var(kName, buf, sizeof buf), 8);
    EXPECT_STREQ(buf, "from env");
  }
  EXPECT_EQ(dos::get_var(kName, buf, sizeof buf), 9) << "the file's value ends at the line feed";
  EXPECT_STREQ(buf, "from file");
  // Five bytes of room hold four characters and the terminating zero.
  EXPECT_EQ(dos::get_var(kName, buf, 5), 4) << "cut to size - 1";
  EXPECT_STREQ(buf, "from");
  {
    EnvGuard env(kName, "abcdef");
    // The same cut applies to a value from the environment, which again hides the file's.
    EXPECT_EQ(dos::get_var(kName, buf, 4), 3);
    EXPECT_STREQ(buf, "abc");
  }
  // With no room even for the terminating zero the call fails.
  EXPECT_EQ(dos::get_var(kName, buf, 0), -1);
  EXPECT_EQ(dos::get_var("QV_TEST_NOT_SET_ANYWHERE", buf, sizeof buf), -1);
  // Under QV_ROOT the drawers of ENV: and T: lie side by side, so "../t/escape" would lead from
  // one to a file that really exists. The -1 therefore shows a refusal and not just a missing
  // file.
  ASSERT_TRUE(dos::write_file("T:escape", "x", 1));
  EXPECT_EQ(dos::get_var("../t/escape", buf, sizeof buf), -1) << "names stay inside ENV:";
  EXPECT_FALSE(dos::set_var("../t/escape", "y"));
  EXPECT_TRUE(dos::delete_file((std::string("ENV:") + kName).c_str()));
  // Neither the environment nor ENV: has the name any more, so no earlier value may come back.
  EXPECT_EQ(dos::get_var(kName, buf, sizeof buf), -1);
}

}  // namespace
