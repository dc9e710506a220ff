#!/usr/bin/env bash
# Pattern-scan throughput of the Windows build under Wine, pinned to one CPU:
# 20,000 generated records of the file-system kinds 2, 5, 6 and 9 at the
# temporary folder (location 25), scanned through VYR_LoadDB and VYR_Scan
# over a tree that the program plants in the prefix's temporary folder and
# removes again. Prints records/s, checks/s (VYR_ScanCount) and the findings
# against the number of matching records planted.
#   bench/scan_bench.sh [CPU] [RUNS] [KINDS]
# Defaults: CPU 0 (or VYR_WINE_CPU), 1 run, kinds "2569" (a subset such as
# "6" keeps only those sub-patterns, to see what one kind costs). The
# database is compiled into build/win/bench/ through the vyrdb library.
# Run `make build` first: it builds build/win/bin/scan_bench.exe.
# The Wine server keeps the CPU it was started on: if one already runs for
# the prefix on another CPU, stop it first (make stop-wine).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cpu=${1:-${VYR_WINE_CPU:-0}}
runs=${2:-1}
kinds=${3:-2569}

# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
wine_bench_paths scan_bench
run_measured "$win_dir" "$runs" "$kinds"
