// Program entry: the main task.
#include "app/startup.h"
#include "platform/exec/exec_host_signals.h"

int main(int argc, char** argv) {
  // Before any thread exists, so that every thread inherits the mask.
  exec::host_signals_block();
  return quorvane_main(argc, argv);
}
