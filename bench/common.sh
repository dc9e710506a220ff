# shellcheck shell=bash disable=SC2034,SC2154
# Shared by the benchmark scripts (sourced after $root and $cpu are set; the
# variables set here are theirs).

# The paths of the Windows benchmark program $1: sets win, prefix, exe (which
# must be built), data ($win/bench/, made) and win_dir (data as the
# prefix names it: Z: is the root of the Unix file system in every prefix).
# VYR_BUILD names the build folder (default build, relative to the project
# root or absolute).
wine_bench_paths() {
  local build=${VYR_BUILD:-build}
  [[ $build == /* ]] || build=$root/$build
  win=$build/win
  prefix=$win/wineprefix
  exe=$win/bin/$1.exe
  if [[ ! -x $exe ]]; then
    echo "$1: $exe is missing; run 'make build' first" >&2
    exit 1
  fi
  data=$win/bench
  mkdir -p "$data"
  win_dir="Z:${data//\//\\}"
}

# Runs the program with the arguments, pinned to $cpu.
run() { "$root/scripts/wine-run.sh" "$prefix" "$cpu" "$exe" "$@"; }

# Runs the program's measurement with the arguments, its CRs removed, and
# warns when the server ran elsewhere; gives the program's exit status.
run_measured() {
  echo "CPU $cpu; Windows build, static engine core (exports called directly)"
  local status=0
  run "$@" | tr -d '\r' || status=$?
  check_server_cpu "$prefix" "$cpu"
  return "$status"
}

# Warns when the Wine server of prefix $1 is not pinned to CPU $2 (its
# directory is named after the prefix's device and inode). A `wineserver -w`
# or `-k` in the same directory only waits for or ends the server, and is
# left alone.
check_server_cpu() {
  local prefix=$1 cpu=$2 dev inode id pid args
  read -r dev inode < <(stat -L -c '%d %i' "$prefix")
  id=$(printf 'server-%x-%x' "$dev" "$inode")
  for pid in $(pgrep -x wineserver64; pgrep -x wineserver); do
    [[ $(readlink "/proc/$pid/cwd" 2>/dev/null) == */"$id" ]] || continue
    args=" $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null || true)"
    [[ $args == *" -w "* || $args == *" -k "* ]] && continue
    if [[ $(taskset -cp "$pid" | sed 's/.*: //') != "$cpu" ]]; then
      echo "WARNING: the Wine server of $prefix is not pinned to CPU $cpu:" \
        "$(taskset -cp "$pid"); stop it (make stop-wine) and run again" >&2
    fi
  done
}
