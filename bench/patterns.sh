#!/usr/bin/env bash
# Selection by -O patterns against listing without them, medians of RUNS runs
# measured in this run: -L of a TOC of RECORDS (20,000) records with PATTERNS
# (10,000) patterns without wildcards, each picking one record (every other
# one in upper case with '\' for '/'), against -L of the same TOC without
# them (target: at most 1.5 times); and -L of a TOC of 4 records whose names
# are 60,000 bytes without a separator, with the 60,001-character pattern
# '?*?*...?*?' that matches each of them, against -L of it without (target:
# under 0.5 s). Reading a command line of 10,000 patterns costs time of its
# own, so the same command line without -L, which is refused once it is
# read, is timed too. OLD=path/to/an/earlier/program adds its times, from
# one run each (a program that matched each pattern on its own takes
# minutes). Run by bench/run.sh patterns; BUILD names the build.
set -euo pipefail
source "$(dirname "$0")/common/timing.sh"
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-bench}
RUNS=${RUNS:-5}
RECORDS=${RECORDS:-20000}
PATTERNS=${PATTERNS:-10000}
program=$(realpath "$BUILD/Morvale-TOC-DATA-Tool")
old=${OLD:+$(realpath "$OLD")}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/morvale-bench-patterns-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
"$BUILD/bench/make_list_package" "$tmp/many.toc" "$RECORDS"
"$BUILD/bench/make_list_package" "$tmp/long.toc" 4 60000
# The names that make_list_package gives record 2i.
mapfile -t literal < <(awk -v n="$PATTERNS" 'BEGIN {
  for (i = 0; i < n; i++) {
    r = 2 * i
    name = "textures/set" (r % 1000) "/resource" r ".dds"
    if (i % 2 == 1) { name = toupper(name); gsub("/", "\\", name) }
    print "-O=" name
  }
}')
long=-O=$(awk 'BEGIN { for (i = 0; i < 30000; i++) printf "?*"; printf "?" }')

# Each selection must pick what it should, or the timing means nothing: one
# line per literal pattern, and all four long names.
"$program" -L -T="$tmp/many.toc" "${literal[@]}" >"$tmp/literal.log" ||
  { tail -3 "$tmp/literal.log"; exit 1; }
[ "$(wc -l <"$tmp/literal.log")" -eq "$PATTERNS" ] || { echo "patterns.sh: wrong line count" >&2; exit 1; }
read_only() { "$program" -T="$tmp/many.toc" "${literal[@]}" || true; }
read_only | grep -q -- "--only flag was specified without" ||
  { echo "patterns.sh: the command line alone was not refused" >&2; exit 1; }
"$program" -L -T="$tmp/long.toc" >"$tmp/all.log"
"$program" -L -T="$tmp/long.toc" "$long" >"$tmp/long.log"
[ "$(wc -l <"$tmp/all.log")" -eq 4 ] && cmp -s "$tmp/all.log" "$tmp/long.log" ||
  { echo "patterns.sh: the long pattern does not pick every long name" >&2; exit 1; }

cat "$tmp/many.toc" "$tmp/long.toc" >/dev/null  # from the page cache
plain=() selected=() read=() unpicked=() picked=()
for _ in $(seq "$RUNS"); do
  plain+=("$(elapsed_ns "$program" -L -T="$tmp/many.toc")")
  selected+=("$(elapsed_ns "$program" -L -T="$tmp/many.toc" "${literal[@]}")")
  read+=("$(elapsed_ns read_only)")
  unpicked+=("$(elapsed_ns "$program" -L -T="$tmp/long.toc")")
  picked+=("$(elapsed_ns "$program" -L -T="$tmp/long.toc" "$long")")
done
old_selected=0 old_picked=0
if [ -n "$old" ]; then
  old_selected=$(elapsed_ns "$old" -L -T="$tmp/many.toc" "${literal[@]}")
  old_picked=$(elapsed_ns "$old" -L -T="$tmp/long.toc" "$long")
fi
echo "processors: $(nproc) (load average $(cut -d' ' -f1-3 /proc/loadavg))"
awk -v p="$(m "${plain[@]}")" -v s="$(m "${selected[@]}")" -v r="$(m "${read[@]}")" \
  -v u="$(m "${unpicked[@]}")" \
  -v l="$(m "${picked[@]}")" -v os="$old_selected" -v ol="$old_picked" -v runs="$RUNS" \
  -v records="$RECORDS" -v patterns="$PATTERNS" 'BEGIN {
  printf "medians of %d runs\n", runs
  printf "TOC of %d records: -L %.3f s, with %d literal patterns %.3f s, ratio %.2f (target <= 1.5)\n",
         records, p / 1e9, patterns, s / 1e9, s / p
  printf "  that command line read and refused without -L %.3f s; -L with the patterns less that %.3f s, ratio %.2f\n",
         r / 1e9, (s - r) / 1e9, (s - r) / p
  printf "4 names of 60000 bytes: -L %.3f s, with the 60001-character pattern %.3f s (target < 0.5 s), ratio %.1f\n",
         u / 1e9, l / 1e9, l / u
  if (os > 0) printf "earlier program, one run each: literal patterns %.2f s, long pattern %.2f s\n",
                     os / 1e9, ol / 1e9
}'
