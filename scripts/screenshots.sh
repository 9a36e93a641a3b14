#!/usr/bin/env bash
# Builds the program's screenshot tool and renders, into docs/screenshots/, the
# main window and the about window as they look at start, and the main window
# with a real Historique meter capture on its terminal view. Needs no display.
# Then runs the real program on the simulated box under a private X server and
# captures the automatic check in its window: check-passed.png on the clean box,
# check-failed.png with meter 2 dead.
# Usage: scripts/screenshots.sh [METER_CAPTURE]
# QUALVEN_SCREENSHOT_DISPLAY=N chooses the X server's number (a free one if unset).
set -euo pipefail
cd "$(dirname "$0")/.."
capture="${1:-tests/fixtures/tic/hist_mono_hc_nokyyz.bin}"
scripts/install-deps.sh
cmake --preset debug >/dev/null
cmake --build --preset debug --target qualven-screenshots qualven-tests
mkdir -p docs/screenshots
QT_QPA_PLATFORM=offscreen build/debug/app/qualven-screenshots docs/screenshots "$capture"

server=(-a)
[ -n "${QUALVEN_SCREENSHOT_DISPLAY:-}" ] && server=(-n "$QUALVEN_SCREENSHOT_DISPLAY")
xvfb-run "${server[@]}" -s "-screen 0 1280x1024x24 -nolisten tcp" \
  scripts/screenshot-check.sh build/debug/app/qualven-tests docs/screenshots
