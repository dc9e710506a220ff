#!/usr/bin/env bash
# Removes everything samples/plant.sh creates in a Wine prefix:
#   samples/clean.sh PREFIX
# Safe to run when nothing (or only part) was planted. Every step runs even
# when an earlier one fails; the exit status is 1 when anything was left.
set -uo pipefail
if (($# != 1)); then
  echo "usage: $0 PREFIX" >&2
  exit 2
fi
prefix=$(realpath -m "$1")
cpu=${VYR_WINE_CPU:-0}
[[ -d $prefix ]] || exit 0
source "$(dirname "$0")/common.sh"
sample_paths || exit 1
status=0

# The running program first: its file cannot go while it runs.
wine_run "$(tools32)\\taskkill.exe" /f /im vyr-sample-idle.exe </dev/null >/dev/null 2>&1
if [[ -f $idle_pid_file ]]; then
  pid=$(cat "$idle_pid_file")
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  rm -f "$idle_pid_file"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/clean.reg" <<'REG'
REGEDIT4

[-HKEY_CURRENT_USER\Software\Vyr Sample Toolbar]
[-HKEY_LOCAL_MACHINE\Software\Classes\CLSID\{7D3A5B1C-0E2F-4A6B-8C9D-1E2F3A4B5C6D}]
[-HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\{7D3A5B1C-0E2F-4A6B-8C9D-1E2F3A4B5C6D}]
[-HKEY_LOCAL_MACHINE\Software\Classes\VyrSample.SearchHelper]
[-HKEY_LOCAL_MACHINE\Software\Classes\CLSID\{B1C2D3E4-F5A6-4B7C-8D9E-0F1A2B3C4D5E}]
[-HKEY_CURRENT_USER\Software\Vyr Sample]
[-HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\App Paths\vyr-sample-updater.exe]

[HKEY_CURRENT_USER\Software\Microsoft\Internet Explorer\Main]
"Search Bar"=-

[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run]
"VyrSampleUpdater"=-
REG
reg32 import "Z:${work//\//\\}\\clean.reg" </dev/null >/dev/null 2>&1 || status=1
if reg64 query 'HKLM\Software\Vyr Sample Native' </dev/null >/dev/null 2>&1; then
  reg64 delete 'HKLM\Software\Vyr Sample Native' /f </dev/null >/dev/null 2>&1 || status=1
fi
rm -f "$native_dll_unix" || status=1
# The sample's own keys must be gone now.
for key in 'HKCU\Software\Vyr Sample Toolbar' 'HKCU\Software\Vyr Sample' \
  'HKLM\Software\Classes\VyrSample.SearchHelper'; do
  if reg32 query "$key" </dev/null >/dev/null 2>&1; then
    echo "clean: $key is still there" >&2
    status=1
  fi
done

if [[ -f $hosts_unix ]] && grep -qF "$hosts_line" "$hosts_unix"; then
  sed -i "/$(printf '%s' "$hosts_line" | sed 's/[.]/\\./g')/d" "$hosts_unix" || status=1
fi

rm -rf "$samples_unix" || status=1
rm -f "$shortcut_unix" || status=1
exit $status
