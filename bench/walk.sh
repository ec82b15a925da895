#!/usr/bin/env bash
# The walk below the extract directory and the listing's directory: COUNT
# resources (20,000) in 300 directories of 7 subdirectories each (2,401
# directories in all), extracted into an empty directory and again over the
# tree it wrote, against `tar -xf` of the same files into an empty directory
# and over its own tree, and packaged again against `tar -cf` of the tree
# followed by `openssl dgst -sha1` of the tar (packaging's flush included).
# Medians of RUNS runs (5), on all processors and with -J=1; for each of the
# three runs the system calls of the walk per file, counted by `strace -f -c`
# (openat, openat2, mkdirat, newfstatat, statx, close, unlinkat, faccessat2),
# beside tar's. Then COUNT records of one name, extracted with -J=1 and on
# all processors. Targets: calls per file into an empty directory <= 3.5,
# over the earlier tree <= 4.5, packaging <= 4.5; time ratios to tar <= 0.15
# (empty), <= 0.2 (over the tree), packaging <= 0.3; -J=1 no slower than
# the earlier program's -J=1; one name on all processors no slower than on
# one. OLD=path/to/an/earlier/program measures it the same way beside.
# Usage: BUILD=build-bench bash bench/walk.sh   (bench/run.sh walk does this)
set -euo pipefail
source "$(dirname "$0")/common/timing.sh"
BUILD=${BUILD:-build-bench}
RUNS=${RUNS:-5}
COUNT=${COUNT:-20000}
program=$(realpath "$BUILD/Morvale-TOC-DATA-Tool")
generator=$(realpath "$BUILD/bench/make_extract_package")
old=${OLD:+$(realpath "$OLD")}

work=$(mktemp -d "${TMPDIR:-/tmp}/morvale-bench-walk-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$generator" "$work" "$COUNT" 300 7 >generator.log
tar -cf files.tar -C tree pack
rm -rf tree

programs=(new)
[ -z "$old" ] || programs+=(old)
binary() { if [ "$1" = new ]; then echo "$program"; else echo "$old"; fi; }
# Runs a command in the background of nothing: its output must be empty.
quiet() {
  "$@" >output.log
  [ ! -s output.log ] || { echo "$*: printed"; head output.log; exit 1; }
}
# Appends the wall time (s) of a command to the file $1.
timed() {
  local into=$1 start
  shift
  start=$(date +%s%N)
  quiet "$@"
  echo "$(( $(date +%s%N) - start ))" | awk '{ printf "%.4f\n", $1 / 1e9 }' >>"$into"
}
extract() { (cd "$1" && quiet "$2" "${@:3}" -E=out/ -T="$work/pack.toc" -D="$work/pack.data"); }
untar() { quiet tar -xf "$work/files.tar" -C "$1"; }

# The tree that packaging reads, with its listing.
mkdir src && extract src "$program"
[ "$(wc -l <src/out/pack.toc.data.csv)" -eq "$COUNT" ] || { echo "listing is short"; exit 1; }
package() { rm -f src/out/pack.toc src/out/pack.data; quiet "$1" "${@:2}" -P=src/out/pack.toc.data.csv; }
tar_sha1() { rm -f tree.tar; tar -cf tree.tar -C src/out pack && openssl dgst -sha1 tree.tar >/dev/null; }

for run in $(seq "$RUNS"); do
  rm -rf t && mkdir t && sync
  timed tar.empty untar t
  timed tar.again untar t
  for p in "${programs[@]}"; do
    for jobs in all one; do
      flags=()
      [ "$jobs" = all ] || flags=(-J=1)
      rm -rf t && mkdir t && sync
      timed "$p.$jobs.empty" extract t "$(binary "$p")" "${flags[@]}"
      timed "$p.$jobs.again" extract t "$(binary "$p")" "${flags[@]}"
      # What the extraction left to write back must not share the disk
      # with packaging's flush.
      sync
      timed "$p.$jobs.package" package "$(binary "$p")" "${flags[@]}"
    done
  done
  sync
  timed tar.package tar_sha1
done
rm -rf t tree.tar
# Every program writes the same package from the tree.
package "$program" && cp src/out/pack.toc reference.toc && cp src/out/pack.data reference.data
for p in "${programs[@]}"; do
  package "$(binary "$p")" -J=1
  cmp -s src/out/pack.toc reference.toc && cmp -s src/out/pack.data reference.data ||
    { echo "$p -J=1 packages another package"; exit 1; }
done
rm -f reference.toc reference.data

wall() { median <"$1"; }
ratio() { awk -v a="$(wall "$1")" -v b="$(wall "$2")" 'BEGIN { printf "%.3f", a / b }'; }
echo "walk: $COUNT resources in 2,401 directories, DATA $(($(stat -c %s pack.data) >> 20)) MiB;" \
  "$(nproc) processors; medians of $RUNS runs"
printf '  %-30s %10s %7s %10s %7s %10s %7s\n' "" "empty" "/ tar" "over tree" "/ tar" \
  "packaging" "/ tar"
printf '  %-30s %9ss %7s %9ss %7s %9ss %7s\n' "tar -xf; tar -cf + sha1" "$(wall tar.empty)" "" \
  "$(wall tar.again)" "" "$(wall tar.package)" ""
for p in "${programs[@]}"; do
  for jobs in all one; do
    label="$([ "$p" = new ] && echo program || echo "earlier program")"
    label+=" $([ "$jobs" = all ] && echo "(all processors)" || echo "-J=1")"
    printf '  %-30s %9ss %7s %9ss %7s %9ss %7s\n' "$label" \
      "$(wall "$p.$jobs.empty")" "$(ratio "$p.$jobs.empty" tar.empty)" \
      "$(wall "$p.$jobs.again")" "$(ratio "$p.$jobs.again" tar.again)" \
      "$(wall "$p.$jobs.package")" "$(ratio "$p.$jobs.package" tar.package)"
  done
done
if [ -n "$old" ]; then
  echo "  -J=1 / earlier -J=1: empty $(ratio new.one.empty old.one.empty)," \
    "over the tree $(ratio new.one.again old.one.again)," \
    "packaging $(ratio new.one.package old.one.package) (target <= 1 beyond noise)"
fi

# The calls of the walk, per file, of one run of each.
calls='openat|openat2|mkdirat|newfstatat|statx|close|unlinkat|faccessat|faccessat2'
per_file() {
  strace -f -c -o strace.txt "$@" >output.log 2>&1 || { cat output.log; exit 1; }
  awk -v count="$COUNT" -v calls="^($calls)\$" '
    $NF ~ calls { n[$NF] = $4; total += $4 }
    END {
      line = ""
      split("openat openat2 mkdirat newfstatat statx close unlinkat faccessat2", order, " ")
      for (i = 1; i <= 8; ++i) if (order[i] in n) line = line sprintf(" %s %d", order[i], n[order[i]])
      printf "%5.2f per file (%s )\n", total / count, line
    }' strace.txt
}
echo "  system calls of the walk (strace -f -c), targets: empty <= 3.5, over the tree <= 4.5," \
  "packaging <= 4.5"
rm -rf t && mkdir t
echo "    tar -xf into an empty directory:  $(per_file tar -xf files.tar -C t)"
echo "    tar -cf:                          $(per_file tar -cf tree.tar -C src/out pack)"
rm -f tree.tar
for p in "${programs[@]}"; do
  label="$([ "$p" = new ] && echo program || echo "earlier program")"
  rm -rf t && mkdir t
  echo "    $label, empty:$(printf '%*s' $((27 - ${#label})) '') $(cd t && per_file "$(binary "$p")" -E=out/ -T="$work/pack.toc" -D="$work/pack.data")"
  echo "    $label, over the tree:$(printf '%*s' $((19 - ${#label})) '') $(cd t && per_file "$(binary "$p")" -E=out/ -T="$work/pack.toc" -D="$work/pack.data")"
  rm -f src/out/pack.toc src/out/pack.data
  echo "    $label, packaging:$(printf '%*s' $((23 - ${#label})) '') $(per_file "$(binary "$p")" -P=src/out/pack.toc.data.csv)"
done
rm -rf t src

# One name for every record: they replace each other's file in record order.
mkdir one && "$generator" "$work/one" "$COUNT" 1 1 one >generator.log && rm -rf one/tree
for run in $(seq "$RUNS"); do
  for p in "${programs[@]}"; do
    rm -rf t && mkdir t
    (cd t && timed "../$p.name.all" "$(binary "$p")" -E=out/ -T="$work/one/pack.toc" -D="$work/one/pack.data")
    rm -rf t && mkdir t
    (cd t && timed "../$p.name.one" "$(binary "$p")" -J=1 -E=out/ -T="$work/one/pack.toc" -D="$work/one/pack.data")
  done
done
for p in "${programs[@]}"; do
  label="$([ "$p" = new ] && echo program || echo "earlier program")"
  echo "  $COUNT records of one name, $label: -J=1 $(wall "$p.name.one") s," \
    "all processors $(wall "$p.name.all") s, ratio $(ratio "$p.name.all" "$p.name.one") (target <= 1)"
done
