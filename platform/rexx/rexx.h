// The ARexx port: a public message port that other programs reach through a
// Unix-domain socket named after the port, in a private drawer (mode 0700,
// peers checked to be the same user).
//
// Implements: opening a named port whose commands arrive as RexxMsg messages
// at an exec port of the opening task; replying with a return code and a
// result string; finding whether a live instance holds a name; sending one
// command line to a named port and reading its answer (the client side).
// Leaves out: ARexx scripts and the rexx interpreter itself, function hosts,
// result variables other than RESULT.
//
// Who may call: the main task opens, serves and closes the port; any task
// may send. A server thread of the layer accepts connections and forwards
// one line at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/exec/exec.h"

namespace rexx {

inline constexpr size_t kMaxLine = 1024;     // a longer command is refused with RC 10
inline constexpr size_t kMaxResult = 260;    // result text, terminator included

enum RexxKind : int32_t {
  kRexxCommand = 0,      // a command line for the program
  kRexxScreenToFront = 1 // a second instance asks to bring the screen to front
};

struct RexxMsg : exec::Message {
  int32_t kind = kRexxCommand;
  int32_t wants_result = 1;
  char line[kMaxLine] = {};  // the command as sent, without its newline
  int32_t rc = 0;
  char result[kMaxResult] = {};
};

// Opens the public port `name`. Messages arrive at the returned exec port
// (which signals the calling task). Null when a live instance already holds
// the name or the socket cannot be made; a socket left behind by a crash
// (nobody answers on it) is replaced.
exec::MsgPort* port_open(const char* name);
// Answers every message still waiting with RC 20, stops the server and
// removes the socket.
void port_close(exec::MsgPort* port);
// Sets the answer and replies the message (the server sends it back).
void reply(RexxMsg* msg, int32_t rc, const char* result);

// True when a live instance answers on `name`.
bool port_exists(const char* name);
// Asks the instance holding `name` to bring its screen to front.
bool request_front(const char* name);
// Sends one command line and waits (up to timeout_ms) for its answer.
// False when nobody answered; rc and result are set otherwise.
bool send(const char* name, const char* line, int32_t* rc, std::string* result, int32_t timeout_ms);

// The host path of the socket of `name` (for diagnostics and tests).
std::string socket_path(const char* name);

}  // namespace rexx
