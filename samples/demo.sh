#!/usr/bin/env bash
# The main job: plants the sample threats in the Windows tree's test prefix,
# scans with vyrscan.exe and the sample databases, shows the findings, checks
# the file command on the sample dropper, and then removes the samples again
# and stops the prefix's Wine server, also on failure or Ctrl+C.
#   samples/demo.sh [WIN_BUILD_DIR]      (default build/win)
# Exit status 0 when every planted sample threat was found (vyrscan's exit
# code 1), and nothing else; 1 otherwise.
set -uo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
win=$(realpath -m "${1:-$repo/build/win}")
prefix=$win/wineprefix
cpu=${VYR_WINE_CPU:-0}
vyrscan=$win/bin/vyrscan.exe

for f in "$vyrscan" "$win/bin/Engine.dll" "$win/samples/main.db" "$win/samples/process.db" \
  "$win/samples/vyr-sample-idle.exe"; do
  if [[ ! -f $f ]]; then
    echo "demo: $f is missing: build the Windows tree first (make build)" >&2
    exit 1
  fi
done

cleanup() {
  echo "== removing the sample threats"
  "$repo/samples/clean.sh" "$prefix" || echo "demo: the clean-up left something behind" >&2
  "$repo/scripts/wine-stop.sh" "$prefix"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Windows programs see the Linux root as drive Z:.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
vyrscan() { "$repo/scripts/wine-run.sh" "$prefix" "$cpu" "$vyrscan" "$@" </dev/null; }

echo "== planting the sample threats in $prefix"
"$repo/samples/plant.sh" "$prefix" "$win/samples/vyr-sample-idle.exe" || exit 1

out=$(mktemp)
trap 'rm -f "$out"; cleanup' EXIT
echo
echo "== vyrscan scan --db samples/main.db --process-db samples/process.db --signature VYRSAMPLE"
vyrscan scan --db "$(winpath "$win/samples/main.db")" \
  --process-db "$(winpath "$win/samples/process.db")" --signature VYRSAMPLE | tee "$out"
scan_status=${PIPESTATUS[0]}

echo
echo "== vyrscan file ...\\vyr-sample-dropper.exe --process-db samples/process.db"
appdata=$("$repo/scripts/wine-run.sh" "$prefix" "$cpu" cmd.exe /c echo %APPDATA% </dev/null | tr -d '\r')
vyrscan file "$appdata\\vyr-sample\\Dropper\\vyr-sample-dropper.exe" \
  --process-db "$(winpath "$win/samples/process.db")" --signature VYRSAMPLE | tee -a "$out"
file_status=${PIPESTATUS[0]}

ok=1
if ((scan_status != 1 || file_status != 1)); then
  echo "demo: vyrscan exited with $scan_status (scan) and $file_status (file); 1 means threats found" >&2
  ok=0
fi
tr -d '\r' <"$out" >"$out.lf" && mv "$out.lf" "$out"
for threat in Sample.Toolbar Sample.SearchHelper Sample.SearchHijack Sample.Updater Sample.Deals \
  Sample.HostsHijack Sample.IdleProcess Sample.Dropper; do
  if ! grep -qE "^\[[0-9]+\] $threat  \(" "$out"; then
    echo "demo: the planted threat $threat was not found" >&2
    ok=0
  fi
done
if grep -q "Sample.NotPlanted" "$out"; then
  echo "demo: Sample.NotPlanted was reported, though nothing of it was planted" >&2
  ok=0
fi
echo
if ((ok)); then
  echo "demo: every planted sample threat was found"
  exit 0
fi
exit 1
