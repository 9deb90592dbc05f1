// Main task only: the ARexx service of the public port "RIRIDIZAVOREVA":
// each waiting message is parsed into a command word and its argument, run,
// and answered with a return code and, on request, a result string.
#pragma once

#include <cstddef>
#include <cstdint>

namespace exec { struct MsgPort; }
namespace rexx { struct RexxMsg; }

// Set by QUIT; the main loop ends after the pass in which it was set.
extern int32_t quit_requested;

// Return codes.
inline constexpr int32_t kRcOk = 0;
inline constexpr int32_t kRcRefused = 5;   // unsaved changes (OPEN, QUIT without FORCE)
inline constexpr int32_t kRcFailed = 10;   // bad or unknown command, failed operation
inline constexpr int32_t kRcClosing = 20;  // the program is closing

// Buffers of one command.
inline constexpr size_t kArexxWordChars = 15;
inline constexpr size_t kArexxArgumentChars = 599;
inline constexpr size_t kArexxResultSize = 260;

// Removes leading blanks (shifting the text), then trailing blanks and
// newlines; a text of two or more characters that begins and ends with the
// same quote mark (either kind) loses both.
void arg_trim(char* text);
// A trailing word FORCE (any case; the whole text, or after a blank) is cut
// off and the rest trimmed: 1. Otherwise 0 and the text is unchanged.
int32_t arg_take_force(char* text);

// Splits a command line into its word (at most kArexxWordChars; a longer
// word matches no command) and its trimmed argument. False, with the
// argument's length, when the argument does not fit kArexxArgumentChars.
// `word` holds kArexxWordChars + 1 bytes, `argument` kArexxArgumentChars + 1.
bool arexx_command_parse(const char* line, char* word, char* argument, size_t* argument_length);
// A LOCATE argument: whole milliseconds whose frames fit the frame word.
bool arexx_parse_ms(const char* text, uint64_t* ms);

// Runs one command line: the return code, with the result text in `result`
// (kArexxResultSize bytes, "" when there is none).
int32_t arexx_command_run(const char* line, char* result);
// Answers one message (a command, or a second instance asking for the
// screen to come to the front) and replies it.
void arexx_message_answer(rexx::RexxMsg* msg);
// Answers every message waiting at the port.
void arexx_service(exec::MsgPort* port);
