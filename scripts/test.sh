#!/usr/bin/env bash
# Installs what is missing, builds from scratch and runs every test: a
# regular build, then a build under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  rm -rf "$dir"
  cmake -S . -B "$dir" -G Ninja "$@"
  ninja -C "$dir"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
}

run_suite build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Leaks inside SDL's own drivers are not ours; the file names only those.
export LSAN_OPTIONS=suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0
run_suite build/asan -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_BENCH=OFF
# The readers of outside files, fuzzed for a bounded time each, in parallel.
rm -rf build/fuzz
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DQV_SANITIZE=ON -DQV_FUZZ=ON -DQV_TESTS=OFF -DQV_BENCH=OFF \
  -DQV_FUZZ_SECONDS="${QV_FUZZ_SECONDS:-60}"
ninja -C build/fuzz
ctest --test-dir build/fuzz --output-on-failure -L fuzz -j "$jobs"
echo "All test suites passed."
