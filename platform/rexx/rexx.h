// The ARexx port: a public message port that other programs reach through a
// Unix-domain socket named after the port, in a private drawer (mode 0700,
// peers checked to be the same user).
//
// Implements: opening a named port whose commands arrive as RexxMsg messages
// at an exec port of the opening task; replying with a return code and a
// result string; finding whether a live instance holds a name; sending one
// command line to a named port and reading its answer (the client side);
// the lock that keeps a second instance from starting.
// Leaves out: ARexx scripts and the rexx interpreter itself, function hosts,
// result variables other than RESULT.
//
// Who may call: the main task opens, serves and closes the port and takes
// the instance lock at start-up; any task may send. A server thread of the
// layer reads every connection at once (each has one deadline for its whole
// line) and hands each complete line to the port as it completes; the
// answers go back as the main task replies.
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

enum SendStatus : int32_t {
  kSendAnswered = 0,  // rc and result are set
  kSendNoPort,        // nobody listens on the name
  kSendTimedOut,      // no whole answer within the time
  kSendClosed         // the port ended the connection without a whole answer
};
// Sends one command line and waits (up to timeout_ms in all) for its answer.
SendStatus send_command(const char* name, const char* line, int32_t* rc, std::string* result, int32_t timeout_ms);
// The same, true when answered.
bool send(const char* name, const char* line, int32_t* rc, std::string* result, int32_t timeout_ms);

// One connection's command line, fed with its bytes as they arrive; no
// socket, so that a fuzzer can drive it. The line ends at its first newline
// (a carriage return just before it is dropped); kMaxLine bytes without a
// newline refuse it (and empty it); bytes after the end are not taken. A
// line whose connection ends while it is still open is lost, never run.
enum LineState : int32_t { kLineOpen = 0, kLineComplete = 1, kLineRefused = 2 };
struct LineReader {
  char line[kMaxLine] = {};  // NUL-terminated, without the newline
  int32_t length = 0;
  int32_t state = kLineOpen;
};
// Takes bytes while the line is open; returns how many it took (up to and
// including the newline that ends it, or the byte that made it too long).
size_t line_feed(LineReader* r, const char* bytes, size_t n);

// Test hook: the time one client has for its whole line, for connections
// accepted from now on (2000 ms unless set; 0 or less restores that).
void set_line_deadline_ms(int32_t ms);

// The host path of the socket of `name` (for diagnostics and tests).
std::string socket_path(const char* name);

// One instance per name for sure: an exclusive lock (flock) on the file
// "<name>.lock" beside the sockets, taken before anything else and held
// until the process ends (its descriptor is closed on exec, so programs
// started from here do not inherit it). The port itself opens much later.
enum InstanceLock : int32_t {
  kInstanceFirst = 0,  // this process holds the lock (also when it already did)
  kInstanceRunning,    // another process holds it
  kInstanceUnknown     // the lock file cannot be made: nothing is known
};
InstanceLock instance_lock_take(const char* name);
// After kInstanceRunning: waits, at most timeout_ms, until the running
// instance's port answers, then asks it to bring its screen to front.
enum InstanceFront : int32_t {
  kFrontAsked = 0,  // it was asked (and answered)
  kFrontTookOver,   // it ended meanwhile and this process now holds the lock
  kFrontNoAnswer    // its port did not answer within the time
};
InstanceFront instance_front_when_open(const char* name, int32_t timeout_ms);
// The host path of the lock file of `name` (for tests).
std::string instance_lock_path(const char* name);

}  // namespace rexx
