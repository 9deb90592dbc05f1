// The command line.
#include "app/command_line.h"

#include <cstdio>
#include <cstring>

#include "core/ui_calls.h"
#include "platform/dos/dos.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "project/project_file.h"
#include "project/sound_import.h"

namespace {

// Turns the program's arguments into a starting project: a lone project file is loaded, no
// arguments may reopen the most recent one, and anything else names a drawer followed by sounds to
// import.
constexpr size_t kProjectSuffix = 4;  // ".bvp"

bool is_project_file(const char* arg) {
  const size_t n = std::strlen(arg);
  // The case must match and a name must precede the suffix, so "Song.BVP" or a bare ".bvp" counts
  // as a drawer.
  return n > kProjectSuffix && std::strcmp(arg + n - kProjectSuffix, ".bvp") == 0;
}

}  // namespace

void command_line_run(int argc, char** argv) {
  const int args = argc - 1;
  if (args == 1 && is_project_file(argv[1])) {
    project_load(argv[1]);
    return;
  }
  if (args <= 0) {
    const char* last = g_prefs.recent[0];
    if (g_prefs.open_last && last[0] && dos::exists(last)) project_load(last);
    return;
  }
  const char* drawer = argv[1];
  // A drawer path that does not fit is not cut: it would name another drawer.
  if (std::strlen(drawer) >= sizeof g_project.drawer_path) return;
  // A drawer that already exists is accepted too.
  if (!dos::make_dir(drawer) && !dos::is_dir(drawer)) return;
  std::snprintf(g_project.drawer_path, sizeof g_project.drawer_path, "%s", drawer);
  std::snprintf(g_project.project_name, sizeof g_project.project_name, "%s", dos::file_part(drawer));
  // The import reads selected_track, so argv[2] goes to track 0 and argv[3] to track 1; a failed
  // import still uses up its number.
  for (int i = 2; i < argc && i - 2 < kCommandLineImports; ++i) {
    selected_track = i - 2;
    sound_import_file(argv[i]);
  }
  selected_track = 0;
  g_ui.arrange_redraw_all();
}
