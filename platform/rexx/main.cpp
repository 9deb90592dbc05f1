// quorvane-rexx [-p PORT] COMMAND [ARGUMENTS...]
// Sends one command line to the running program's ARexx port, prints the
// result (if any) and exits with the return code; 10 when nobody answers
// (the message says whether the port was missing, silent or closed).
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/rexx/rexx.h"

int main(int argc, char** argv) {
  const char* port = "RIRIDIZAVOREVA";
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "-p") == 0) {
    port = argv[2];
    first = 3;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: %s [-p PORT] COMMAND [ARGUMENTS...]\n", argv[0]);
    return 10;
  }
  std::string line;
  for (int i = first; i < argc; ++i) {
    if (i > first) line.push_back(' ');
    line += argv[i];
  }
  int32_t rc = 0;
  std::string result;
  constexpr int32_t kTimeoutMs = 60000;  // an export may take a while
  switch (rexx::send_command(port, line.c_str(), &rc, &result, kTimeoutMs)) {
    case rexx::kSendAnswered:
      break;
    case rexx::kSendNoPort:
      std::fprintf(stderr, "%s: port %s not found\n", argv[0], port);
      return 10;
    case rexx::kSendTimedOut:
      std::fprintf(stderr, "%s: port %s did not answer within %ld s\n", argv[0], port,
                   static_cast<long>(kTimeoutMs / 1000));
      return 10;
    case rexx::kSendClosed:
      std::fprintf(stderr, "%s: port %s closed the connection without an answer\n", argv[0], port);
      return 10;
  }
  if (!result.empty()) std::printf("%s\n", result.c_str());
  return rc;
}
