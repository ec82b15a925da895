#!/usr/bin/env bash
# JSON Lines against the text, medians of RUNS runs measured in this run:
# -L --json of a TOC of COUNT (1,000,000) records against -L of it (target:
# at most 2 times; the JSON lines are about 2.5 times as long). Run by
# bench/run.sh json; BUILD names the build.
set -euo pipefail
source "$(dirname "$0")/common/timing.sh"
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-bench}
RUNS=${RUNS:-7}
COUNT=${COUNT:-1000000}
program="$BUILD/Morvale-TOC-DATA-Tool"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/morvale-bench-json-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
"$BUILD/bench/make_list_package" "$tmp/many.toc" "$COUNT"

# A line for each record, and the start and end, or the timing means nothing.
"$program" -L -T="$tmp/many.toc" >"$tmp/text.txt"
"$program" -L --json -T="$tmp/many.toc" >"$tmp/json.txt"
[ "$(wc -l <"$tmp/text.txt")" -eq "$COUNT" ] && [ "$(wc -l <"$tmp/json.txt")" -eq $((COUNT + 2)) ] ||
  { echo "json.sh: wrong line counts" >&2; exit 1; }
tail -n 1 "$tmp/json.txt" | grep -q "\"outcome\":\"ok\",\"exit_code\":0,\"counts\":{\"resource\":$COUNT," ||
  { echo "json.sh: the end object is not the listing's" >&2; exit 1; }

cat "$tmp/many.toc" >/dev/null
text=() json=()
for _ in $(seq "$RUNS"); do
  text+=("$(elapsed_ns "$program" -L -T="$tmp/many.toc")")
  json+=("$(elapsed_ns "$program" -L --json -T="$tmp/many.toc")")
done
echo "processors: $(nproc) (load average $(cut -d' ' -f1-3 /proc/loadavg))"
awk -v t="$(m "${text[@]}")" -v j="$(m "${json[@]}")" -v count="$COUNT" -v runs="$RUNS" \
  -v text_bytes="$(stat -c %s "$tmp/text.txt")" -v json_bytes="$(stat -c %s "$tmp/json.txt")" 'BEGIN {
  printf "TOC of %d records, medians of %d runs\n", count, runs
  printf "-L: %.3f s (%d bytes)\n", t / 1e9, text_bytes
  printf "-L --json: %.3f s (%d bytes, %.2f times as long), ratio %.2f (target <= 2)\n",
         j / 1e9, json_bytes, json_bytes / text_bytes, j / t
}'
