#!/usr/bin/env bash
# The listing with digests against sha256sum, medians of RUNS runs measured
# in this run: -L --digest of the package with a 1 GiB DATA file (every
# resource's SHA-256) against `sha256sum` of the DATA file (target: at most
# 0.15 times on all processors), with -J=1 beside it. Run by bench/run.sh
# digest; BUILD names the build.
set -euo pipefail
source "$(dirname "$0")/common/timing.sh"
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-bench}
RUNS=${RUNS:-7}
DATA_BYTES=${DATA_BYTES:-1073741824}
program="$BUILD/Morvale-TOC-DATA-Tool"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/morvale-bench-digest-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
"$BUILD/bench/make_verify_package" "$tmp/pack.toc" "$tmp/pack.data" tests/data/test-signing-key.pem \
  "$DATA_BYTES"
list=(-L --digest -T="$tmp/pack.toc" -D="$tmp/pack.data")

# Every line must carry its digest, and one of them the digest sha256sum
# gives the resource's bytes, or the timing means nothing.
"$program" "${list[@]}" >"$tmp/list.txt" || { echo "digest.sh: the listing failed" >&2; exit 1; }
records=$(wc -l <"$tmp/list.txt")
[ "$(grep -cE '^[0-9a-f]{64},0x' "$tmp/list.txt")" -eq "$records" ] ||
  { echo "digest.sh: a line lacks its digest" >&2; exit 1; }
IFS=, read -r digest size offset _ <"$tmp/list.txt"
[ "$(tail -c +$((offset + 1)) "$tmp/pack.data" | head -c $((size)) | sha256sum | cut -d' ' -f1)" = "$digest" ] ||
  { echo "digest.sh: the first resource's digest is not sha256sum's" >&2; exit 1; }

cat "$tmp/pack.toc" "$tmp/pack.data" >/dev/null  # every run reads from the page cache
all=() one=() sums=()
for _ in $(seq "$RUNS"); do
  all+=("$(elapsed_ns "$program" "${list[@]}")")
  one+=("$(elapsed_ns "$program" "${list[@]}" -J=1)")
  sums+=("$(elapsed_ns sha256sum "$tmp/pack.data")")
done
echo "processors: $(nproc) (load average $(cut -d' ' -f1-3 /proc/loadavg))"
awk -v all="$(m "${all[@]}")" -v one="$(m "${one[@]}")" -v s="$(m "${sums[@]}")" \
  -v data="$(stat -c %s "$tmp/pack.data")" -v records="$records" -v runs="$RUNS" 'BEGIN {
  printf "DATA %d bytes, %d resources, medians of %d runs\n", data, records, runs
  printf "sha256sum of the DATA: %.3f s\n", s / 1e9
  printf "-L --digest, all processors: %.3f s, ratio %.3f (target <= 0.15)\n", all / 1e9, all / s
  printf "-L --digest -J=1: %.3f s, ratio %.3f\n", one / 1e9, one / s
}'
