#!/usr/bin/env bash
# Builds the program, the libraries and the tests with clang (the clang
# preset: build-clang/, warnings as errors, thread-safety analysis on) and
# runs the unit and end-to-end tests there, so that the sources stay
# warning-free on a second compiler.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh clang
jobs=$(nproc)
cmake --preset clang >/dev/null
cmake --build --preset clang -j "$jobs"
ctest --preset clang -j "$jobs"
