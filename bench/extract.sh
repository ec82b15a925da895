#!/usr/bin/env bash
# Extraction of a package of 20,000 resources (360 directories, a few bytes
# to a few MiB each) against `tar -xf` of an uncompressed tar of the same
# files, on the same filesystem: into an empty directory, and again over the
# tree that the same command wrote just before (tar over its own earlier
# tree). The program runs with -J=1 and with its default (one thread per
# processor), and on two processors (taskset) with -J=2 and -J=1. Prints
# medians of RUNS runs, each program figure as a ratio to tar's in the same
# case, and the peak memory against the TOC's size. Targets: -J=1 at most
# 1.0; the default at most 0.35 on 8 or more processors; -J=2 on two
# processors no slower than -J=1; peak memory at most the TOC's size +
# 64 MiB. OLD=path/to/an/earlier/program measures it the same way (it must
# give the same tree), for "-J=1 no slower than before". With TERMINAL=1 the
# program's timed runs have a terminal attached (on_terminal), so that they
# draw their progress line.
set -euo pipefail
source "$(dirname "$0")/common/timing.sh"
BUILD=${BUILD:-build-bench}
RUNS=${RUNS:-5}
COUNT=${COUNT:-20000}
program=$(realpath "$BUILD/Morvale-TOC-DATA-Tool")
generator=$(realpath "$BUILD/bench/make_extract_package")
old=${OLD:+$(realpath "$OLD")}

work=$(mktemp -d "${TMPDIR:-/tmp}/morvale-bench-extract-XXXXXX")
trap 'rm -rf "$work"' EXIT
on_terminal=""
[ "${TERMINAL:-0}" != 1 ] || on_terminal="$(realpath "$BUILD/bench/on_terminal") $work/terminal.log"
load_before=$(cut -d' ' -f1 /proc/loadavg)
"$generator" "$work" "$COUNT" >"$work/generator.log"
tar -cf "$work/files.tar" -C "$work/tree" pack
rm -rf "$work/tree"

# The commands measured, each writing into the directory it is given.
variants=(tar one all two_two two_one)
[ -z "$old" ] || variants+=(old)
run_variant() {
  local variant=$1 target=$2
  local extract=(-E=out/ -T="$work/pack.toc" -D="$work/pack.data")
  case $variant in
    tar) tar -xf "$work/files.tar" -C "$target" ;;
    one) (cd "$target" && $on_terminal "$program" -J=1 "${extract[@]}") ;;
    all) (cd "$target" && $on_terminal "$program" "${extract[@]}") ;;
    two_two) (cd "$target" && taskset -c "$two_cpus" "$program" -J=2 "${extract[@]}") ;;
    two_one) (cd "$target" && taskset -c "$two_cpus" "$program" -J=1 "${extract[@]}") ;;
    old) (cd "$target" && "$old" "${extract[@]}") ;;
  esac
}
# Runs a variant under /usr/bin/time; appends "wall rss" (s, KiB) to $1.
measure() {
  local into=$1
  shift
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >"$work/output.log"
  [ ! -s "$work/output.log" ] || { echo "$*: printed"; head "$work/output.log"; exit 1; }
  cat "$work/time.txt" >>"$into"
}
export -f run_variant
export work program old on_terminal two_cpus

# Once, untimed: every variant gives the same tree, and the listing is whole.
for variant in "${variants[@]}"; do
  mkdir -p "$work/check-$variant"
  run_variant "$variant" "$work/check-$variant" >"$work/output.log"
  [ ! -s "$work/output.log" ] || { echo "$variant printed:"; head "$work/output.log"; exit 1; }
done
for variant in one all two_two old; do
  [ -d "$work/check-$variant" ] || continue
  diff -r "$work/check-$variant/out/pack" "$work/check-tar/pack" >/dev/null ||
    { echo "$variant: trees differ"; exit 1; }
  [ "$(wc -l <"$work/check-$variant/out/pack.toc.data.csv")" -eq "$COUNT" ] ||
    { echo "$variant: listing is short"; exit 1; }
done
cmp -s "$work/check-one/out/pack.toc.data.csv" "$work/check-all/out/pack.toc.data.csv" ||
  { echo "the listings of -J=1 and of all threads differ"; exit 1; }
rm -rf "$work"/check-*

for run in $(seq "$RUNS"); do
  # A different variant goes first in each run, so that none always meets
  # another's writeback.
  count=${#variants[@]}
  for i in $(seq 0 $((count - 1))); do
    variant=${variants[$(((run + i) % count))]}
    target="$work/target-$variant"
    rm -rf "$target" && mkdir "$target" && sync
    measure "$work/$variant.empty" bash -c "run_variant $variant '$target'"
    sync
    measure "$work/$variant.again" bash -c "run_variant $variant '$target'"
    rm -rf "$target"
  done
done

wall() { awk '{ print $1 }' "$work/$1" | median; }
rss_mib() { awk '{ print $2 }' "$work/$1" | sort -n | tail -1 | awk '{ printf "%.1f", $1 / 1024 }'; }
toc_mib=$(stat -c %s "$work/pack.toc" | awk '{ printf "%.1f", $1 / 1048576 }')
data_mib=$(stat -c %s "$work/pack.data" | awk '{ printf "%.0f", $1 / 1048576 }')
processors=$(nproc)

echo "extract: $COUNT resources, DATA $data_mib MiB, TOC $toc_mib MiB; $processors processors;" \
  "load average $load_before before, $(cut -d' ' -f1 /proc/loadavg) after; medians of $RUNS runs" \
  "$([ -z "$on_terminal" ] || echo "; on a terminal")"
printf '  %-24s %-26s %s\n' "" "empty target" "over its earlier tree"
printf '  %-24s wall %6.2f s %14s wall %6.2f s\n' "tar -xf" "$(wall tar.empty)" "" "$(wall tar.again)"
row() {
  local label=$1 variant=$2
  awk -v l="$label" -v e="$(wall "$variant.empty")" -v a="$(wall "$variant.again")" \
    -v te="$(wall tar.empty)" -v ta="$(wall tar.again)" 'BEGIN {
    printf "  %-24s wall %6.2f s  ratio %5.2f   wall %6.2f s  ratio %5.2f\n", l, e, e / te, a, a / ta }'
}
row "program -J=1" one
row "program ($processors threads)" all
[ -z "$old" ] || row "earlier program" old
awk -v te="$(wall two_two.empty)" -v oe="$(wall two_one.empty)" -v ta="$(wall two_two.again)" \
  -v oa="$(wall two_one.again)" -v cpus="$two_cpus" 'BEGIN {
  printf "  two processors (%s): -J=2 / -J=1 %.2f (empty), %.2f (over the earlier tree)\n",
         cpus, te / oe, ta / oa }'
[ -z "$on_terminal" ] ||
  echo "  progress lines drawn in the last run: $(grep -o 'Extracting resources' "$work/terminal.log" | wc -l)"
echo "  peak memory: program -J=1 $(rss_mib one.empty) / $(rss_mib one.again) MiB," \
  "$processors threads $(rss_mib all.empty) / $(rss_mib all.again) MiB;" \
  "tar $(rss_mib tar.empty) MiB (target: TOC + 64 = $(awk -v t="$toc_mib" 'BEGIN { printf "%.1f", t + 64 }') MiB)"
echo "  targets: -J=1 ratio <= 1.0 (and no slower than the earlier program); $processors threads" \
  "ratio <= 0.35 with 8 or more processors; two processors -J=2 / -J=1 <= 1.0"
