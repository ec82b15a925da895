#!/usr/bin/env bash
# Extraction of a package of 20,000 resources (360 directories, a few bytes
# to a few MiB each) against `tar -xf` of an uncompressed tar of the same
# files: same filesystem, a fresh empty target for every run, medians of
# RUNS runs. Prints the ratio program / tar (target: at most 1.0). With
# TERMINAL=1 the program's timed runs have a terminal attached (on_terminal),
# so that they draw their progress line.
set -euo pipefail
BUILD=${BUILD:-build-bench}
RUNS=${RUNS:-9}
COUNT=${COUNT:-20000}
program=$(realpath "$BUILD/Morvale-TOC-DATA-Tool")
generator=$(realpath "$BUILD/bench/make_extract_package")

work=$(mktemp -d "${TMPDIR:-/tmp}/morvale-bench-extract-XXXXXX")
trap 'rm -rf "$work"' EXIT
on_terminal=()
[ "${TERMINAL:-0}" != 1 ] || on_terminal=("$(realpath "$BUILD/bench/on_terminal")" "$work/terminal.log")
"$generator" "$work" "$COUNT"
tar -cf "$work/files.tar" -C "$work/tree" pack
rm -rf "$work/tree"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
fresh() { rm -rf "$work/out" "$work/tar-out"; mkdir "$work/tar-out"; sync; }

# Runs a command under /usr/bin/time; appends "wall cpu rss" (s, s, KiB) to $1.
measure() {
  local into=$1
  shift
  /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "$@" >"$work/output.log"
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time.txt" >>"$into"
}
run_program() {
  (cd "$work" && measure "$work/program.times" "${on_terminal[@]}" "$program" -E=out/ -T=pack.toc -D=pack.data)
}
run_tar() { measure "$work/tar.times" tar -xf "$work/files.tar" -C "$work/tar-out"; }

# Once, untimed: both give the same tree, and the program says nothing.
fresh
(cd "$work" && "$program" -E=out/ -T=pack.toc -D=pack.data >"$work/program.log")
tar -xf "$work/files.tar" -C "$work/tar-out"
diff -r "$work/out/pack" "$work/tar-out/pack" >/dev/null || { echo "trees differ"; exit 1; }
[ ! -s "$work/program.log" ] || { echo "the program printed:"; head "$work/program.log"; exit 1; }
[ "$(wc -l <"$work/out/pack.toc.data.csv")" -eq "$COUNT" ] || { echo "listing is short"; exit 1; }

: >"$work/program.times"
: >"$work/tar.times"
for run in $(seq "$RUNS"); do
  # Alternate which goes first, so that neither always meets the other's writeback.
  fresh
  if [ $((run % 2)) -eq 1 ]; then run_program; fresh; run_tar; else run_tar; fresh; run_program; fi
done
column() { awk -v c="$2" '{ print $c }' "$1" | median; }
program_wall=$(column "$work/program.times" 1) tar_wall=$(column "$work/tar.times" 1)
program_cpu=$(column "$work/program.times" 2) tar_cpu=$(column "$work/tar.times" 2)

echo "extract: $COUNT resources, medians of $RUNS runs$([ "${#on_terminal[@]}" -eq 0 ] || echo ", on a terminal")"
[ "${#on_terminal[@]}" -eq 0 ] ||
  echo "  progress lines drawn in the last run: $(grep -o 'Extracting resources' "$work/terminal.log" | wc -l)"
echo "  program  wall ${program_wall} s  cpu ${program_cpu} s  max RSS $(column "$work/program.times" 3) KiB"
echo "  tar -xf  wall ${tar_wall} s  cpu ${tar_cpu} s  max RSS $(column "$work/tar.times" 3) KiB"
awk -v p="$program_wall" -v t="$tar_wall" -v pc="$program_cpu" -v tc="$tar_cpu" 'BEGIN {
  printf "  time ratio program/tar: %.2f (target <= 1.0); cpu ratio %.2f\n", p / t, pc / tc }'
