// Test environment: every test executable runs with its volumes (ENV:,
// ENVARC:, T:, SYS:) under a fresh temporary directory, removed at exit.
#pragma once

#include <string>

namespace testenv {
// The temporary root QV_ROOT points at.
const std::string& root();
// Path of a file in the source tree (fixtures), from QV_SOURCE_DIR.
std::string source_path(const std::string& relative);
}  // namespace testenv
