#!/usr/bin/env bash
# The long proof runs: the soak of the frame splitter and log (1 GB of mixed
# stream by default), a minute of flooding the line, and a thousand starts and
# stops, in the given preset's build (default debug; asan for the sanitizers).
# Usage: scripts/soak.sh [preset] [soak megabytes] [flood seconds] [cycles]
# The short runs of the same tests are part of the ordinary test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-debug}
export QUALVEN_SOAK_MB=${2:-1024}
export QUALVEN_FLOOD_SECONDS=${3:-60}
export QUALVEN_CYCLES=${4:-1000}
export QT_QPA_PLATFORM=offscreen
if [ "$preset" = asan ]; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions=$(pwd)/tests/lsan.supp
fi

build=build/$preset
cmake --preset "$preset" >/dev/null
cmake --build "$build" -j2 --target tst_soak tst_flood tst_start_stop_cycles
for test in tst_soak tst_flood tst_start_stop_cycles; do
  echo "== $test"
  time "$build/tests/reliability/$test"
done
