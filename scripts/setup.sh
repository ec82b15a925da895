#!/usr/bin/env bash
# Installs the Debian packages the build needs, when missing. Groups:
#   base     compilers, CMake, Ninja, libcrypto, GoogleTest, abigail-tools, pytest,
#            jsonschema and OpenSSL's command line (always: CTest runs the C
#            test, the ABI check, the Python tests, the JSON Lines checks and
#            the README's quick start, which makes a key with it)
#   windows  the mingw-w64 cross compiler, GoogleTest's source and Wine
#   clang    clang, for the build that checks the sources with a second compiler
#   fuzz     clang with its sanitizer and fuzzer runtimes
#   bench    what the benchmarks time the program against
#   bindings the Python tools that install the package into a virtual environment
#   browser  the HTTP library of the package browser (the single header of
#            Debian's cpp-httplib source, unpacked into $MORVALE_CACHE_DIR),
#            Chromium and the browser tests' npm packages (browser/tests)
# Usage: scripts/setup.sh [windows] [clang] [fuzz] [bench] [bindings] [browser]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ gcc cmake ninja-build libssl-dev libgtest-dev abigail-tools python3-pytest
  python3-jsonschema openssl)
for group in "$@"; do
  case "$group" in
    windows) packages+=(g++-mingw-w64-x86-64 googletest wine wine64) ;;
    clang) packages+=(clang) ;;
    fuzz) packages+=(clang libclang-rt-14-dev) ;;
    bench) packages+=(openssl tar time) ;;
    bindings) packages+=(python3-venv python3-pip) ;;
    browser)
      packages+=(dpkg-dev chromium)
      command -v npm >/dev/null || packages+=(nodejs npm)
      ;;
    *) echo "setup.sh: unknown group '$group'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup.sh: run as root, or install them first: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

for group in "$@"; do
  [ "$group" = browser ] || continue
  # cpp-httplib's single header comes from the Debian source package; the
  # binary package splits it into a header and a shared library. The source
  # needs deb-src entries for the suites the system already uses, written to
  # a file of their own beside the system's.
  cache=${MORVALE_CACHE_DIR:-/var/cache/morvale-toc-data}
  if ! ls "$cache"/cpp-httplib-*/httplib.h >/dev/null 2>&1; then
    if ! apt-get source --print-uris cpp-httplib >/dev/null 2>&1; then
      [ "$(id -u)" -eq 0 ] || { echo "setup.sh: run as root to add deb-src entries" >&2; exit 1; }
      # Each stanza of the system's Debian sources (deb822) again as deb-src,
      # or each "deb" line of the one-line list.
      system=/etc/apt/sources.list.d/debian.sources
      if [ -f "$system" ]; then
        deb_src=/etc/apt/sources.list.d/morvale-deb-src.sources
        awk 'BEGIN { RS = "" }
             /(^|\n)Types:[^\n]*deb/ && !/(^|\n)Enabled: *no/ {
               n = split($0, lines, "\n")
               for (i = 1; i <= n; i++) {
                 if (lines[i] ~ /^#/) continue
                 if (lines[i] ~ /^Types:/) lines[i] = "Types: deb-src"
                 print lines[i]
               }
               print ""
             }' "$system" >"$deb_src.tmp"
      else
        deb_src=/etc/apt/sources.list.d/morvale-deb-src.list
        sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list >"$deb_src.tmp"
      fi
      [ -s "$deb_src.tmp" ] || { echo "setup.sh: no Debian sources to add deb-src entries for" >&2; exit 1; }
      mv "$deb_src.tmp" "$deb_src"
      apt-get update -qq
    fi
    mkdir -p "$cache"
    # (As root, apt warns that the download is not sandboxed: said once in
    # the log, which is shown when the download fails.)
    (cd "$cache" && apt-get source -qq cpp-httplib >"$cache/source.log" 2>&1) ||
      { cat "$cache/source.log" >&2; exit 1; }
    ls "$cache"/cpp-httplib-*/httplib.h >/dev/null || {
      echo "setup.sh: the cpp-httplib source in $cache has no httplib.h" >&2
      exit 1
    }
  fi
  # The browser tests' npm packages, exactly as their lock file has them; a
  # copy of the lock file beside them tells that they are current.
  modules=browser/tests/node_modules
  if ! cmp -s browser/tests/package-lock.json "$modules/.installed-lock.json"; then
    (cd browser/tests && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    cp browser/tests/package-lock.json "$modules/.installed-lock.json"
  fi
done
