#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehavior-
# Sanitizer) and runs each for a bounded time with a fixed seed, starting from
# its seed corpus in fuzz/corpus/ and the saved inputs in fuzz/regressions/.
# Fails on any finding. MORVALE_FUZZ_SECONDS sets the time per target (60).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh fuzz
seconds="${MORVALE_FUZZ_SECONDS:-60}"
targets=(fuzz_command_line fuzz_dot_segments fuzz_listing fuzz_name_pattern fuzz_verify fuzz_extract
  fuzz_key_files)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# fuzz_extract's scratch directory goes here too (libFuzzer ends without atexit).
export TMPDIR="$work"

# Saved inputs that once failed must pass now.
for target in "${targets[@]}"; do
  saved=(fuzz/regressions/"$target"/*)
  [ -e "${saved[0]}" ] || continue
  echo "== $target: ${#saved[@]} saved input(s)"
  build-fuzz/fuzz/"$target" "${saved[@]}" >"$work/$target-regressions.log" 2>&1 || {
    tail -40 "$work/$target-regressions.log"
    echo "$target: a saved input fails"
    exit 1
  }
done

# All targets at once, each on its own copy of the corpus.
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$work/$target"
  build-fuzz/fuzz/"$target" -seed=1 -max_total_time="$seconds" -timeout=20 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$work/$target-" \
    "$work/$target" fuzz/corpus/"$target" >"$work/$target.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "$target: $(grep -m1 -o 'Done [0-9]* runs in [0-9]* second(s)' "$work/$target.log")"
  else
    failed=1
    tail -60 "$work/$target.log"
    for artifact in "$work/$target"-*; do
      [ -e "$artifact" ] && echo "$target: finding $(basename "$artifact"): $(base64 -w0 "$artifact")"
    done
    echo "$target: FAILED"
  fi
done
exit "$failed"
