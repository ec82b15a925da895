#!/usr/bin/env bash
# The package browser in a real browser: builds Morvale-TOC-DATA-Browser for
# Linux and as a Windows .exe, runs the browser's unit tests (the Windows
# ones under Wine, so that both builds decode alike), then the page tests
# (browser/tests/browser_test.mjs: headless Chromium driven by
# playwright-core) against the Linux program and the .exe under Wine. The
# screenshots of each step go to build/browser-screenshots/<linux|windows>/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh browser windows
jobs=$(nproc)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target morvale_tool morvale_browser browser_tests
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" --target morvale_browser
cmake --preset windows-tests >/dev/null
cmake --build --preset windows-tests -j "$jobs" --target browser_tests

source scripts/windows_common.sh
exe=build-windows/Morvale-TOC-DATA-Browser.exe
check_static "$exe" build-windows-tests/browser/browser_tests.exe
start_wine
trap 'wineserver -k 2>/dev/null || true' EXIT
check_program_resources "$exe"

build/browser/browser_tests --gtest_brief=1
wine build-windows-tests/browser/browser_tests.exe --gtest_brief=1 </dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/morvale-browser-test-XXXXXX")
trap 'rm -rf "$work"; wineserver -k 2>/dev/null || true' EXIT
screenshots=$PWD/build/browser-screenshots
rm -rf "$screenshots"
MORVALE_BROWSER_PROGRAM=$PWD/build/Morvale-TOC-DATA-Browser \
MORVALE_BROWSER_EXE=$PWD/$exe \
MORVALE_TOOL=$PWD/build/Morvale-TOC-DATA-Tool \
MORVALE_SIGNING_KEY=$PWD/tests/data/test-signing-key.pem \
MORVALE_WORK=$work \
MORVALE_SCREENSHOTS=$screenshots \
  node --test --test-reporter=spec browser/tests/browser_test.mjs
echo "screenshots: $screenshots"
