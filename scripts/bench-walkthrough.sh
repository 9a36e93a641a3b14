#!/usr/bin/env bash
# A shift at the production bench, walked through as an operator would: the
# real program in bench mode on simulated boxes, under a private X server with
# a window manager, driven by xdotool (keys typed as a barcode scanner types
# them, menus clicked), printing on the tests' own print server (its PDF
# queue "etiquettes"). In turn: the operator signs in; the reference box
# proves the bench; a label is scanned and the box that matches it passes,
# its label printed; a label that differs fails its box, whose failure is
# confirmed in the reject bin (F8); one faulty box is checked three times and
# goes to quarantine; with the print server stopped, a good box passes and its
# panel says the label was not printed. Each moment is a screenshot in
# OUTPUT_FOLDER (bench-*.png); the record's rows, the day's first-pass yield
# by the query of docs/records.md and the printed label's QR code are shown at
# the end. Settings, records and logs stay in a temporary folder (kept, and
# named at the end, with QUALVEN_WALKTHROUGH_KEEP=1).
# Usage: scripts/bench-walkthrough.sh [OUTPUT_FOLDER]   (default docs/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
output="$(realpath -m "${1:-docs/screenshots}")"

if [ "${QUALVEN_WALKTHROUGH_DISPLAY:-}" = "" ]; then
  scripts/install-deps.sh
  cmake --preset debug >/dev/null
  cmake --build --preset debug --target qualven-tests
  mkdir -p "$output"
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    env QUALVEN_WALKTHROUGH_DISPLAY=1 "$0" "$output"
fi

work="$(mktemp -d /tmp/qualven-walk.XXXXXX)"
program_pid=""
wm_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  tests/labels/cups_server.sh stop "$work/cups.state" || true
  if [ "${QUALVEN_WALKTHROUGH_KEEP:-}" = 1 ]; then
    echo "Kept: $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

say() { printf '\n== %s\n' "$*"; }

openbox >/dev/null 2>&1 &
wm_pid=$!
tests/labels/cups_server.sh start "$work/cups.state"
CUPS_SERVER="$(sed -n 's/^socket=//p' "$work/cups.state")"
pdf_folder="$(sed -n 's/^output=//p' "$work/cups.state")"
export CUPS_SERVER

# The program in a folder of its own, so that its records and logs go there;
# its settings there too.
mkdir -p "$work/qualven" "$work/config" "$work/data"
cp build/debug/app/qualven-tests "$work/qualven/qualven-tests"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
program="$work/qualven/qualven-tests"
database="$work/qualven/enregistrements/bilan.sqlite"
cat >"$work/banc.toml" <<'TOML'
[production]
etiquette_motif = '^SN:(\w+) LOT:(\d+)$'
etiquette_champs = ["numero_serie", "lot"]
boitiers_reference = ["SIM00001"]
verification_banc_heures = 8
imprimante_etiquettes = "etiquettes"
TOML

say "The bench learns its meters (the command line, from a folder of its own: not a check of the shift)"
mkdir -p "$work/learning"
cp "$program" "$work/learning/qualven-tests"
"$work/learning/qualven-tests" --simulate --check --learn --profil "$work/banc.toml" \
  --operator "Camille Martin"

"$program" --simulate --bench --profil "$work/banc.toml" >"$work/program.log" 2>&1 &
program_pid=$!
window="$(timeout 30 xdotool search --sync --name '^QUALVEN tests' | head -n 1)"
sleep 2
xdotool windowactivate --sync "$window" 2>/dev/null || true

shoot() { # NAME: the window as it is now
  import -window "$window" "$output/$1"
  echo "   $output/$1"
}

# Text typed then Enter into the bench's entry, as a barcode scanner does.
scan() {
  xdotool type --delay 40 "$1"
  xdotool key Return
}

checks() { sqlite3 "$database" "SELECT count(*) FROM bilans"; }

# Waits until the record holds COUNT checks.
wait_checks() {
  for _ in $(seq 240); do
    [ "$(checks)" -ge "$1" ] && sleep 1 && return 0
    sleep 0.5
  done
  echo "No record of check $1 after two minutes; the program said:" >&2
  cat "$work/program.log" >&2
  exit 1
}

# The menu bar's "Simulation" menu, opened by a click on its title, then
# walked with the keys as an operator may: KEYS... once it is open.
simulation() {
  xdotool mousemove --window "$window" 450 8 click 1
  sleep 0.7
  for key in "$@"; do
    xdotool key "$key"
    sleep 0.3
  done
  sleep 1
}
# "Brancher un boîtier" > "bon", or > its Nth fault (2: meter2-dead).
plug_good() { simulation Down Right Return; }
plug_faulty() { simulation Down Right $(printf 'Down %.0s' $(seq "$1")) Return; }
# "Débrancher" > "Tous", the last item.
unplug_all() { simulation Down Down Down Right Up Return; }
# "Rebrancher" > the box unplugged last.
plug_again_last() { simulation Down Down Down Down Right Up Return; }

say "Sign-in: the bench asks who works"
shoot bench-sign-in.png
scan "Camille Martin"

say "The reference box, plugged at start, proves the bench"
wait_checks 1
shoot bench-reference.png

say "A label scanned, then the box that matches it: CONFORME, label printed"
unplug_all
scan "SN:SIM00002 LOT:117"
plug_good
wait_checks 2
sleep 4
shoot bench-label-good.png

say "A label that differs from the box's serial: NON CONFORME"
unplug_all
scan "SN:SIM00099 LOT:117"
plug_good
wait_checks 3
shoot bench-label-mismatch.png
xdotool key F8
sleep 1
shoot bench-acknowledged.png

say "One box failing three times: quarantine"
unplug_all
plug_faulty 2
wait_checks 4
for try in 2 3; do
  xdotool key F8
  sleep 0.5
  unplug_all
  plug_again_last
  wait_checks $((try + 3))
done
shoot bench-quarantine.png
xdotool key F8

say "The print server stopped: the box passes, its label is not printed"
tests/labels/cups_server.sh stop "$work/cups.state"
unplug_all
scan "SN:SIM00005 LOT:118"
plug_good
wait_checks 7
sleep 8
shoot bench-not-printed.png

say "The record"
sqlite3 -header -column "$database" \
  "SELECT b.heure, b.numero_serie, b.operateur, b.etiquette, b.lot, b.essai, b.verdict,
          b.quarantaine, b.verification_banc, a.heure AS acquitte_a, a.operateur AS acquitte_par
   FROM bilans b LEFT JOIN acquittements a ON a.identifiant_bilan = b.identifiant
   ORDER BY b.date, b.heure"
say "The day's first-pass yield, by the query of docs/records.md"
query="$(awk '/```sql/ { block = ""; inside = 1; next } /```/ { if (inside && block ~ /pct_1er_essai/) print block; inside = 0; next } inside { block = block $0 "\n" }' docs/records.md)"
sqlite3 -header -column "$database" "${query//2026-03-09/$(date +%F)}"
say "The labels printed"
find "$pdf_folder" -name '*.pdf' -newer "$work/banc.toml" | sort
latest="$(find "$pdf_folder" -name '*.pdf' -newer "$work/banc.toml" | sort | tail -n 1)"
if [ -n "$latest" ]; then
  # cups-pdf's fonts draw as Type 3 glyphs, of which pdftoppm complains.
  pdftoppm -png -r 300 -singlefile "$latest" "$work/label" 2>/dev/null
  echo "   its QR code: $(zbarimg --quiet --raw "$work/label.png" 2>/dev/null)"
  pdftoppm -png -r 150 -singlefile "$latest" "$output/bench-printed-label" 2>/dev/null
  echo "   $output/bench-printed-label.png"
fi
