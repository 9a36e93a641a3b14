#!/usr/bin/env bash
# Duration of the automatic check on the clean simulated box at real pacing,
# as an operator on the bench would wait for it: the whole command, start to
# exit. Prints each run and the shortest, median and longest; the target is
# 15 s at most.
# Usage: scripts/check-duration.sh [runs, default 5] [preset, default release]
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
preset=${2:-release}

cmake --preset "$preset" >/dev/null
cmake --build "build/$preset" -j2 --target qualven-tests >/dev/null
program="build/$preset/app/qualven-tests"

durations=()
for ((run = 1; run <= runs; ++run)); do
  start=$(date +%s.%N)
  verdict=$("$program" --check --simulate | tail -n 1)
  end=$(date +%s.%N)
  seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')
  durations+=("$seconds")
  printf 'run %d: %.2f s, %s\n' "$run" "$seconds" "$verdict"
  [[ $verdict == CONFORME ]] || { echo "the clean box did not pass" >&2; exit 1; }
done

printf '%s\n' "${durations[@]}" | sort -n | awk -v target=15 '
  { d[NR] = $1 }
  END {
    median = (NR % 2) ? d[(NR + 1) / 2] : (d[NR / 2] + d[NR / 2 + 1]) / 2
    printf "shortest %.2f s, median %.2f s, longest %.2f s (target %d s)\n", d[1], median, d[NR], target
    exit d[NR] > target
  }'
