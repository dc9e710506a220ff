#!/usr/bin/env bash
# Database loading throughput of the Windows build under Wine, pinned to one
# CPU: VYR_ProcessLoadDB on 100,000 digests and ReadRecordStream on a main
# database of 20,000 records, each against a raw zlib inflate of the same
# stream (read from the file in 4096-byte pieces into a 32768-byte buffer),
# plus the peak memory of the process, and the hosts' check of each database
# signed (read, SHA-256, ECDSA by CNG, the private copy) against its load.
#   bench/db_load_bench.sh [CPU] [RUNS]
# Defaults: CPU 0 (or VYR_WINE_CPU), best of 7 runs. The databases are
# compiled into build/win/bench/ (through the vyrdb library) whenever they are
# missing or older than the program. Run `make build` first: it builds
# build/win/bin/db_load_bench.exe.
# The Wine server keeps the CPU it was started on: if one already runs for
# the prefix on another CPU, stop it first (make stop-wine).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cpu=${1:-${VYR_WINE_CPU:-0}}
runs=${2:-7}

# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
wine_bench_paths db_load_bench

dbs=("$data/db_load_process.db" "$data/db_load_main.db")
for db in "${dbs[@]}"; do
  if [[ ! $db -nt $exe ]]; then
    echo "Compiling the databases into $data..."
    run generate "$win_dir"
    break
  fi
done
cat "${dbs[@]}" >/dev/null  # into the page cache

run_measured run "$win_dir" "$runs"
