#!/usr/bin/env bash
# Installs the Debian packages the build needs, when missing. Groups:
#   base     compilers, CMake, Ninja, libcrypto, GoogleTest, abigail-tools and pytest
#            (always: CTest runs the C test, the ABI check and the Python tests)
#   windows  the mingw-w64 cross compiler, GoogleTest's source and Wine
#   clang    clang, for the build that checks the sources with a second compiler
#   fuzz     clang with its sanitizer and fuzzer runtimes
#   bench    what the benchmarks time the program against
#   bindings the Python tools that install the package into a virtual environment
# Usage: scripts/setup.sh [windows] [clang] [fuzz] [bench] [bindings]
set -euo pipefail

packages=(g++ gcc cmake ninja-build libssl-dev libgtest-dev abigail-tools python3-pytest)
for group in "$@"; do
  case "$group" in
    windows) packages+=(g++-mingw-w64-x86-64 googletest wine wine64) ;;
    clang) packages+=(clang) ;;
    fuzz) packages+=(clang libclang-rt-14-dev) ;;
    bench) packages+=(openssl tar time) ;;
    bindings) packages+=(python3-venv python3-pip) ;;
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
