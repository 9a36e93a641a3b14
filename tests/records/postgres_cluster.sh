#!/usr/bin/env bash
# The tests' own PostgreSQL server: a temporary cluster made with initdb and
# run by pg_ctl as a non-root user (the "postgres" system user when run as
# root), listening only on a unix socket inside its own folder, so that it
# neither needs nor disturbs any other server on the machine.
# Usage: postgres_cluster.sh start|stop|pause|resume STATE_FILE
#   start   makes and starts the cluster; STATE_FILE then holds "FOLDER PORT"
#   stop    stops it and removes its folder
#   pause   stops the server, keeping the cluster; resume starts it again
set -euo pipefail
action=$1
state=$2
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)
[ -n "$bindir" ] || bindir=$(dirname "$(command -v initdb 2>/dev/null || echo /missing/initdb)")
port=54329

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    (cd / && runuser -u postgres -- "$@")
  else
    "$@"
  fi
}

server() { # start|stop FOLDER
  if [ "$1" = start ]; then
    as_owner "$bindir/pg_ctl" -D "$2/data" -l "$2/server.log" -w -t 60 \
      -o "-k $2 -p $port -c listen_addresses=''" start >/dev/null
  else
    as_owner "$bindir/pg_ctl" -D "$2/data" -m fast -w -t 60 stop >/dev/null
  fi
}

case $action in
start)
  if [ ! -x "$bindir/initdb" ]; then
    echo "No PostgreSQL server here: run scripts/install-deps.sh (Debian package postgresql)" >&2
    exit 1
  fi
  "$0" stop "$state"
  folder=$(mktemp -d "${TMPDIR:-/tmp}/qualven-pg.XXXXXX")
  chmod 755 "$folder"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$folder"
  as_owner "$bindir/initdb" -D "$folder/data" -U postgres --auth=trust -E UTF8 --locale=C \
    >"$folder/initdb.log"
  # One role must give a password; every other connects on the socket alone.
  cat >"$folder/data/pg_hba.conf" <<HBA
local all password_user scram-sha-256
local all all trust
HBA
  [ "$(id -u)" -eq 0 ] && chown postgres: "$folder/data/pg_hba.conf"
  echo "$folder $port" >"$state"
  server start "$folder"
  ;;
stop)
  [ -s "$state" ] || exit 0
  read -r folder _ <"$state"
  if [ -d "$folder/data" ]; then
    server stop "$folder" 2>/dev/null || true
  fi
  rm -rf "$folder"
  rm -f "$state"
  ;;
pause | resume)
  read -r folder _ <"$state"
  server "$([ "$action" = pause ] && echo stop || echo start)" "$folder"
  ;;
*)
  echo "usage: $0 start|stop|pause|resume STATE_FILE" >&2
  exit 2
  ;;
esac
