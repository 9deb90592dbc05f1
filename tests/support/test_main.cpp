// Shared main of every test executable: volumes under a temporary root.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_env.h"

int main(int argc, char** argv) {
  const std::string root = testenv::root();
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return rc;
}
