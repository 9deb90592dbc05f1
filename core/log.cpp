// The log file: one time-stamped line per message, written at once (no
// buffering of ours) so that a crash leaves everything before it readable.
// Lines are not synced to the disk one by one: that would cost a disk
// round trip per message.
#include "core/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/limits.h"
#include "platform/dos/dos.h"

namespace {
constexpr const char* kLogPath = "T:RiridizaVoreva.log";
constexpr int32_t kTicksPerSecond = 50;  // DOS ticks
dos::File* g_log = nullptr;
std::mutex g_log_mutex;  // the audio and MIDI processes never log; other tasks may
}  // namespace

bool log_open() {
  std::lock_guard<std::mutex> hold(g_log_mutex);
  if (g_log) return true;
  // Truncate, then reopen read-write at the end: the same file grows from
  // here on whatever wrote it before.
  dos::File* fresh = dos::open(kLogPath, dos::MODE_NEWFILE);
  if (!fresh) return false;
  dos::close(fresh);
  g_log = dos::open(kLogPath, dos::MODE_READWRITE);
  if (!g_log) return false;
  dos::seek(g_log, 0, dos::OFFSET_END);
  return true;
}

void log_close() {
  std::lock_guard<std::mutex> hold(g_log_mutex);
  dos::close(g_log);
  g_log = nullptr;
}

bool log_is_open() {
  std::lock_guard<std::mutex> hold(g_log_mutex);
  return g_log != nullptr;
}

void log_printf(const char* format, ...) {
  char message[lim::kLogMessage];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);

  const dos::DateStamp ds = dos::date_stamp();
  char line[lim::kLogMessage + 32];  // room for the time stamp and newline
  const int n = std::snprintf(line, sizeof line, "%02ld:%02ld:%02ld.%02ld  %s\n",
                              static_cast<long>(ds.minute / 60), static_cast<long>(ds.minute % 60),
                              static_cast<long>(ds.tick / kTicksPerSecond),
                              static_cast<long>((ds.tick % kTicksPerSecond) * 2), message);
  std::lock_guard<std::mutex> hold(g_log_mutex);
  if (!g_log || n <= 0) return;
  dos::write(g_log, line, n);
}
