#!/usr/bin/env bash
# Installs the release build into an empty prefix and checks what lands there:
# the program in bin/, the three libraries, exactly the public headers, and
# the CMake package. Then builds examples/ against that prefix alone, runs it
# on the demo package (made by the installed program, in a scratch copy) and
# compares its output with examples/toc_summary_demo.txt. Last, cross-builds
# the example against an install of the Windows build, which must link, and
# makes the release archives (scripts/release.sh checks what they hold).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh windows
jobs=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "test_install.sh: $*" >&2
  exit 1
}

cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target morvale_tool morvale_c >/dev/null
prefix="$work/prefix"
cmake --install build --prefix "$prefix" >/dev/null

# What the prefix holds.
[ -x "$prefix/bin/Morvale-TOC-DATA-Tool" ] || fail "bin/Morvale-TOC-DATA-Tool is missing"
package_dir=$(cd "$prefix" && echo lib*/cmake/MorvaleTocData)
libdir=${package_dir%/cmake/MorvaleTocData}
for file in libmorvale_support.a libmorvale_format.a libmorvale_ops.a \
    cmake/MorvaleTocData/MorvaleTocDataConfig.cmake \
    cmake/MorvaleTocData/MorvaleTocDataConfigVersion.cmake \
    cmake/MorvaleTocData/MorvaleTocDataTargets.cmake; do
  [ -f "$prefix/$libdir/$file" ] || fail "$libdir/$file is missing"
done
# Exactly the public headers of the layers below the command line and the
# generated version header: nothing private, nothing of the command line.
expected_headers=$(
  for layer in support format ops capi; do (cd "$layer/include" && find . -name '*.h'); done
  echo ./morvale/support/version.h
)
diff <(sort <<<"$expected_headers") <(cd "$prefix/include" && find . -type f | sort) ||
  fail "include/ does not hold exactly the public headers (< expected, > installed)"
[ -z "$(find "$prefix" -name builtin_keys.h)" ] || fail "the built-in key header is installed"

# The example, built with nothing but the prefix to find the package in.
cmake -S examples -B "$work/example" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$work/example" >/dev/null
found=$(sed -n 's/^MorvaleTocData_DIR:PATH=//p' "$work/example/CMakeCache.txt")
[ "$found" = "$prefix/$libdir/cmake/MorvaleTocData" ] || fail "the example found the package in '$found'"

cp -R demo "$work/demo"
cd "$work/demo"
out=$("$prefix/bin/Morvale-TOC-DATA-Tool" -P=demo.toc.data.csv) || fail "packaging the demo failed: $out"
[ -z "$out" ] || fail "packaging the demo printed: $out"
for args in demo.toc demo.data missing.toc; do
  echo "\$ toc_summary $args"
  code=0
  "$work/example/toc_summary" "$args" || code=$?
  echo "(exit code $code)"
done >"$work/summary.txt"
cd - >/dev/null
diff -u examples/toc_summary_demo.txt "$work/summary.txt" ||
  fail "the example's output differs from examples/toc_summary_demo.txt"

# The Windows libraries carry their system libraries: the example links. (The
# cross toolchain searches packages below its own root only, so the package
# directory is named outright.)
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" >/dev/null
cmake --install build-windows --prefix "$work/windows-prefix" >/dev/null
cmake -S examples -B "$work/windows-example" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  --toolchain "$PWD/cmake/mingw-w64-x86_64.cmake" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" \
  -DMorvaleTocData_DIR="$work/windows-prefix/lib/cmake/MorvaleTocData" >/dev/null
cmake --build "$work/windows-example" >/dev/null
[ -f "$work/windows-example/toc_summary.exe" ] || fail "the Windows example did not link"

scripts/release.sh >/dev/null || fail "the release archives are wrong"
echo "the installed program, libraries, headers and CMake package serve the example"
