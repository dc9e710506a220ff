#!/usr/bin/env bash
# FileMd5Hex throughput of the Windows build under Wine against md5sum on the
# same file, both pinned to the same CPU.
#   bench/md5_bench.sh [--native] [SIZE_MB] [CPU] [RUNS]
# Defaults: 512 MB, CPU 0 (or VYR_WINE_CPU), best of 3 runs. The file is
# made once in build/win/bench/ from /dev/urandom. --native also builds and
# times a native tree without sanitizers (build/bench-native).
# Run `make build` first: it builds build/win/bin/md5_bench.exe.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
native=0
if [[ ${1:-} == --native ]]; then
  native=1
  shift
fi
size_mb=${1:-512}
cpu=${2:-${VYR_WINE_CPU:-0}}
runs=${3:-3}

win=$root/build/win
exe=$win/bin/md5_bench.exe
if [[ ! -x $exe ]]; then
  echo "md5_bench: $exe is missing; run 'make build' first" >&2
  exit 1
fi

data=$win/bench/md5_bench_${size_mb}MB.bin
bytes=$((size_mb * 1000 * 1000))
mkdir -p "$(dirname "$data")"
if [[ ! -f $data || $(stat -c %s "$data") -ne $bytes ]]; then
  echo "Making $data ($size_mb MB)..."
  head -c "$bytes" /dev/urandom >"$data.part"
  mv "$data.part" "$data"
fi
cat "$data" >/dev/null  # into the page cache

# md5sum: best wall time of RUNS, the process start included (a few ms at most).
md5sum_digest='' md5sum_best=''
for ((i = 0; i < runs; i++)); do
  start=$EPOCHREALTIME
  out=$(taskset -c "$cpu" md5sum "$data")
  end=$EPOCHREALTIME
  md5sum_digest=${out%% *}
  md5sum_best=$(awk -v s="$start" -v e="$end" -v b="${md5sum_best:-1e300}" \
    'BEGIN { t = e - s; print (t < b ? t : b) }')
done
md5sum_mbs=$(awk -v n="$bytes" -v t="$md5sum_best" 'BEGIN { printf "%.1f", n / 1e6 / t }')

# The Windows build: Z: is the root of the Unix file system in every prefix.
win_path="Z:${data//\//\\}"
win_out=$("$root/scripts/wine-run.sh" "$win/wineprefix" "$cpu" "$exe" "$win_path" "$runs" | tr -d '\r')

native_out=
if ((native)); then
  nb=$root/build/bench-native
  if [[ ! -f $nb/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$nb" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DVYR_SANITIZE=OFF -DVYR_TESTS=OFF -DVYR_FUZZ=OFF >/dev/null
  fi
  cmake --build "$nb" --target md5_bench >/dev/null
  native_out=$(taskset -c "$cpu" "$nb/bin/md5_bench" "$data" "$runs")
fi

echo
echo "File: $data ($bytes bytes), CPU $cpu, best of $runs; MB = 10^6 bytes"
printf '%-34s %10s MB/s\n' "md5sum" "$md5sum_mbs"
status=0
report() {  # label, output of md5_bench
  local label=$1 what digest mbs
  while read -r what digest mbs; do
    [[ -n $what ]] || continue
    local ratio=
    if [[ $what != memory-only ]]; then
      ratio=$(awk -v a="$mbs" -v b="$md5sum_mbs" 'BEGIN { printf "%.2f", a / b }')
      if [[ ${digest,,} != "$md5sum_digest" ]]; then
        echo "DIGEST MISMATCH ($label $what): $digest vs md5sum $md5sum_digest" >&2
        status=1
      fi
    fi
    printf '%-34s %10s MB/s%s\n' "$label $what" "$mbs" "${ratio:+   ratio to md5sum $ratio}"
  done <<<"$2"
}
report "wine" "$win_out"
if ((native)); then report "native" "$native_out"; fi
exit $status
