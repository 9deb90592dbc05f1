// The window title with its modified mark.
#include "project/title.h"

#include <cstdio>

#include "core/limits.h"
#include "project/project.h"

namespace {
// Holds the text of the last window_title_update; empty until the first one.
char g_title[lim::kTitle];
void (*g_title_hook)(const char*) = nullptr;
}  // namespace

void window_title_text(char* buf, size_t size) {
  const char* name = g_project.project_name[0] ? g_project.project_name : "(no project)";
  std::snprintf(buf, size, "Quorvane Studio - %s%s", name, project_modified ? " *" : "");
}

void window_title_update() {
  window_title_text(g_title, sizeof g_title);
  if (g_title_hook) g_title_hook(g_title);
}

void window_title_set_hook(void (*hook)(const char* title)) { g_title_hook = hook; }

// The pointer stays valid, but the next update rewrites the text behind it.
const char* window_title_current() { return g_title; }

// The flag is set first because the update reads it to add the mark.
void project_set_modified() {
  project_modified = 1;
  window_title_update();
}
