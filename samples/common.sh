# Shared by plant.sh and clean.sh (sourced, not run): where the sample
# artifacts live in a Wine prefix, and how to run Windows programs in it.
# Expects $prefix (absolute) and $cpu.

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

wine_run() {
  "$repo/scripts/wine-run.sh" "$prefix" "$cpu" "$@"
}

# Wine's 32-bit tools: the engine is a 32-bit program, and in a 64-bit
# prefix parts of HKLM\Software look different to 32-bit programs.
tools32() {
  if [[ -d $prefix/drive_c/windows/syswow64 ]]; then
    printf '%s' 'C:\windows\syswow64'
  else
    printf '%s' 'C:\windows\system32'
  fi
}
reg32() {
  wine_run "$(tools32)\\reg.exe" "$@"
}
# reg.exe in the 64-bit view (in a 32-bit prefix there is only one view,
# and the option is not given).
reg64() {
  if [[ -d $prefix/drive_c/windows/syswow64 ]]; then
    wine_run reg.exe "$@" /reg:64
  else
    wine_run reg.exe "$@"
  fi
}

# The value of a Windows environment variable inside the prefix.
win_env() {
  local value
  value=$(wine_run cmd.exe /c echo "%$1%" </dev/null 2>/dev/null | tr -d '\r')
  if [[ -z $value || $value == "%$1%" ]]; then
    echo "cannot read %$1% in the prefix $prefix" >&2
    return 1
  fi
  printf '%s' "$value"
}

# C:\a\b -> $prefix/drive_c/a/b (the prefix's own drive only).
to_unix() {
  local path=$1
  if [[ ! $path =~ ^[Cc]: ]]; then
    echo "not on drive C: $path" >&2
    return 1
  fi
  path=${path:2}
  printf '%s' "$prefix/drive_c${path//\\//}"
}

# A Windows path written as a string of a .reg file (backslashes doubled).
reg_string() {
  printf '%s' "${1//\\/\\\\}"
}

sample_paths() {
  appdata_win=$(win_env APPDATA)
  profile_win=$(win_env USERPROFILE)
  samples_win="$appdata_win\\vyr-sample"
  samples_unix=$(to_unix "$samples_win")
  favorites_unix=$(to_unix "$profile_win\\Favorites")
  shortcut_unix="$favorites_unix/Vyr Sample Deals.url"
  hosts_unix="$prefix/drive_c/windows/system32/drivers/etc/hosts"
  # System32 of 64-bit programs (of every program in a 32-bit prefix).
  native_dll_unix="$prefix/drive_c/windows/system32/vyr-sample-native.dll"
  idle_pid_file="$prefix/vyr-sample-idle.pid"
}

# The exact bytes of the two files known by their digest (main.src, kind 6;
# process.src, Sample.Dropper).
deals_bytes() { printf 'vyr-sample: harmless test data of the sample threat Sample.Deals\r\n'; }
dropper_bytes() {
  printf 'vyr-sample: a harmless stand-in for an unwanted program; it is not a program at all\r\n'
}
deals_md5=05cc0f515c102d09d73991fd66e816bd
dropper_md5=3a4f056c7eb316ba0cd3457fd51daae3

hosts_line='127.0.0.1 ads.vyr-sample.invalid'
