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

# The manifest and the version information are in the .exe, with the version
# that the program prints (version.h, from the project's version).
version=$(sed -n 's/^constexpr uint8_t kVersion[A-Za-z]* = \([0-9]*\);$/\1/p' \
  build-windows/generated/include/morvale/support/version.h | paste -sd.)
resources=$(x86_64-w64-mingw32-windres -i "$exe" -O rc)
for expected in "FILEVERSION ${version//./, }" "PRODUCTVERSION ${version//./, }" \
    "VALUE \"FileVersion\", \"$version\"" "VALUE \"ProductVersion\", \"$version\"" \
    'VALUE "ProductName", "Morvale-TOC-DATA-Tool"' 'VALUE "FileDescription", "' \
    'FILETYPE 0x1' '1 24 /* RT_MANIFEST */' "version=\"\"$version\"\"" \
    '<longPathAware xmlns=""http://schemas.microsoft.com/SMI/2016/WindowsSettings"">true</longPathAware>' \
    '<requestedExecutionLevel level=""asInvoker""' \
    '<supportedOS Id=""{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}""/>' \
    '<supportedOS Id=""{35138b9a-5d96-4fbd-8e2d-a2440225f93a}""/>'; do
  if ! grep -qF -- "$expected" <<<"$resources"; then
    echo "test_windows.sh: the resources of $exe lack: $expected" >&2
    exit 1
  fi
done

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

# Wine reads the manifest when the program starts, as Windows does, and says
# so when it cannot parse it. (To a file: the wineserver keeps a pipe open.)
WINEDEBUG=err+actctx,fixme+actctx wine "$exe" -V >/dev/null 2>"$WINEPREFIX.actctx.log" </dev/null
if grep actctx "$WINEPREFIX.actctx.log" >&2; then
  echo "test_windows.sh: Wine cannot parse the manifest of $exe" >&2
  exit 1
fi

build/tests/e2e_tests "--program=$exe" --windows \
  --linux-program=build/Morvale-TOC-DATA-Tool "$@"
