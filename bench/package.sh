#!/usr/bin/env bash
# Packaging benchmark: packages 20,000 resource files of 1 GiB in all and
# compares the time with `tar -cf` of the same tree followed by
# `openssl dgst -sha1` of the tar file (reading every byte, writing them all
# once, and hashing them once, as packaging does). Prints the medians of
# several runs, their ratio (goal: 1.2 or less) and the program's peak memory
# against the largest resource + 32 MiB.
# Usage: BUILD=build-bench bash bench/package.sh   (bench/run.sh package does this)
# Environment: FILES (20000), BYTES (1073741824), RUNS (5); TERMINAL=1 gives
# the program's timed runs a terminal (on_terminal), so that they draw their
# progress line.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD:-build-bench}
files=${FILES:-20000}
bytes=${BYTES:-1073741824}
runs=${RUNS:-5}
tool="$PWD/$build/Morvale-TOC-DATA-Tool"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
on_terminal=()
[ "${TERMINAL:-0}" != 1 ] || on_terminal=("$PWD/$build/bench/on_terminal" "$work/terminal.log")

largest=$("$build/bench/make_resource_tree" "$work" level1 "$files" "$bytes")
echo "tree: $files files, $bytes bytes, largest $largest bytes (in $work)"

now_ns() { date +%s%N; }
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

tool_times=() base_times=() peaks=()
cd "$work"
for ((run = 1; run <= runs; ++run)); do
  rm -f level1.toc level1.data tree.tar
  start=$(now_ns)
  /usr/bin/time -v -o time.txt "${on_terminal[@]}" "$tool" -P=level1.toc.data.csv >tool.out
  tool_times+=($(( $(now_ns) - start )))
  peaks+=("$(awk -F': ' '/Maximum resident set size/ {print $2}' time.txt)")
  if [ -s tool.out ]; then cat tool.out; exit 1; fi

  start=$(now_ns)
  tar -cf tree.tar level1
  openssl dgst -sha1 tree.tar >/dev/null
  base_times+=($(( $(now_ns) - start )))
  echo "run $run: packaging $(( tool_times[-1] / 1000000 )) ms," \
       "tar + sha1 $(( base_times[-1] / 1000000 )) ms, peak ${peaks[-1]} KiB"
done

tool_ms=$(( $(printf '%s\n' "${tool_times[@]}" | median) / 1000000 ))
base_ms=$(( $(printf '%s\n' "${base_times[@]}" | median) / 1000000 ))
peak_kib=$(printf '%s\n' "${peaks[@]}" | median)
limit_kib=$(( (largest + 32 * 1024 * 1024) / 1024 ))
echo "median: packaging $tool_ms ms, tar + sha1 $base_ms ms$([ "${#on_terminal[@]}" -eq 0 ] || echo ", on a terminal")"
[ "${#on_terminal[@]}" -eq 0 ] || echo "progress lines drawn in the last run:" \
  "$(grep -o 'Packaging resources\|Digesting chunks' "$work/terminal.log" | wc -l)"
awk -v t="$tool_ms" -v b="$base_ms" 'BEGIN {printf "time ratio packaging / (tar + sha1): %.2f (goal <= 1.2)\n", t / b}'
echo "peak memory: $peak_kib KiB; largest resource + 32 MiB: $limit_kib KiB" \
     "($( [ "$peak_kib" -le "$limit_kib" ] && echo within || echo OVER ))"
