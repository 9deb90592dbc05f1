// The recent-projects list: held in the preferences record, stored in a file
// of its own, one path a line, newest first.
#include "prefs/recent.h"

#include <cstring>
#include <string>

#include "core/limits.h"
#include "core/log.h"
#include "platform/dos/dos.h"
#include "prefs/prefs.h"

namespace {

constexpr size_t kEntryChars = kPrefsPathText - 1;
constexpr size_t kMaxLine = 300;  // characters of one line the reader looks at

bool same_path_nocase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(*a);
    unsigned char cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

void store_entry(char* slot, const char* path, size_t len) {
  std::memset(slot, 0, kPrefsPathText);
  std::memcpy(slot, path, len);
}

// All or nothing: a failed write keeps the old list.
void write_recent_file() {
  std::string text;
  for (const char* entry : g_prefs.recent) {
    if (!entry[0]) continue;
    text += entry;
    text += '\n';
  }
  dos::write_file(kRecentPath, text.data(), static_cast<int64_t>(text.size()));
}

}  // namespace

void recent_add(const char* path) {
  const size_t len = std::strlen(path);
  if (len > kEntryChars) {
    log_printf("Recent projects: a path of %ld characters is too long to be listed",
               static_cast<long>(len));
    return;
  }
  // A path may contain no line break: the file keeps one path a line.
  if (len == 0 || std::strchr(path, '\n')) return;

  char next[lim::kRecentProjects][kPrefsPathText] = {};
  int n = 0;
  store_entry(next[n++], path, len);
  for (const char* old : g_prefs.recent) {
    if (n == lim::kRecentProjects) break;
    if (!old[0] || same_path_nocase(old, path)) continue;
    store_entry(next[n++], old, std::strlen(old));
  }
  std::memcpy(g_prefs.recent, next, sizeof next);
  write_recent_file();
}

void recent_file_read() {
  std::memset(g_prefs.recent, 0, sizeof g_prefs.recent);
  dos::File* f = dos::open(kRecentPath, dos::MODE_OLDFILE);
  if (!f) {
    if (dos::exists(kRecentPath)) log_printf("Recent projects: %s is not a readable file, skipped", kRecentPath);
    return;
  }
  PrefsLineReader lines(f);
  char line[kMaxLine + 1];
  int n = 0;
  while (n < lim::kRecentProjects && lines.next(line, kMaxLine)) {
    size_t len = std::strlen(line);
    while (len > 0 && (line[len - 1] == '\r' || line[len - 1] == '\n')) line[--len] = 0;
    if (len == 0) continue;
    if (len > kEntryChars) {  // a cut path would name another file
      log_printf("Recent projects: a line of %ld characters skipped", static_cast<long>(len));
      continue;
    }
    store_entry(g_prefs.recent[n++], line, len);
  }
  dos::close(f);
}
