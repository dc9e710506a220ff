#!/usr/bin/env bash
# Plants the artifacts of the sample threats (main.src, process.src) in a
# Wine prefix:  samples/plant.sh PREFIX [IDLE_EXE]
#
# Files and folders under the user's Application Data folder (vyr-sample\),
# an Internet shortcut in the Favorites, a hosts entry, registry keys and
# values (through the 32-bit reg.exe, the 32-bit engine's view of the
# registry), a key and a library that only 64-bit programs see (the 64-bit
# view of HKLM\Software and System32, through the 64-bit reg.exe) and,
# when IDLE_EXE (build/win/samples/vyr-sample-idle.exe) is given, a running
# program that only sleeps. Everything is harmless: empty or one-line text
# files, keys named after the samples, host names under .invalid.
# samples/clean.sh PREFIX removes all of it again; running plant.sh twice is
# harmless. VYR_WINE_CPU picks the CPU Wine is pinned to (default 0).
set -euo pipefail
if (($# < 1 || $# > 2)); then
  echo "usage: $0 PREFIX [IDLE_EXE]" >&2
  exit 2
fi
prefix=$(realpath -m "$1")
idle_exe=${2:-}
cpu=${VYR_WINE_CPU:-0}
source "$(dirname "$0")/common.sh"
sample_paths

# Files. Wine links some profile folders (Desktop, Documents) to the Linux
# home: never write through a link.
for dir in "$(dirname "$samples_unix")" "$favorites_unix"; do
  if [[ -L $dir || ! -d $dir ]]; then
    echo "plant: $dir is a link or missing; refusing to write there" >&2
    exit 1
  fi
done
s=$samples_unix
mkdir -p "$s/Toolbar/skins" "$s/SearchHelper" "$s/Updater" "$s/Deals" "$s/Dropper" "$s/Idle"
: >"$s/Toolbar/vyr-sample-toolbar.dll"
printf '[vyr-sample]\r\nharmless=1\r\n' >"$s/Toolbar/toolbar.ini"
: >"$s/Toolbar/skins/default.skin"
: >"$s/SearchHelper/vyr-sample-search.exe"
: >"$s/SearchHelper/vyr-sample-search.dll"
: >"$s/Updater/vyr-sample-updater.exe"
deals_bytes >"$s/Deals/vyr-sample-deals.dat"
printf 'vyr-sample offer 1\r\n' >"$s/Deals/vyr-sample-offer-1.tmp"
printf 'vyr-sample offer 2\r\n' >"$s/Deals/vyr-sample-offer-2.tmp"
dropper_bytes >"$s/Dropper/vyr-sample-dropper.exe"
printf '[InternetShortcut]\r\nURL=http://deals.vyr-sample.invalid/\r\n' >"$shortcut_unix"
for check in "$s/Deals/vyr-sample-deals.dat $deals_md5" "$s/Dropper/vyr-sample-dropper.exe $dropper_md5"; do
  file=${check% *} want=${check##* }
  if [[ $(md5sum <"$file" | cut -d' ' -f1) != "$want" ]]; then
    echo "plant: $file does not have the digest the sample databases expect" >&2
    exit 1
  fi
done

# The hosts entry (the hosts file ends its lines in CR LF).
if [[ -f $hosts_unix ]] && ! grep -qF "$hosts_line" "$hosts_unix"; then
  if [[ -s $hosts_unix && $(tail -c1 "$hosts_unix" | od -An -c | tr -d ' ') != '\n' ]]; then
    printf '\r\n' >>"$hosts_unix"
  fi
  printf '%s\r\n' "$hosts_line" >>"$hosts_unix"
fi

# Registry keys and values.
a=$(reg_string "$samples_win")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/plant.reg" <<REG
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Vyr Sample Toolbar]
"Version"="1.0"
"Note"="vyr-sample: harmless test data"

[HKEY_CURRENT_USER\\Software\\Vyr Sample Toolbar\\Settings]
"ShowButtons"=dword:00000001

[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{7D3A5B1C-0E2F-4A6B-8C9D-1E2F3A4B5C6D}]
@="Vyr Sample Toolbar"

[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{7D3A5B1C-0E2F-4A6B-8C9D-1E2F3A4B5C6D}\\InprocServer32]
@="$a\\\\Toolbar\\\\vyr-sample-toolbar.dll"

[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{7D3A5B1C-0E2F-4A6B-8C9D-1E2F3A4B5C6D}]
"DisplayName"="Vyr Sample Toolbar (harmless test entry)"

[HKEY_LOCAL_MACHINE\\Software\\Classes\\VyrSample.SearchHelper]
@="Vyr Sample Search Helper"

[HKEY_LOCAL_MACHINE\\Software\\Classes\\VyrSample.SearchHelper\\CLSID]
@="{B1C2D3E4-F5A6-4B7C-8D9E-0F1A2B3C4D5E}"

[HKEY_LOCAL_MACHINE\\Software\\Classes\\VyrSample.SearchHelper\\shell\\open\\command]
@="\\"$a\\\\SearchHelper\\\\vyr-sample-search.exe\\" \\"%1\\""

[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{B1C2D3E4-F5A6-4B7C-8D9E-0F1A2B3C4D5E}]
@="Vyr Sample Search Helper"

[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{B1C2D3E4-F5A6-4B7C-8D9E-0F1A2B3C4D5E}\\InprocServer32]
@="$a\\\\SearchHelper\\\\vyr-sample-search.dll"

[HKEY_CURRENT_USER\\Software\\Vyr Sample]
"SearchHelper"="enabled"

[HKEY_CURRENT_USER\\Software\\Vyr Sample\\SearchHelper]
"Enabled"=dword:00000001

[HKEY_CURRENT_USER\\Software\\Vyr Sample\\SearchHelper\\Engines\\VyrSample1]
"URL"="http://find.vyr-sample.invalid/?q="

[HKEY_CURRENT_USER\\Software\\Vyr Sample\\SearchHelper\\Engines\\VyrSample2]
"URL"="http://seek.vyr-sample.invalid/?q="

[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Main]
"Search Bar"="http://search.vyr-sample.invalid/bar.html"

[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]
"VyrSampleUpdater"="\\"$a\\\\Updater\\\\vyr-sample-updater.exe\\" /background"

[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\vyr-sample-updater.exe]
@="$a\\\\Updater\\\\vyr-sample-updater.exe"
REG
# A Windows program reads the file through the Z: drive (the Linux root).
reg32 import "Z:${work//\//\\}\\plant.reg" </dev/null >/dev/null

# What a 64-bit installer leaves.
reg64 add 'HKLM\Software\Vyr Sample Native' /v Version /d 1.0 /f </dev/null >/dev/null
printf 'vyr-sample: harmless test data of the sample threat Sample.NativeHelper\r\n' \
  >"$native_dll_unix"

# The running program, started detached from our output so that nobody
# waiting for it (make, a pipe) is held up; it ends by itself after 15 min.
if [[ -n $idle_exe ]]; then
  if [[ ! -f $idle_exe ]]; then
    echo "plant: $idle_exe not found (build the Windows tree first)" >&2
    exit 1
  fi
  running=0
  if [[ -f $idle_pid_file ]] && kill -0 "$(cat "$idle_pid_file")" 2>/dev/null; then running=1; fi
  if ((!running)); then
    cp "$idle_exe" "$s/Idle/vyr-sample-idle.exe"
    rm -f "$s/Idle/ready"
    wine_run "$samples_win\\Idle\\vyr-sample-idle.exe" 900 "$samples_win\\Idle\\ready" \
      </dev/null >/dev/null 2>&1 &
    echo $! >"$idle_pid_file"
    # Wait until it runs: the process scan sweeps what runs when it starts.
    for _ in $(seq 100); do
      [[ -f $s/Idle/ready ]] && break
      sleep 0.1
    done
    if [[ ! -f $s/Idle/ready ]]; then
      echo "plant: vyr-sample-idle.exe did not start" >&2
      exit 1
    fi
  fi
fi
echo "planted the sample threats in $prefix ($samples_win)"
