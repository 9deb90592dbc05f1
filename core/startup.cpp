// Start-up and shutdown of the main task. The screen, engines and main loop
// join here as they are built; for now the program sets up its project, logs
// and ends.
#include "core/startup.h"

#include "audio/transport.h"
#include "core/log.h"
#include "core/title.h"
#include "project/project.h"

int quorvane_main(int argc, char** argv) {
  project_state_zero();
  g_transport = Transport{};
  log_open();
  log_printf("=== %s ===", "Quorvane Studio 2.4 (13.12.2026)");
  project_init_defaults();
  window_title_update();
  log_printf("%s", window_title_current());
  log_printf("Finished normally");
  log_close();
  return 0;
}
