// libFuzzer target of the preferences and recent-projects readers. Any bytes
// as the preferences file must read without a fault and leave a record that
// writes, reads back and writes again to the same bytes; every text stays
// terminated inside its field and every favourite word inside its range. The
// same bytes go through favourite_parse and the recent-file reader.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "prefs/prefs.h"
#include "prefs/recent.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "prefs_fuzz: %s\n", what);
  std::abort();
}

template <size_t N>
bool terminated(const char (&text)[N]) {
  return std::memchr(text, 0, N) != nullptr;
}

std::vector<uint8_t> bytes_of(const char* path) {
  std::vector<uint8_t> out;
  check(dos::read_file(path, out, 1 << 20), "cannot read back a written file");
  return out;
}

void check_favourites() {
  check(g_favourite_count >= 0 && g_favourite_count <= lim::kMaxFavourites, "favourite count");
  for (int32_t i = 0; i < g_favourite_count; ++i) {
    const Favourite& f = g_favourites[i];
    const int32_t* w = f.settings.w;
    check(terminated(f.name), "favourite name not terminated");
    check(w[kMfxScale] >= 0 && w[kMfxScale] < 31, "scale");  // 31 scales
    check(w[kMfxTonic] >= 0 && w[kMfxTonic] < 12, "tonic");  // pitch class
    check(w[kMfxStyle] >= 0 && w[kMfxStyle] < 16, "style");  // 16 styles
    check(w[kMfxChordKey] >= 0 && w[kMfxChordKey] < 12, "chord key");
    check(w[kMfxGimmick] >= 0 && w[kMfxGimmick] < 70, "gimmick");  // 70 comping patterns
    check(w[kMfxGimmickStart] >= 0 && w[kMfxGimmickStart] <= 3, "start");
    check(w[kMfxHumanize] >= 0 && w[kMfxHumanize] <= 4, "humanize");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Memory-backed when the machine has it: every write is synced to disk.
  static char shm_root[] = "/dev/shm/qv-prefs-fuzz-XXXXXX";
  static char tmp_root[] = "/tmp/qv-prefs-fuzz-XXXXXX";
  const char* root = mkdtemp(shm_root);
  if (!root) root = mkdtemp(tmp_root);
  if (!root) std::abort();
  setenv("QV_ROOT", root, 1);
  static std::string made = root;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(made, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The preferences reader, then a round trip of what it kept.
  g_prefs = kPreferenceDefaults;
  g_favourite_count = 0;
  check(dos::write_file("T:fuzz.prefs", data, static_cast<int64_t>(size)), "cannot write input");
  check(settings_file_read("T:fuzz.prefs") == 1, "read failed");
  check(terminated(g_prefs.projects_dir) && terminated(g_prefs.midi_in) &&
            terminated(g_prefs.met_port) && terminated(g_prefs.clock_ports),
        "text not terminated");
  check(g_prefs.screen == 0 || g_prefs.screen == 1, "flag not 0/1");
  check(g_prefs.dlat == 3, "dlat was read");  // the defaults hold 3
  check_favourites();

  const Preferences first = g_prefs;
  std::vector<Favourite> favs(g_favourites, g_favourites + g_favourite_count);
  check(settings_file_write("T:a.prefs") == 1, "write failed");
  g_prefs = kPreferenceDefaults;
  g_favourite_count = 0;
  check(settings_file_read("T:a.prefs") == 1, "re-read failed");
  check(std::memcmp(&first, &g_prefs, sizeof first) == 0, "record changed in a round trip");
  check(g_favourite_count == static_cast<int32_t>(favs.size()), "favourites lost in a round trip");
  for (size_t i = 0; i < favs.size(); ++i) {
    check(
        std::strcmp(favs[i].name, g_favourites[i].name) == 0 &&
            std::memcmp(&favs[i].settings, &g_favourites[i].settings, sizeof favs[i].settings) == 0,
        "favourite changed in a round trip");
  }
  check(settings_file_write("T:b.prefs") == 1, "second write failed");
  check(bytes_of("T:a.prefs") == bytes_of("T:b.prefs"), "second write differs");

  // favourite_parse on the bytes as one text.
  std::string text(reinterpret_cast<const char*>(data), size);
  MidiEffectSettings words;
  int32_t consumed = -1;
  if (favourite_parse(text.c_str(), &words, &consumed)) {
    check(consumed > 0 && static_cast<size_t>(consumed) <= std::strlen(text.c_str()), "consumed");
  }

  // The recent-projects reader.
  check(dos::write_file(kRecentPath, data, static_cast<int64_t>(size)), "cannot write recent");
  recent_file_read();
  bool ended = false;
  for (const char* entry : g_prefs.recent) {
    check(std::memchr(entry, 0, kPrefsPathText) != nullptr, "recent entry not terminated");
    if (!entry[0]) ended = true;
    check(!ended || !entry[0], "recent list has a gap");
  }
  return 0;
}
