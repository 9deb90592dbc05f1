// Shared parts of the table generators: the output file from the command
// line, and two writers of constant C++ arrays (straight to a file, eight
// entries a line; or into a text that is written whole).
#pragma once

#include <cstdio>
#include <string>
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
