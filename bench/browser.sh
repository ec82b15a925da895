#!/usr/bin/env bash
# The package browser on the TOC of COUNT (1,000,000) records, in headless
# Chromium: the first screen of rows within 1 s of the page's request, and
# each step of scrolling from the top to the end of every record (a search
# that opens all folders) drawn within 100 ms; medians of RUNS runs. The
# baseline, measured in the same run: -L of the same TOC, which reads and
# prints every record. Run by bench/run.sh browser; BUILD names the build.
set -euo pipefail
source "$(dirname "$0")/common/timing.sh"
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-bench}
RUNS=${RUNS:-3}
COUNT=${COUNT:-1000000}
STEPS=${STEPS:-20}

scripts/setup.sh browser
cmake --build "$BUILD" --target morvale_browser make_list_package morvale_tool >/dev/null
program=$(realpath "$BUILD/Morvale-TOC-DATA-Browser")
tmp=$(mktemp -d "${TMPDIR:-/tmp}/morvale-bench-browser-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
"$BUILD/bench/make_list_package" "$tmp/many.toc" "$COUNT"
cat "$tmp/many.toc" >/dev/null  # from the page cache

listing=()
for _ in $(seq "$RUNS"); do
  listing+=("$(elapsed_ns "$BUILD/Morvale-TOC-DATA-Tool" -L -T="$tmp/many.toc")")
done
: >"$tmp/runs.jsonl"
for _ in $(seq "$RUNS"); do
  node bench/browser_page.mjs "$program" "$tmp/many.toc" "$STEPS" >>"$tmp/runs.jsonl"
done
echo "processors: $(nproc) (load average $(cut -d' ' -f1-3 /proc/loadavg))"
node -e '
const runs = require("fs").readFileSync(process.argv[1], "utf8").trim().split("\n").map(JSON.parse);
const median = (key) => runs.map((r) => r[key]).sort((a, b) => a - b)[Math.floor(runs.length / 2)];
const listing = Number(process.argv[2]) / 1e6;
const r = runs[0];
console.log(`medians of ${runs.length} runs; TOC of ${process.argv[3]} records, ${r.rows} rows with every folder open`);
console.log(`program ready (TOC read, tree built) ${median("ready_ms")} ms; -L of the same TOC ${listing.toFixed(0)} ms (baseline)`);
console.log(`first screen ${median("first_screen_ms")} ms after the page was asked for (target <= 1000 ms), ratio to -L ${(median("first_screen_ms") / listing).toFixed(2)}`);
console.log(`search "**" opening every folder ${median("search_ms")} ms`);
console.log(`scrolling to the end in ${process.argv[4]} steps: median ${median("step_median_ms")} ms, slowest ${median("step_max_ms")} ms a step (target <= 100 ms); last row ${r.last_row}`);
' "$tmp/runs.jsonl" "$(m "${listing[@]}")" "$COUNT" "$STEPS"
