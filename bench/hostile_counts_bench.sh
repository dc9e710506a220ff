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

# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
wine_bench_paths hostile_counts_bench
run_measured "$win_dir" "$runs"
