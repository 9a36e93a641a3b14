#!/usr/bin/env bash
# Builds the terminal screenshot tool and renders the main window with a real
# Historique meter capture on its terminal view into docs/screenshots/terminal.png.
# Needs no display.
set -euo pipefail
cd "$(dirname "$0")/.."
capture="${1:-../shared/fixtures/tic/hist_mono_hc_nokyyz.bin}"
cmake --preset debug >/dev/null
cmake --build --preset debug --target qualven-terminal-screenshot
mkdir -p docs/screenshots
QT_QPA_PLATFORM=offscreen build/debug/tests/terminal/qualven-terminal-screenshot \
  "$capture" docs/screenshots/terminal.png
