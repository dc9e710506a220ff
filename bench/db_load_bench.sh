#!/usr/bin/env bash
# Database loading throughput of the Windows build under Wine, pinned to one
# CPU: VYR_ProcessLoadDB on 100,000 digests and ReadRecordStream on a main
# database of 20,000 records, each against a raw zlib inflate of the same
# stream (read from the file in 4096-byte pieces into a 32768-byte buffer),
# plus the peak memory of the process.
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

win=$root/build/win
prefix=$win/wineprefix
exe=$win/bin/db_load_bench.exe
if [[ ! -x $exe ]]; then
  echo "db_load_bench: $exe is missing; run 'make build' first" >&2
  exit 1
fi

data=$win/bench
mkdir -p "$data"
win_dir="Z:${data//\//\\}"  # Z: is the root of the Unix file system in every prefix
run() { "$root/scripts/wine-run.sh" "$prefix" "$cpu" "$exe" "$@"; }

dbs=("$data/db_load_process.db" "$data/db_load_main.db")
for db in "${dbs[@]}"; do
  if [[ ! $db -nt $exe ]]; then
    echo "Compiling the databases into $data..."
    run generate "$win_dir"
    break
  fi
done
cat "${dbs[@]}" >/dev/null  # into the page cache

# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"

echo "CPU $cpu; Windows build, static engine core (exports called directly)"
status=0
run run "$win_dir" "$runs" | tr -d '\r' || status=$?
check_server_cpu "$prefix" "$cpu"
exit "$status"
