#!/usr/bin/env bash
# Times the quality report's workbook from 100,000 checks with their
# measurements, and takes its peak memory (/usr/bin/time -v), from the
# bench's database and from a PostgreSQL server of its own (a temporary
# cluster, started here and removed at the end). Release build.
# Usage: scripts/bench-report.sh [checks, default 100000]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

count=${1:-100000}
cmake --preset release >/dev/null
cmake --build --preset release --target make_records report_bench >/dev/null

state=$(mktemp)
folder=$(mktemp -d)
trap 'tests/records/postgres_cluster.sh stop "$state"; rm -rf "$folder" "$state"' EXIT

# Prints the run's seconds and peak resident set, from /usr/bin/time -v.
measure() { # WHAT ARGS...
  local what=$1
  shift
  /usr/bin/time -v -o "$folder/time.txt" build/release/benchmarks/report_bench "$@" >/dev/null
  local elapsed rss
  elapsed=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$folder/time.txt")
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$folder/time.txt")
  printf '%-28s %10s  %8d kB peak RSS  %s\n' "$what" "$elapsed" "$rss" \
    "$(du -h "${@: -1}" | cut -f1) workbook"
}

echo "$count checks with 4 measurements each ($(nproc) cores, $(uname -m))"
mkdir -p "$folder/enregistrements"
build/release/benchmarks/make_records --database "$folder/enregistrements" "$count"
measure "bench's database (SQLite)" --database "$folder/enregistrements" "$folder/banc.xlsx"

tests/records/postgres_cluster.sh start "$state"
read -r socket port <"$state"
uri="postgresql:///postgres?host=$socket&port=$port&user=postgres"
build/release/benchmarks/make_records --server "$uri" "$count"
measure "PostgreSQL server" --server "$uri" "$folder/serveur.xlsx"
