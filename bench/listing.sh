#!/usr/bin/env bash
# Reading the listing file: peak memory (also as a multiple of the listing's
# size) and time of packaging (-P) from three listings, each packaged once:
# - LINE_ENDS_BYTES (40 MiB) of line ends, every line rejected (target: peak
#   memory under 64 MiB, whatever the listing's size);
# - a valid listing of LINES (5,000,000) lines of 10 bytes, all naming one
#   resource of one byte, packaged whole;
# - LINES lines of 11 bytes, whose TOC would be too large: refused once the
#   listing is read, so that its figures are the reading's alone.
# OLD=path/to/an/earlier/program adds that program's figures for each, the
# ratios of the two, and checks that both printed and wrote the same.
# Usage: BUILD=build-bench bash bench/listing.sh   (bench/run.sh listing does this)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD:-build-bench}
lines=${LINES:-5000000}
line_ends=${LINE_ENDS_BYTES:-41943040}
tool="$PWD/$build/Morvale-TOC-DATA-Tool"
old=${OLD:+$(realpath "$OLD")}
work=$(mktemp -d "${TMPDIR:-/tmp}/morvale-bench-listing-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

head -c "$line_ends" /dev/zero | tr '\0' '\n' >ends.toc.data.csv
repeat() { awk -v n="$lines" -v line="$1" 'BEGIN { for (i = 0; i < n; ++i) print line }'; }
repeat 0x1,0x2,a >valid.toc.data.csv
mkdir valid && printf x >valid/a
repeat 0x1,0x2,ab >large.toc.data.csv

# Packages one listing with the given program: "seconds peak-KiB" on
# standard output, a checksum of what it printed in NAME.sum, what it wrote
# in NAME.written.
package() {
  local program=$1 name=$2
  rm -f "$name.toc" "$name.data"
  /usr/bin/time -f '%e %M' -o time.txt "$program" -P="$name.toc.data.csv" | cksum >"$name.sum" ||
    true
  { cat "$name.toc" "$name.data" 2>/dev/null || true; } | cksum >"$name.written"
  tail -1 time.txt  # after "Command exited with non-zero status", if there is one
}

echo "processors: $(nproc) (load average $(cut -d' ' -f1-3 /proc/loadavg)), one run each"
for name in ends valid large; do
  cat "$name.toc.data.csv" >/dev/null  # from the page cache
  read -r seconds peak < <(package "$tool" "$name")
  case $name in
    ends) what="$line_ends bytes of line ends" ;;
    valid) what="$lines valid lines, packaged" ;;
    large) what="$lines lines, TOC refused as too large" ;;
  esac
  awk -v what="$what" -v s="$seconds" -v p="$peak" -v size="$(stat -c %s "$name.toc.data.csv")" \
    -v name="$name" 'BEGIN {
    printf "%s: %.2f s, peak memory %.1f MiB, %.2f times the listing", what, s, p / 1024,
           p * 1024 / size
    if (name == "ends") printf " (target < 64 MiB: %s)", p / 1024 < 64 ? "within" : "OVER"
    printf "\n"
  }'
  if [ -n "$old" ]; then
    cp "$name.sum" "$name.new.sum"
    cp "$name.written" "$name.new.written"
    read -r old_seconds old_peak < <(package "$old" "$name")
    awk -v s="$old_seconds" -v p="$old_peak" -v ns="$seconds" -v np="$peak" 'BEGIN {
      printf "  earlier program: %.2f s, peak memory %.1f MiB; new / earlier: time %.2f, peak memory %.3f\n",
             s, p / 1024, (s > 0 ? ns / s : 1), np / p
    }'
    cmp -s "$name.sum" "$name.new.sum" || { echo "listing.sh: $name: the programs print otherwise"; exit 1; }
    cmp -s "$name.written" "$name.new.written" ||
      { echo "listing.sh: $name: the programs write otherwise"; exit 1; }
  fi
done
