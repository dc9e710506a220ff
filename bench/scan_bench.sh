#!/usr/bin/env bash
# Pattern-scan throughput of the Windows build under Wine, pinned to one CPU,
# through VYR_LoadDB and VYR_Scan: the engine with its per-scan index of
# absent names, the engine without it, and, where the mode says so, the same
# Windows calls made directly in a plain loop, side by side in one run.
#   bench/scan_bench.sh [CPU] [RUNS] [MODE]
# Defaults: CPU 0 (or VYR_WINE_CPU), 1 run, MODE "2569". MODE is one of:
#   KINDS   digits (default "2569"): the mixed benchmark. 20,000 generated
#           records of the file-system kinds 2, 5, 6 and 9 at the temporary
#           folder (location 25) over a tree that the program plants in the
#           prefix's temporary folder; a subset such as "6" keeps only those
#           sub-patterns, to see what one kind costs. Prints records/s,
#           checks/s (VYR_ScanCount) and the findings against the number of
#           matching records planted, with and without the index, and the
#           ratio of records/s (goal: >= 5x).
#   sweep   600 kind-3 records of class identifiers that are not registered,
#           beside the registry calls the class identifier sweep makes for
#           them (goal: with the index <= 0.3x the direct calls).
#   folder  1,000 kind-2 records naming missing files in a folder of 5,000
#           files, beside one GetFileAttributesA per record (goal: <= 0.2x).
#   scale   kind-3 records in databases of 1,000, 10,000 and 50,000 records,
#           with HKCR\CLSID holding 600 and 20,000 subkeys (filled up with
#           planted class identifiers): microseconds per record with the
#           index for each size (goal: flat), without it and directly for
#           1,000 records.
#   index   sweep, folder, the mixed benchmark and scale in one run.
# The databases are compiled into build/win/bench/ through the vyrdb library.
# What the program plants (files, class identifiers) is removed again when
# it ends, Ctrl+C included, and what an interrupted run left is removed at
# the next start. Parts of a run are marked with OutputDebugStringA, so that
# a trace (WINEDEBUG=+reg,+file,+debugstr) can be cut at "scan_bench: ...".
# Run `make build` first: it builds build/win/bin/scan_bench.exe.
# The Wine server keeps the CPU it was started on: if one already runs for
# the prefix on another CPU, stop it first (make stop-wine).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cpu=${1:-${VYR_WINE_CPU:-0}}
runs=${2:-1}
mode=${3:-2569}

# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
wine_bench_paths scan_bench
run_measured "$win_dir" "$runs" "$mode"
