#!/usr/bin/env bash
# Listing against the check that reads the same TOC, and a selective
# extraction against the full one, medians of RUNS runs measured in this run:
# -L of a TOC of COUNT (1,000,000) records against -I -IES of it without
# DATA (target: at most 2 times), and -E with one -O pattern that picks one
# resource of the 1 GiB verification package against -E of all of it
# (target: well under 0.1 times; only that resource is written). Run by
# bench/run.sh list; BUILD names the build.
set -euo pipefail
source "$(dirname "$0")/common/timing.sh"
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-bench}
RUNS=${RUNS:-5}
COUNT=${COUNT:-1000000}
DATA_BYTES=${DATA_BYTES:-1073741824}
program=$(realpath "$BUILD/Morvale-TOC-DATA-Tool")

tmp=$(mktemp -d "${TMPDIR:-/tmp}/morvale-bench-list-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
"$BUILD/bench/make_list_package" "$tmp/many.toc" "$COUNT"
"$BUILD/bench/make_verify_package" "$tmp/pack.toc" "$tmp/pack.data" tests/data/test-signing-key.pem \
  "$DATA_BYTES"

# Both must succeed, the listing with one line per record, or the timing
# means nothing.
"$program" -I -IES -T="$tmp/many.toc" >"$tmp/check.log" || { cat "$tmp/check.log"; exit 1; }
"$program" -L -T="$tmp/many.toc" >"$tmp/list.log"
[ "$(wc -l <"$tmp/list.log")" -eq "$COUNT" ] || { echo "list.sh: wrong line count" >&2; exit 1; }
one=bench/resource7.bin
(cd "$tmp" && mkdir one && cd one && "$program" -E=out/ -T=../pack.toc -D=../pack.data -O="$one")
[ "$(cd "$tmp/one/out" && find . -type f | sort | tr '\n' ' ')" = "./pack/$one " ] ||
  { echo "list.sh: the selective extraction wrote more than one resource" >&2; exit 1; }

extract_into() {
  local target=$1
  shift
  rm -rf "$tmp/$target" && mkdir "$tmp/$target"
  (cd "$tmp/$target" && "$program" -E=out/ -T=../pack.toc -D=../pack.data "$@")
}

cat "$tmp/many.toc" "$tmp/pack.toc" "$tmp/pack.data" >/dev/null  # from the page cache
# The pairs one after the other, so that writing back what a full extraction
# wrote does not slow the listing's runs.
check=() list=() full=() selective=()
for _ in $(seq "$RUNS"); do
  check+=("$(elapsed_ns "$program" -I -IES -T="$tmp/many.toc")")
  list+=("$(elapsed_ns "$program" -L -T="$tmp/many.toc")")
done
for _ in $(seq "$RUNS"); do
  full+=("$(elapsed_ns extract_into full)")
  selective+=("$(elapsed_ns extract_into one -O="$one")")
done
echo "processors: $(nproc) (load average $(cut -d' ' -f1-3 /proc/loadavg))"
awk -v c="$(m "${check[@]}")" -v l="$(m "${list[@]}")" -v f="$(m "${full[@]}")" \
  -v s="$(m "${selective[@]}")" -v count="$COUNT" -v runs="$RUNS" \
  -v toc="$(stat -c %s "$tmp/many.toc")" -v data="$(stat -c %s "$tmp/pack.data")" 'BEGIN {
  printf "medians of %d runs\n", runs
  printf "TOC of %d records (%d bytes): -I -IES without DATA %.3f s, -L %.3f s, ratio %.2f (target <= 2)\n",
         count, toc, c / 1e9, l / 1e9, l / c
  printf "DATA of %d bytes: full extraction %.3f s, one resource with -O %.3f s, ratio %.4f (target well under 0.1)\n",
         data, f / 1e9, s / 1e9, s / f
}'
