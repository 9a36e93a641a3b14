#!/usr/bin/env bash
# Cross-builds for 64-bit Windows what needs no Qt (the adapter layer with the
# vendor library backend, the frame splitter, the frame log with its Windows
# file access, the terminal screen, the frame checker, the check record's file)
# with its tests and the stand-in FTD2XX.DLL, then runs the tests under Wine. Usage: scripts/test-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake --preset mingw >/dev/null
cmake --build --preset mingw

# A prefix of the build's own, made once before the tests run side by side;
# no Mono or Gecko installer is offered, so nothing waits for an answer.
export WINEPREFIX="$PWD/build/mingw/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
  /usr/lib/wine/wineserver --wait
fi

ctest --preset mingw
