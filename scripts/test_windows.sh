#!/usr/bin/env bash
# Cross-builds the Windows program and its unit tests, and runs the unit tests
# (unit_tests.exe) and then the end-to-end tests against the program under
# Wine. Uses the Linux test runner and program from build/ (scripts/test.sh
# builds them first). Runs headless with no standard input, as CI does.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh windows
cmake --preset windows >/dev/null
cmake --build --preset windows --target morvale_tool morvale_c command_line_launcher
cmake --preset windows-tests >/dev/null
cmake --build --preset windows-tests

source scripts/windows_common.sh
exe=build-windows/Morvale-TOC-DATA-Tool.exe
unit_tests=build-windows-tests/tests/unit_tests.exe
check_static "$exe" "$unit_tests"

for needed in build/tests/e2e_tests build/Morvale-TOC-DATA-Tool; do
  if [ ! -x "$needed" ]; then
    echo "test_windows.sh: $needed is missing; build the Linux tree first (scripts/test.sh)" >&2
    exit 1
  fi
done

start_wine
trap 'wineserver -k 2>/dev/null || true' EXIT
# The manifest and the version information are in the .exe, with the version
# that the program prints.
check_program_resources "$exe"
version=$(program_version)

# The C interface's test program, built as C99 against an install of the
# Windows build, run beside morvale.dll; the DLL exports the C interface
# alone and carries the project's version. abidw cannot read a DLL, so the
# DLL is held to the stored ABI description (capi/abi/) this way: it
# exports every function the description names, and the struct sizes and
# field offsets it states under Wine are the described ones.
windows_prefix=build-windows/bindings-prefix
c_test_dir=build-windows/c-interface-test
rm -rf "$windows_prefix" "$c_test_dir"
cmake --install build-windows --prefix "$windows_prefix" --component development >/dev/null
mkdir -p "$c_test_dir"
for c_test in c_interface_test abi_layouts; do
  x86_64-w64-mingw32-gcc -std=c99 -pedantic -Wall -Wextra -Werror -I"$windows_prefix/include" \
    "tests/bindings/$c_test.c" -L"$windows_prefix/lib" -lmorvale -o "$c_test_dir/$c_test.exe"
done
cp "$windows_prefix/bin/morvale.dll" tests/data/test-signing-key.pem "$c_test_dir/"
exports=$(x86_64-w64-mingw32-objdump -p "$windows_prefix/bin/morvale.dll" |
  sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/^\t\[ *[0-9]+\]/ { print $NF }')
if [ -z "$exports" ] || grep -v '^morvale_' <<<"$exports" >&2; then
  echo "test_windows.sh: morvale.dll exports more than the C interface (or nothing)" >&2
  exit 1
fi
missing=$(comm -23 <(bash scripts/abi.sh functions | sort) <(sort <<<"$exports"))
if [ -n "$missing" ]; then
  echo "test_windows.sh: morvale.dll lacks functions of the ABI description: $missing" >&2
  exit 1
fi
if ! bash scripts/abi.sh layouts | (cd "$c_test_dir" && wine abi_layouts.exe); then
  echo "test_windows.sh: morvale.dll's struct layouts are not those of the ABI description" >&2
  exit 1
fi
if ! x86_64-w64-mingw32-windres -i "$windows_prefix/bin/morvale.dll" -O rc |
    grep -qF "VALUE \"FileVersion\", \"$version\""; then
  echo "test_windows.sh: morvale.dll lacks its version resource" >&2
  exit 1
fi
(cd "$c_test_dir" && wine c_interface_test.exe test-signing-key.pem "$version" </dev/null) || {
  echo "test_windows.sh: the C interface's test failed under Wine" >&2
  exit 1
}

# The unit tests on a few shards at once (GoogleTest's sharding): under Wine
# every file operation is slow, and a few tests make tens of thousands. Each
# shard's output goes to a log, shown in full when the shard fails.
shards=4
rm -f build-windows-tests/unit-tests-*.log
pids=()
for ((shard = 0; shard < shards; shard++)); do
  GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard wine "$unit_tests" </dev/null \
    >"build-windows-tests/unit-tests-$shard.log" 2>&1 &
  pids+=($!)
done
unit_failed=0
for ((shard = 0; shard < shards; shard++)); do
  if ! wait "${pids[$shard]}"; then
    unit_failed=1
    cat "build-windows-tests/unit-tests-$shard.log"
  fi
done
cat build-windows-tests/unit-tests-*.log | sed -n 's/^\[  SKIPPED \] \([^ ]*\)$/skipped on Windows: \1/p'
cat build-windows-tests/unit-tests-*.log |
  awk '/^\[==========\] [0-9]+ tests? from/ { ran += $2 } /^\[  PASSED  \]/ { passed += $4 }
       END { printf "unit tests under Wine: %d ran, %d passed\n", ran, passed }'

# The end-to-end tests run whatever the unit tests gave; either failing fails
# the suite.
e2e_failed=0
build/tests/e2e_tests "--program=$exe" --windows \
  --linux-program=build/Morvale-TOC-DATA-Tool "$@" || e2e_failed=1
if [ "$unit_failed" -ne 0 ]; then
  echo "test_windows.sh: unit tests failed under Wine" >&2
fi
[ "$unit_failed" -eq 0 ] && [ "$e2e_failed" -eq 0 ]
