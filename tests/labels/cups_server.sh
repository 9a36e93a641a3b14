#!/usr/bin/env bash
# The tests' own print server: a private cupsd with its own configuration,
# state, cache, spool and log folders in one temporary folder, listening only
# on a unix socket inside it (no network port, no browsing, no sharing), so
# that it neither needs nor disturbs the machine's own print server. Its one
# queue, "etiquettes", is Debian's PDF printer (printer-driver-cups-pdf) set to
# the label's size: each job becomes a PDF file in cups-pdf's output folder.
# cupsd runs as root, as it must to start the cups-pdf backend.
# Usage: cups_server.sh start|stop STATE_FILE
#   start   starts the server and makes its queue; STATE_FILE then holds
#           key=value lines: folder, socket (the value for CUPS_SERVER), pid,
#           queue, and output (the folder where cups-pdf writes this user's
#           PDF files)
#   stop    stops the server and every process it started, and removes its
#           folder (not the PDF files)
set -euo pipefail
action=$1
state=$2
queue=etiquettes
ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
cups_pdf_conf=/etc/cups/cups-pdf.conf

state_value() { # KEY: its value in the state file
  sed -n "s/^$1=//p" "$state" | head -n1
}

# Where cups-pdf writes the PDF files of the jobs that the user running this
# script sends: its "Out" folder, ${HOME} and ${USER} being the user's (root:
# /root/PDF with Debian's configuration); for a user unknown to the system
# (an anonymous job), its "AnonDirName".
# shellcheck disable=SC2016 # ${HOME} and ${USER} are cups-pdf's own, kept literally
output_folder() {
  local user home out anon
  user=$(id -un 2>/dev/null) || user=""
  out=$(sed -n 's/^[[:space:]]*Out[[:space:]]\+//p' "$cups_pdf_conf" | tail -n1)
  anon=$(sed -n 's/^[[:space:]]*AnonDirName[[:space:]]\+//p' "$cups_pdf_conf" | tail -n1)
  if [ -z "$user" ] || ! home=$(getent passwd "$user" | cut -d: -f6) || [ -z "$home" ]; then
    echo "${anon:-/var/spool/cups-pdf/ANONYMOUS}"
    return
  fi
  out=${out:-'/var/spool/cups-pdf/${USER}'}
  out=${out//'${HOME}'/$home}
  echo "${out//'${USER}'/$user}"
}

# The processes that this server started: those of its session (cupsd, the
# filters and backends of its jobs) that name its folder in their command line
# or their environment, never a process that came to reuse an id.
server_processes() { # SESSION_ID FOLDER
  local pid
  for pid in $(ps -e -o pid=,sid= | awk -v sid="$1" '$2 == sid { print $1 }'); do
    if cat "/proc/$pid/cmdline" "/proc/$pid/environ" 2>/dev/null | tr '\0' '\n' |
      grep -qF -- "$2/"; then
      echo "$pid"
    fi
  done
}

stop_server() { # PID FOLDER
  local pid=$1 folder=$2 left
  if [ -n "$(server_processes "$pid" "$folder")" ]; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 100); do
      [ -d "/proc/$pid" ] || break
      sleep 0.1
    done
  fi
  for _ in $(seq 50); do
    left=$(server_processes "$pid" "$folder")
    [ -z "$left" ] && return 0
    # shellcheck disable=SC2086 # one id per word
    kill -KILL $left 2>/dev/null || true
    sleep 0.1
  done
  echo "cups_server.sh: processes of the print server still running: $left" >&2
  return 1
}

case $action in
start)
  for needed in /usr/sbin/cupsd /usr/lib/cups/backend/cups-pdf "$ppd" "$cups_pdf_conf"; do
    if [ ! -e "$needed" ]; then
      echo "$needed is missing: run scripts/install-deps.sh (Debian packages cups, printer-driver-cups-pdf)" >&2
      exit 1
    fi
  done
  if [ "$(id -u)" -ne 0 ]; then
    echo "The test print server runs as root (cupsd starts the cups-pdf backend as root)" >&2
    exit 1
  fi
  "$0" stop "$state"
  folder=$(mktemp -d "${TMPDIR:-/tmp}/qualven-cups.XXXXXX")
  chmod 755 "$folder"
  socket=$folder/cups.sock
  if [ ${#socket} -ge 100 ]; then
    echo "The socket's path is too long for a unix socket: $socket (set TMPDIR to a shorter folder)" >&2
    rm -rf "$folder"
    exit 1
  fi
  mkdir -p "$folder/etc/ppd" "$folder/etc/ssl" "$folder/state" "$folder/cache" \
    "$folder/spool/tmp" "$folder/log"
  cat >"$folder/etc/cups-files.conf" <<CONF
ServerRoot $folder/etc
StateDir $folder/state
CacheDir $folder/cache
RequestRoot $folder/spool
TempDir $folder/spool/tmp
ErrorLog $folder/log/error_log
AccessLog $folder/log/access_log
PageLog $folder/log/page_log
Printcap $folder/state/printcap
User lp
Group lp
SystemGroup root
FileDevice No
CONF
  cat >"$folder/etc/cupsd.conf" <<CONF
LogLevel info
Listen $socket
Browsing No
BrowseLocalProtocols none
DefaultShared No
WebInterface No
# A job that fails is put aside; the queue goes on with the next one.
ErrorPolicy abort-job
# The local clients alone; root, in SystemGroup, may make queues.
<Location />
  Order allow,deny
</Location>
CONF
  printf 'folder=%s\nsocket=%s\nqueue=%s\noutput=%s\n' "$folder" "$socket" "$queue" \
    "$(output_folder)" >"$state"
  # Its own session, so that stop finds every process it starts; no file
  # descriptor of the caller kept open, so that the caller's output ends.
  setsid /usr/sbin/cupsd -f -c "$folder/etc/cupsd.conf" -s "$folder/etc/cups-files.conf" \
    </dev/null >>"$folder/log/cupsd.out" 2>&1 &
  echo "pid=$!" >>"$state"
  for _ in $(seq 300); do
    lpstat -h "$socket" -r >/dev/null 2>&1 && break
    if [ ! -d "/proc/$(state_value pid)" ]; then
      break
    fi
    sleep 0.1
  done
  if ! lpstat -h "$socket" -r >/dev/null 2>&1; then
    echo "The test print server did not start:" >&2
    cat "$folder/log/cupsd.out" "$folder/log/error_log" >&2 2>/dev/null || true
    "$0" stop "$state"
    exit 1
  fi
  # lpadmin warns that printer drivers are deprecated: cups-pdf comes as one.
  if ! lpadmin -h "$socket" -p "$queue" -E -v cups-pdf:/ -P "$ppd" \
    -o PageSize=Custom.50x30mm -o printer-is-shared=false 2>"$folder/log/lpadmin.err"; then
    echo "The test print server did not make its queue:" >&2
    cat "$folder/log/lpadmin.err" "$folder/log/error_log" >&2 2>/dev/null || true
    "$0" stop "$state"
    exit 1
  fi
  echo "CUPS_SERVER=$socket"
  echo "PDF files in $(state_value output)"
  ;;
stop)
  [ -s "$state" ] || exit 0
  folder=$(state_value folder)
  pid=$(state_value pid)
  status=0
  if [ -n "$pid" ]; then
    stop_server "$pid" "$folder" || status=1
  fi
  case $folder in
  */qualven-cups.*) rm -rf "$folder" ;;
  esac
  rm -f "$state"
  exit $status
  ;;
*)
  echo "usage: $0 start|stop STATE_FILE" >&2
  exit 2
  ;;
esac
