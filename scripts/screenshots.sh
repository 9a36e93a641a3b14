#!/usr/bin/env bash
# Builds the program's screenshot tool and renders, into docs/screenshots/, the
# main window and the about window as they look at start, and the main window
# with a real Historique meter capture on its terminal view. Needs no display.
# Usage: scripts/screenshots.sh [METER_CAPTURE]
set -euo pipefail
cd "$(dirname "$0")/.."
capture="${1:-tests/fixtures/tic/hist_mono_hc_nokyyz.bin}"
scripts/install-deps.sh
cmake --preset debug >/dev/null
cmake --build --preset debug --target qualven-screenshots
mkdir -p docs/screenshots
QT_QPA_PLATFORM=offscreen build/debug/app/qualven-screenshots docs/screenshots "$capture"
