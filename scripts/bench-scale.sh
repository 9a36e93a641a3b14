#!/usr/bin/env bash
# Bench mode over a million records: in the bench's own database, then on a
# PostgreSQL server of its own (a temporary cluster, removed at the end). Prints
# how long bench mode takes to show and what each check's record costs.
# Usage: scripts/bench-scale.sh [COUNT, default 1000000] [RUNS, default 3]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
count=${1:-1000000}
runs=${2:-3}

cmake --preset release >/dev/null
cmake --build --preset release --target make_records bench_mode_latency >/dev/null

state=$(mktemp)
folder=$(mktemp -d)
trap 'tests/records/postgres_cluster.sh stop "$state" 2>/dev/null || true; rm -rf "$folder" "$state"' EXIT

echo "== the bench's database, $count checks"
mkdir -p "$folder/bench/enregistrements"
/usr/bin/time -f "made in %e s, %M KiB at most" \
  build/release/benchmarks/make_records --database "$folder/bench/enregistrements" "$count"
ls -l "$folder/bench/enregistrements"
/usr/bin/time -f "whole run %e s, %M KiB at most" \
  build/release/benchmarks/bench_mode_latency "$runs" --folder "$folder/bench"

echo "== a PostgreSQL server, $count checks"
tests/records/postgres_cluster.sh start "$state"
read -r socket port <"$state"
uri="postgresql:///postgres?host=$socket&port=$port&user=postgres"
/usr/bin/time -f "made in %e s, %M KiB at most" \
  build/release/benchmarks/make_records --server "$uri" "$count"
mkdir -p "$folder/server"
/usr/bin/time -f "whole run %e s, %M KiB at most" \
  build/release/benchmarks/bench_mode_latency "$runs" --folder "$folder/server" --records "$uri"
