#!/usr/bin/env bash
# Update benchmark: one resource of the extraction benchmark's package
# (COUNT resources in 360 directories, a few bytes to a few MiB each, packaged
# so that its digests are right) replaced in place with -U, against the loop
# without it: extracting the package into an empty directory (-E), then
# packaging it back (-P). Both rewrite and flush the whole DATA; the update
# checks the package first (-IES: it is unsigned), reads one file instead of
# COUNT and writes no tree. Medians of RUNS runs measured in this run: on all
# processors (target: at most 0.5 of -E then -P) and with -J=1 against the
# same loop with -J=1. Peak memory that the update holds of its own (the
# page cache excluded), against the TOC + 64 MiB. The updated
# package is checked to be -P's of the edited tree.
# Usage: BUILD=build-bench bash bench/update.sh   (bench/run.sh update does this)
set -euo pipefail
source "$(dirname "$0")/common/timing.sh"
cd "$(dirname "$0")/.."

build=${BUILD:-build-bench}
count=${COUNT:-20000}
runs=${RUNS:-5}
tool="$PWD/$build/Morvale-TOC-DATA-Tool"
peak_memory="$PWD/$build/bench/peak_anon_memory"
work=$(mktemp -d "${TMPDIR:-/tmp}/morvale-bench-update-XXXXXX")
trap 'rm -rf "$work"' EXIT

"$build/bench/make_extract_package" "$work" "$count" >/dev/null
cd "$work"
rm -rf tree
# The package with its digests right, so that the update's check passes.
"$tool" -E=made/ -T=pack.toc -D=pack.data >made.log
"$tool" -P=made/pack.toc.data.csv >>made.log
[ ! -s made.log ] || { cat made.log; exit 1; }
mv made/pack.toc made/pack.data .
rm -rf made
toc_bytes=$(stat -c %s pack.toc)
data_bytes=$(stat -c %s pack.data)
# The resource in the middle of the listing, replaced by one of 1,000 bytes
# more, so that every resource after it moves.
"$tool" -L -T=pack.toc >listing.txt
middle=$(sed -n "$(( (count + 1) / 2 ))p" listing.txt)
name=${middle#*,*,*,*,}
size=$(( 16#$(cut -d, -f1 <<<"$middle" | cut -c3-) ))
mkdir -p "change/mod/$(dirname "$name")"
head -c $(( size + 1000 )) /dev/urandom >"change/mod/$name"
printf '%s\n' "$(cut -d, -f3- <<<"$middle")" >change/mod.toc.data.csv
echo "package: $count resources, DATA $data_bytes bytes, TOC $toc_bytes bytes; replacing \"$name\" ($size bytes) by $(( size + 1000 )) bytes"

now_ns() { date +%s%N; }
mkdir original
cp pack.toc pack.data original/

# The loop without -U: -E into an empty directory, then -P; appends its
# wall time (ns) to the named array.
extract_and_package() {
  local -n into=$1
  shift
  rm -rf loop
  sync
  local start
  start=$(now_ns)
  "$tool" "$@" -E=loop/ -T=original/pack.toc -D=original/pack.data >tool.out
  "$tool" "$@" -P=loop/pack.toc.data.csv >>tool.out
  into+=($(( $(now_ns) - start )))
  if [ -s tool.out ]; then cat tool.out; exit 1; fi
}

# The update of pack.toc and pack.data, from the original pair; appends its
# wall time (ns) to the named array and sets last_peak (KiB).
update() {
  local -n into=$1
  shift
  cp original/pack.toc original/pack.data .
  sync  # the copy's own writeback does not fall into the timed run
  local start
  start=$(now_ns)
  "$peak_memory" "$tool" "$@" -IES -U=change/mod.toc.data.csv -T=pack.toc -D=pack.data \
    >tool.out 2>memory.txt
  into+=($(( $(now_ns) - start )))
  if [ -s tool.out ]; then cat tool.out; exit 1; fi
  last_peak=$(cat memory.txt)
}

all=() one=() loop=() loop_one=() peaks=() peaks_one=()
update all  # once untimed: the page cache holds both from here on
all=()
for ((run = 1; run <= runs; ++run)); do
  update all; peaks+=("$last_peak")
  update one -J=1; peaks_one+=("$last_peak")
  extract_and_package loop
  extract_and_package loop_one -J=1
done
# The update is -P's of the tree the loop extracted, with the file replaced.
cp "change/mod/$name" "loop/pack/$name"
"$tool" -P=loop/pack.toc.data.csv >tool.out
cmp -s loop/pack.toc pack.toc && cmp -s loop/pack.data pack.data ||
  { echo "the update is not -P's of the edited tree"; exit 1; }

# What the update cannot do without on this disk: flushing a DATA of this
# size, and removing the earlier one once the new TOC has its name.
flush=() removal=()
for ((run = 1; run <= 3; ++run)); do
  sync
  start=$(now_ns)
  dd if=pack.data of=flush.bin bs=4M conv=fdatasync status=none
  flush+=($(( $(now_ns) - start )))
  sync
  start=$(now_ns)
  rm flush.bin
  removal+=($(( $(now_ns) - start )))
done

echo "processors: $(nproc) (load average $(cut -d' ' -f1-3 /proc/loadavg)), medians of $runs runs"
awk -v all="$(m "${all[@]}")" -v one="$(m "${one[@]}")" -v loop="$(m "${loop[@]}")" \
  -v loop1="$(m "${loop_one[@]}")" -v peak="$(m "${peaks[@]}")" -v peak1="$(m "${peaks_one[@]}")" \
  -v toc="$toc_bytes" -v flush="$(m "${flush[@]}")" -v removal="$(m "${removal[@]}")" 'BEGIN {
  printf "-E then -P: all processors %.3f s, -J=1 %.3f s\n", loop / 1e9, loop1 / 1e9
  printf "flushing the DATA alone to this disk: %.3f s; removing the earlier DATA: %.3f s\n",
         flush / 1e9, removal / 1e9
  printf "all processors: %.3f s, ratio to -E then -P %.3f (target <= 0.5)\n", all / 1e9, all / loop
  printf "-J=1: %.3f s, ratio to -E then -P with -J=1 %.3f\n", one / 1e9, one / loop1
  limit = toc / 1024 + 64 * 1024
  printf "peak memory of its own: all processors %.1f MiB, -J=1 %.1f MiB (target <= the TOC + 64 MiB, %.1f MiB: %s)\n",
         peak / 1024, peak1 / 1024, limit / 1024, (peak <= limit && peak1 <= limit) ? "within" : "OVER"
}'
