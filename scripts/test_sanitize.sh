#!/usr/bin/env bash
# Builds everything with AddressSanitizer + UndefinedBehaviorSanitizer and runs
# the unit and end-to-end tests there; any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc)
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
# The preset sets ASAN_OPTIONS and UBSAN_OPTIONS so that any report fails, and
# leaves out the large-file tests, which need more memory than the sanitizers
# leave them.
ctest --preset sanitize -j "$jobs"
