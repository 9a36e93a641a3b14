#!/usr/bin/env bash
# This program against picocom at a serial line's own pace: a writer feeds the
# same TIC stream through a pseudo-terminal at 960 B/s, 30 kB/s and 300 kB/s,
# in the bytes due every 1 ms, every 16 ms and in 1024-byte writes, one reader
# at a time, alternating: this program's real main window drawn on an X server
# of its own with the xcb platform (terminal view, frame splitter, frame log),
# picocom logging to a file inside xterm on another X server of its own, and
# picocom alone with its console drained. Prints each run and the medians with
# their ranges: CPU % of a core (xterm with its picocom), the X server's CPU %,
# CPU per write, bytes logged, bytes the view showed and chunks it dropped,
# 99th-percentile delay from a frame's last byte to the log, peak memory, the
# machine's load; then the table of the program (+ X) against picocom in xterm
# (+ X) and picocom alone.
# Usage: scripts/bench-paced.sh [--quick] [--readers r1,r2,...] [--displays N,M]
#                               [seconds per run, default 10] [runs each, default 3]
#                               [case ...]   (e.g. 960/16ms 30000/1ms 300000/1k)
#   --quick: 4-second runs.
#   --readers: among qualven-x (drawn, xcb), qualven (offscreen), xterm and
#     picocom; default qualven-x,xterm,picocom.
#   --displays: the X display numbers for qualven-x and xterm; by default the
#     first free ones.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=10
options=(--readers qualven-x,xterm,picocom)
while [[ ${1:-} == --* ]]; do
  case $1 in
    --quick) seconds=4; shift ;;
    --readers | --displays) options+=("$1" "$2"); shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
seconds=${1:-$seconds}
runs=${2:-3}
shift $(($# < 2 ? $# : 2))
fixtures=${QUALVEN_FIXTURES_DIR:-$(pwd)/tests/fixtures/tic}
for tool in picocom xterm Xvfb; do
  command -v $tool >/dev/null || { echo "$tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

cmake --preset release >/dev/null
cmake --build build/release -j2 --target bench_reader_subject paced_runner
build/release/benchmarks/readers/paced_runner "${options[@]}" \
  "$(pwd)/build/release/benchmarks/readers/bench_reader_subject" "$fixtures" "$seconds" "$runs" "$@"
