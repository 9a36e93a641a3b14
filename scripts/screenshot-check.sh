#!/usr/bin/env bash
# Captures the automatic check in the real window, on the X server of DISPLAY
# (scripts/screenshots.sh starts one): the program, copied into a temporary
# folder so that its record goes there, runs on the simulated box; the third
# command of the menu bar starts the check, and the window is taken with the
# verdict box over it.
# Usage: scripts/screenshot-check.sh PROGRAM OUTPUT_FOLDER
set -euo pipefail
program="$1"
output="$2"
work="$(mktemp -d)"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# NAME SIMULATE_OPTION
shoot() {
  mkdir -p "$work/qualven"
  cp "$program" "$work/qualven/qualven-tests"
  "$work/qualven/qualven-tests" "$2" >"$work/program.log" 2>&1 &
  pid=$!
  local window
  window="$(timeout 30 xdotool search --sync --name '^QUALVEN tests$' | head -n 1)"
  sleep 1
  # "Test automatique", the third command of the menu bar.
  xdotool mousemove --window "$window" 152 8 click 1
  timeout 120 xdotool search --sync --name '^Test automatique$' >/dev/null
  sleep 1
  local geometry
  geometry="$(xdotool getwindowgeometry --shell "$window")"
  local X Y WIDTH HEIGHT
  eval "$geometry"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$output/$1"
  echo "$output/$1"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
  rm -rf "$work/qualven"
}

shoot check-passed.png --simulate
shoot check-failed.png --simulate=meter2-dead
