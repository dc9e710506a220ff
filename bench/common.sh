# Shared by the benchmark scripts (sourced).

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
