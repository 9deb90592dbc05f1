// The time-stamped log file "T:RiridizaVoreva.log". Main task opens and
// closes it; log_printf may be called from any non-real-time task.
#pragma once

#include <cstdint>

bool log_open();  // false when the file cannot be opened (the log is then off)
void log_close();
bool log_is_open();
// Formats at most 299 characters and appends one line
// "hh:mm:ss.cc  message", then flushes. Nothing while the log is closed.
void log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
