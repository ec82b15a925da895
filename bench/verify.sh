#!/usr/bin/env bash
# The integrity check of a package with a 1 GiB DATA file against
# `openssl dgst -sha1` of the DATA file, medians of RUNS runs measured in
# this run: on all processors (target: at most 0.3 times openssl on 8 or more
# processors), with -J=1, and on two processors (taskset) with -J=2 against
# -J=1 (target: no slower). Peak memory of the default run against the TOC's
# size + 64 MiB, whatever the DATA's size. OLD=path/to/an/earlier/program adds
# its time, for "-J=1 no slower than before". Run by bench/run.sh verify;
# BUILD names the build. With TERMINAL=1 the program's timed runs have a
# terminal attached (on_terminal), so that they draw their progress line.
set -euo pipefail
source "$(dirname "$0")/common/timing.sh"
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-bench}
RUNS=${RUNS:-7}
DATA_BYTES=${DATA_BYTES:-1073741824}
program="$BUILD/Morvale-TOC-DATA-Tool"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
on_terminal=()
[ "${TERMINAL:-0}" != 1 ] || on_terminal=("$BUILD/bench/on_terminal" "$tmp/terminal.log")
"$BUILD/bench/make_verify_package" "$tmp/pack.toc" "$tmp/pack.data" tests/data/test-signing-key.pem \
  "$DATA_BYTES"
toc_bytes=$(stat -c %s "$tmp/pack.toc")
data_bytes=$(stat -c %s "$tmp/pack.data")
check=(-I -T="$tmp/pack.toc" -D="$tmp/pack.data")

# The package must pass, with no output, or the timing means nothing.
for jobs in -J=1 -J=4 ""; do
  out=$("$program" "${check[@]}" $jobs) || { echo "verify.sh: the check failed: $out" >&2; exit 1; }
  [ -z "$out" ] || { echo "verify.sh: unexpected output: $out" >&2; exit 1; }
done

cat "$tmp/pack.toc" "$tmp/pack.data" >/dev/null  # every run reads from the page cache
all=() one=() two_two=() two_one=() openssl=() old=()
for _ in $(seq "$RUNS"); do
  all+=("$(elapsed_ns "${on_terminal[@]}" "$program" "${check[@]}")")
  one+=("$(elapsed_ns "${on_terminal[@]}" "$program" "${check[@]}" -J=1)")
  two_two+=("$(elapsed_ns taskset -c "$two_cpus" "$program" "${check[@]}" -J=2)")
  two_one+=("$(elapsed_ns taskset -c "$two_cpus" "$program" "${check[@]}" -J=1)")
  openssl+=("$(elapsed_ns openssl dgst -sha1 "$tmp/pack.data")")
  if [ -n "${OLD:-}" ]; then old+=("$(elapsed_ns "$OLD" "${check[@]}")"); fi
done
all_ns=$(m "${all[@]}") one_ns=$(m "${one[@]}") openssl_ns=$(m "${openssl[@]}")
two_two_ns=$(m "${two_two[@]}") two_one_ns=$(m "${two_one[@]}")
old_ns=0
if [ -n "${OLD:-}" ]; then old_ns=$(m "${old[@]}"); fi

peak_kib=$(/usr/bin/time -v "$program" "${check[@]}" 2>&1 >/dev/null |
  awk -F': ' '/Maximum resident set size/ { print $2 }')
peak_one_kib=$(/usr/bin/time -v "$program" "${check[@]}" -J=1 2>&1 >/dev/null |
  awk -F': ' '/Maximum resident set size/ { print $2 }')

echo "processors: $(nproc) (load average $(cut -d' ' -f1-3 /proc/loadavg))$([ "${#on_terminal[@]}" -eq 0 ] || echo ", on a terminal")"
awk -v all="$all_ns" -v one="$one_ns" -v o="$openssl_ns" -v tt="$two_two_ns" -v to="$two_one_ns" \
  -v old="$old_ns" -v peak="$peak_kib" -v peak1="$peak_one_kib" -v toc="$toc_bytes" \
  -v data="$data_bytes" -v runs="$RUNS" -v cpus="$two_cpus" 'BEGIN {
  printf "DATA %d bytes, TOC %d bytes, medians of %d runs\n", data, toc, runs
  printf "openssl dgst -sha1: %.3f s\n", o / 1e9
  printf "all processors: %.3f s, ratio to openssl %.3f (target <= 0.3)\n", all / 1e9, all / o
  printf "-J=1: %.3f s, ratio to openssl %.3f\n", one / 1e9, one / o
  if (old > 0) printf "earlier program: %.3f s; -J=1 / earlier %.3f (target <= 1)\n", old / 1e9, one / old
  printf "two processors (%s): -J=2 %.3f s, -J=1 %.3f s, ratio %.3f (target <= 1)\n",
         cpus, tt / 1e9, to / 1e9, tt / to
  limit = toc / 1024 + 64 * 1024
  printf "peak memory: all processors %.1f MiB, -J=1 %.1f MiB; TOC + 64 MiB = %.1f MiB (%s)\n",
         peak / 1024, peak1 / 1024, limit / 1024, (peak <= limit && peak1 <= limit) ? "within" : "OVER"
}'
[ "${#on_terminal[@]}" -eq 0 ] ||
  echo "progress lines drawn in the last run: $(grep -o 'Verifying chunks' "$tmp/terminal.log" | wc -l)"
