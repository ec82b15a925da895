#!/usr/bin/env bash
# Cross-builds the Windows console program with mingw-w64:
# build-windows/Morvale-TOC-DATA-Tool.exe, statically linked (it needs no
# DLLs beyond those every Windows has). Extra arguments go to `cmake --build`.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh windows
cmake --preset windows >/dev/null
cmake --build --preset windows "$@"
echo "built build-windows/Morvale-TOC-DATA-Tool.exe"
