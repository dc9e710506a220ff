#!/usr/bin/env bash
# vyrgui.exe as a real window: under Xvfb, in a 64-bit prefix of its own,
# over the planted sample threats, driven by its keyboard accelerators.
#   vyrgui_window_test.sh WINE_RUN PREFIX CPU VYRGUI VYRSCAN SAMPLES WORK [SHOTS]
# Checks on disk and in the registry: the ticked threats are gone, one
# backup archive each was made, the unticked and the ignored ones are
# untouched, a restore brings one back; vyrscan leaves out what vyrgui
# ignored, and shows it again once its entry is removed in vyrgui's ignore
# list. SHOTS, when given, is where the screenshots are written.
set -uo pipefail
wine_run=$1 prefix=$(realpath -m "$2") cpu=$3 gui=$4 scan=$5 samples=$6 work=$7 shots=${8:-$7/shots}
repo=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$work" "$shots"
fail() { echo "FAIL: $*" >&2; exit 1; }
win() { printf 'Z:%s' "${1//\//\\}"; }

# A display of our own: Xvfb picks a free number and tells it on a pipe.
exec 5< <(exec Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>"$work/xvfb.log")
xvfb=$!  # ours: another run's Xvfb is not ours to end
read -r -t 30 number <&5 || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$number VYR_DISPLAY=:$number VYR_WINE_CPU=$cpu
run() { "$wine_run" "$prefix" "$cpu" "$@"; }
cleanup() {
  WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1
  "$repo/samples/clean.sh" "$prefix" >/dev/null 2>&1
  rm -rf "$prefix/drive_c/vyrgui-test"
  bash "$repo/scripts/wine-stop.sh" "$prefix"
  [[ -n ${xvfb:-} ]] && kill "$xvfb" 2>/dev/null
}
trap cleanup EXIT

# The prefix is made on first use, with this display.
run cmd /c exit </dev/null >/dev/null 2>&1
"$repo/samples/plant.sh" "$prefix" >/dev/null || fail "cannot plant the samples"
rm -rf "$prefix/drive_c/vyrgui-test"
mkdir -p "$prefix/drive_c/vyrgui-test"
backups='C:\vyrgui-test\backups' ignore='C:\vyrgui-test\ignore-list.txt'
none='C:\vyrgui-test\no-list.txt'  # a missing list ignores nothing
db=(--db "$(win "$samples/main.db")" --process-db "$(win "$samples/process.db")" --signature VYRSAMPLE)

# What is there, as the engine sees it: the threat names found.
found() {
  run "$scan" scan "${db[@]}" --json --quiet "$@" 2>/dev/null |
    python3 -c 'import json,sys; d=json.load(sys.stdin); print(" ".join(f["threat_name"] for f in d["findings"]))'
}
before=$(found --ignore-list "$none")
read -ra threats <<<"$before"
((${#threats[@]} >= 5)) || fail "the planted samples were not all found: $before"

# Only a mapped window takes the focus: one that exists but is not shown yet
# fails with BadMatch, and the key would go nowhere.
window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1; }
wait_title() {  # pattern
  for _ in $(seq 600); do
    local w; w=$(window '^Vyr - adware')
    [[ -n $w && $(xdotool getwindowname "$w" 2>/dev/null) =~ $1 ]] && return 0
    sleep 0.1
  done
  fail "the window title never matched '$1' (it is '$(xdotool getwindowname "$(window '^Vyr - adware')" 2>/dev/null)')"
}
key() {
  for _ in $(seq 50); do
    xdotool windowfocus "$(window '^Vyr - adware')" 2>/dev/null && break
    sleep 0.1
  done
  sleep 0.2
  xdotool key "$@"
}
# Answers the message box that comes up with key, and waits until it is gone.
answer() {
  local box=""
  for _ in $(seq 300); do box=$(window '^Vyr$'); [[ -n $box ]] && break; sleep 0.1; done
  [[ -n $box ]] || fail "no message box came up"
  sleep 0.5
  for _ in $(seq 20); do
    xdotool windowfocus "$box" 2>/dev/null && xdotool key "$1"
    for _ in $(seq 20); do xdotool getwindowname "$box" >/dev/null 2>&1 || return 0; sleep 0.1; done
  done
  fail "the message box did not close"
}
shot() { xwd -root -display "$DISPLAY" | convert xwd:- "$shots/$1"; }
# A window of its own: without a window manager the screen shows Wine's
# second windows black, while the window itself holds its picture.
shot_window() { xwd -id "$(window "$1")" -display "$DISPLAY" | convert xwd:- "$shots/$2"; }

# Waits for a second window (a view) of the title to come up.
wait_view() {
  for _ in $(seq 100); do [[ -n $(window "$1") ]] && break; sleep 0.1; done
  [[ -n $(window "$1") ]] || fail "the window '$1' did not come up"
}
# Esc closes a view. A second Esc is sent only once the first has had time
# to close it: sent too early it would close the window beneath.
close_view() {
  for _ in $(seq 10); do
    local v; v=$(window "$1")
    [[ -z $v ]] && return 0
    xdotool windowfocus "$v" 2>/dev/null && xdotool key Escape
    for _ in $(seq 30); do [[ -z $(window "$1") ]] && return 0; sleep 0.1; done
  done
  fail "the window '$1' did not close"
}

# Saves a report through the file dialog that KEYS (in the window WINDOW)
# opens, as C:\vyrgui-test\FILE.
save_with() {  # WINDOW KEYS FILE
  rm -f "$prefix/drive_c/vyrgui-test/$3"
  xdotool windowfocus "$(window "$1")" && sleep 0.2 && xdotool key "$2"
  wait_view '^Save the report'
  sleep 0.5
  xdotool windowfocus "$(window '^Save the report')" && sleep 0.2 &&
    xdotool key End shift+Home && xdotool type --delay 20 "C:\\vyrgui-test\\$3" &&
    xdotool key Return
  for _ in $(seq 100); do [[ -s $prefix/drive_c/vyrgui-test/$3 ]] && break; sleep 0.1; done
  [[ -s $prefix/drive_c/vyrgui-test/$3 ]] || fail "Save wrote no $3"
  for _ in $(seq 50); do [[ -z $(window '^Save the report') ]] && break; sleep 0.1; done
}
# A view's Save button (Alt+S).
save_report() { save_with "$1" alt+s "$2"; }

# Starts vyrgui with its arguments and waits for its window.
start_gui() {
  run "$gui" "$@" >>"$work/vyrgui.log" 2>&1 &
  gui_pid=$!
  for _ in $(seq 300); do [[ -n $(window '^Vyr - adware') ]] && break; sleep 0.1; done
  [[ -n $(window '^Vyr - adware') ]] || fail "the window did not come up"
}
# Alt+F4, and the program must end.
quit_gui() {
  key alt+F4
  for _ in $(seq 100); do
    kill -0 "$gui_pid" 2>/dev/null || return 0
    sleep 0.1
  done
  fail "vyrgui did not end after Alt+F4 ($1)"
}

# A database that is not there: a message box names it, and the window
# stays usable until it is closed.
echo "a missing database"
start_gui --db 'C:\vyrgui-test\no-such.db' --backup-dir "$backups" --ignore-list "$none"
key F5
answer Return
quit_gui "the missing database"

# A first start with no database beside the program: the window stays and
# offers to open one; the one opened is scanned, and found again at the next
# start.
echo "a first start without a database"
run reg delete 'HKCU\Software\Vyr\vyrgui' /f >/dev/null 2>&1
start_gui --backup-dir "$backups" --ignore-list "$none"
key F5
answer Return
key ctrl+o
wait_view '^Open a signature database'
sleep 0.5
xdotool windowfocus "$(window '^Open a signature database')" && sleep 0.2 &&
  xdotool key End shift+Home && xdotool type --delay 20 "$(win "$samples/main.db")" &&
  xdotool key Return
for _ in $(seq 50); do [[ -z $(window '^Open a signature database') ]] && break; sleep 0.1; done
key F5
wait_title 'findings$'
quit_gui "the first start"
start_gui --backup-dir "$backups" --ignore-list "$none"
key F5
wait_title 'findings$'
quit_gui "the next start"
run reg delete 'HKCU\Software\Vyr\vyrgui' /f >/dev/null 2>&1

start_gui "${db[@]}" --backup-dir "$backups" --ignore-list "$ignore"
echo "scanning"
key F5
wait_title 'findings$'
sleep 0.5
shot vyrgui-findings.png
# Scan > Save report (Ctrl+S): the program, the databases, the findings and
# what a repair does to each item.
save_with '^Vyr - adware' ctrl+s session.txt
session=$(sed 's/\r$//' "$prefix/drive_c/vyrgui-test/session.txt")
for part in "Program: vyrgui " "Main database: " "Findings (${#threats[@]}):" "    repair    delete file: " \
  "Backups in C:\\vyrgui-test\\backups"; do
  [[ $session == *"$part"* ]] || fail "the saved report lacks '$part': $session"
done
for t in "${threats[@]}"; do
  [[ $session == *"] $t  ("* ]] || fail "the saved report does not name $t: $session"
done

# The first finding is ignored, the next one unticked, the rest repaired.
ignored=${threats[0]} unticked=${threats[1]} repaired=("${threats[@]:2}")
key Home ctrl+i
answer Return
# The title counts what the list shows now.
left=$((${#threats[@]} - 1))
wait_title "$left findings?\$"
key Home space
echo "repairing ${repaired[*]}; ignoring $ignored, leaving $unticked"
key ctrl+r
# The plan comes first: each item of the ticked findings and what the repair
# does to it. Save writes it; Enter (Repair) starts the repair.
wait_view '^Vyr - repair plan'
sleep 0.5
shot_window '^Vyr - repair plan' vyrgui-repair-plan.png
save_report '^Vyr - repair plan' plan.txt
plan="$prefix/drive_c/vyrgui-test/plan.txt"
for t in "${repaired[@]}"; do
  grep -qF "$t" "$plan" || fail "the plan does not name $t: $(cat "$plan")"
done
for t in "$ignored" "$unticked"; do
  grep -qF "$t:" "$plan" && fail "the plan names $t, which is not to be repaired: $(cat "$plan")"
done
grep -qiF "delete file: C:\\users\\root\\AppData\\Roaming\\vyr-sample\\Updater\\vyr-sample-updater.exe" \
  <(sed 's/\r$//' "$plan") || fail "the plan does not say the updater's file is deleted: $(cat "$plan")"
grep -qF "remove hosts entry: " "$plan" || fail "the plan does not say the hosts entry goes: $(cat "$plan")"
[[ -d $prefix/drive_c/vyrgui-test/backups ]] && [[ -n $(ls "$prefix/drive_c/vyrgui-test/backups") ]] &&
  fail "the plan alone made a backup"
xdotool windowfocus "$(window '^Vyr - repair plan')" && sleep 0.2 && xdotool key Return
wait_title 'repair done$'
# The result in its own resizable view; Save writes the report to a file.
wait_view '^Vyr - repair result'
sleep 0.5
shot_window '^Vyr - repair result' vyrgui-repair-result.png
report="$prefix/drive_c/vyrgui-test/report.txt"
save_report '^Vyr - repair result' report.txt
for t in "${repaired[@]}"; do
  grep -qF "$t" "$report" || fail "the saved report does not name $t: $(cat "$report")"
done
grep -qF "removed" "$report" || fail "the saved report says nothing was removed: $(cat "$report")"
close_view '^Vyr - repair result'
count=$(ls "$prefix/drive_c/vyrgui-test/backups" | grep -c '\.bak$')
((count == ${#repaired[@]})) || fail "$count backup archives for ${#repaired[@]} repairs"

after=$(found --ignore-list "$none")
[[ " $after " == *" $ignored "* ]] || fail "the ignored $ignored was touched"
[[ " $after " == *" $unticked "* ]] || fail "the unticked $unticked was touched"
for t in "${repaired[@]}"; do
  [[ " $after " != *" $t "* ]] || fail "the ticked $t is still there"
done
# And on disk and in the registry themselves.
s="$prefix/drive_c/users/root/AppData/Roaming/vyr-sample"
[[ -f "$s/Toolbar/vyr-sample-toolbar.dll" ]] || fail "the ignored toolbar's file is gone"
run reg query 'HKCU\Software\Vyr Sample Toolbar' >/dev/null 2>&1 || fail "the ignored toolbar's key is gone"
[[ ! -e "$s/Updater/vyr-sample-updater.exe" ]] || fail "the repaired updater's file is still there"
! grep -q 'vyr-sample' "$prefix/drive_c/windows/system32/drivers/etc/hosts" ||
  fail "the repaired hosts entry is still there"

# vyrscan reads the list vyrgui wrote: the ignored one is reported apart.
run "$scan" scan "${db[@]}" --json --quiet --ignore-list "$ignore" >"$work/ignored.json" 2>/dev/null
python3 - "$work/ignored.json" "$ignored" <<'PY' || fail "vyrscan did not leave out what vyrgui ignored"
import json, sys
d = json.load(open(sys.argv[1]))
assert all(f["threat_name"] != sys.argv[2] for f in d["findings"]), "still among the findings"
assert any(f["threat_name"] == sys.argv[2] for f in d["ignored"]), "not reported as ignored"
PY

# The ignore list in the window: the entry removed there is gone from the
# file, and vyrscan shows the finding again.
echo "removing $ignored from the ignore list"
key ctrl+l
wait_view '^Vyr - ignore list'
sleep 0.5
xdotool windowfocus "$(window '^Vyr - ignore list')" && sleep 0.2 && xdotool key Return
list="$prefix/drive_c/vyrgui-test/ignore-list.txt"
for _ in $(seq 50); do grep -q '^threat ' "$list" || break; sleep 0.1; done
! grep -q '^threat ' "$list" || fail "the entry removed in the window is still in the list"
close_view '^Vyr - ignore list'
[[ " $(found --ignore-list "$ignore") " == *" $ignored "* ]] ||
  fail "vyrscan still leaves out $ignored after its entry was removed"

# The backups view: restore the newest archive.
echo "restoring"
key ctrl+b
wait_view '^Vyr - backups'
sleep 1
shot_window '^Vyr - backups' vyrgui-backups.png
# Contents (Alt+O) shows what the chosen archive holds before it is restored.
xdotool windowfocus "$(window '^Vyr - backups')" && sleep 0.2 && xdotool key alt+o
wait_view '^Vyr - backup of'
save_report '^Vyr - backup of' contents.txt
grep -qF "The backup of " "$prefix/drive_c/vyrgui-test/contents.txt" &&
  grep -qE "^(file|folder|key|value|hosts entry): " <(sed 's/\r$//' "$prefix/drive_c/vyrgui-test/contents.txt") ||
  fail "the archive's contents are not listed: $(cat "$prefix/drive_c/vyrgui-test/contents.txt")"
close_view '^Vyr - backup of'
xdotool windowfocus "$(window '^Vyr - backups')" && sleep 0.2 && xdotool key Return
answer Return
wait_title 'restore done$'
wait_view '^Vyr - restore result'
close_view '^Vyr - restore result'
restored=$(found --ignore-list "$none")
back=0
for t in "${repaired[@]}"; do [[ " $restored " == *" $t "* ]] && ((back++)); done
((back == 1)) || fail "the restore brought back $back threats instead of one: $restored"
# Esc closes the backups view, Alt+F4 the window; the program then ends.
close_view '^Vyr - backups'
quit_gui "the sample scan"

# A scan long enough to be seen running: 20,000 class identifiers that are
# not registered. Esc stops it, and the window says so.
echo "stopping a long scan"
{
  printf 'kind main\r\nsignature VYRLONG\r\n'
  for ((i = 0; i < 20000; i++)); do
    printf 'threat Long.%d\r\n  30000{5A1C0D3E-7B2F-4C6D-9E8F-%012d}\r\nend\r\n' "$i" "$i"
  done
} >"$work/long.src"
run "$(dirname "$gui")/vyrdb.exe" build "$(win "$work/long.src")" -o "$(win "$work/long.db")" \
  --signature VYRLONG >/dev/null 2>&1 || fail "cannot compile the long database"
start_gui --db "$(win "$work/long.db")" --process-db "" --signature VYRLONG \
  --backup-dir "$backups" --ignore-list "$none"
key F5
wait_title 'scanning$'
sleep 1.5
shot vyrgui-scanning.png
key Escape
wait_title 'scan stopped$'
quit_gui "the long scan"

# A scan that finds nothing says so.
echo "finding nothing"
printf 'kind main\r\nsignature VYRNONE\r\nthreat None.Here\r\n  30000{5A1C0D3E-7B2F-4C6D-9E8F-FFFFFFFFFFFF}\r\nend\r\n' \
  >"$work/none.src"
run "$(dirname "$gui")/vyrdb.exe" build "$(win "$work/none.src")" -o "$(win "$work/none.db")" \
  --signature VYRNONE >/dev/null 2>&1 || fail "cannot compile the empty database"
start_gui --db "$(win "$work/none.db")" --process-db "" --signature VYRNONE \
  --backup-dir "$backups" --ignore-list "$none"
key F5
wait_title 'no threats found$'
# Tools > About names the version.
key alt+t a
answer Return
quit_gui "the scan that found nothing"
echo "vyrgui window test passed"
