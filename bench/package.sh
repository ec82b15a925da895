#!/usr/bin/env bash
# Packaging benchmark: the tree and listing that extracting the extraction
# benchmark's package gives (COUNT resources in 360 directories, a few bytes
# to a few MiB each), packaged again, against `tar -cf` of the same tree
# followed by `openssl dgst -sha1` of the tar (reading every byte, writing
# them all once and hashing them once, as packaging does). Medians of RUNS
# runs measured in this run: on all processors (target: at most 0.5 times
# tar + sha1 on 8 or more processors), with -J=1, and on two processors
# (taskset) with -J=2 against -J=1 (target: no slower). Peak memory against
# the largest resource + 256 MiB. OLD=path/to/an/earlier/program adds its
# time, for "-J=1 no slower than before". With TERMINAL=1 the program's
# timed runs on all processors have a terminal (on_terminal), so that they
# draw their progress line.
# Usage: BUILD=build-bench bash bench/package.sh   (bench/run.sh package does this)
set -euo pipefail
source "$(dirname "$0")/common/timing.sh"
cd "$(dirname "$0")/.."

build=${BUILD:-build-bench}
count=${COUNT:-20000}
runs=${RUNS:-5}
tool="$PWD/$build/Morvale-TOC-DATA-Tool"
old=${OLD:+$(realpath "$OLD")}
work=$(mktemp -d "${TMPDIR:-/tmp}/morvale-bench-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
on_terminal=()
[ "${TERMINAL:-0}" != 1 ] || on_terminal=("$PWD/$build/bench/on_terminal" "$work/terminal.log")

"$build/bench/make_extract_package" "$work" "$count"
rm -rf "$work/tree"
(cd "$work" && "$tool" -E=src/ -T=pack.toc -D=pack.data >extract.log)
[ ! -s "$work/extract.log" ] || { cat "$work/extract.log"; exit 1; }
rm -f "$work/pack.toc" "$work/pack.data"
largest=$(find "$work/src/pack" -type f -printf '%s\n' | sort -n | tail -1)
bytes=$(find "$work/src/pack" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
echo "tree: $count files, $bytes bytes, largest $largest bytes"

now_ns() { date +%s%N; }

# Packages on the given command line prefix; appends the wall time (ns) to
# the named array and, for the first kind, the peak memory (KiB) to peaks.
package() {
  local -n into=$1
  shift
  rm -f src/pack.toc src/pack.data
  local start
  start=$(now_ns)
  /usr/bin/time -f '%M' -o time.txt "$@" -P=src/pack.toc.data.csv >tool.out
  into+=($(( $(now_ns) - start )))
  if [ -s tool.out ]; then cat tool.out; exit 1; fi
  last_peak=$(cat time.txt)
}

all=() one=() two_two=() two_one=() base=() previous=() peaks=() peaks_one=()
cd "$work"
package all "$tool"  # once untimed: the page cache holds the tree from here on
cp src/pack.toc reference.toc
cp src/pack.data reference.data
for ((run = 1; run <= runs; ++run)); do
  package all "${on_terminal[@]}" "$tool"; peaks+=("$last_peak")
  cmp -s src/pack.toc reference.toc && cmp -s src/pack.data reference.data ||
    { echo "the package differs between runs"; exit 1; }
  package one "$tool" -J=1; peaks_one+=("$last_peak")
  cmp -s src/pack.toc reference.toc && cmp -s src/pack.data reference.data ||
    { echo "-J=1 gives another package"; exit 1; }
  package two_two taskset -c "$two_cpus" "$tool" -J=2
  package two_one taskset -c "$two_cpus" "$tool" -J=1
  if [ -n "$old" ]; then package previous "$old"; fi

  rm -f tree.tar
  start=$(now_ns)
  tar -cf tree.tar -C src pack
  openssl dgst -sha1 tree.tar >/dev/null
  base+=($(( $(now_ns) - start )))
done
all=("${all[@]:1}")

echo "processors: $(nproc) (load average $(cut -d' ' -f1-3 /proc/loadavg)), medians of $runs runs$([ "${#on_terminal[@]}" -eq 0 ] || echo ", on a terminal")"
awk -v all="$(m "${all[@]}")" -v one="$(m "${one[@]}")" -v base="$(m "${base[@]}")" \
  -v tt="$(m "${two_two[@]}")" -v to="$(m "${two_one[@]}")" \
  -v old="$([ -n "$old" ] && m "${previous[@]}" || echo 0)" \
  -v peak="$(m "${peaks[@]}")" -v peak1="$(m "${peaks_one[@]}")" -v largest="$largest" \
  -v cpus="$two_cpus" 'BEGIN {
  printf "tar -cf + openssl dgst -sha1: %.3f s\n", base / 1e9
  printf "all processors: %.3f s, ratio to tar + sha1 %.3f (target <= 0.5)\n", all / 1e9, all / base
  printf "-J=1: %.3f s, ratio to tar + sha1 %.3f\n", one / 1e9, one / base
  if (old > 0) printf "earlier program: %.3f s; -J=1 / earlier %.3f (target <= 1)\n", old / 1e9, one / old
  printf "two processors (%s): -J=2 %.3f s, -J=1 %.3f s, ratio %.3f (target <= 1)\n",
         cpus, tt / 1e9, to / 1e9, tt / to
  limit = largest / 1024 + 256 * 1024
  printf "peak memory: all processors %.1f MiB, -J=1 %.1f MiB; largest + 256 MiB = %.1f MiB (%s)\n",
         peak / 1024, peak1 / 1024, limit / 1024, (peak <= limit && peak1 <= limit) ? "within" : "OVER"
}'
[ "${#on_terminal[@]}" -eq 0 ] || echo "progress lines drawn in the last run:" \
  "$(grep -o 'Packaging resources\|Digesting chunks' "$work/terminal.log" | wc -l)"
