#!/usr/bin/env bash
# Runs the record store benchmark (release build) against a PostgreSQL server
# of its own: a temporary cluster, started here and removed at the end.
# Usage: scripts/bench-records.sh [records, default 100000]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake --preset release >/dev/null
cmake --build --preset release --target record_store_bench

state=$(mktemp)
folder=$(mktemp -d)
trap 'tests/records/postgres_cluster.sh stop "$state"; rm -rf "$folder" "$state"' EXIT
tests/records/postgres_cluster.sh start "$state"
read -r socket port <"$state"
uri="postgresql:///postgres?host=$socket&port=$port&user=postgres"
build/release/benchmarks/record_store_bench "$uri" "$folder" "${1:-100000}"
