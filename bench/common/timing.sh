# Timing helpers that the benchmark scripts source.

# Wall time of a command in nanoseconds, its output thrown away.
elapsed_ns() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $((end - start))
}

# The median of the numbers on standard input, one a line; m: of its arguments.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
m() { printf '%s\n' "$@" | median; }

# Two processors this process may run on, for taskset: the first and the next.
two_cpus=$(taskset -pc $$ | awk -F': ' '{ print $2 }' | awk -F'[,-]' '{ print $1 "," ($1 + 1) }')
