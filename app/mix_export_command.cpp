// The mix export command: the file requester, the length of the export, the
// transport brought to rest, the render through mix_export_wav with progress,
// and the report. The project itself is never changed by an export.
#include "app/mix_export_command.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "audio/engine.h"
#include "audio/renderers.h"
#include "core/limits.h"
#include "core/live_settings.h"
#include "core/shared_word.h"
#include "core/status.h"
#include "core/subsystem_hooks.h"
#include "core/transport.h"
#include "core/ui_calls.h"
#include "effects/effect_catalogue.h"
#include "platform/dos/dos.h"
#include "platform/exec/exec.h"
#include "project/project.h"
#include "project/sound_file.h"

namespace {

constexpr const char* kNoName = "Quorvane Studio";
constexpr const char* kRequestTitle = "Export the mix (16-bit stereo WAV, 48 kHz)";
constexpr size_t kTimeText = 16;  // "mm:ss.mmm" of any 32-bit count fits in 11
constexpr uint64_t kPercent = 100;

bool has_tail_effect() {
  exec::SharedLock hold(g_project.semaphore);
  const int32_t count = g_project.track_count;
  // Only the tracks in use are mixed; a record beyond the count may keep an
  // effect that nobody hears.
  for (int32_t t = 0; t < count && t < lim::kMaxTracks; ++t) {
    for (const InsertSlot& slot : g_project.tracks[t].inserts) {
      if (word_load(slot.active) && (slot.type == kFxDelay || slot.type == kFxReverb)) return true;
    }
  }
  return false;
}

// Playback stops through the transport's own play/stop (its stop also tells
// the sync partners and the display); a scrub, or a playback the transport
// did not stop, through the engine, waiting until the process has let go.
void transport_to_rest() {
  if (word_load(g_transport.playing)) g_hooks.transport_toggle_play();
  audio_engine_stop_and_wait();
}


void report_failure(const char* path) { status_name_message("Cannot export: ", path, ""); }

struct PathSink {
  char path[kMixExportPathSize];
  bool got;
  bool fits;
};

void path_sink(const char* chosen, void* user) {
  auto* s = static_cast<PathSink*>(user);
  if (s->got) return;  // one file is asked for
  s->got = true;
  const size_t n = std::strlen(chosen);
  s->fits = n < sizeof s->path;
  if (s->fits) std::memcpy(s->path, chosen, n + 1);
}

}  // namespace

uint32_t mix_export_frames() {
  const uint32_t end = clip_table_end();
  if (end == 0) return 0;
  const uint64_t n = uint64_t{end} + (has_tail_effect() ? kMixExportTailFrames : 0);
  // Past the last frame the renderer refuses anyway: the header cannot say it.
  return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

void mix_export_default_name(char* name, size_t size) {
  const char* project = g_project.project_name[0] ? g_project.project_name : kNoName;
  std::snprintf(name, size, "%s-mix.wav", project);
}

void mix_export_on_progress(uint32_t done, uint32_t total) {
  const uint64_t all = total ? total : 1;
  status_printf("Exporting: %ld %%", static_cast<long>(uint64_t{done} * kPercent / all));
}

int32_t mix_export_to_file(const char* path) {
  if (!path) return 0;
  const uint32_t frames = mix_export_frames();
  if (frames == 0) {
    status_set_message("Nothing to export");
    return 0;
  }
  // A path cut to fit would name another file.
  if (std::strlen(path) >= kMixExportPathSize) {
    report_failure(path);
    return 0;
  }
  transport_to_rest();

  uint32_t clip_bits = 0;
  g_ui.busy_pointer(true);
  const int ok = mix_export_wav(path, frames, &clip_bits, mix_export_on_progress);
  g_ui.busy_pointer(false);

  if (ok) {
    char length[kTimeText];
    format_frames_mmss(frames, length, sizeof length);
    status_name_printf("Exported: ", dos::file_part(path), " (%s)%s", length, clip_bits ? " - CLIPPING!" : "");
  } else {
    report_failure(path);
  }
  g_hooks.transport_refresh_position(1);
  return ok ? 1 : 0;
}

int32_t mix_export_command() {
  if (clip_table_end() == 0) {
    status_set_message("Nothing to export");
    return 0;
  }
  char name[kMixExportNameSize];
  mix_export_default_name(name, sizeof name);

  FileRequest req{};
  req.title = kRequestTitle;
  req.drawer = g_project.drawer_path[0] ? g_project.drawer_path
               : g_live.projects_dir[0] ? g_live.projects_dir
                                        : "SYS:";
  req.file = name;
  req.pattern = nullptr;
  req.button = "Export";
  req.save_mode = 1;
  PathSink sink{};
  if (!g_ui.file_request(&req, path_sink, &sink) || !sink.got || !sink.fits) return 0;
  // An empty file field leaves the drawer alone as the chosen path.
  if (!dos::file_part(sink.path)[0] || dos::is_dir(sink.path)) return 0;
  return mix_export_to_file(sink.path);
}
