#!/usr/bin/env bash
# Cross-builds the Windows console program and the package browser with
# mingw-w64: build-windows/Morvale-TOC-DATA-Tool.exe and
# Morvale-TOC-DATA-Browser.exe, statically linked (they need no DLLs beyond
# those every Windows has). Extra arguments go to `cmake --build`.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh windows browser
cmake --preset windows >/dev/null
cmake --build --preset windows "$@"
echo "built build-windows/Morvale-TOC-DATA-Tool.exe and build-windows/Morvale-TOC-DATA-Browser.exe"
