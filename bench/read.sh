#!/usr/bin/env bash
# Reads of every resource of a package with a 1 GiB DATA file into memory,
# one at a time, each buffer freed before the next read: the Python package
# (bench/read_resources.py, over the shared library) against the C++
# interface (read_resources), in the same run, the DATA in the page cache.
# Each reader times its own opening and reads; the whole runs, with the
# interpreter's start and imports, are timed as well. Prints medians of RUNS
# runs and the ratios (a single run varies by half on a busy machine).
# Target: the reads at most 1.2 times the C++ ones. (A Python loop that
# keeps the previous resource alive while it reads the next took four times
# as long here: the allocator gives its pages back and faults them in again
# for every read.)
# Run by bench/run.sh read; BUILD names the build.
set -euo pipefail
source "$(dirname "$0")/common/timing.sh"
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-bench}
RUNS=${RUNS:-21}
DATA_BYTES=${DATA_BYTES:-1073741824}
python=/usr/bin/python3

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$BUILD/bench/make_verify_package" "$tmp/pack.toc" "$tmp/pack.data" tests/data/test-signing-key.pem \
  "$DATA_BYTES" >/dev/null
export MORVALE_LIBRARY="$PWD/$BUILD/capi/libmorvale.so.2"
export PYTHONPATH="$PWD/python"
cpp=("$BUILD/bench/read_resources" "$tmp/pack.toc" "$tmp/pack.data")
py=("$python" -B bench/read_resources.py "$tmp/pack.toc" "$tmp/pack.data")

# Both read the same bytes, or the timing means nothing; this also warms
# the page cache.
expected=$("${cpp[@]}" | head -1)
[ "$("${py[@]}" | head -1)" = "$expected" ] || { echo "read.sh: the readers disagree" >&2; exit 1; }
echo "package: $expected"

cpp_reads=() py_reads=() cpp_runs=() py_runs=()
for ((i = 0; i < RUNS; i++)); do
  cpp_reads+=("$("${cpp[@]}" | sed -n 's/ ns$//p')")
  py_reads+=("$("${py[@]}" | sed -n 's/ ns$//p')")
  cpp_runs+=("$(elapsed_ns "${cpp[@]}")")
  py_runs+=("$(elapsed_ns "${py[@]}")")
done
awk -v cr="$(m "${cpp_reads[@]}")" -v pr="$(m "${py_reads[@]}")" \
    -v cw="$(m "${cpp_runs[@]}")" -v pw="$(m "${py_runs[@]}")" 'BEGIN {
  printf "open and reads: C++ %.3f s, Python %.3f s, ratio %.2f (target: at most 1.2)\n",
         cr / 1e9, pr / 1e9, pr / cr
  printf "whole runs:     C++ %.3f s, Python %.3f s, ratio %.2f\n", cw / 1e9, pw / 1e9, pw / cw }'
