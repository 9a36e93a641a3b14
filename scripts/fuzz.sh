#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz", clang) and runs each for a
# bounded time, starting from seeds cut from the real meter captures (and from
# record files for the record reader).
# Usage: scripts/fuzz.sh [seconds per target, default 60]
# FUZZ_BUILD_DIR moves the build folder (default build/fuzz). The corpus each
# run finds is kept in <build>/corpus/<target> and grows from run to run; a
# crashing input is written to <build>/artifacts/ and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-build/fuzz}
fixtures=${QUALVEN_FIXTURES_DIR:-$(pwd)/tests/fixtures/tic}
targets=(fuzz_frame_splitter fuzz_frame_checker fuzz_record_parser)
[ -f terminal/terminal_screen.cpp ] && targets+=(fuzz_terminal_screen)

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j2 --target fuzz_seeds "${targets[@]}"

"$build/fuzz/fuzz_seeds" "$fixtures" "$build/seeds"
mkdir -p "$build/artifacts"
for target in "${targets[@]}"; do
  echo "== $target: ${seconds} s"
  mkdir -p "$build/corpus/$target"
  # The screen drops chunks over 1024 bytes: short inputs reach all of it.
  max_len=20000
  seeds="$build/seeds"
  [ "$target" = fuzz_terminal_screen ] && max_len=4096
  # Record files, of today's format and an earlier one.
  [ "$target" = fuzz_record_parser ] && seeds="$(pwd)/tests/fixtures/records" && max_len=4096
  "$build/fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" \
    "$build/corpus/$target" "$seeds"
done
