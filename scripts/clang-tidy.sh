#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy over every source file of
# the project in a build's compile database (default build/debug, built
# first so that the generated moc and ui files exist). Any finding fails.
# Usage: scripts/clang-tidy.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/debug}
if [ "$build" = build/debug ]; then
  cmake --preset debug >/dev/null
fi
cmake --build "$build" -j2

root=$(pwd)
nice run-clang-tidy -quiet -j 2 -p "$build" \
  "^${root}/(app|benchmode|window|commands|station|boxcheck|reading|terminal|serial|report|labels|records|frames|checking|adapter|tic|sim|tests|benchmarks|fuzz)/.*\.cpp$"
