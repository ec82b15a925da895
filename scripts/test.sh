#!/usr/bin/env bash
# Builds everything and runs every test: the unit and end-to-end tests of the
# Linux program, then each further suite (scripts/test_*.sh) in name order.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" -LE large

for suite in scripts/test_*.sh; do
  [ -e "$suite" ] || continue
  echo "== $suite"
  bash "$suite"
done
