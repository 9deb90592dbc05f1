/*
 * Keeps the current status line in one static buffer and passes it to the log and an optional
 * display hook. The formatting functions build their text in local buffers and end in
 * status_set_message, the only writer of that buffer. Nothing here locks, so calls must stay on
 * one task.
 */
#include "core/status.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/limits.h"
#include "core/log.h"
#include "core/text.h"

namespace {
char g_message[lim::kStatusMessage];
void (*g_display)(const char*) = nullptr;
}  // namespace

void status_set_message(const char* text) {
  if (!text) text = "";
  char next[lim::kStatusMessage];
  text_copy(next, sizeof next, text);
  // Compares the text as cut to the line, so a difference beyond the cut is not logged as a
  // change.
  const bool changed = std::strcmp(next, g_message) != 0;
  std::memcpy(g_message, next, sizeof g_message);
  if (changed) log_printf("%s", g_message);
  // The hook runs even when the message is unchanged.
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

void status_name_message(const char* before, const char* name, const char* after) {
  if (!name) name = "";
  constexpr size_t kLine = lim::kStatusMessage - 1;
  constexpr char kEllipsis[] = "...";
  constexpr size_t kEllipsisChars = sizeof kEllipsis - 1;
  const size_t name_len = std::strlen(name);
  const size_t fixed = std::strlen(before) + std::strlen(after);
  size_t keep = name_len;
  bool cut = false;
  if (fixed + name_len > kLine) {
    // With 40 fixed characters the name gets 159 - 40 - 3 = 116 bytes. The test keeps the unsigned
    // subtraction from wrapping; without room only the dots stand for the name.
    const size_t room = fixed + kEllipsisChars < kLine ? kLine - fixed - kEllipsisChars : 0;
    keep = utf8_cut_length(name, name_len, room);
    cut = true;
  }
  char text[lim::kStatusMessage * 3];  // the parts before the line's own cut
  size_t n = 0;
  auto put = [&](const char* p, size_t len) {
    // Leaves one byte for the terminator written at the end.
    if (len > sizeof text - 1 - n) len = sizeof text - 1 - n;
    std::memcpy(text + n, p, len);
    n += len;
  };
  put(before, std::strlen(before));
  put(name, keep);
  if (cut) put(kEllipsis, kEllipsisChars);
  put(after, std::strlen(after));
  text[n] = 0;
  status_set_message(text);
}

// Only the tail is formatted, so a percent sign in the name is plain text.
void status_name_printf(const char* before, const char* name, const char* after, ...) {
  char rest[lim::kStatusMessage];
  va_list args;
  va_start(args, after);
  std::vsnprintf(rest, sizeof rest, after, args);
  va_end(args);
  status_name_message(before, name, rest);
}

// Points at the live buffer, which the next message overwrites.
const char* status_message() { return g_message; }

void status_set_display_hook(void (*hook)(const char* text)) { g_display = hook; }
