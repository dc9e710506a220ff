#!/usr/bin/env bash
# What a damaged header's counts cost, beside honest ones, in the Windows
# build under Wine, pinned to one CPU: the pattern scan of a main database of
# 1 and of 1,000 records whose pattern count is the number of its last record
# or 99,999,999; VYR_ProcessLoadDB of one digest record whose record count is
# 1 or 99,999,999, with the memory committed after the load and after
# VYR_Release.
#   bench/hostile_counts_bench.sh [CPU] [RUNS]
# Defaults: CPU 0 (or VYR_WINE_CPU), 5 runs per row. The databases are
# written into build/win/bench/ and removed again.
# Run `make build` first: it builds build/win/bin/hostile_counts_bench.exe.
# The Wine server keeps the CPU it was started on: if one already runs for
# the prefix on another CPU, stop it first (make stop-wine).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cpu=${1:-${VYR_WINE_CPU:-0}}
runs=${2:-5}

win=$root/build/win
prefix=$win/wineprefix
exe=$win/bin/hostile_counts_bench.exe
if [[ ! -x $exe ]]; then
  echo "hostile_counts_bench: $exe is missing; run 'make build' first" >&2
  exit 1
fi

data=$win/bench
mkdir -p "$data"
win_dir="Z:${data//\//\\}"  # Z: is the root of the Unix file system in every prefix

# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"

echo "CPU $cpu; Windows build, static engine core (exports called directly)"
status=0
"$root/scripts/wine-run.sh" "$prefix" "$cpu" "$exe" "$win_dir" "$runs" | tr -d '\r' ||
  status=$?
check_server_cpu "$prefix" "$cpu"
exit "$status"
