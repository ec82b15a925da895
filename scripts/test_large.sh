#!/usr/bin/env bash
# Runs the large-file tests (CTest label "large"): DATA files of 2 GiB up to
# 4 GiB - 1 bytes verified and extracted, and files of 4 GiB or more refused.
# They need about 5 GiB of memory and 4 GiB of free disk in the temporary
# directory at a time.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target large_file_tests
ctest --preset large
