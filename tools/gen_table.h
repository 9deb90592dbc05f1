// Shared writer of the generators: one constant C++ array, eight entries a
// line.
#pragma once

#include <cstdio>
#include <vector>

inline void emit_table(FILE* f, const char* type, const char* name, const char* size, const std::vector<long long>& t) {
  std::fprintf(f, "\nconst %s %s[%s] = {\n", type, name, size);
  for (size_t i = 0; i < t.size(); ++i)
    std::fprintf(f, "%s%lld,%s", (i % 8 == 0) ? "    " : " ", t[i], (i % 8 == 7 || i + 1 == t.size()) ? "\n" : "");
  std::fprintf(f, "};\n");
}
