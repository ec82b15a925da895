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

exe=build-windows/Morvale-TOC-DATA-Browser.exe
for built in "$exe" build-windows-tests/browser/browser_tests.exe; do
  if x86_64-w64-mingw32-objdump -p "$built" | grep -iE 'DLL Name: *(lib|.*gcc|.*stdc\+\+|.*winpthread)'; then
    echo "test_browser.sh: $built depends on MinGW DLLs; it must be linked statically" >&2
    exit 1
  fi
done

# The Wine prefix of the Windows tests (scripts/test_windows.sh makes it the
# same way): no display, no Mono or Gecko installers, no standard input.
export WINEPREFIX="${WINEPREFIX:-$PWD/build-windows/wine-prefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Initialising the Wine prefix $WINEPREFIX"
  mkdir -p "$(dirname "$WINEPREFIX")"
  rm -rf "$WINEPREFIX"
  wineboot --init </dev/null >"$WINEPREFIX.log" 2>&1 && wineserver -w || { cat "$WINEPREFIX.log" >&2; exit 1; }
fi
wineserver -p </dev/null >/dev/null 2>&1 || true
trap 'wineserver -k 2>/dev/null || true' EXIT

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
