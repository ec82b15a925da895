#!/usr/bin/env bash
# Cross-builds the Windows program and runs the end-to-end tests against it
# under Wine. Uses the Linux test runner and program from build/ (scripts/test.sh
# builds them first). Runs headless with no standard input, as CI does.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh windows
cmake --preset windows >/dev/null
cmake --build --preset windows --target morvale_tool command_line_launcher

exe=build-windows/Morvale-TOC-DATA-Tool.exe
if x86_64-w64-mingw32-objdump -p "$exe" | grep -iE 'DLL Name: *(lib|.*gcc|.*stdc\+\+|.*winpthread)'; then
  echo "test_windows.sh: $exe depends on MinGW DLLs; it must be linked statically" >&2
  exit 1
fi

for needed in build/tests/e2e_tests build/Morvale-TOC-DATA-Tool; do
  if [ ! -x "$needed" ]; then
    echo "test_windows.sh: $needed is missing; build the Linux tree first (scripts/test.sh)" >&2
    exit 1
  fi
done

# A Wine prefix of our own, made without dialogs: no display, no Mono or Gecko
# installers, no standard input.
export WINEPREFIX="${WINEPREFIX:-$PWD/build-windows/wine-prefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
init_prefix() {
  wineboot --init </dev/null >"$WINEPREFIX.log" 2>&1 && wineserver -w
}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Initialising the Wine prefix $WINEPREFIX"
  mkdir -p "$(dirname "$WINEPREFIX")"
  if ! init_prefix || [ ! -f "$WINEPREFIX/system.reg" ]; then
    # A half-made prefix (an interrupted run, say): start afresh once.
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    init_prefix || { cat "$WINEPREFIX.log" >&2; exit 1; }
  fi
fi

# One persistent wineserver for the whole run; stopped again at the end.
wineserver -p </dev/null >/dev/null 2>&1 || true
trap 'wineserver -k 2>/dev/null || true' EXIT

build/tests/e2e_tests "--program=$exe" --windows \
  --linux-program=build/Morvale-TOC-DATA-Tool "$@"
