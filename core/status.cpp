#include "core/status.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/limits.h"
#include "core/log.h"

namespace {
char g_message[lim::kStatusMessage];
void (*g_display)(const char*) = nullptr;
}  // namespace

void status_set_message(const char* text) {
  if (!text) text = "";
  char next[lim::kStatusMessage];
  std::snprintf(next, sizeof next, "%s", text);
  const bool changed = std::strcmp(next, g_message) != 0;
  std::memcpy(g_message, next, sizeof g_message);
  if (changed) log_printf("%s", g_message);
  if (g_display) g_display(g_message);
}

void status_printf(const char* format, ...) {
  char text[lim::kStatusMessage];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  status_set_message(text);
}

const char* status_message() { return g_message; }

void status_set_display_hook(void (*hook)(const char* text)) { g_display = hook; }
