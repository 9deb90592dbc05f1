// The project drawer and the project commands around the project file:
// project_clear, the drawer and open requesters, Save, the unsaved-changes
// question, the names of sound copies and the search for the newest take.
//
// Sections: clear; requesters and commands; sound copy names; Bounce.
#include "project/drawer.h"

#include <cstdio>
#include <cstring>

#include "core/live_settings.h"
#include "core/shared_word.h"
#include "core/subsystem_hooks.h"
#include "core/transport.h"
#include "core/ui_calls.h"
#include "effects/effect_catalogue.h"
#include "project/midi_clip.h"
#include "project/project.h"
#include "project/project_file.h"
#include "project/sound_file.h"
#include "project/title.h"
#include "project/track_slots.h"
#include "project/undo.h"

// Empties the project and runs its requesters, Save, the unsaved-changes question, the naming of
// sound copies and the search for the newest take. The commands work directly on the global
// project, transport and UI call tables. A path chosen by the user passes through request_path,
// and the project's drawer and name change after that path is accepted and its drawer exists. Save
// and the unsaved-changes question both fall back on the drawer requester while the drawer path is
// empty. The int32_t commands answer 1 for done and 0 for cancelled or failed, but bounce_pick
// returns an index.
const char* drawer_request_title = kDrawerRequestTitle;
const char* drawer_request_button = kDrawerRequestButton;

namespace {
constexpr const char* kAppTitle = "Quorvane Studio";
constexpr const char* kInitialProjectName = "MyProject";
constexpr int kCopyBaseChars = 95;  // room for "-%ld.wav" after the base
constexpr long kCopyNumberMax = 9999999;  // seven digits: the name stays within 107 characters
constexpr int kCopyNameRoom = 128;        // base, "-", a long's digits and ".wav"
// The longest numbered name is 95 base characters, "-", 7 digits and ".wav", 107 in all. The
// strict comparison keeps one more byte for the terminator.
static_assert(kCopyBaseChars + 1 + 7 + 4 < lim::kSoundFileName);
}  // namespace

// ---- clear ----

void project_clear() {
  // Playback stops before the effects, sounds and clips further down are freed.
  if (word_load(g_transport.playing)) {
    g_hooks.playback_stop_wait();
    word_store(g_transport.playing, 0);
  }
  word_store(g_transport.recording, 0);

  // The clipboard and the windows go before the tables are emptied, so no open window is left
  // showing freed data.
  g_ui.midi_clipboard_free();
  g_ui.close_track_windows(-1);
  g_ui.tool_windows_close(kToolWindowMidiEffects | kToolWindowRhythm | kToolWindowInstrument |
                          kToolWindowInsertEffect);

  // Goes through every track record, not just the first track_count, because a record beyond the
  // count can own effect states too.
  for (Track& t : g_project.tracks) {
    for (int32_t s = 0; s < lim::kInsertSlots; ++s) insert_fx_set_type(&t, s, kFxNone);
  }
  undo_stacks_free();

  {
    // Held from the first freed sound until the defaults are in place, so a task taking the same
    // semaphore finds either the old sound and clip tables or the new ones, not a half-emptied
    // state.
    exec::ExclusiveLock hold(g_project.semaphore);
    for (int32_t i = 0; i < lim::kMaxSounds; ++i) {
      audio_sample_free(g_project.sound_table[i]);
      g_project.sound_table[i] = nullptr;
    }
    g_project.sound_count = 0;
    // The MIDI data must be freed before the memset below, which wipes the pointers to it.
    for (Clip& c : g_project.clip_table) {
      if (c.in_use && c.kind == kClipMidi) midi_clip_data_free(c.midi_data);
    }
    std::memset(static_cast<void*>(g_project.clip_table), 0, sizeof g_project.clip_table);
    project_init_defaults();
  }

  word_store(g_transport.position, 0u);
  word_store(g_transport.loop_on, 0);
  word_store(g_transport.loop_start, 0u);
  word_store(g_transport.loop_end, 0u);
  g_ui.arrange_view_reset();
  g_project.sync_offset_ms = 0;
  selected_track = 0;
  // An emptied project counts as unchanged, so unsaved_changes_confirm lets the next action go on
  // without a question.
  project_modified = 0;
  g_project.project_name[0] = 0;
  // The empty path is what makes the next Save ask for a drawer.
  g_project.drawer_path[0] = 0;

  g_ui.sync_offset_refresh();
  g_ui.tempo_display_refresh();
  window_title_update();
}

// ---- requesters and commands ----

namespace {

// Carries the callback's result back to request_path: got tells a chosen path from a cancel, and
// fits tells whether path was written.
struct PathSink {
  char* path;
  size_t size;
  bool got;
  bool fits;
};

void path_sink(const char* chosen, void* user) {
  auto* s = static_cast<PathSink*>(user);
  if (s->got) return;  // one path is asked for
  s->got = true;
  const size_t n = std::strlen(chosen);
  // Strictly less, to leave room for the terminator: a size of 8 takes 7 characters. A path of 8
  // leaves the buffer untouched and fails the request.
  s->fits = n < s->size;
  if (s->fits) std::memcpy(s->path, chosen, n + 1);
}

const char* initial_drawer() { return g_live.projects_dir[0] ? g_live.projects_dir : "SYS:"; }

// One path from the file requester, whole and with a file name; false when
// cancelled or when the path would have to be cut (it would name another
// file).
bool request_path(const FileRequest& req, char* path, size_t size) {
  // Emptied here and again on each failure below, so a caller that gets false holds an empty
  // string.
  path[0] = 0;
  PathSink sink{path, size, false, false};
  if (!g_ui.file_request(&req, path_sink, &sink) || !sink.got || !sink.fits) {
    path[0] = 0;
    return false;
  }
  // A path that ends at a drawer, such as "T:songs/", has an empty file part and names no project.
  if (!dos::file_part(path)[0]) {
    path[0] = 0;
    return false;
  }
  return true;
}

}  // namespace

int32_t project_drawer_request() {
  FileRequest req{};
  req.title = drawer_request_title;
  req.drawer = initial_drawer();
  req.file = kInitialProjectName;
  req.pattern = nullptr;
  req.button = drawer_request_button;
  req.save_mode = 1;
  char path[lim::kDrawerPath];
  if (!request_path(req, path, sizeof path)) return 0;
  // make_dir also fails for a drawer that exists already. is_dir then accepts that case and
  // refuses a plain file of that name or a missing parent.
  if (!dos::make_dir(path) && !dos::is_dir(path)) return 0;
  // Copies all kDrawerPath bytes, so drawer_path must not be smaller than this buffer.
  std::memcpy(g_project.drawer_path, path, sizeof path);
  std::snprintf(g_project.project_name, sizeof g_project.project_name, "%s", dos::file_part(path));
  return 1;
}

int32_t project_save_command() {
  if (!g_project.drawer_path[0] && !project_drawer_request()) return 0;
  return project_save();
}

int32_t unsaved_changes_confirm(const char* verb) {
  if (!project_modified) return 1;
  char gadgets[lim::kStatusMessage];
  std::snprintf(gadgets, sizeof gadgets, "Save|%s without saving|Cancel", verb ? verb : "");
  // Gadgets count from 1 at the left and the rightmost is 0: Save is 1, going on without saving is
  // 2 and Cancel is 0.
  const int32_t answer =
      g_ui.easy_request(kAppTitle, "The project has been changed and is not saved.", gadgets);
  if (answer == 1) {
    // Save lets the caller go on only if it succeeds. A cancelled requester or a failed save
    // returns 0, so the changes are not dropped.
    if (!g_project.drawer_path[0] && !project_drawer_request()) return 0;
    return project_save();
  }
  return answer == 2 ? 1 : 0;
}

int32_t project_open_dialog() {
  FileRequest req{};
  req.title = "Open a Quorvane Studio project";
  req.drawer = initial_drawer();
  req.file = "";
  req.pattern = "#?.bvp";
  req.button = "Open";
  char path[kProjectPathSize];
  if (!request_path(req, path, sizeof path)) return 0;
  return project_load(path);
}

// ---- sound copy names ----

void sound_copy_name(const AudioSample* sound, char* name) {
  char base[kCopyBaseChars + 1];
  // The cap at 95 leaves base room for its terminator. A null sound gives an empty base and the
  // first candidate ".wav".
  const size_t len = sound ? strnlen(sound->file_name, kCopyBaseChars) : 0;
  if (len) std::memcpy(base, sound->file_name, len);
  base[len] = 0;
  // Cuts at the last dot only, so "a.b.c" becomes "a.b". A dot in first place is kept, so
  // ".hidden" stays whole.
  char* dot = std::strrchr(base, '.');
  if (dot && dot != base) *dot = 0;
  // The project file refuses names that leave the drawer.
  for (char* c = base; *c; ++c) {
    if (*c == '/' || *c == ':' || *c == '\n' || *c == '\r') *c = '_';
  }
  char candidate[kCopyNameRoom];
  std::snprintf(candidate, sizeof candidate, "%s.wav", base);
  // n numbers the next candidate, not the one being tested: the pass with n = 2 tests "kick.wav"
  // and, if that exists, builds "kick-2.wav" for the pass with n = 3.
  for (long n = 2; n <= kCopyNumberMax; ++n) {
    char path[kProjectPathSize];
    std::snprintf(path, sizeof path, "%s", g_project.drawer_path);
    if (!dos::add_part(path, candidate, sizeof path) || !dos::exists(path)) {
      std::memcpy(name, candidate, std::strlen(candidate) + 1);
      return;
    }
    std::snprintf(candidate, sizeof candidate, "%s-%ld.wav", base, n);
  }
  name[0] = 0;  // no free name: the copy fails rather than overwrite a file
}

// ---- Bounce ----

namespace {

bool ends_with_wav(const std::string& name) {
  constexpr size_t kExt = 4;  // ".wav"
  if (name.size() < kExt) return false;
  const char* e = name.c_str() + name.size() - kExt;
  // Setting bit 0x20 folds the letters to lower case: 'W' is 0x57 and becomes 0x77, 'w'.
  return e[0] == '.' && (e[1] | 0x20) == 'w' && (e[2] | 0x20) == 'a' && (e[3] | 0x20) == 'v';
}

// Compares days, then minutes, then ticks. Equal stamps give false, which is what lets bounce_pick
// keep the first of them.
bool later(const dos::DateStamp& a, const dos::DateStamp& b) {
  if (a.days != b.days) return a.days > b.days;
  if (a.minute != b.minute) return a.minute > b.minute;
  return a.tick > b.tick;
}

}  // namespace

int32_t bounce_pick(const std::vector<dos::DirEntry>& entries) {
  constexpr size_t kMinName = 5;  // one character and ".wav"
  int32_t best = -1;
  for (size_t i = 0; i < entries.size(); ++i) {
    const dos::DirEntry& e = entries[i];
    if (e.is_dir || e.name.size() < kMinName || !ends_with_wav(e.name)) continue;
    if (e.name.find("_master") != std::string::npos) continue;
    if (best < 0 || later(e.date, entries[static_cast<size_t>(best)].date)) best = static_cast<int32_t>(i);
  }
  return best;
}

int32_t bounce_find_newest(char* path, size_t size) {
  if (!path || size == 0) return 0;
  char dir[kProjectPathSize];
  std::snprintf(dir, sizeof dir, "%s", g_project.drawer_path);
  if (!g_project.drawer_path[0] || !dos::add_part(dir, "Bounce", sizeof dir) || !dos::is_dir(dir)) return 0;
  std::vector<dos::DirEntry> entries;
  if (!dos::scan_dir(dir, entries)) return 0;
  const int32_t pick = bounce_pick(entries);
  if (pick < 0) return 0;
  char out[kProjectPathSize];
  std::memcpy(out, dir, sizeof out);
  if (!dos::add_part(out, entries[static_cast<size_t>(pick)].name.c_str(), sizeof out)) return 0;
  // The terminator needs a byte as well, so a path of exactly size characters is refused. path is
  // written only once every check has passed.
  if (std::strlen(out) >= size) return 0;
  std::memcpy(path, out, std::strlen(out) + 1);
  return 1;
}
