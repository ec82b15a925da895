#!/usr/bin/env bash
# Builds the program (with all that `cmake --install build` installs) and runs
# its three jobs on the demo package kept in demo/: packages
# demo/demo.toc.data.csv with the files below demo/demo/, checks the package
# it built, extracts it, and packages the extraction again. Works on a
# scratch copy in build/demo, so demo/ is never written to.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target morvale_installable >/dev/null
tool="$PWD/build/Morvale-TOC-DATA-Tool"

scratch=build/demo
rm -rf "$scratch"
mkdir -p "$scratch"
cp -R demo/. "$scratch/"
cd "$scratch"

# Echoes a command line, runs it, and reports its exit code.
run() {
  echo "\$ Morvale-TOC-DATA-Tool $*"
  local code=0
  "$tool" "$@" || code=$?
  echo "(exit code $code)"
  echo
  return "$code"
}

echo "Listing demo.toc.data.csv:"
cat demo.toc.data.csv
echo

run -P=demo.toc.data.csv
ls -l demo.toc demo.data
echo
# The signature fields of a freshly built package hold fill bytes, so the
# check runs with -IES; without it the two signature messages appear.
run -I -IES -T=demo.toc -D=demo.data
run -I -T=demo.toc -D=demo.data || true
run -I -IES -E=extracted/ -T=demo.toc -D=demo.data
echo "Extracted files:"
(cd extracted && find . -type f | sort)
echo
# Packaging what was extracted builds the same package again.
run -P=extracted/demo.toc.data.csv
for f in demo.toc.data.csv demo.toc demo.data; do
  if cmp -s "$f" "extracted/$f"; then
    echo "extracted/$f is identical to $f"
  else
    echo "extracted/$f differs from $f" >&2
    exit 1
  fi
done
