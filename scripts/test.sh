#!/usr/bin/env bash
# Builds everything and runs every test: the unit and end-to-end tests of the
# Linux program, then each further suite (scripts/test_*.sh) in name order:
# the clang build, fuzzing, large files, sanitizers, the Windows program under
# Wine. Ends with one line that counts the suites that passed and failed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc)

cmake --preset release
cmake --build --preset release -j "$jobs"

passed=0
failed=0
failures=()
run_suite() {
  local name=$1
  shift
  echo "== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failures+=("$name")
  fi
}

run_suite "unit and end-to-end tests" ctest --preset release -j "$jobs"
for suite in scripts/test_*.sh; do
  [ -e "$suite" ] || continue
  run_suite "$suite" bash "$suite"
done

[ "$failed" -eq 0 ] || echo "failed suites: ${failures[*]}"
echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
