#!/usr/bin/env bash
# The diff of two packages against cmp, medians of RUNS runs measured in
# this run: --diff of the package with a 1 GiB DATA file against a copy
# whose last resource differs in its last byte, against `cmp` of the two
# DATA files (which reads both up to that byte; target: at most 0.3 times on
# all processors), with -J=1 beside it. Run by bench/run.sh diff; BUILD
# names the build.
set -euo pipefail
source "$(dirname "$0")/common/timing.sh"
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-bench}
RUNS=${RUNS:-7}
DATA_BYTES=${DATA_BYTES:-1073741824}
program="$BUILD/Morvale-TOC-DATA-Tool"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/morvale-bench-diff-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
"$BUILD/bench/make_verify_package" "$tmp/pack.toc" "$tmp/pack.data" tests/data/test-signing-key.pem \
  "$DATA_BYTES"
cp "$tmp/pack.toc" "$tmp/copy.toc"
cp "$tmp/pack.data" "$tmp/copy.data"
# The last byte of the last resource, changed.
IFS=, read -r size offset _ < <("$program" -L -T="$tmp/pack.toc" | tail -n 1)
last=$((offset + size - 1))
byte=$(od -An -tu1 -j "$last" -N 1 "$tmp/pack.data" | tr -d ' ')
printf "\\$(printf '%03o' $(((byte + 1) % 256)))" |
  dd of="$tmp/copy.data" bs=1 seek="$last" conv=notrunc status=none
diff=(-T="$tmp/pack.toc" -D="$tmp/pack.data" --diff="$tmp/copy.toc" --diff-data="$tmp/copy.data")

# One change, the last resource's, and cmp finding it, or the timing means
# nothing.
code=0
out=$("$program" "${diff[@]}") || code=$?
name=$("$program" -L -T="$tmp/pack.toc" | tail -n 1 | cut -d, -f5-)
[ "$code" -eq 1 ] && [ "$out" = "changed,$name" ] ||
  { echo "diff.sh: the diff gave $code: $out" >&2; exit 1; }
! cmp -s "$tmp/pack.data" "$tmp/copy.data" || { echo "diff.sh: cmp found no difference" >&2; exit 1; }

cat "$tmp/pack.toc" "$tmp/pack.data" "$tmp/copy.toc" "$tmp/copy.data" >/dev/null
all=() one=() cmps=()
for _ in $(seq "$RUNS"); do
  all+=("$(elapsed_ns "$program" "${diff[@]}" || true)")
  one+=("$(elapsed_ns "$program" "${diff[@]}" -J=1 || true)")
  cmps+=("$(elapsed_ns cmp "$tmp/pack.data" "$tmp/copy.data" || true)")
done
echo "processors: $(nproc) (load average $(cut -d' ' -f1-3 /proc/loadavg))"
awk -v all="$(m "${all[@]}")" -v one="$(m "${one[@]}")" -v c="$(m "${cmps[@]}")" \
  -v data="$(stat -c %s "$tmp/pack.data")" -v runs="$RUNS" 'BEGIN {
  printf "two DATA files of %d bytes, medians of %d runs\n", data, runs
  printf "cmp of the DATA files: %.3f s\n", c / 1e9
  printf "--diff, all processors: %.3f s, ratio %.3f (target <= 0.3)\n", all / 1e9, all / c
  printf "--diff -J=1: %.3f s, ratio %.3f\n", one / 1e9, one / c
}'
