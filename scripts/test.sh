#!/usr/bin/env bash
# Installs what is missing, builds the debug and the sanitizer presets and runs
# every test of both. Usage: scripts/test.sh [debug|asan ...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(debug asan)

export QT_QPA_PLATFORM=offscreen
for preset in "${presets[@]}"; do
  echo "== preset $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
