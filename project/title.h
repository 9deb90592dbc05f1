// The main window title and the modified mark (main task only).
#pragma once

#include <cstddef>

// Writes "Quorvane Studio - <name>" (or "(no project)") plus " *" while the
// project is modified into buf.
void window_title_text(char* buf, size_t size);
// Refreshes the main window title; the window is told through the hook the
// screen installs (nothing happens before there is a window).
void window_title_update();
void window_title_set_hook(void (*hook)(const char* title));
const char* window_title_current();
void project_set_modified();
