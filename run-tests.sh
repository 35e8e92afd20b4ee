#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a plain
# Release build, and a build with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang) that also runs each fuzzer for a short, bounded time; then the preview
# worker's and the parallel batch's tests alone under ThreadSanitizer (clang).
set -euo pipefail
cd "$(dirname "$0")"

tools/install-deps.sh --tests
jobs=$(nproc)

echo "== Release build"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$jobs"
ctest --test-dir build/release -j "$jobs" --output-on-failure

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build, with fuzzers"
CC=clang CXX=clang++ cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTRELVANE_SANITIZE=ON -DTRELVANE_FUZZ=ON
cmake --build build/sanitize -j "$jobs"
# Leaks inside uninstrumented libraries (fontconfig and D-Bus under Qt) are suppressed by name; ours are not.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$PWD/tests/sanitizer/lsan-suppressions.txt \
  ctest --test-dir build/sanitize -j "$jobs" --output-on-failure

echo "== ThreadSanitizer build of the preview worker and the parallel batch"
CC=clang CXX=clang++ cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELVANE_TSAN=ON
cmake --build build/tsan -j "$jobs" --target preview_tests batch_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan -j "$jobs" -L 'preview|tsan' --output-on-failure
