// Output helpers of the table generators: C++ array text and the file write.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace gen {

// Appends "decl = { ... };" with per_line values a line, each by fmt.
inline void table(std::string& out, const char* decl, const std::vector<long>& v, int per_line, const char* fmt) {
  out += decl;
  out += " = {\n";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i % per_line == 0) out += "    ";
    char b[32];
    std::snprintf(b, sizeof b, fmt, v[i]);
    out += b;
    out += (i % per_line == static_cast<size_t>(per_line - 1) || i + 1 == v.size()) ? ",\n" : ", ";
  }
  out += "};\n\n";
}

// Writes text to path; returns the process exit status.
inline int write_file(const char* path, const std::string& text) {
  FILE* f = std::fopen(path, "wb");
  if (!f) {
    std::perror(path);
    return 1;
  }
  std::fwrite(text.data(), 1, text.size(), f);
  return std::fclose(f) == 0 ? 0 : 1;
}

}  // namespace gen
