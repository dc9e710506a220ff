#!/usr/bin/env bash
# Process-scan throughput of the Windows build under Wine, pinned to one CPU:
# VYR_ProcessLoadDB on 100,000 digests plus VYR_ProcessScan over every
# process of the prefix, again with HOLDERS copies of the program running
# (Wine's own processes cannot be opened, so alone they give the scan only
# empty paths), and VYR_FileScan over 2,000 files of mixed sizes (over
# 500 MB), beside md5sum and ClamAV's clamscan (with the same 100,000 digests
# as a .hdb database) over the same files on the same CPU. The scan with the
# holders runs with the digest cache of a pass and without it, and is set
# against md5sum over the distinct files it examined: the goal is a process
# scan of at most 1.5 times that md5sum.
#   bench/process_scan_bench.sh [CPU] [RUNS] [HOLDERS]
# Defaults: CPU 0 (or VYR_WINE_CPU), best of 3 runs, 4 holders (0: none).
# The files are written once into build/win/bench/files/ (deterministic
# content, reused by later runs); the databases are compiled into
# build/win/bench/ through the vyrdb library whenever they are missing or
# older than the program or the files.
# clamscan runs with `--no-summary -d FILE.hdb` and nothing else (no virus
# database download); without it the ClamAV rows are left out. Its time over
# an empty folder (database load, start and end) is taken off its total to
# estimate the scan alone. Run `make build` first: it builds
# build/win/bin/process_scan_bench.exe.
# The Wine server keeps the CPU it was started on: if one already runs for
# the prefix on another CPU, stop it first (make stop-wine).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cpu=${1:-${VYR_WINE_CPU:-0}}
runs=${2:-3}
holders=${3:-4}

# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
wine_bench_paths process_scan_bench
files=$data/files
list=$data/process_scan_files.txt  # written last: it marks a complete set
md5list=$data/process_scan_md5sum.txt

if [[ ! -f $list ]]; then
  echo "Writing the files into $files..."
  rm -rf "$files"
  mkdir -p "$files"
  run files "$win_dir" | tr -d '\r'
fi
mapfile -t paths < <(awk -v d="$files" '{ print d "/" $1 }' "$list")
bytes=$(awk '{ s += $2 } END { print s }' "$list")
count=${#paths[@]}
cat "${paths[@]}" >/dev/null  # into the page cache

# Best wall time of RUNS runs of a command (its output to $out), process
# start included; sets $best. An exit status of $found_status also counts as
# success (clamscan's 1: something found).
out='' found_status=0
best_of() {
  best=
  local i start end rc
  for ((i = 0; i < runs; i++)); do
    start=$EPOCHREALTIME
    rc=0
    "$@" >"$out" || rc=$?
    end=$EPOCHREALTIME
    if ((rc != 0 && rc != found_status)); then
      echo "process_scan_bench: $3 failed with exit status $rc" >&2
      exit 1
    fi
    best=$(awk -v s="$start" -v e="$end" -v b="${best:-1e300}" \
      'BEGIN { t = e - s; print (t < b ? t : b) }')
  done
}

# md5sum, which also gives the digests of the files the database lists.
out=$md5list.part
best_of taskset -c "$cpu" md5sum "${paths[@]}"
mv "$md5list.part" "$md5list"
md5sum_s=$best

dbs=("$data/process_scan_process.db" "$data/process_scan_main.db"
  "$data/process_scan_sizes.hdb" "$data/process_scan_random-sizes.hdb")
for db in "${dbs[@]}"; do
  if [[ ! $db -nt $exe || ! $db -nt $list ]]; then
    echo "Compiling the databases into $data..."
    run generate "$win_dir" "Z:${md5list//\//\\}" | tr -d '\r'
    break
  fi
done
cat "${dbs[@]}" >/dev/null

echo "CPU $cpu; Windows build, static engine core (exports called directly)"
status=0
engine_out=$(run run "$win_dir" "$runs" "$holders" | tr -d '\r') || status=$?
grep -v '^RESULT ' <<<"$engine_out" || true
check_server_cpu "$prefix" "$cpu"
if ((status != 0)); then
  echo "process_scan_bench: the engine run failed" >&2
  exit "$status"
fi
declare -A files_of bytes_of secs_of
while read -r _ what n b s; do
  files_of[$what]=$n bytes_of[$what]=$b secs_of[$what]=$s
done < <(grep '^RESULT ' <<<"$engine_out")
# Files the database lists: 5, 102, 199, ... (one in 97).
expected=$(awk 'NR % 97 == 6' "$list" | wc -l)

# clamscan: total, and over an empty folder for the fixed costs.
clam=0
declare -A clam_total clam_zero clam_found
if command -v clamscan >/dev/null; then
  clam=1
  found_status=1
  empty=$data/process_scan_empty
  mkdir -p "$empty"
  for variant in sizes random-sizes; do
    hdb=$data/process_scan_$variant.hdb
    out=$data/process_scan_clamscan.out
    best_of taskset -c "$cpu" clamscan --no-summary -d "$hdb" "${paths[@]}"
    clam_total[$variant]=$best
    clam_found[$variant]=$(grep -c ' FOUND$' "$out" || true)
    best_of taskset -c "$cpu" clamscan --no-summary -d "$hdb" "$empty"
    clam_zero[$variant]=$best
    if ((clam_found[$variant] != expected)); then
      echo "clamscan ($variant) found ${clam_found[$variant]} files, $expected expected" >&2
      status=1
    fi
  done
else
  echo "clamscan is not installed (Debian package clamav): the ClamAV rows are left out"
fi

row() {  # label files bytes seconds [note]
  awk -v l="$1" -v n="$2" -v b="$3" -v s="$4" -v note="${5:-}" 'BEGIN {
    printf "%-40s %6s %8s %9.3f %10s %8s  %s\n", l, (n == "" ? "" : n),
      (b == "" ? "" : sprintf("%.1f", b / 1e6)), s,
      (n == "" ? "" : sprintf("%.0f", n / s)), (b == "" ? "" : sprintf("%.1f", b / 1e6 / s)), note }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

load=${secs_of[load]} filescan=${secs_of[filescan]}
echo
echo "$count files, $bytes bytes; CPU $cpu, best of $runs; MB = 10^6 bytes"
printf '%-40s %6s %8s %9s %10s %8s\n' "" files MB seconds files/s MB/s
row "VYR_ProcessLoadDB (100,000 digests)" "" "" "$load"
row "  of which the process sweep" "" "" "${secs_of[sweep]}"
row "VYR_ProcessScan to code 6" "${files_of[procscan]}" "${bytes_of[procscan]}" \
  "${secs_of[procscan]}"
row "VYR_ProcessLoadDB + VYR_ProcessScan" "${files_of[procscan]}" "${bytes_of[procscan]}" \
  "$(awk -v a="$load" -v b="${secs_of[procscan]}" 'BEGIN { print a + b }')"
if [[ -n ${secs_of[procscan-held]:-} ]]; then
  echo "with $holders holder processes of ours:"
  row "VYR_ProcessLoadDB (100,000 digests)" "" "" "${secs_of[load-held]}"
  row "  of which the process sweep" "" "" "${secs_of[sweep-held]}"
  row "VYR_ProcessScan to code 6" "${files_of[procscan-held]}" "${bytes_of[procscan-held]}" \
    "${secs_of[procscan-held]}" "${files_of[reads-held]} files read"
  row "  without the digest cache" "${files_of[procscan-held-nocache]}" \
    "${bytes_of[procscan-held-nocache]}" "${secs_of[procscan-held-nocache]}" \
    "${files_of[reads-held-nocache]} files read"
  row "VYR_ProcessLoadDB + VYR_ProcessScan" "${files_of[procscan-held]}" \
    "${bytes_of[procscan-held]}" \
    "$(awk -v a="${secs_of[load-held]}" -v b="${secs_of[procscan-held]}" 'BEGIN { print a + b }')"
  # md5sum over each file the scan examined, once.
  mapfile -t distinct < <(tr -d '\r' <"$data/process_scan_distinct.txt")
  out=$data/process_scan_distinct_md5sum.txt
  best_of taskset -c "$cpu" md5sum "${distinct[@]}"
  distinct_s=$best
  row "md5sum of the distinct files" "${files_of[distinct-held]}" \
    "${bytes_of[distinct-held]}" "$distinct_s"
  scan_ratio=$(ratio "${secs_of[procscan-held]}" "$distinct_s")
  met=$(awk -v r="$scan_ratio" 'BEGIN { print (r <= 1.5 ? "met" : "NOT met") }')
  echo "goal: VYR_ProcessScan at most 1.5 x md5sum of the distinct files;" \
    "VYR_ProcessScan/md5sum $scan_ratio: $met" \
    "(without the digest cache $(ratio "${secs_of[procscan-held-nocache]}" "$distinct_s"))"
fi
echo "the files:"
row "VYR_FileScan" "$count" "$bytes" "$filescan"
row "md5sum" "$count" "$bytes" "$md5sum_s" \
  "engine/md5sum $(ratio "$md5sum_s" "$filescan") (goal: at least 0.9)"
if ((clam)); then
  engine_total=$(awk -v a="$load" -v b="$filescan" 'BEGIN { print a + b }')
  row "VYR_ProcessLoadDB + VYR_FileScan" "$count" "$bytes" "$engine_total"
  for variant in sizes random-sizes; do
    total=${clam_total[$variant]} zero=${clam_zero[$variant]}
    scan=$(awk -v a="$total" -v b="$zero" 'BEGIN { print a - b }')
    row "clamscan, .hdb $variant: total" "$count" "$bytes" "$total" \
      "engine speed / clamscan $(ratio "$total" "$engine_total") (goal: above 1)"
    row "  over an empty folder" "" "" "$zero"
    row "  scan alone (total - empty folder)" "$count" "$bytes" "$scan" \
      "engine speed / clamscan $(ratio "$scan" "$filescan")"
  done
  echo "(.hdb sizes: every random digest carries the size of one of the files, so every"
  echo " file is hashed; random-sizes: sizes no file has, so clamscan may skip hashing)"
  echo "clamscan found ${clam_found[sizes]} / ${clam_found[random-sizes]} files, the engine" \
    "is checked against $expected"
fi
exit "$status"
