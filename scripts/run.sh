#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. With no argument
# it starts on the simulated interface box; pass --real to use an attached box.
# Any other arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset debug >/dev/null
cmake --build --preset debug --target qualven-tests

args=("$@")
if [ ${#args[@]} -eq 0 ]; then
  args=(--simulate)
elif [ "${args[0]}" = "--real" ]; then
  args=("${args[@]:1}")
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: starting under Xvfb." >&2
  exec xvfb-run -a build/debug/app/qualven-tests "${args[@]}"
fi
exec build/debug/app/qualven-tests "${args[@]}"
