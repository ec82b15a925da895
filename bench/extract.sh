#!/usr/bin/env bash
# Extraction of a package of 20,000 resources (360 directories, a few bytes
# to a few MiB each) against `tar -xf` of an uncompressed tar of the same
# files: same filesystem, a fresh empty target for every run, medians of
# RUNS runs. Prints the ratio program / tar (target: at most 1.0).
set -euo pipefail
BUILD=${BUILD:-build-bench}
RUNS=${RUNS:-7}
COUNT=${COUNT:-20000}
program=$(realpath "$BUILD/Morvale-TOC-DATA-Tool")
generator=$(realpath "$BUILD/bench/make_extract_package")

work=$(mktemp -d "${TMPDIR:-/tmp}/morvale-bench-extract-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$generator" "$work" "$COUNT"
tar -cf "$work/files.tar" -C "$work/tree" pack
rm -rf "$work/tree"

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
fresh() { rm -rf "$work/out" "$work/tar-out"; mkdir "$work/tar-out"; sync; }

time_program() {
  local start
  start=$(now)
  (cd "$work" && "$program" -E=out/ -T=pack.toc -D=pack.data >"$work/program.log")
  echo $(( $(now) - start ))
}
time_tar() {
  local start
  start=$(now)
  tar -xf "$work/files.tar" -C "$work/tar-out"
  echo $(( $(now) - start ))
}

# Once, untimed: both give the same tree, and the program says nothing.
fresh
time_program >/dev/null
time_tar >/dev/null
diff -r "$work/out/pack" "$work/tar-out/pack" >/dev/null || { echo "trees differ"; exit 1; }
[ ! -s "$work/program.log" ] || { echo "the program printed:"; head "$work/program.log"; exit 1; }
[ "$(wc -l <"$work/out/pack.toc.data.csv")" -eq "$COUNT" ] || { echo "listing is short"; exit 1; }

program_times=() tar_times=()
for run in $(seq "$RUNS"); do
  # Alternate which goes first, so that neither always meets the other's writeback.
  fresh
  if [ $((run % 2)) -eq 1 ]; then
    program_times+=("$(time_program)"); fresh; tar_times+=("$(time_tar)")
  else
    tar_times+=("$(time_tar)"); fresh; program_times+=("$(time_program)")
  fi
done
program_ms=$(printf '%s\n' "${program_times[@]}" | median | awk '{ printf "%.1f", $1 / 1e6 }')
tar_ms=$(printf '%s\n' "${tar_times[@]}" | median | awk '{ printf "%.1f", $1 / 1e6 }')

fresh
program_kib=$( (cd "$work" && /usr/bin/time -f %M "$program" -E=out/ -T=pack.toc -D=pack.data 2>&1 >/dev/null) )
fresh
tar_kib=$(/usr/bin/time -f %M tar -xf "$work/files.tar" -C "$work/tar-out" 2>&1)

echo "extract: $COUNT resources, median of $RUNS runs"
echo "  program  ${program_ms} ms  (max RSS ${program_kib} KiB)"
echo "  tar -xf  ${tar_ms} ms  (max RSS ${tar_kib} KiB)"
awk -v p="$program_ms" -v t="$tar_ms" 'BEGIN { printf "  time ratio program/tar: %.2f (target <= 1.0)\n", p / t }'
