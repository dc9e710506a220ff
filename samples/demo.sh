#!/usr/bin/env bash
# The main job: plants the sample threats in the Windows tree's test prefix,
# scans with vyrscan.exe and the sample databases (signed by the build's key,
# which the scan trusts), shows the findings and the databases' versions, checks
# the file command on the sample dropper, and then removes the samples again
# and stops the prefix's Wine server, also on failure or Ctrl+C. With a
# 64-bit tree too, its engine scans the same planted samples after the
# 32-bit one.
#   samples/demo.sh [WIN_BUILD_DIR [WIN64_BUILD_DIR]]   (default build/win)
# Exit status 0 when every engine found every planted sample threat
# (vyrscan's exit code 1), and nothing else; 1 otherwise.
set -uo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
win=$(realpath -m "${1:-$repo/build/win}")
win64=${2:+$(realpath -m "$2")}
prefix=$win/wineprefix
cpu=${VYR_WINE_CPU:-0}

for f in "$win/bin/vyrscan.exe" "$win/bin/Engine.dll" "$win/samples/main.db" \
  "$win/samples/main.db.sig" "$win/samples/process.db.sig" "$win/samples/samples.key.pub" \
  "$win/samples/process.db" "$win/samples/vyr-sample-idle.exe" \
  ${win64:+"$win64/bin/vyrscan.exe" "$win64/bin/Engine.dll"}; do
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

echo "== planting the sample threats in $prefix"
"$repo/samples/plant.sh" "$prefix" "$win/samples/vyr-sample-idle.exe" || exit 1

out=$(mktemp)
trap 'rm -f "$out"; cleanup' EXIT
ok=1

# One engine's scan of the planted samples, with the vyrscan.exe of its tree
# and the sample databases (the same files for both engines).
demo_with() {
  local tree=$1 bits=$2
  local vyrscan_exe=$tree/bin/vyrscan.exe
  vyrscan() { "$repo/scripts/wine-run.sh" "$prefix" "$cpu" "$vyrscan_exe" "$@" </dev/null; }
  : >"$out"
  echo
  echo "== [$bits-bit engine] vyrscan scan --db samples/main.db --process-db samples/process.db --signature VYRSAMPLE --trusted-key samples/samples.key.pub"
  vyrscan scan --db "$(winpath "$win/samples/main.db")" \
    --process-db "$(winpath "$win/samples/process.db")" --signature VYRSAMPLE \
    --trusted-key "$(winpath "$win/samples/samples.key.pub")" | tee "$out"
  local scan_status=${PIPESTATUS[0]}

  echo
  echo "== [$bits-bit engine] vyrscan file ...\\vyr-sample-dropper.exe --process-db samples/process.db --trusted-key samples/samples.key.pub"
  local appdata
  appdata=$("$repo/scripts/wine-run.sh" "$prefix" "$cpu" cmd.exe /c echo %APPDATA% </dev/null | tr -d '\r')
  vyrscan file "$appdata\\vyr-sample\\Dropper\\vyr-sample-dropper.exe" \
    --process-db "$(winpath "$win/samples/process.db")" --signature VYRSAMPLE \
    --trusted-key "$(winpath "$win/samples/samples.key.pub")" | tee -a "$out"
  local file_status=${PIPESTATUS[0]}

  if ((scan_status != 1 || file_status != 1)); then
    echo "demo: the $bits-bit vyrscan exited with $scan_status (scan) and $file_status (file); 1 means threats found" >&2
    ok=0
  fi
  tr -d '\r' <"$out" >"$out.lf" && mv "$out.lf" "$out"
  for threat in Sample.Toolbar Sample.SearchHelper Sample.SearchHijack Sample.Updater Sample.Deals \
    Sample.HostsHijack Sample.NativeHelper Sample.IdleProcess Sample.Dropper; do
    if ! grep -qE "^\[[0-9]+\] $threat  \(" "$out"; then
      echo "demo: the $bits-bit engine did not find the planted threat $threat" >&2
      ok=0
    fi
  done
  # Both databases were checked against the build's key, and name their versions.
  if ! grep -qE "^main database: version [0-9]+, built .*, signed$" "$out" ||
    ! grep -qE "^process database: version [0-9]+, built .*, signed$" "$out"; then
    echo "demo: the $bits-bit vyrscan did not show both databases signed with their versions" >&2
    ok=0
  fi
  if grep -q "Sample.NotPlanted" "$out"; then
    echo "demo: the $bits-bit engine reported Sample.NotPlanted, though nothing of it was planted" >&2
    ok=0
  fi
}

demo_with "$win" 32
if [[ -n $win64 ]]; then
  demo_with "$win64" 64
fi
echo
if ((ok)); then
  echo "demo: every planted sample threat was found"
  exit 0
fi
exit 1
