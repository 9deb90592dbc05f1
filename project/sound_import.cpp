// Sound import: load a file, copy it into the project drawer, put its clip on
// the target audio track, and the requester command around it.
//
// Everything that can refuse an import (the file, the room in the clip and
// sound tables, the copy, the track) is settled before the undo step, so a
// refused import leaves no empty undo step, no new track and no stray copy
// in the drawer. The tables change only under the project semaphore held
// exclusively; the mixer reads them under it held shared.
#include "project/sound_import.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/live_settings.h"
#include "core/status.h"
#include "core/ui_calls.h"
#include "platform/dos/dos.h"
#include "platform/exec/exec.h"
#include "project/drawer.h"
#include "project/project.h"
#include "project/project_file.h"
#include "project/sound_budget.h"
#include "project/sound_file.h"
#include "project/track_ops.h"
#include "project/undo.h"

char last_import_drawer[lim::kDrawerPath];
uint32_t sound_import_position = 0;
int32_t sound_import_track = -1;

namespace {

constexpr size_t kErrorText = 128;   // the loader's reason: up to 127 characters
constexpr size_t kTimeText = 16;     // "mm:ss.mmm" of any 32-bit count fits in 11
constexpr int32_t kTenths = 10;      // tempo is kept in tenths of a BPM
constexpr const char* kRequestTitle = "Import sounds (WAV / AIFF) - Shift-click to pick several";
constexpr const char* kRequestPattern = "#?.(wav|aif|aiff|aifc)";

// Set while the import command lays several files out one after another.
bool g_batch = false;

// The busy pointer for as long as one import runs, whichever way it ends.
struct BusyPointer {
  BusyPointer() { g_ui.busy_pointer(true); }
  ~BusyPointer() { g_ui.busy_pointer(false); }
  BusyPointer(const BusyPointer&) = delete;
  BusyPointer& operator=(const BusyPointer&) = delete;
};


int32_t free_clip_slot() {
  for (int32_t i = 0; i < lim::kMaxClips; ++i) {
    if (!g_project.clip_table[i].in_use) return i;
  }
  return -1;
}

bool is_audio_track(int32_t t) {
  return t >= 0 && t < g_project.track_count && t < lim::kMaxTracks &&
         g_project.tracks[t].kind == kTrackAudio;
}

// The import's track during the command, else the target audio track, else
// a new audio track. -1 when none can be had.
int32_t target_track() {
  if (g_batch && is_audio_track(sound_import_track)) return sound_import_track;
  int32_t t = import_track_pick();
  if (t < 0) t = track_create(kTrackAudio, 1, 0);
  if (g_batch && t >= 0) sound_import_track = t;
  return t;
}

// With a drawer: the copy is written now under a free name, which becomes the
// sound's name. Without: the sound keeps the source's name and waits for the
// first save. False after the failure message. `copy` receives the copy's
// path ("" without a drawer).
bool place_sound(AudioSample* s, const char* source, char* copy, size_t copy_size) {
  std::snprintf(s->file_name, sizeof s->file_name, "%s", dos::file_part(source));
  copy[0] = 0;
  if (!g_project.drawer_path[0]) {
    s->not_copied = 1;
    return true;
  }
  char name[lim::kSoundFileName];
  sound_copy_name(s, name);
  std::snprintf(copy, copy_size, "%s", g_project.drawer_path);
  const bool named = name[0] && dos::add_part(copy, name, copy_size);
  if (!named || !sound_file_write_wav(s, copy)) {
    if (named) {
      status_name_message("Cannot copy into the project: ", copy, "");
    } else {
      // No name fits beside the drawer: the message names the one wanted.
      char wanted[kProjectPathSize];
      std::snprintf(wanted, sizeof wanted, "%s/%s", g_project.drawer_path, s->file_name);
      status_name_message("Cannot copy into the project: ", wanted, "");
    }
    copy[0] = 0;
    return false;
  }
  std::snprintf(s->file_name, sizeof s->file_name, "%s", name);
  s->not_copied = 0;
  return true;
}

void imported_message(const AudioSample* s) {
  char length[kTimeText];
  format_frames_mmss(static_cast<uint32_t>(s->frames), length, sizeof length);
  const char* layout = s->channels == 1 ? "mono" : "stereo";
  if (s->tempo > 0) {
    status_name_printf("Imported: ", s->file_name, " (%s, %s, %ld.%ld BPM)", layout, length,
        static_cast<long>(s->tempo / kTenths), static_cast<long>(s->tempo % kTenths));
  } else {
    status_name_printf("Imported: ", s->file_name, " (%s, %s)", layout, length);
  }
}

}  // namespace

int32_t sound_import_file(const char* path) {
  if (!path || !path[0]) return 0;
  BusyPointer busy;
  status_set_message("Importing...");

  char error[kErrorText];
  AudioSample* s = sound_file_load(path, error, sizeof error);
  if (!s) {
    status_name_printf("", dos::file_part(path), " : %s", error);
    return 0;
  }
  if (!sound_fits_budget(s)) {
    audio_sample_free(s);
    status_name_printf("", dos::file_part(path), " : %s", kSoundNoMemory);
    return 0;
  }

  // Room first: nothing is copied or created for an import that cannot land.
  if (free_clip_slot() < 0) {
    audio_sample_free(s);
    status_set_message("Too many clips");
    return 0;
  }
  if (g_project.sound_count < 0 || g_project.sound_count >= lim::kMaxSounds) {
    audio_sample_free(s);
    status_set_message("Too many sounds (1024 at most)");
    return 0;
  }

  char copy[kProjectPathSize];
  if (!place_sound(s, path, copy, sizeof copy)) {
    audio_sample_free(s);
    return 0;
  }

  const int32_t track = target_track();
  if (track < 0) {
    if (copy[0]) dos::delete_file(copy);  // our own fresh copy, named by us
    audio_sample_free(s);
    status_set_message("No free audio track left (8 at most)");
    return 0;
  }

  const uint32_t start = g_batch ? sound_import_position : 0;
  undo_push();
  {
    exec::ExclusiveLock hold(g_project.semaphore);
    // Only the main task takes slots, so the slot seen free above still is.
    const int32_t slot = free_clip_slot();
    Clip& c = g_project.clip_table[slot];
    std::memset(static_cast<void*>(&c), 0, sizeof c);
    c.track = track;
    c.sound = s;
    c.content_offset = 0;
    c.length = static_cast<uint32_t>(s->frames);
    c.timeline_start = start;
    c.kind = kClipAudio;
    c.midi_data = nullptr;
    c.selected = 0;
    g_project.sound_table[g_project.sound_count] = s;
    ++g_project.sound_count;
    c.in_use = 1;
  }
  if (g_batch) {
    // The next clip follows this one; the timeline ends at the last frame.
    const uint64_t next = uint64_t{start} + static_cast<uint32_t>(s->frames);
    sound_import_position = next > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(next);
  }

  imported_message(s);
  g_ui.arrange_redraw_all();
  return 1;
}

// ---- the command ----

namespace {

struct ChosenFiles {
  std::vector<std::string> paths;
};

void collect_path(const char* path, void* user) {
  // A path that does not fit would name another file: it is left out.
  if (!path || std::strlen(path) >= kProjectPathSize) return;
  static_cast<ChosenFiles*>(user)->paths.emplace_back(path);
}

void remember_drawer(const char* path) {
  const size_t n = static_cast<size_t>(dos::path_part(path) - path);
  if (n >= sizeof last_import_drawer) return;
  std::memcpy(last_import_drawer, path, n);
  last_import_drawer[n] = 0;
}

}  // namespace

void sound_import_command() {
  FileRequest req{};
  req.title = kRequestTitle;
  req.drawer = last_import_drawer[0] ? last_import_drawer
               : g_live.projects_dir[0] ? g_live.projects_dir
                                        : "SYS:";
  req.file = "";
  req.pattern = kRequestPattern;
  req.multi_select = 1;
  ChosenFiles chosen;
  if (!g_ui.file_request(&req, collect_path, &chosen) || chosen.paths.empty()) return;

  remember_drawer(chosen.paths.front().c_str());
  sound_import_position = 0;
  sound_import_track = import_track_pick();
  g_batch = true;
  long imported = 0;
  for (const std::string& p : chosen.paths) imported += sound_import_file(p.c_str());
  g_batch = false;
  sound_import_position = 0;
  sound_import_track = -1;

  // The count is of the sounds that arrived: a refused file has left its own
  // message in the log, and with fewer than two arrivals that message (or
  // the one import's) stays on the status line.
  if (chosen.paths.size() > 1 && imported > 1) {
    status_printf("%ld sounds imported one after another on the same track", imported);
  }
}
