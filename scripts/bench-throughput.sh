#!/usr/bin/env bash
# End-to-end throughput against picocom: a writer pushes the same TIC stream
# as fast as a pseudo-terminal takes it into this program (offscreen, terminal
# view and frame log on) and into picocom logging to a file, alternating.
# Prints each run (with what the view showed) and the medians: MB/s, CPU
# seconds per MB, peak memory.
# Usage: scripts/bench-throughput.sh [megabytes, default 32] [runs each, default 5]
set -euo pipefail
cd "$(dirname "$0")/.."

megabytes=${1:-32}
runs=${2:-5}
fixtures=${QUALVEN_FIXTURES_DIR:-$(pwd)/tests/fixtures/tic}
command -v picocom >/dev/null || { echo "picocom is missing (scripts/install-deps.sh)" >&2; exit 1; }

cmake --preset release >/dev/null
cmake --build build/release -j2 --target bench_reader_subject throughput_runner
QT_QPA_PLATFORM=offscreen build/release/benchmarks/readers/throughput_runner \
  "$(pwd)/build/release/benchmarks/readers/bench_reader_subject" "$fixtures" "$megabytes" "$runs"
