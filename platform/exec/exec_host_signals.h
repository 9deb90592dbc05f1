// The host's own signals: what the desktop or a terminal sends the process
// (SIGTERM at logout, SIGINT for Ctrl+C, SIGHUP when the terminal closes)
// reaches the main task as its break signal, and a write past a file-size
// limit fails instead of killing the process (SIGXFSZ ignored).
//
// Implements: blocking the three signals in every thread (call
// host_signals_block first thing in main, before any thread exists, so every
// thread inherits the mask), one watcher thread that sigwait()s for them.
// Leaves out: every other signal keeps its default action.
//
// Who may call: main task.
#pragma once

#include <cstdint>

namespace exec {

struct Task;

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread and ignores SIGXFSZ.
void host_signals_block();

// Starts the watcher: the first signal raises `bits` on `task` (the watcher
// never takes a lock in a handler: it is an ordinary thread); any later one
// ends the process at once with 128 + the signal's number, for a user who
// insists while the program is still ending.
void host_signals_watch(Task* task, uint32_t bits);

// The host signal that asked the program to end, 0 while none did.
int32_t host_signal_received();

// Tests: forget a received signal.
void host_signal_reset();

}  // namespace exec
