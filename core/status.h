// The status line: one message at a time, up to 159 characters, logged
// whenever it changes. Main task only. The screen installs a hook that shows
// the message; without one the message is only kept and logged.
#pragma once

void status_set_message(const char* text);
// The same with a printf format; the text is cut to the line's 159 characters.
void status_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A message that names a file: `before`, the name, then `after` formatted
// with the arguments. A message too long for the line cuts the name (ending
// it in "..."), never what follows it, so a failure keeps its reason.
void status_name_message(const char* before, const char* name, const char* after);
void status_name_printf(const char* before, const char* name, const char* after, ...)
    __attribute__((format(printf, 3, 4)));
const char* status_message();
void status_set_display_hook(void (*hook)(const char* text));
