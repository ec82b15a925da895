#!/usr/bin/env bash
# Builds everything with AddressSanitizer + UndefinedBehaviorSanitizer and runs
# the unit and end-to-end tests there (GCC with MORVALE_SANITIZE, then clang
# with the sanitizers in CMAKE_CXX_FLAGS alone, as a user builds it, whose
# shared library is linked without the sanitizers' runtime), then again
# with ThreadSanitizer, where
# the operations run on several threads (the programs the end-to-end tests
# start use one per processor unless a test asks for fewer); any report fails
# the run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh fuzz  # clang with its sanitizer runtimes
jobs=$(nproc)
# The presets set ASAN_OPTIONS, UBSAN_OPTIONS and TSAN_OPTIONS so that any
# report fails, and leave out the large-file tests, which need more memory
# than the sanitizers leave them.
for preset in sanitize sanitize-clang tsan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
