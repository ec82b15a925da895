#!/usr/bin/env bash
# Runs the benchmarks and prints, for each, the ratio of the program's time
# (and memory) to a baseline measured in the same run.
# Usage: bench/run.sh [NAME...]   (NAME: a bench/NAME.sh script; default all)
# TERMINAL=1 bench/run.sh ... times the program with a terminal attached, so
# that it draws its progress line.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh bench
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null

names=("$@")
if [ "${#names[@]}" -eq 0 ]; then
  for script in bench/*.sh; do
    name=$(basename "$script" .sh)
    [ "$name" = run ] || names+=("$name")
  done
fi
for name in "${names[@]}"; do
  echo "== $name"
  BUILD=build-bench bash "bench/$name.sh"
done
