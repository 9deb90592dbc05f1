// Shared parts of the generators: the output file from the command line and
// the writer of one constant C++ array, eight entries a line.
#pragma once

#include <cstdio>
#include <vector>

inline void emit_table(FILE* f, const char* type, const char* name, const char* size, const std::vector<long long>& t) {
  std::fprintf(f, "\nconst %s %s[%s] = {\n", type, name, size);
  for (size_t i = 0; i < t.size(); ++i)
    std::fprintf(f, "%s%lld,%s", (i % 8 == 0) ? "    " : " ", t[i], (i % 8 == 7 || i + 1 == t.size()) ? "\n" : "");
  std::fprintf(f, "};\n");
}

// The file named by the one argument, or null after a usage line (`*status`
// then holds the exit status).
inline FILE* open_generated(int argc, char** argv, int* status) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.cpp>\n", argv[0]);
    *status = 2;
    return nullptr;
  }
  FILE* f = std::fopen(argv[1], "w");
  *status = f ? 0 : 1;
  return f;
}
