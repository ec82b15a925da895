#!/usr/bin/env bash
# The integrity check by the Windows program under Wine against the Linux
# program's check of the same package, measured in this run (medians of RUNS
# runs), with -J=1 and on all processors. Most of the check is chunk digests,
# so this shows what each digest costs the Windows program beyond the hash
# itself. OLD=path/to/an/earlier/program.exe adds its time. Run by
# bench/run.sh verify_windows; BUILD names the Linux build.
set -euo pipefail
source "$(dirname "$0")/common/timing.sh"
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-bench}
RUNS=${RUNS:-3}
DATA_BYTES=${DATA_BYTES:-1073741824}
program="$BUILD/Morvale-TOC-DATA-Tool"
exe=build-windows/Morvale-TOC-DATA-Tool.exe

scripts/setup.sh windows
cmake --preset windows >/dev/null
cmake --build --preset windows --target morvale_tool >/dev/null

export WINEPREFIX="${WINEPREFIX:-$PWD/build-windows/wine-prefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot --init </dev/null >/dev/null 2>&1 && wineserver -w
fi
wineserver -p </dev/null >/dev/null 2>&1 || true

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"; wineserver -k 2>/dev/null || true' EXIT
"$BUILD/bench/make_verify_package" "$tmp/pack.toc" "$tmp/pack.data" tests/data/test-signing-key.pem \
  "$DATA_BYTES"
check=(-I -T="$tmp/pack.toc" -D="$tmp/pack.data")
wine_check() { wine "$@" </dev/null; }

# Both programs must pass the package, with no output, or the timing means nothing.
must_pass() {
  local out
  out=$("$@" "${check[@]}") && [ -z "$out" ] || {
    echo "verify_windows.sh: the check by $* failed: $out" >&2
    exit 1
  }
}
must_pass "$program"
must_pass wine_check "$exe"

cat "$tmp/pack.toc" "$tmp/pack.data" >/dev/null  # every run reads from the page cache
linux_one=() linux_all=() one=() all=() old_one=() old_all=()
for _ in $(seq "$RUNS"); do
  linux_one+=("$(elapsed_ns "$program" "${check[@]}" -J=1)")
  linux_all+=("$(elapsed_ns "$program" "${check[@]}")")
  one+=("$(elapsed_ns wine_check "$exe" "${check[@]}" -J=1)")
  all+=("$(elapsed_ns wine_check "$exe" "${check[@]}")")
  if [ -n "${OLD:-}" ]; then
    old_one+=("$(elapsed_ns wine_check "$OLD" "${check[@]}" -J=1)")
    old_all+=("$(elapsed_ns wine_check "$OLD" "${check[@]}")")
  fi
done
old_one_ns=0 old_all_ns=0
if [ -n "${OLD:-}" ]; then old_one_ns=$(m "${old_one[@]}") old_all_ns=$(m "${old_all[@]}"); fi

echo "processors: $(nproc) (load average $(cut -d' ' -f1-3 /proc/loadavg))"
awk -v lo="$(m "${linux_one[@]}")" -v la="$(m "${linux_all[@]}")" -v one="$(m "${one[@]}")" \
  -v all="$(m "${all[@]}")" -v oo="$old_one_ns" -v oa="$old_all_ns" -v data="$DATA_BYTES" \
  -v chunks="$(( (DATA_BYTES + 0x4FFFF) / 0x50000 ))" -v runs="$RUNS" 'BEGIN {
  printf "DATA %d bytes (%d chunks), medians of %d runs\n", data, chunks, runs
  printf "-J=1: under Wine %.3f s, Linux %.3f s, ratio %.2f\n", one / 1e9, lo / 1e9, one / lo
  printf "all processors: under Wine %.3f s, Linux %.3f s, ratio %.2f\n", all / 1e9, la / 1e9, all / la
  if (oo > 0) printf "earlier program under Wine: -J=1 %.3f s (%.2f times this one), all processors %.3f s (%.2f times)\n",
                     oo / 1e9, oo / one, oa / 1e9, oa / all
}'
