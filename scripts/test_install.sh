#!/usr/bin/env bash
# Installs the release build into an empty prefix and checks what lands there:
# the program in bin/, the three libraries, exactly the public headers, and
# the CMake package. Then builds examples/ against that prefix alone, runs
# each on the demo package (made by the installed program, in a scratch copy)
# and compares what they print with examples/demo_transcript.txt; builds
# tests/subproject, which takes the project as a subproject without
# GoogleTest, and checks that it built and installs nothing of ours but
# what it links; checks that in a fresh copy of the sources the install
# works right after scripts/demo.sh. Last, cross-builds the examples against
# an install of the Windows build, which must link, and makes the release
# archives (scripts/release.sh checks what they hold).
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
cmake --build --preset release -j "$jobs" --target morvale_installable >/dev/null
prefix="$work/prefix"
cmake --install build --prefix "$prefix" >/dev/null

# What the prefix holds.
[ -x "$prefix/bin/Morvale-TOC-DATA-Tool" ] || fail "bin/Morvale-TOC-DATA-Tool is missing"
# The package browser beside it, where the tree builds one.
if [ -x build/Morvale-TOC-DATA-Browser ]; then
  [ -x "$prefix/bin/Morvale-TOC-DATA-Browser" ] || fail "bin/Morvale-TOC-DATA-Browser is missing"
fi
package_dir=$(cd "$prefix" && echo lib*/cmake/MorvaleTocData)
libdir=${package_dir%/cmake/MorvaleTocData}
for file in libmorvale_support.a libmorvale_format.a libmorvale_ops.a \
    cmake/MorvaleTocData/MorvaleTocDataConfig.cmake \
    cmake/MorvaleTocData/MorvaleTocDataConfigVersion.cmake \
    cmake/MorvaleTocData/MorvaleTocDataTargets.cmake; do
  [ -f "$prefix/$libdir/$file" ] || fail "$libdir/$file is missing"
done
# Exactly the headers of the library interface and the generated version
# header: no layer's internals, nothing of the command line.
expected_headers=$(
  for layer in support ops capi; do (cd "$layer/include" && find ./morvale -maxdepth 1 -name '*.h'); done
  echo ./morvale/version.h
)
diff <(sort <<<"$expected_headers") <(cd "$prefix/include" && find . -type f | sort) ||
  fail "include/ does not hold exactly the public headers (< expected, > installed)"
[ -z "$(find "$prefix" -name builtin_keys.h)" ] || fail "the built-in key header is installed"

# The examples, built with nothing but the prefix to find the package in.
cmake -S examples -B "$work/example" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$work/example" >/dev/null
found=$(sed -n 's/^MorvaleTocData_DIR:PATH=//p' "$work/example/CMakeCache.txt")
[ "$found" = "$prefix/$libdir/cmake/MorvaleTocData" ] || fail "the examples found the package in '$found'"

cp -R demo "$work/demo"
cd "$work/demo"
out=$("$prefix/bin/Morvale-TOC-DATA-Tool" -P=demo.toc.data.csv) || fail "packaging the demo failed: $out"
[ -z "$out" ] || fail "packaging the demo printed: $out"
printf 'a file of the tree\n' >file.txt
# The demo changed, for the diff: one resource's bytes, one's flag, one gone.
cp -R demo changed
printf 'Other text on a menu.\n' >changed/ui/menu.txt
sed -e '/empty.dat/d' -e 's/^\(0x0000000000000001\),0x00,/\1,0x03,/' demo.toc.data.csv \
  >changed.toc.data.csv
"$prefix/bin/Morvale-TOC-DATA-Tool" -P=changed.toc.data.csv >/dev/null
# Each example's command line, then its standard output and standard error
# and its exit code.
set -f  # the patterns reach the examples as they stand
while read -r line; do
  echo "\$ $line"
  code=0
  # shellcheck disable=SC2086
  "$work/example/"$line 2>&1 || code=$?
  echo "(exit code $code)"
done >"$work/transcript.txt" <<'COMMANDS'
list_package demo.toc
list_package missing.toc
read_resource demo.toc demo.data ui/menu.txt
read_resource demo.toc demo.data ui/absent.txt
verify_package demo.toc demo.data
verify_package demo.toc demo.toc
build_package built.toc built.data file.txt
list_package built.toc
read_resource built.toc built.data copied/file.bin
verify_package built.toc built.data
extract_selection demo.toc demo.data out/ ui/*
extract_selection demo.toc demo.data out/ levels/**
digest_resources demo.toc demo.data
diff_packages demo.toc demo.data changed.toc changed.data
diff_packages demo.toc demo.data demo.toc demo.data
diff_packages demo.toc demo.data missing.toc demo.data
update_package demo.toc demo.data file.txt
list_package demo.toc
read_resource demo.toc demo.data ui/menu.txt
COMMANDS
set +f
find out -type f | sort >>"$work/transcript.txt"
cd - >/dev/null
diff -u examples/demo_transcript.txt "$work/transcript.txt" ||
  fail "the examples' output differs from examples/demo_transcript.txt"

# A subproject (FetchContent of this tree, no option set, GoogleTest out of
# reach) builds the libraries its program links and nothing else, and its
# install holds its own program alone.
cmake -S tests/subproject -B "$work/subproject" -G Ninja -DMORVALE_SOURCE_DIR="$PWD" \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_INSTALL_PREFIX="$work/subproject-prefix" \
  >"$work/subproject.log" 2>&1 || { cat "$work/subproject.log" >&2; fail "the subproject does not configure"; }
cmake --build "$work/subproject" -j "$jobs" >"$work/subproject.log" 2>&1 ||
  { cat "$work/subproject.log" >&2; fail "the subproject does not build"; }
built=$(cd "$work/subproject/_deps/morvale-build" &&
  find . \( -name 'Morvale-TOC-DATA-Tool*' -o -name 'libmorvale.so*' -o -name '*_tests' \
    -o -name 'libmorvale_cli.a' \) | sort)
[ -z "$built" ] || fail "the subproject built what it did not ask for: $built"
resources=$("$prefix/bin/Morvale-TOC-DATA-Tool" -L -T="$work/demo/demo.toc" | wc -l)
counted=$("$work/subproject/count_resources" "$work/demo/demo.toc")
[ "${counted%%,*}" = "$resources resources" ] || fail "the subproject's program counted: $counted"
cmake --install "$work/subproject" >/dev/null
installed=$(cd "$work/subproject-prefix" && find . -type f | sort)
[ "$installed" = "./bin/count_resources" ] || fail "the subproject installed: $installed"

# The demo builds all that the install takes: in a fresh copy of the sources,
# `cmake --install build` right after scripts/demo.sh installs the program
# and the libraries.
fresh="$work/fresh"
mkdir -p "$fresh"
tar --exclude='./build*' --exclude='./out' --exclude='./.git' -cf - . | tar -xf - -C "$fresh"
(cd "$fresh" && bash scripts/demo.sh >/dev/null && cmake --install build --prefix "$work/demo-prefix" >/dev/null) ||
  fail "cmake --install build after scripts/demo.sh failed"
for file in bin/Morvale-TOC-DATA-Tool "$libdir/libmorvale_ops.a" "$libdir/libmorvale.so"; do
  [ -e "$work/demo-prefix/$file" ] || fail "the install after scripts/demo.sh lacks $file"
done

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
for example in list_package read_resource verify_package build_package extract_selection \
    digest_resources diff_packages update_package; do
  [ -f "$work/windows-example/$example.exe" ] || fail "the Windows example $example did not link"
done

scripts/release.sh >/dev/null || fail "the release archives are wrong"
echo "the installed program, libraries, headers and CMake package serve the examples"
