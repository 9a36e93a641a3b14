#!/usr/bin/env bash
# Builds the program's screenshot tool and renders the main window and the
# about window, as they look at start, into docs/screenshots/. Needs no display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset debug >/dev/null
cmake --build --preset debug --target qualven-screenshots
mkdir -p docs/screenshots
QT_QPA_PLATFORM=offscreen build/debug/app/qualven-screenshots docs/screenshots
