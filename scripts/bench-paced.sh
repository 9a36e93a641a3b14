#!/usr/bin/env bash
# This program against picocom at a serial line's own pace: a writer feeds the
# same TIC stream through a pseudo-terminal at 960 B/s, 30 kB/s and 300 kB/s,
# in the bytes due every 1 ms, every 16 ms and in 1024-byte writes, into this
# program (offscreen main window: terminal view, frame splitter, frame log) and
# into picocom logging to a file, alternating. Prints each run and the medians
# with their ranges: CPU % of a core, CPU per write, bytes logged, bytes the
# view showed and chunks it dropped, 99th-percentile delay from a frame's last
# byte to the log, peak memory, the machine's load.
# Usage: scripts/bench-paced.sh [--quick] [seconds per run, default 10] [runs each, default 3]
#                               [case ...]   (e.g. 30000/1ms 300000/1k)
#   --quick: 4-second runs.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=10
if [[ ${1:-} == --quick ]]; then
  seconds=4
  shift
fi
seconds=${1:-$seconds}
runs=${2:-3}
shift $(($# < 2 ? $# : 2))
fixtures=${QUALVEN_FIXTURES_DIR:-$(pwd)/tests/fixtures/tic}
command -v picocom >/dev/null || { echo "picocom is missing (scripts/install-deps.sh)" >&2; exit 1; }

cmake --preset release >/dev/null
cmake --build build/release -j2 --target bench_reader_subject paced_runner
QT_QPA_PLATFORM=offscreen build/release/bench/readers/paced_runner \
  "$(pwd)/build/release/bench/readers/bench_reader_subject" "$fixtures" "$seconds" "$runs" "$@"
