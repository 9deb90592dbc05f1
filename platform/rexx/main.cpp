// quorvane-rexx [-p PORT] COMMAND [ARGUMENTS...]
// Sends one command line to the running program's ARexx port, prints the
// result (if any) and exits with the return code; 10 when nobody answers.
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
  if (!rexx::send(port, line.c_str(), &rc, &result, kTimeoutMs)) {
    std::fprintf(stderr, "%s: port %s not found\n", argv[0], port);
    return 10;
  }
  if (!result.empty()) std::printf("%s\n", result.c_str());
  return rc;
}
