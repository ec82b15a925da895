# What the scripts that test the Windows programs share (sourced, from the
# top of the tree): that a built .exe needs no MinGW DLL, that it carries the
# manifest and version information, and the Wine prefix they run in.

# Fails unless every .exe named is linked statically (needs no MinGW DLL).
check_static() {
  local built
  for built in "$@"; do
    if x86_64-w64-mingw32-objdump -p "$built" | grep -iE 'DLL Name: *(lib|.*gcc|.*stdc\+\+|.*winpthread)'; then
      echo "$0: $built depends on MinGW DLLs; it must be linked statically" >&2
      return 1
    fi
  done
}

# The version that the programs print (version.h, from the project's
# version), as 1.2.3.4.
program_version() {
  sed -n 's/^constexpr uint8_t kVersion[A-Za-z]* = \([0-9]*\);$/\1/p' \
    build-windows/generated/include/morvale/version.h | paste -sd.
}

# Fails unless the .exe $1 holds its manifest and its version information,
# with the version that the program prints.
check_program_resources() {
  local exe=$1 version resources expected
  version=$(program_version)
  resources=$(x86_64-w64-mingw32-windres -i "$exe" -O rc)
  for expected in "FILEVERSION ${version//./, }" "PRODUCTVERSION ${version//./, }" \
      "VALUE \"FileVersion\", \"$version\"" "VALUE \"ProductVersion\", \"$version\"" \
      'VALUE "ProductName", "Morvale-TOC-DATA-Tool"' 'VALUE "FileDescription", "' \
      "VALUE \"OriginalFilename\", \"$(basename "$exe")\"" \
      'FILETYPE 0x1' '1 24 /* RT_MANIFEST */' "version=\"\"$version\"\"" \
      '<longPathAware xmlns=""http://schemas.microsoft.com/SMI/2016/WindowsSettings"">true</longPathAware>' \
      '<requestedExecutionLevel level=""asInvoker""' \
      '<supportedOS Id=""{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}""/>' \
      '<supportedOS Id=""{35138b9a-5d96-4fbd-8e2d-a2440225f93a}""/>'; do
    if ! grep -qF -- "$expected" <<<"$resources"; then
      echo "$0: the resources of $exe lack: $expected" >&2
      return 1
    fi
  done
  # Wine reads the manifest when the program starts, as Windows does, and
  # says so when it cannot parse it. (To a file: the wineserver keeps a pipe
  # open.)
  WINEDEBUG=err+actctx,fixme+actctx wine "$exe" -V >/dev/null 2>"$WINEPREFIX.actctx.log" </dev/null
  if grep actctx "$WINEPREFIX.actctx.log" >&2; then
    echo "$0: Wine cannot parse the manifest of $exe" >&2
    return 1
  fi
}

# The Wine prefix of the Windows tests, made without dialogs: no display, no
# Mono or Gecko installers, no standard input; then one persistent wineserver
# for the whole run, which the caller stops at its end (wineserver -k).
start_wine() {
  export WINEPREFIX="${WINEPREFIX:-$PWD/build-windows/wine-prefix}"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export LC_ALL=C.UTF-8
  unset DISPLAY WAYLAND_DISPLAY
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Initialising the Wine prefix $WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    if ! init_wine_prefix || [ ! -f "$WINEPREFIX/system.reg" ]; then
      # A half-made prefix (an interrupted run, say): start afresh once.
      wineserver -k 2>/dev/null || true
      rm -rf "$WINEPREFIX"
      init_wine_prefix || { cat "$WINEPREFIX.log" >&2; return 1; }
    fi
  fi
  wineserver -p </dev/null >/dev/null 2>&1 || true
}

init_wine_prefix() {
  wineboot --init </dev/null >"$WINEPREFIX.log" 2>&1 && wineserver -w
}
