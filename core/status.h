// The status line: one message at a time, up to 159 characters, logged
// whenever it changes. Main task only. The screen installs a hook that shows
// the message; without one the message is only kept and logged.
#pragma once

void status_set_message(const char* text);
// The same with a printf format; the text is cut to the line's 159 characters.
void status_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* status_message();
void status_set_display_hook(void (*hook)(const char* text));
