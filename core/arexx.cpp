// The ARexx service: command word and argument, the command table and the
// answers. Commands whose operations belong to views that are not built yet
// answer RC 10 through `command_not_built`.
#include "core/arexx.h"

#include <cstdio>
#include <cstring>

#include "audio/transport.h"
#include "core/shared_word.h"
#include "core/startup.h"
#include "platform/exec/exec.h"
#include "platform/rexx/rexx.h"
#include "platform/screen/screen.h"
#include "project/project.h"

int32_t quit_requested = 0;

namespace {

constexpr uint32_t kFramesPerMs = 48;  // 48 kHz timeline
constexpr size_t kForceChars = 5;      // "FORCE"

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_trailing(char c) { return is_blank(c) || c == '\n' || c == '\r'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The loop ends when either word does, so the last comparison holds only if both end together:
// "PLAY" against "PLAYER" compares a terminator with 'E' and fails.
bool same_word(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (upper(*a) != upper(*b)) return false;
  return *a == *b;
}

// ---- commands ----

using Handler = int32_t (*)(char* argument, char* result);

int32_t command_getpos(char*, char* result) {
  // The division drops the started millisecond: frame 144047 / 48 gives 3000.
  std::snprintf(result, kArexxResultSize, "%lu",
                static_cast<unsigned long>(word_load(g_transport.position) / kFramesPerMs));
  return kRcOk;
}

int32_t command_quit(char* argument, char*) {
  // FORCE only matters while the project has unsaved changes; a refusal leaves quit_requested as
  // it was.
  const int32_t force = arg_take_force(argument);
  if (project_modified && !force) return kRcRefused;
  quit_requested = 1;
  return kRcOk;
}

// Operations of the arrange, sync and mastering views, not built yet.
int32_t command_not_built(char*, char*) { return kRcFailed; }

struct Command {
  const char* word;
  Handler run;
};

constexpr Command kCommands[] = {
    {"PLAY", command_not_built},   {"STOP", command_not_built},     {"LOCATE", command_not_built},
    {"GETPOS", command_getpos},    {"IMPORT", command_not_built},   {"OPEN", command_not_built},
    {"SAVE", command_not_built},   {"EXPORT", command_not_built},   {"SYNC", command_not_built},
    {"MASTERING", command_not_built}, {"QUIT", command_quit},
};

}  // namespace

// Works in place. Outer blanks go first so that the quotes stand at the two ends; blanks inside
// the quotes are kept, and only one pair is removed.
void arg_trim(char* text) {
  size_t start = 0;
  while (is_blank(text[start])) ++start;
  size_t n = std::strlen(text + start);
  std::memmove(text, text + start, n + 1);
  while (n > 0 && is_trailing(text[n - 1])) text[--n] = '\0';
  // At least two characters are needed, or a lone quote would match itself as both ends.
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
  // The character before the tail exists only when the text is longer than FORCE itself; the
  // length test must therefore come first. "xFORCE" is refused here.
  if (n != kForceChars && !is_blank(tail[-1])) return 0;
  text[n - kForceChars] = '\0';
  // Quotes around the name only become the outer pair once FORCE is gone: "'My Song'  FORCE"
  // leaves "My Song".
  arg_trim(text);
  return 1;
}

// The result is emptied first, so a handler that writes nothing gives no result string. An unknown
// word returns the same code as a command that is not built.
int32_t arexx_command_run(const char* line, char* result) {
  result[0] = '\0';
  const char* p = line;
  while (is_blank(*p)) ++p;
  char word[kArexxWordChars + 1];
  size_t n = 0;
  while (*p && !is_blank(*p) && n < kArexxWordChars) word[n++] = *p++;
  word[n] = '\0';
  char argument[kArexxArgumentChars + 1];
  // A copy, because trimming and the handlers change the argument in place while the message line
  // is const here.
  std::snprintf(argument, sizeof argument, "%s", p);
  arg_trim(argument);
  for (const Command& c : kCommands) {
    if (same_word(word, c.word)) return c.run(argument, result);
  }
  return kRcFailed;
}

// Each path replies exactly once and then leaves the message alone.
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
  char result[kArexxResultSize];
  const int32_t rc = arexx_command_run(msg->line, result);
  // The local buffer is passed on only for a successful command whose sender asked for a result
  // and which wrote one.
  rexx::reply(msg, rc, rc == kRcOk && msg->wants_result && result[0] ? result : nullptr);
}

// Takes messages until the port is empty, so several that arrived together are answered in one
// call. A null port is ignored.
void arexx_service(exec::MsgPort* port) {
  if (!port) return;
  while (exec::Message* m = exec::get_msg(port)) arexx_message_answer(static_cast<rexx::RexxMsg*>(m));
}
