#!/usr/bin/env bash
# Fills a record store with years of a busy bench's checks (three hundred a
# day up to today), to try the program at scale.
# Usage: scripts/make-records.sh PROGRAM_FOLDER [COUNT]   the bench's database,
#          PROGRAM_FOLDER/enregistrements/bilan.sqlite (start the program with
#          that folder's copy of it, or point a benchmark at it)
#        scripts/make-records.sh --server URI [COUNT]     a PostgreSQL server
# COUNT defaults to 1,000,000.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake --preset release >/dev/null
cmake --build --preset release --target make_records >/dev/null
if [ "${1:-}" = "--server" ]; then
  build/release/benchmarks/make_records --server "$2" "${3:-1000000}"
else
  mkdir -p "$1/enregistrements"
  build/release/benchmarks/make_records --database "$1/enregistrements" "${2:-1000000}"
fi
