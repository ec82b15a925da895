#!/usr/bin/env bash
# Builds the program and shows its usage text.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target morvale_tool >/dev/null
build/Morvale-TOC-DATA-Tool --help
