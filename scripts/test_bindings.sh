#!/usr/bin/env bash
# The shared library of the C interface and the Python package, as a user
# gets them (CTest runs the C test, the ABI check and the Python tests
# against the build tree): installs the release build into an empty prefix,
# checks that the library exports the C interface alone, builds the C test
# program as C99 against the prefix and runs it, runs the pytest suite of
# the Python package installed there, runs the C and Python examples on the
# demo package and compares both transcripts with
# examples/bindings_demo.txt; then installs the wheel that cmake --install
# wrote, and the package from the sources, with pip into fresh virtual
# environments (no index, nothing fetched, no `wheel` package), and moves
# the prefix to check that its package still loads the library beside it.
# (scripts/test_windows.sh runs the C test under Wine against morvale.dll.)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh bindings
jobs=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "test_bindings.sh: $*" >&2
  exit 1
}
python=/usr/bin/python3

cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target morvale_tool morvale_c >/dev/null
prefix="$work/prefix"
cmake --install build --prefix "$prefix" >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)
c_major=$(sed -n "s/^#define MORVALE_C_VERSION_MAJOR \([0-9]*\)$/\1/p" capi/include/morvale/morvale_c.h)
library="$prefix/lib/libmorvale.so.$c_major"
[ -f "$library" ] || fail "lib/libmorvale.so.$c_major is missing"
[ -f "$prefix/include/morvale/morvale_c.h" ] || fail "include/morvale/morvale_c.h is missing"
pydir="$prefix/lib/python3/site-packages"
[ -f "$pydir/morvale/_library_path.py" ] || fail "the Python package is not installed"

# Every symbol the library defines for others is a function of the C
# interface (the other lines are its version nodes, MORVALE_2, MORVALE_2.1, ...).
others=$(nm -D --defined-only "$library" |
  awk '$3 !~ /^morvale_/ && !($2 == "A" && $3 ~ /^MORVALE_[0-9]+(\.[0-9]+)*$/)')
[ -z "$others" ] || fail "libmorvale.so exports more than the C interface: $others"

# The C test, as C99 with every warning, against the prefix alone.
for compiler in gcc clang; do
  command -v "$compiler" >/dev/null || continue
  "$compiler" -std=c99 -pedantic -Wall -Wextra -Werror -I"$prefix/include" \
    tests/bindings/c_interface_test.c -L"$prefix/lib" -lmorvale -Wl,-rpath,"$prefix/lib" \
    -o "$work/c_interface_test_$compiler"
done
mkdir "$work/c-test"
cp tests/data/test-signing-key.pem "$work/c-test/"
(cd "$work/c-test" && "$work/c_interface_test_gcc" test-signing-key.pem "$version") ||
  fail "the C test failed"

# The Python package's tests, against the prefix.
PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$pydir:python/tests" MORVALE_PROGRAM="$prefix/bin/Morvale-TOC-DATA-Tool" \
  MORVALE_TEST_DATA="$PWD/tests/data" \
  "$python" -m pytest -q -p no:cacheprovider python/tests || fail "the Python tests failed"

# The examples, the C ones built with nothing but the prefix to find the
# package in, on the demo package; each a transcript of the same commands.
cmake -S examples/c -B "$work/c-examples" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$work/c-examples" >/dev/null
root=$PWD
example() {
  local name=$1
  shift
  case $kind in
    c) "$work/c-examples/$name" "$@" ;;
    python) PYTHONPATH="$pydir" "$python" "$root/examples/python/$name.py" "$@" ;;
  esac
}
transcript() {
  rm -rf "$work/$kind-demo"
  cp -R demo "$work/$kind-demo"
  cd "$work/$kind-demo"
  "$prefix/bin/Morvale-TOC-DATA-Tool" -P=demo.toc.data.csv >/dev/null
  printf 'extra\n' >extra.bin
  # The demo changed, for the diff: one resource's bytes, one's flag, one gone.
  cp -R demo changed
  printf 'Other text on a menu.\n' >changed/ui/menu.txt
  sed -e '/empty.dat/d' -e 's/^\(0x0000000000000001\),0x00,/\1,0x03,/' demo.toc.data.csv \
    >changed.toc.data.csv
  "$prefix/bin/Morvale-TOC-DATA-Tool" -P=changed.toc.data.csv >/dev/null
  local command code
  for command in "list_package demo.toc demo.data" "list_package missing.toc" \
      "read_resource demo.toc demo.data ui/menu.txt" "read_resource demo.toc demo.data none" \
      "verify_package demo.toc demo.data" "build_package new.toc new.data extra.bin" \
      "verify_package new.toc" "list_package new.toc new.data" \
      "extract_package new.toc new.data out 'config/*'" "extract_package demo.toc demo.data all" \
      "EXTRACT_MAX=0 extract_package demo.toc demo.data stopped" \
      "digest_resources demo.toc demo.data" "diff_packages demo.toc demo.data changed.toc changed.data" \
      "diff_packages demo.toc demo.data demo.toc demo.data" \
      "update_package demo.toc demo.data extra.bin" "list_package demo.toc demo.data"; do
    echo "\$ $command"
    code=0
    # The example's name made a call of `example`, after any assignment.
    local assignment="" rest=$command
    if [[ $command == *=*" "* && ${command%% *} == *=* ]]; then
      assignment=${command%% *}
      rest=${command#* }
    fi
    eval "$assignment example $rest" 2>/dev/null || code=$?
    echo "(exit code $code)"
  done
  echo "\$ find out all stopped -type f | sort"
  find out all stopped -type f 2>/dev/null | sort || true
  cd "$root"
}
for kind in c python; do
  transcript >"$work/$kind.txt"
  diff -u examples/bindings_demo.txt "$work/$kind.txt" ||
    fail "the $kind examples' output differs from examples/bindings_demo.txt"
done
cmp "$work/c-demo/new.toc" "$work/python-demo/new.toc" &&
  cmp "$work/c-demo/new.data" "$work/python-demo/new.data" &&
  cmp "$work/c-demo/demo.toc" "$work/python-demo/demo.toc" &&
  cmp "$work/c-demo/demo.data" "$work/python-demo/demo.data" ||
  fail "the C and Python examples built different packages"
# The update the examples made is the command line's: -R, then -U with a
# listing of the replaced resource and the added one.
cp -R demo "$work/cli-demo"
(
  cd "$work/cli-demo"
  "$prefix/bin/Morvale-TOC-DATA-Tool" -P=demo.toc.data.csv
  mkdir -p change/ui change/notes
  printf 'extra\n' >change/ui/menu.txt
  printf 'Added.\n' >change/notes/added.txt
  printf '0x00000000000000a2,0x01,ui/menu.txt\n0x00000000000000a2,0x01,notes/added.txt\n' \
    >change.toc.data.csv
  "$prefix/bin/Morvale-TOC-DATA-Tool" -IES '-R=levels/**' -U=change.toc.data.csv -T=demo.toc \
    -D=demo.data
) || fail "the command line's update of the demo failed"
cmp "$work/c-demo/demo.toc" "$work/cli-demo/demo.toc" &&
  cmp "$work/c-demo/demo.data" "$work/cli-demo/demo.data" ||
  fail "the examples' update differs from the command line's"

# pip: the wheel into a fresh virtual environment (no index: nothing is
# fetched; no `wheel` package, which a fresh environment lacks); it loads
# the library it holds, and MORVALE_LIBRARY is not set. Then the package
# from the sources (its own build backend, of the standard library), which
# loads the library MORVALE_LIBRARY names.
wheels=("$prefix"/share/morvale/morvale-*-py3-none-linux_*.whl)
[ -f "${wheels[0]}" ] || fail "cmake --install wrote no wheel to share/morvale/"
wheel_files=$("$python" -m zipfile -l "${wheels[0]}")
grep -q "^morvale/libmorvale.so.$c_major " <<<"$wheel_files" ||
  fail "the wheel does not hold the library beside the package"
expected_listing=$(cd "$work/c-demo" && "$work/c-examples/list_package" demo.toc)
for source in wheel project; do
  "$python" -m venv "$work/venv-$source"
  ! "$work/venv-$source/bin/python" -c "import wheel" 2>/dev/null ||
    fail "the fresh virtual environment has the wheel package"
  if [ "$source" = wheel ]; then
    target=${wheels[0]}
  else
    cp -R python "$work/python-project"
    target=$work/python-project
  fi
  PYTHONDONTWRITEBYTECODE=1 "$work/venv-$source/bin/python" -m pip install --quiet --no-index \
    "$target" >"$work/pip.log" 2>&1 ||
    { cat "$work/pip.log" >&2; fail "pip could not install the package from the $source"; }
  if [ "$source" = wheel ]; then
    listed=$(cd "$work" && env -u MORVALE_LIBRARY -u PYTHONPATH "$work/venv-$source/bin/python" \
      "$root/examples/python/list_package.py" "$work/c-demo/demo.toc")
  else
    listed=$(cd "$work" && env -u PYTHONPATH MORVALE_LIBRARY="$library" \
      "$work/venv-$source/bin/python" "$root/examples/python/list_package.py" "$work/c-demo/demo.toc")
  fi
  [ "$listed" = "$expected_listing" ] ||
    fail "the package installed by pip from the $source lists differently: $listed"
done

# The prefix moved whole: its Python package finds the library beside it.
mv "$prefix" "$work/moved"
listed=$(cd "$work" && env -u MORVALE_LIBRARY PYTHONPATH="$work/moved/lib/python3/site-packages" \
  "$python" "$root/examples/python/list_package.py" "$work/c-demo/demo.toc")
[ "$listed" = "$expected_listing" ] || fail "the moved prefix's package lists differently: $listed"
echo "the shared library, its C interface and the Python package serve the tests and examples"
