#!/usr/bin/env bash
# What the repair of one folder of 2,000 files of 4 KB costs in the Windows
# build under Wine, pinned to one CPU, beside the Windows calls made
# directly, in one run: VYR_Repair with a backup root and without one (and
# of a folder of one file, its cost whatever the folder holds); FindFirstFileW,
# CopyFileW of every file, DeleteFileW of every file and RemoveDirectoryW
# bottom-up; the same without the copies; SHFileOperationW FO_DELETE of the
# tree; one identity check per file made directly (opened without following a
# link, stamped, its final path read, deleted by the handle). Prints best
# and median, files/s, and the ratios repair with backup / copy and delete,
# repair without backup / delete only.
#   bench/repair_bench.sh [CPU] [RUNS]
# Defaults: CPU 0 (or VYR_WINE_CPU), 5 runs per row. VYR_BUILD names the
# build folder whose win/ tree is used (default build, relative to the
# project root or absolute: VYR_BUILD=/work/build-x runs
# /work/build-x/win/bin/repair_bench.exe in /work/build-x/win/wineprefix).
# The database is written into BUILD/win/bench/ and removed again; the tree,
# the backup root and the copies go into the prefix's temporary folder and
# are removed after each row, at the end, and at the next start when a run
# was interrupted.
# Run `make build` first: it builds build/win/bin/repair_bench.exe.
# The Wine server keeps the CPU it was started on: if one already runs for
# the prefix on another CPU, stop it first (make stop-wine).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cpu=${1:-${VYR_WINE_CPU:-0}}
runs=${2:-5}

# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
wine_bench_paths repair_bench
run_measured "$win_dir" "$runs"
