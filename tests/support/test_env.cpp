#include "tests/support/test_env.h"

#include <cstdlib>
#include <filesystem>

namespace testenv {

static std::string g_root;

const std::string& root() {
  if (g_root.empty()) {
    char tmpl[] = "/tmp/qv-test-XXXXXX";
    const char* made = mkdtemp(tmpl);
    g_root = made ? made : "/tmp/qv-test";
    setenv("QV_ROOT", g_root.c_str(), 1);
    // Sync partners meet in a drawer of their own per test run.
    setenv("QV_SYNC_DIR", (g_root + "/sync").c_str(), 1);
  }
  return g_root;
}

std::string source_path(const std::string& relative) {
  const char* dir = std::getenv("QV_SOURCE_DIR");
  return std::string(dir ? dir : ".") + "/" + relative;
}

}  // namespace testenv
