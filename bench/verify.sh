#!/usr/bin/env bash
# The integrity check of a package with a 1 GiB DATA file against
# `openssl dgst -sha1` of the DATA file: median wall time of several runs
# (target ratio <= 1.2) and the program's peak memory (target: at most the two
# files' sizes + 32 MiB). Run by bench/run.sh verify; BUILD names the build.
# With TERMINAL=1 the program's timed runs have a terminal attached
# (on_terminal), so that they draw their progress line.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-bench}
RUNS=${RUNS:-7}
program="$BUILD/Morvale-TOC-DATA-Tool"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
on_terminal=()
[ "${TERMINAL:-0}" != 1 ] || on_terminal=("$BUILD/bench/on_terminal" "$tmp/terminal.log")
"$BUILD/bench/make_verify_package" "$tmp/pack.toc" "$tmp/pack.data" tests/data/test-signing-key.pem
toc_bytes=$(stat -c %s "$tmp/pack.toc")
data_bytes=$(stat -c %s "$tmp/pack.data")

# The package must pass, with no output, or the timing means nothing.
out=$("$program" -I -T="$tmp/pack.toc" -D="$tmp/pack.data") || {
  echo "verify.sh: the check failed: $out" >&2
  exit 1
}
[ -z "$out" ] || { echo "verify.sh: unexpected output: $out" >&2; exit 1; }

elapsed_ns() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $((end - start))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

cat "$tmp/pack.toc" "$tmp/pack.data" >/dev/null  # both runs read from the page cache
program_times=()
openssl_times=()
for _ in $(seq "$RUNS"); do
  program_times+=("$(elapsed_ns "${on_terminal[@]}" "$program" -I -T="$tmp/pack.toc" -D="$tmp/pack.data")")
  openssl_times+=("$(elapsed_ns openssl dgst -sha1 "$tmp/pack.data")")
done
program_ns=$(printf '%s\n' "${program_times[@]}" | median)
openssl_ns=$(printf '%s\n' "${openssl_times[@]}" | median)

peak_kib=$(/usr/bin/time -v "${on_terminal[@]}" "$program" -I -T="$tmp/pack.toc" -D="$tmp/pack.data" 2>&1 >/dev/null |
  awk -F': ' '/Maximum resident set size/ { print $2 }')

awk -v p="$program_ns" -v o="$openssl_ns" -v peak="$peak_kib" -v toc="$toc_bytes" \
  -v data="$data_bytes" -v runs="$RUNS" \
  -v terminal="$([ "${#on_terminal[@]}" -eq 0 ] || echo ", on a terminal")" 'BEGIN {
  files = toc + data
  limit = files + 32 * 1048576
  printf "DATA %d bytes, TOC %d bytes, median of %d runs%s\n", data, toc, runs, terminal
  printf "time: program %.3f s, openssl dgst -sha1 %.3f s, ratio %.3f (target <= 1.2)\n",
         p / 1e9, o / 1e9, p / o
  printf "peak memory: %.1f MiB, files %.1f MiB, ratio %.3f (target <= %.3f, files + 32 MiB)\n",
         peak / 1024, files / 1048576, peak * 1024 / files, limit / files
}'
[ "${#on_terminal[@]}" -eq 0 ] ||
  echo "progress lines drawn in the last run: $(grep -o 'Verifying chunks' "$tmp/terminal.log" | wc -l)"
