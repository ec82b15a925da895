#!/usr/bin/env bash
# Builds everything with AddressSanitizer + UndefinedBehaviorSanitizer and runs
# the unit and end-to-end tests there, then again with ThreadSanitizer, where
# the operations run on several threads (the programs the end-to-end tests
# start use one per processor unless a test asks for fewer); any report fails
# the run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc)
# The presets set ASAN_OPTIONS, UBSAN_OPTIONS and TSAN_OPTIONS so that any
# report fails, and leave out the large-file tests, which need more memory
# than the sanitizers leave them.
for preset in sanitize tsan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
