// Shared main of every test executable: volumes under a temporary root.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_env.h"

#ifdef QV_LSAN_SUPPRESSIONS
// Under the sanitizers: SDL keeps some allocations of its own until exit.
extern "C" const char* __lsan_default_options() { return "suppressions=" QV_LSAN_SUPPRESSIONS; }
#endif

int main(int argc, char** argv) {
  const std::string root = testenv::root();
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return rc;
}
