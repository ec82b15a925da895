#!/usr/bin/env bash
# Packaging benchmark: the tree and listing that extracting the extraction
# benchmark's package gives (COUNT resources in 360 directories, a few bytes
# to a few MiB each), packaged again, against `tar -cf` of the same tree
# followed by `openssl dgst -sha1` of the tar (reading every byte, writing
# them all once and hashing them once, as packaging does; packaging also
# flushes its files to disk before it renames them, which tar does not, and
# the script times that flush alone for comparison). Medians of RUNS runs
# measured in this run: on all processors (target: at most 0.3 times tar +
# sha1), with -J=1, and on two processors (taskset) with -J=2 against -J=1
# (target: at most 0.6). Peak memory that the program holds of its own,
# against 300 MiB, and its peak resident size, the pages of files it maps
# included (the DATA is written by position and never mapped, so that this
# does not grow with the DATA). OLD=path/to/an/earlier/program
# adds its -J=1 time, for "-J=1 no slower than before". Then SMALL (default
# 1000000) resources of one byte, 100 to a directory, packaged against
# `tar -cf` of that tree (target: at most 1); SMALL=0 leaves that out. With
# TERMINAL=1 the program's timed runs on all processors have a terminal
# (on_terminal), so that they draw their progress line.
# Usage: BUILD=build-bench bash bench/package.sh   (bench/run.sh package does this)
set -euo pipefail
source "$(dirname "$0")/common/timing.sh"
cd "$(dirname "$0")/.."

build=${BUILD:-build-bench}
count=${COUNT:-20000}
runs=${RUNS:-5}
tool="$PWD/$build/Morvale-TOC-DATA-Tool"
bench_bin="$PWD/$build/bench"
peak_memory="$bench_bin/peak_anon_memory"
small=${SMALL:-1000000}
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
  "$peak_memory" "$@" -P=src/pack.toc.data.csv >tool.out 2>memory.txt
  into+=($(( $(now_ns) - start )))
  if [ -s tool.out ]; then cat tool.out; exit 1; fi
  read -r last_peak last_resident <memory.txt
}

all=() one=() two_two=() two_one=() base=() previous=() peaks=() peaks_one=() resident=()
previous_resident=()
cd "$work"
package all "$tool"  # once untimed: the page cache holds the tree from here on
cp src/pack.toc reference.toc
cp src/pack.data reference.data
for ((run = 1; run <= runs; ++run)); do
  package all "${on_terminal[@]}" "$tool"; peaks+=("$last_peak"); resident+=("$last_resident")
  cmp -s src/pack.toc reference.toc && cmp -s src/pack.data reference.data ||
    { echo "the package differs between runs"; exit 1; }
  package one "$tool" -J=1; peaks_one+=("$last_peak")
  cmp -s src/pack.toc reference.toc && cmp -s src/pack.data reference.data ||
    { echo "-J=1 gives another package"; exit 1; }
  package two_two taskset -c "$two_cpus" "$tool" -J=2
  package two_one taskset -c "$two_cpus" "$tool" -J=1
  if [ -n "$old" ]; then package previous "$old" -J=1; previous_resident+=("$last_resident"); fi

  rm -f tree.tar
  start=$(now_ns)
  tar -cf tree.tar -C src pack
  openssl dgst -sha1 tree.tar >/dev/null
  base+=($(( $(now_ns) - start )))
done
all=("${all[@]:1}")
# What flushing that many bytes to this disk takes, alone.
flush=()
for ((run = 1; run <= 3; ++run)); do
  sync
  start=$(now_ns)
  dd if=src/pack.data of=flush.bin bs=4M conv=fdatasync status=none
  flush+=($(( $(now_ns) - start )))
  rm -f flush.bin
done

echo "processors: $(nproc) (load average $(cut -d' ' -f1-3 /proc/loadavg)), medians of $runs runs$([ "${#on_terminal[@]}" -eq 0 ] || echo ", on a terminal")"
awk -v all="$(m "${all[@]}")" -v one="$(m "${one[@]}")" -v base="$(m "${base[@]}")" \
  -v tt="$(m "${two_two[@]}")" -v to="$(m "${two_one[@]}")" \
  -v old="$([ -n "$old" ] && m "${previous[@]}" || echo 0)" \
  -v peak="$(m "${peaks[@]}")" -v peak1="$(m "${peaks_one[@]}")" -v flush="$(m "${flush[@]}")" \
  -v rss="$(m "${resident[@]}")" \
  -v old_rss="$([ -n "$old" ] && m "${previous_resident[@]}" || echo 0)" \
  -v cpus="$two_cpus" 'BEGIN {
  printf "tar -cf + openssl dgst -sha1: %.3f s; flushing the DATA alone to this disk: %.3f s\n",
         base / 1e9, flush / 1e9
  printf "all processors: %.3f s, ratio to tar + sha1 %.3f (target <= 0.3)\n", all / 1e9, all / base
  printf "-J=1: %.3f s, ratio to tar + sha1 %.3f\n", one / 1e9, one / base
  if (old > 0) printf "earlier program -J=1: %.3f s; -J=1 / earlier %.3f (target <= 1)\n", old / 1e9, one / old
  printf "two processors (%s): -J=2 %.3f s, -J=1 %.3f s, ratio %.3f (target <= 0.6)\n",
         cpus, tt / 1e9, to / 1e9, tt / to
  printf "peak memory of its own: all processors %.1f MiB, -J=1 %.1f MiB (target <= 300 MiB: %s)\n",
         peak / 1024, peak1 / 1024, (peak <= 300 * 1024 && peak1 <= 300 * 1024) ? "within" : "OVER"
  printf "peak resident size, mapped pages included: %.1f MiB", rss / 1024
  if (old_rss > 0) printf " (earlier program, -J=1: %.1f MiB)", old_rss / 1024
  printf "\n"
}'
[ "${#on_terminal[@]}" -eq 0 ] || echo "progress lines drawn in the last run:" \
  "$(grep -o 'Measuring resources\|Packaging resources' "$work/terminal.log" | wc -l)"

[ "$small" -gt 0 ] || exit 0
rm -rf "$work/src" "$work"/*.tar
"$bench_bin/make_small_tree" "$work" small "$small" 100
small_tool=() small_tar=()
for ((run = 1; run <= 3; ++run)); do
  rm -f small.toc small.data
  start=$(now_ns)
  "$tool" -P=small.toc.data.csv >tool.out
  small_tool+=($(( $(now_ns) - start )))
  if [ -s tool.out ]; then cat tool.out; exit 1; fi
  rm -f small.tar
  start=$(now_ns)
  tar -cf small.tar small
  small_tar+=($(( $(now_ns) - start )))
done
awk -v tool="$(m "${small_tool[@]}")" -v tar="$(m "${small_tar[@]}")" -v count="$small" 'BEGIN {
  printf "%d resources of 1 byte, 100 to a directory: %.3f s against tar -cf %.3f s, ratio %.3f (target <= 1)\n",
         count, tool / 1e9, tar / 1e9, tool / tar
}'
