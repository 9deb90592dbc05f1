// The ARexx service: command word and argument, the command table and the
// answers. Every command ends in the operation the menu and the keys use.
//
// Input is bounded everywhere: the word and the argument are copied with
// their lengths limited, numbers are read digit by digit with their range
// checked before they are multiplied, and a file argument only ever names
// the one file the command itself opens or writes.
#include "app/arexx.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/mix_export_command.h"
#include "app/startup.h"
#include "core/live_settings.h"
#include "core/shared_word.h"
#include "core/status.h"
#include "core/subsystem_hooks.h"
#include "core/transport.h"
#include "core/ui_calls.h"
#include "platform/dos/dos.h"
#include "platform/exec/exec.h"
#include "platform/rexx/rexx.h"
#include "platform/screen/screen.h"
#include "project/drawer.h"
#include "project/project.h"
#include "project/project_file.h"
#include "project/sound_import.h"
#include "ui/transport_bar.h"
#include "ui/transport_calls.h"
#include "ui/transport_keys.h"

int32_t quit_requested = 0;

namespace {

constexpr uint64_t kFramesPerMs = 48;  // 48 kHz timeline
constexpr uint64_t kLargestFrame = UINT32_MAX;
constexpr size_t kForceChars = 5;      // "FORCE"
constexpr size_t kScreenshotPath = 640;  // a path of 639 characters

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_trailing(char c) { return is_blank(c) || c == '\n' || c == '\r'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_word(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (upper(*a) != upper(*b)) return false;
  return *a == *b;
}

// "OPEN " and the like at the start of the text, in any case.
bool starts_with_word(const char* text, const char* word) {
  for (; *word; ++text, ++word)
    if (upper(*text) != upper(*word)) return false;
  return true;
}

bool playing() { return word_load(g_transport.playing) != 0; }

// A decimal count of milliseconds: digits only, no sign. False for anything
// else, and for a count whose frames would not fit the frame word.
bool parse_ms(const char* text, uint64_t* ms) {
  if (!text[0]) return false;
  uint64_t v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + static_cast<uint64_t>(*p - '0');
    if (v * kFramesPerMs > kLargestFrame) return false;
  }
  *ms = v;
  return true;
}

// QV_SCREENSHOT=<path>: a picture of the screen after a project was opened
// through the port (test runs keep it as an artifact).
void screenshot_if_asked() {
  char path[kScreenshotPath];
  if (dos::get_var("QV_SCREENSHOT", path, sizeof path) <= 0 || !g_main.window) return;
  screen::present(g_main.window->screen);
  screen::screen_write_png(g_main.window->screen, path);
}

// ---- commands ----

using Handler = int32_t (*)(char* argument, char* result);

int32_t command_play(char*, char*) {
  if (!playing()) transport_toggle_play();
  return kRcOk;
}

int32_t command_stop(char*, char*) {
  if (playing()) transport_toggle_play();
  return kRcOk;
}

int32_t command_locate(char* argument, char*) {
  uint64_t ms = 0;
  if (!parse_ms(argument, &ms)) return kRcFailed;
  const uint32_t frames = static_cast<uint32_t>(ms * kFramesPerMs);
  const bool play = playing();
  if (play)
    g_transport_calls.engine_play(frames);
  else
    word_store(g_transport.position, frames);
  sync_locate(frames);
  transport_refresh_position();
  if (!play) transport_position_keep_in_view(frames);
  return kRcOk;
}

int32_t command_getpos(char*, char* result) {
  std::snprintf(result, kArexxResultSize, "%lu",
                static_cast<unsigned long>(word_load(g_transport.position) / kFramesPerMs));
  return kRcOk;
}

int32_t command_import(char* argument, char*) {
  if (!argument[0]) return kRcFailed;
  // The import redraws the window itself.
  return sound_import_file(argument) ? kRcOk : kRcFailed;
}

int32_t command_open(char* argument, char*) {
  const int32_t force = arg_take_force(argument);
  if (!argument[0]) return kRcFailed;
  if (project_modified && !force) return kRcRefused;
  if (!project_load(argument)) return kRcFailed;
  screenshot_if_asked();
  return kRcOk;
}

int32_t command_save(char*, char*) {
  if (!g_project.drawer_path[0] && !project_drawer_request()) return kRcFailed;
  return project_save() ? kRcOk : kRcFailed;
}

int32_t command_export(char* argument, char* result) {
  char path[kMixExportPathSize];
  if (argument[0]) {
    // A path that does not fit is not cut: it would name another file.
    if (std::strlen(argument) >= sizeof path) {
      status_set_message("EXPORT: the path is too long");
      return kRcFailed;
    }
    std::memcpy(path, argument, std::strlen(argument) + 1);
  } else {
    const char* base = g_project.drawer_path[0] ? g_project.drawer_path : g_live.projects_dir;
    char name[kMixExportNameSize];
    mix_export_default_name(name, sizeof name);
    std::snprintf(path, sizeof path, "%s", base[0] ? base : "SYS:");
    // A path that does not fit is not cut: it would name another file.
    if (std::strlen(base) >= sizeof path || !dos::add_part(path, name, sizeof path)) return kRcFailed;
  }
  if (!mix_export_to_file(path)) return kRcFailed;
  // RESULT holds 259 characters; a longer path is given cut.
  std::snprintf(result, kArexxResultSize, "%.*s", static_cast<int>(kArexxResultSize - 1), path);
  return kRcOk;
}

int32_t command_sync(char* argument, char*) {
  const bool on = same_word(argument, "ON");
  if (!on && !same_word(argument, "OFF")) return kRcFailed;
  if (on && !sync_enabled) {
    sync_enabled = g_hooks.sync_connect() ? 1 : 0;
    status_set_message(sync_enabled ? "BrivantSync sync on" : "BrivantSync.library not found");
  } else if (!on && sync_enabled) {
    g_hooks.sync_disconnect();
    sync_enabled = 0;
    status_set_message("Sync off");
  }
  transport_bar_redraw_present();
  g_ui.sync_offset_refresh();
  return on && !sync_enabled ? kRcFailed : kRcOk;
}

// The Mastering Assistant's window comes with a later part of the program:
// OFF closes it when open; every other argument would open it, and the
// status line says that it is not there yet. "OPEN <take>" would load the
// take into it, so no take is loaded afterwards: RC 10.
int32_t command_mastering(char* argument, char*) {
  if (same_word(argument, "OFF")) {
    g_hooks.tools[kToolMastering].close();
    return kRcOk;
  }
  status_set_message("Mastering Assistant: not available yet");
  return starts_with_word(argument, "OPEN ") ? kRcFailed : kRcOk;
}

int32_t command_quit(char* argument, char*) {
  const int32_t force = arg_take_force(argument);
  if (project_modified && !force) return kRcRefused;
  quit_requested = 1;
  return kRcOk;
}

struct Command {
  const char* word;
  Handler run;
};

constexpr Command kCommands[] = {
    {"PLAY", command_play},     {"STOP", command_stop},     {"LOCATE", command_locate},
    {"GETPOS", command_getpos}, {"IMPORT", command_import}, {"OPEN", command_open},
    {"SAVE", command_save},     {"EXPORT", command_export}, {"SYNC", command_sync},
    {"MASTERING", command_mastering}, {"QUIT", command_quit},
};

}  // namespace

void arg_trim(char* text) {
  size_t start = 0;
  while (is_blank(text[start])) ++start;
  size_t n = std::strlen(text + start);
  std::memmove(text, text + start, n + 1);
  while (n > 0 && is_trailing(text[n - 1])) text[--n] = '\0';
  if (n >= 2 && (text[0] == '"' || text[0] == '\'') && text[n - 1] == text[0]) {
    std::memmove(text, text + 1, n - 2);
    text[n - 2] = '\0';
  }
}

int32_t arg_take_force(char* text) {
  const size_t n = std::strlen(text);
  if (n < kForceChars) return 0;
  const char* tail = text + n - kForceChars;
  if (!same_word(tail, "FORCE")) return 0;
  if (n != kForceChars && !is_blank(tail[-1])) return 0;
  text[n - kForceChars] = '\0';
  arg_trim(text);
  return 1;
}

bool arexx_command_parse(const char* line, char* word, char* argument, size_t* argument_length) {
  const char* p = line;
  while (is_blank(*p)) ++p;
  size_t n = 0;
  while (*p && !is_blank(*p) && n < kArexxWordChars) word[n++] = *p++;
  word[n] = '\0';
  // An argument is never cut: a cut path or number is another one.
  while (is_blank(*p)) ++p;
  const size_t length = std::strlen(p);
  *argument_length = length;
  if (length > kArexxArgumentChars) {
    argument[0] = '\0';
    return false;
  }
  std::memcpy(argument, p, length + 1);
  arg_trim(argument);
  return true;
}

bool arexx_parse_ms(const char* text, uint64_t* ms) { return parse_ms(text, ms); }

int32_t arexx_command_run(const char* line, char* result) {
  result[0] = '\0';
  char word[kArexxWordChars + 1];
  char argument[kArexxArgumentChars + 1];
  size_t length = 0;
  if (!arexx_command_parse(line, word, argument, &length)) {
    status_printf("ARexx: the argument of %s is too long (%lu characters, at most %lu)", word,
                  static_cast<unsigned long>(length), static_cast<unsigned long>(kArexxArgumentChars));
    return kRcFailed;
  }
  for (const Command& c : kCommands) {
    if (same_word(word, c.word)) return c.run(argument, result);
  }
  return kRcFailed;
}

void arexx_message_answer(rexx::RexxMsg* msg) {
  if (msg->kind == rexx::kRexxScreenToFront) {
    // A second start asks for our screen.
    if (g_main.window) screen::screen_to_front(g_main.window->screen);
    rexx::reply(msg, kRcOk, nullptr);
    return;
  }
  if (msg->kind != rexx::kRexxCommand) {
    rexx::reply(msg, kRcFailed, nullptr);
    return;
  }
  // The line as a bounded copy: whatever the sender left in the buffer, the
  // command sees a terminated text.
  char line[rexx::kMaxLine];
  std::memcpy(line, msg->line, sizeof line);
  line[sizeof line - 1] = '\0';
  char result[kArexxResultSize];
  const int32_t rc = arexx_command_run(line, result);
  rexx::reply(msg, rc, rc == kRcOk && msg->wants_result && result[0] ? result : nullptr);
}

void arexx_service(exec::MsgPort* port) {
  if (!port) return;
  while (exec::Message* m = exec::get_msg(port)) arexx_message_answer(static_cast<rexx::RexxMsg*>(m));
}
