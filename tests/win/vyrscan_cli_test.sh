#!/usr/bin/env bash
# vyrscan.exe end to end under Wine: exit codes, messages and the --json
# document, on tiny databases built for the run.
#   vyrscan_cli_test.sh WINE_RUN PREFIX CPU VYRSCAN_EXE VYRDB_EXE WORK_DIR
# Plants one HKCU key and files in Wine's temporary folder, of names unique to
# the run, and for a moment the user's ignore list (the one there before is put
# back), and removes them (and the work folder, the RunOnce value and the
# fix script that the repair tests write) on every exit.
set -uo pipefail
wine_run=$1 prefix=$2 cpu=$3 vyrscan=$4 vyrdb=$5 work=$6

unique="VyrScanTest-$$-$RANDOM"
key="HKCU\\Software\\$unique"
failures=0

wine() { "$wine_run" "$prefix" "$cpu" "$@" </dev/null; }
# Windows programs see the Linux root as drive Z:.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# The machine field of a program's PE header: 8664 for x86-64, 014c for x86.
pe_machine() {
  local header
  header=$(od -An -t u4 -j 60 -N 4 "$1" | tr -d ' ')
  od -An -t x2 -j $((header + 4)) -N 2 "$1" | tr -d ' '
}
# A 32-bit program's system folder is syswow64 in a 64-bit prefix.
system_dir="$prefix/drive_c/windows/system32"
if [[ $(pe_machine "$vyrscan") != 8664 && -d $prefix/drive_c/windows/syswow64 ]]; then
  system_dir="$prefix/drive_c/windows/syswow64"
fi
fix_script="$system_dir/vyrscan.dat"
run_once='HKCU\Software\Microsoft\Windows\CurrentVersion\RunOnce'
holder="" wrote_run_once=0 temp_unix="" planted_user_list=0 user_list=""
cleanup() {
  [[ -n $holder ]] && wait "$holder"
  wine reg delete "$key" /f >/dev/null 2>&1
  ((wrote_run_once)) && wine reg delete "$run_once" /v VyrFixer /f >/dev/null 2>&1
  # The versions accepted for this run's keys.
  wine reg delete 'HKCU\Software\Vyr\Accepted databases' /f >/dev/null 2>&1
  [[ -n $temp_unix ]] && rm -rf "$temp_unix/$unique"-*
  # The fix script of this host: ours goes, one that was there before comes back.
  rm -f "$fix_script"
  [[ -f $work/vyrscan.dat.saved ]] && mv "$work/vyrscan.dat.saved" "$fix_script"
  if ((planted_user_list)); then
    rm -f "$user_list"
    [[ -f $work/user-list.saved ]] && mv "$work/user-list.saved" "$user_list"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

rm -rf "$work"
mkdir -p "$work"
[[ -f $fix_script ]] && mv "$fix_script" "$work/vyrscan.dat.saved"
compile() {  # compile SOURCE_TEXT OUT.db
  printf '%s\n' "$1" >"$work/src.txt"
  "$wine_run" "$prefix" "$cpu" "$vyrdb" build - -o - <"$work/src.txt" >"$2" ||
    { echo "vyrdb.exe failed" >&2; exit 1; }
}
compile "signature VYRTEST
version 7
threat Test.Present
  11000Software\\$unique
end
threat Test.Absent
  11000Software\\$unique-absent
end" "$work/present.db"
compile "signature VYRTEST
threat Test.Absent
  11000Software\\$unique-absent
end" "$work/absent.db"
printf 'vyrscan test: digest sample\r\n' >"$work/digest.bin"
printf 'vyrscan test: clean file\r\n' >"$work/clean.bin"
compile "kind process
signature VYRTEST
$(md5sum <"$work/digest.bin" | cut -d' ' -f1)  Test.Digest" "$work/process.db"
wine reg add "$key" /v Marker /d vyr-test /f >/dev/null || { echo "cannot plant $key" >&2; exit 1; }

present=$(winpath "$work/present.db")
absent=$(winpath "$work/absent.db")
process=$(winpath "$work/process.db")
digest=$(winpath "$work/digest.bin")
clean=$(winpath "$work/clean.bin")
missing=$(winpath "$work/no-such.db")

# run NAME EXPECTED_EXIT STDERR_PATTERN ARGS...: runs vyrscan, keeps its
# output in $work/NAME.out / .err, checks exit code and message.
run() {
  local name=$1 expected=$2 pattern=$3
  shift 3
  "$wine_run" "$prefix" "$cpu" "$vyrscan" "$@" </dev/null >"$work/$name.out" 2>"$work/$name.err"
  local status=$?
  sed -i 's/\r$//' "$work/$name.out" "$work/$name.err"  # Windows line ends
  [[ $status == "$expected" ]] || fail "$name: exit $status, expected $expected; stderr: $(cat "$work/$name.err")"
  if [[ -n $pattern ]] && ! grep -q -- "$pattern" "$work/$name.err"; then
    fail "$name: stderr lacks '$pattern': $(cat "$work/$name.err")"
  fi
}

# check NAME PYTHON_EXPRESSION...: each expression must hold for the JSON
# document d of $work/NAME.out.
check() {
  local name=$1
  shift
  python3 - "$work/$name.out" "$key" "$@" <<'PY' || fail "$name: JSON checks failed"
import json, os, re, sys
path, key, *checks = sys.argv[1:]
try:
    d = json.load(open(path, encoding="utf-8"))
except Exception as e:
    print(f"not a JSON document: {e}: {open(path, errors='replace').read()!r}", file=sys.stderr)
    sys.exit(1)
bad = [c for c in checks if not eval(c, {"d": d, "key": key, "env": os.environ, "re": re})]
for c in bad:
    print(f"does not hold: {c}\n{json.dumps(d, indent=1)}", file=sys.stderr)
sys.exit(1 if bad else 0)
PY
}

# Threats found, as JSON: one finding, every documented field.
run scan_json 1 "" scan --db "$present" --signature VYRTEST --json
check scan_json 'd["version"] == 1' 'd["command"] == "scan"' 'd["outcome"] == "finished"' \
  'd["threats_found"] is True' 'd["databases"]["process"] is None' \
  'd["counts"] == {"patterns": 1, "records": 2, "checks": d["counts"]["checks"], "findings": 1}' \
  'd["counts"]["checks"] >= 2' 'd["scans"]["pattern"]["outcome"] == "finished"' \
  'd["scans"]["pattern"]["items"] == 2' '"process" not in d["scans"]' \
  'len(d["findings"]) == 1' \
  'd["findings"][0] == {"index": 0, "source": "pattern", "threat_name": "Test.Present", "evidence_count": 1, "file_evidence": [], "registry_evidence": [key], "actions": [{"action": "delete key", "item": key, "data": None}]}' \
  'd["database_versions"]["main"]["version"] == 7 and d["database_versions"]["process"] is None' \
  're.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", d["database_versions"]["main"]["built"])'

# The same as text.
run scan_text 1 "" scan --db "$present" --quiet
grep -qxF "[0] Test.Present  (1 evidence item)" "$work/scan_text.out" || fail "scan_text: $(cat "$work/scan_text.out")"
grep -qF "registry  $key" "$work/scan_text.out" || fail "scan_text: no evidence line"
grep -q "Test.Absent" "$work/scan_text.out" && fail "scan_text: reported a threat that is absent"
# The summary names the database's version; one vyrdb did not write is unversioned.
run scan_summary 1 "" scan --db "$present"
grep -qE "^main database: version 7, built [0-9-]+T[0-9:]+Z" <(sed 's/\r$//' "$work/scan_summary.out") ||
  fail "scan_summary: $(cat "$work/scan_summary.out")"

# --report: the same output in a file as well. The text gets a heading and
# the messages of standard error; the JSON is the same one document.
run report_text 1 "" scan --db "$present" --quiet --report "$(winpath "$work/report.txt")"
sed 's/\r$//' "$work/report.txt" >"$work/report.lf"
head -1 "$work/report.lf" | grep -qE '^vyrscan [0-9]+\.[0-9]+\.[0-9]+ report, [0-9]{4}-[0-9]{2}-[0-9]{2} ' ||
  fail "report_text: no heading: $(head -1 "$work/report.lf")"
tail -n +3 "$work/report.lf" | cmp -s - "$work/report_text.out" ||
  fail "report_text: the file differs from the output: $(cat "$work/report.lf")"
run report_json 1 "" scan --db "$present" --json --report "$(winpath "$work/report.json")"
python3 - "$work/report.json" "$work/report_json.out" <<'PY' || fail "report_json: the file is not the document"
import json, re, sys
kept, printed = (json.load(open(p, encoding="utf-8")) for p in sys.argv[1:])
sys.exit(0 if kept == printed and re.fullmatch(r"vyrscan \d+\.\d+\.\d+", kept["program"]) else 1)
PY
# A report never replaces what the run reads: a database, the engine.
cp "$work/present.db" "$work/present.db.saved"
run report_input 2 "which this run reads" scan --db "$present" --report "$present"
cmp -s "$work/present.db" "$work/present.db.saved" || fail "report_input: the database was replaced"
engine_dll="$(dirname "$vyrscan")/Engine.dll"
cp "$engine_dll" "$work/Engine.dll.saved"
run report_engine 2 "which this run reads" scan --db "$present" --report "$(winpath "$engine_dll")"
cmp -s "$engine_dll" "$work/Engine.dll.saved" ||
  { cp "$work/Engine.dll.saved" "$engine_dll"; fail "report_engine: the report replaced the engine"; }
run report_error 2 "cannot create the report file" scan --db "$present" \
  --report "$(winpath "$work/no-such-folder/report.txt")"
run report_message 2 "" repair --db "$present" --backup-root "" --finding 0 \
  --report "$(winpath "$work/report-message.txt")"
grep -qF "an index alone" "$work/report-message.txt" ||
  fail "report_message: the message is not in the report: $(cat "$work/report-message.txt")"

# Nothing found.
run scan_clean 0 "" scan --db "$absent" --json
check scan_clean 'd["outcome"] == "finished"' 'd["threats_found"] is False' 'd["findings"] == []'

# The ignore list: an entry of the same threat and evidence holds the finding
# back (exit 0), one whose evidence differs does not, a damaged entry is a
# warning, a list that cannot be read an error.
ignore_file() {  # ignore_file NAME LINE...: a list of these lines, CR LF ended
  local name=$1
  shift
  printf '%s\r\n' "$@" >"$work/$name.txt"
}
ignore_file ignore_match "# mine" "threat Test.Present" "registry $key" "" "threat Test.Absent" "file c:\\x"
ignore_file ignore_changed "threat Test.Present" "registry $key-other"
ignore_file ignore_damaged "threat Test.Present" "registry $key" "regsitry typo"
export IGNORE_MATCH=$(winpath "$work/ignore_match.txt")
run ignore_match 0 "" scan --db "$present" --ignore-list "$IGNORE_MATCH" --json
check ignore_match 'd["outcome"] == "finished" and d["threats_found"] is False' \
  'd["findings"] == [] and d["counts"]["findings"] == 0' \
  'd["ignored"] == [{"index": 0, "source": "pattern", "threat_name": "Test.Present", "evidence_count": 1, "file_evidence": [], "registry_evidence": [key], "actions": [{"action": "delete key", "item": key, "data": None}]}]' \
  'd["ignore_list"] == {"path": env["IGNORE_MATCH"], "entries": 2, "problems": []}'
run ignore_match_text 0 "" scan --db "$present" --ignore-list "$IGNORE_MATCH"
grep -qxF "ignored ($IGNORE_MATCH):" "$work/ignore_match_text.out" &&
  grep -qxF "    [0] Test.Present  (1 evidence item)" "$work/ignore_match_text.out" &&
  grep -qF "0 threats found, 1 ignored, " "$work/ignore_match_text.out" ||
  fail "ignore_match_text: $(cat "$work/ignore_match_text.out")"
grep -qF "registry  $key" "$work/ignore_match_text.out" && fail "ignore_match_text: evidence of an ignored finding shown"

# The ignore list from the console: add by threat (the scan gives the
# evidence), list, remove; a scan shows the finding apart while it is on it.
console_list=$(winpath "$work/console-list.txt")
run ignore_add 0 "" ignore add --db "$present" --threat Test.Present --ignore-list "$console_list" --quiet
grep -qx "threat Test.Present" <(sed 's/\r$//' "$work/console-list.txt") ||
  fail "ignore_add: no entry in the file: $(cat "$work/console-list.txt")"
run ignore_add_again 0 "" ignore add --db "$present" --threat Test.Present \
  --ignore-list "$console_list" --quiet
grep -qF "0 entries added" "$work/ignore_add_again.out" ||
  fail "ignore_add_again: $(cat "$work/ignore_add_again.out")"
run ignore_list 0 "" ignore list --ignore-list "$console_list" --json
check ignore_list '[e["threat_name"] for e in d["entries"]] == ["Test.Present"]' \
  'd["entries"][0]["registry_evidence"] == [key] and d["entries"][0]["entry"] == 0'
run ignore_scan 0 "" scan --db "$present" --ignore-list "$console_list" --json
check ignore_scan 'd["findings"] == [] and [f["threat_name"] for f in d["ignored"]] == ["Test.Present"]'
while IFS='|' read -r name pattern args; do
  read -ra argv <<<"$args"
  run "$name" 2 "$pattern" ignore "${argv[@]}" --ignore-list "$console_list"
done <<CASES
ignore_unknown_threat|no finding of the threat Test.Absent|add --db $present --threat Test.Absent
ignore_no_threat|--threat is required|add --db $present
ignore_bad_entry|no entry 5 in the ignore list|remove 5
CASES
run ignore_remove 0 "" ignore remove 0 --ignore-list "$console_list"
run ignore_after 0 "" ignore list --ignore-list "$console_list" --json
check ignore_after 'd["entries"] == []'
run ignore_changed 1 "" scan --db "$present" --ignore-list "$(winpath "$work/ignore_changed.txt")" --json
check ignore_changed '[f["threat_name"] for f in d["findings"]] == ["Test.Present"]' 'd["ignored"] == []' \
  'd["ignore_list"]["entries"] == 1'
run ignore_damaged 1 "warning: ignore list .*line 3: unknown line" scan --db "$present" \
  --ignore-list "$(winpath "$work/ignore_damaged.txt")" --json
check ignore_damaged 'd["outcome"] == "finished" and len(d["findings"]) == 1 and d["ignored"] == []' \
  'd["ignore_list"]["entries"] == 0 and len(d["ignore_list"]["problems"]) == 1' \
  'd["ignore_list"]["problems"][0].startswith("line 3: ")'
run ignore_both 2 "" scan --db "$present" --ignore-list "$IGNORE_MATCH" --no-ignore-list
run ignore_off 1 "" scan --db "$present" --no-ignore-list --json
check ignore_off 'd["ignore_list"] is None and d["ignored"] == [] and len(d["findings"]) == 1'
run ignore_empty 1 "" scan --db "$present" --ignore-list "" --json
check ignore_empty 'd["ignore_list"] is None and len(d["findings"]) == 1'
run ignore_missing 1 "" scan --db "$present" --ignore-list "$(winpath "$work/no-such-list.txt")" --json
check ignore_missing 'd["ignore_list"]["entries"] == 0 and d["ignore_list"]["problems"] == []'
run ignore_unreadable 2 "cannot read the ignore list" scan --db "$present" --ignore-list "$(winpath "$work")" --json
check ignore_unreadable 'd["outcome"] == "error" and "--no-ignore-list" in d["error"]'
# Without the option the user's own list is read: %APPDATA%\Vyr\ignore-list.txt.
appdata_win=$(wine cmd /c echo %APPDATA% | tr -d '\r')
appdata_unix=$(wine winepath -u "$appdata_win" 2>/dev/null | tr -d '\r')
if [[ -d $appdata_unix ]]; then
  user_list="$appdata_unix/Vyr/ignore-list.txt"
  [[ -f $user_list ]] && mv "$user_list" "$work/user-list.saved"
  mkdir -p "$appdata_unix/Vyr"
  planted_user_list=1
  cp "$work/ignore_match.txt" "$user_list"
  export USER_LIST="$appdata_win\\Vyr\\ignore-list.txt"
  run ignore_default 0 "" scan --db "$present" --json
  check ignore_default 'd["ignore_list"]["path"] == env["USER_LIST"] and len(d["ignored"]) == 1'
  rm -f "$user_list"
  planted_user_list=0
  if [[ -f $work/user-list.saved ]]; then
    mv "$work/user-list.saved" "$user_list"
  else
    rmdir "$appdata_unix/Vyr" 2>/dev/null
  fi
else
  fail "cannot find Wine's application data folder ($appdata_win)"
fi

# With a process database: both scans run; the pattern finding is still there.
run scan_processes 1 "" scan --db "$present" --process-db "$process" --json
check scan_processes 'd["scans"]["process"]["outcome"] == "finished"' \
  'd["scans"]["process"]["items"] >= 1' '[f["threat_name"] for f in d["findings"]] == ["Test.Present"]'

# Single files against the process database, with and without a main database.
for db in none main; do
  extra=()
  [[ $db == main ]] && extra=(--db "$present")
  run "file_$db" 1 "" file "$digest" "$clean" --process-db "$process" "${extra[@]}" --json
  check "file_$db" 'd["command"] == "file"' \
    '[f["status"] for f in d["files"]] == ["threat", "clean"]' \
    'len(d["findings"]) == 1 and d["findings"][0]["threat_name"] == "Test.Digest"' \
    'd["findings"][0]["source"] == "file" and d["findings"][0]["evidence_count"] >= 1' \
    'd["findings"][0]["file_evidence"][0] == d["findings"][0]["path"].lower()'
done

# Signed databases. With a trusted key only what its key signed loads: a
# changed byte, another key, no signature or a key file that is none is an
# error that names the file and the reason, and nothing is scanned;
# --allow-unsigned runs an unsigned one and says so. An older version than
# the last accepted one warns, and --strict refuses it. The keys and
# signatures are made by this tree's vyrdb.exe (CNG).
vyrdb_run() { "$wine_run" "$prefix" "$cpu" "$vyrdb" "$@" </dev/null >/dev/null 2>"$work/vyrdb.err"; }
vyrdb_run keygen "$(winpath "$work/author.key")" || fail "vyrdb keygen: $(cat "$work/vyrdb.err")"
vyrdb_run keygen "$(winpath "$work/other.key")" || fail "vyrdb keygen: $(cat "$work/vyrdb.err")"
signed_copy() {  # NAME KEY VERSION: present.db's records at that version, signed
  compile "signature VYRTEST
version $3
threat Test.Present
  11000Software\\$unique
end" "$work/$1.db"
  vyrdb_run sign "$(winpath "$work/$2.key")" "$(winpath "$work/$1.db")" || fail "vyrdb sign: $(cat "$work/vyrdb.err")"
}
signed_copy signed author 9
signed_copy older author 8
signed_copy foreign other 9
cp "$work/signed.db" "$work/changed.db" && cp "$work/signed.db.sig" "$work/changed.db.sig"
printf 'X' | dd of="$work/changed.db" bs=1 seek=7 conv=notrunc 2>/dev/null
trusted=$(winpath "$work/author.key.pub")
export TRUSTED="$trusted"
run trust_signed 1 "" scan --db "$(winpath "$work/signed.db")" --trusted-key "$trusted" --json
check trust_signed 'd["trust"] == {"key": env["TRUSTED"], "main": "signed", "process": None}' \
  'd["database_versions"]["main"]["version"] == 9 and len(d["findings"]) == 1'
run trust_signed_text 1 "" scan --db "$(winpath "$work/signed.db")" --trusted-key "$trusted"
grep -qE "^main database: version 9, built .*, signed$" "$work/trust_signed_text.out" ||
  fail "trust_signed_text: $(cat "$work/trust_signed_text.out")"
while IFS='|' read -r name pattern db; do
  run "$name" 2 "$pattern" scan --db "$(winpath "$work/$db")" --trusted-key "$trusted" --json
  check "$name" 'd["outcome"] == "error" and "findings" not in d'
  grep -qF "$(winpath "$work/$db")" "$work/$name.err" || fail "$name: the message does not name the file"
done <<'CASES'
trust_changed|does not match its signature|changed.db
trust_foreign|is signed by another key|foreign.db
trust_unsigned|is not signed|present.db
CASES
run trust_allowed 1 "runs unsigned because of --allow-unsigned" scan --db "$present" \
  --trusted-key "$trusted" --allow-unsigned --json
check trust_allowed 'd["trust"]["main"] == "unsigned" and len(d["findings"]) == 1'
run trust_older 1 "older than version 9 accepted before" scan --db "$(winpath "$work/older.db")" \
  --trusted-key "$trusted"
run trust_older_strict 2 "--strict" scan --db "$(winpath "$work/older.db")" --trusted-key "$trusted" --strict
run trust_bad_key 2 "is no Vyr database public key" scan --db "$present" --trusted-key "$present"
# Without a key nothing changes: the signed database loads as any other.
run trust_none 1 "" scan --db "$(winpath "$work/changed.db")" --json
check trust_none 'd["trust"] == {"key": None, "main": "not checked", "process": None}'

# Errors: exit code 2 and a message each.
run missing_db 2 "main database not found" scan --db "$missing"
run missing_process_db 2 "process database not found" scan --db "$present" --process-db "$missing"
run wrong_signature 2 "signature mismatch" scan --db "$present" --signature OTHER --json
check wrong_signature 'd["outcome"] == "error"' '"signature mismatch" in d["error"]'
run process_signature 2 "signature mismatch" file "$digest" --process-db "$process" --signature OTHER
run missing_engine 2 "Engine.dll not found" scan --db "$present" --engine "$missing"
run missing_file 2 "no such file" file "$missing" --process-db "$process"
run file_folder 2 "a folder, not a file" file "$(winpath "$work")" --process-db "$process" --json
check file_folder '[f["status"] for f in d["files"]] == ["folder"]'

# Damaged databases are errors, never a clean machine: a main database cut
# inside its stream, one of fixed pseudo-random bytes, a process database cut
# inside its stream, and one cut inside its index.
cut() {  # cut FILE BYTES_TO_DROP OUT
  head -c $(($(stat -c %s "$1") - $2)) "$1" >"$3"
}
cut "$work/present.db" 6 "$work/cut_main.db"
python3 -c 'import random, sys; sys.stdout.buffer.write(random.Random(14).randbytes(4096))' \
  >"$work/noise.db"
cut "$work/process.db" 6 "$work/cut_process.db"
head -c 120 "$work/process.db" >"$work/cut_index.db"
run damaged_main 2 "damaged database" scan --db "$(winpath "$work/cut_main.db")" --json
check damaged_main 'd["outcome"] == "error"' 'd["error"].startswith("damaged database")'
run damaged_noise 2 "damaged database" scan --db "$(winpath "$work/noise.db")"
run damaged_process 2 "damaged database" scan --db "$present" --process-db "$(winpath "$work/cut_process.db")"
run damaged_process_file 2 "damaged database" file "$digest" --process-db "$(winpath "$work/cut_process.db")"
run damaged_index 2 "damaged database" file "$digest" --process-db "$(winpath "$work/cut_index.db")"
run folder_db 2 "is a folder" scan --db "$(winpath "$work")"

run unknown_option 2 "" scan --db "$present" --no-such-option
run no_command 2 "" --json
run help 0 "" scan --help

# Repair, restore and the backup list, on files in Wine's temporary folder
# (location 25).
temp_win=$(wine cmd /c echo %TEMP% | tr -d '\r')
temp_unix=$(wine winepath -u "$temp_win" 2>/dev/null | tr -d '\r')
[[ -d $temp_unix ]] || { echo "cannot find Wine's temporary folder ($temp_win)" >&2; exit 1; }
planted_unix="$temp_unix/$unique-planted.txt"
held_unix="$temp_unix/$unique-held.txt"
compile "signature VYRTEST
threat Test.Planted
  2250000$unique-planted.txt
end" "$work/planted.db"
compile "signature VYRTEST
threat Test.Held
  2250000$unique-held.txt
end" "$work/held.db"
planted_db=$(winpath "$work/planted.db")
held_db=$(winpath "$work/held.db")
backups=$(winpath "$work/backups")
printf 'vyrscan test: planted\r\n' >"$work/planted.ref"
cp "$work/planted.ref" "$planted_unix"
export PLANTED="$temp_win\\$unique-planted.txt" BACKUPS="$backups"

# A dry run shows what the repair would do and changes nothing: no file
# goes, no backup folder or archive comes.
run repair_dry 1 "" repair --db "$planted_db" --backup-root "$backups" --all --dry-run --json
check repair_dry 'd["command"] == "repair" and d["outcome"] == "finished" and d["dry_run"] is True' \
  '"repairs" not in d and d["findings_chosen"] == 1 and d["items_planned"] == 1' \
  'd["plan"] == [{"index": 0, "threat_name": "Test.Planted", "items": [{"action": "delete file", "item": env["PLANTED"], "data": None}]}]'
run repair_dry_text 1 "" repair --db "$planted_db" --backup-root "$backups" --threat Test.Planted --dry-run
grep -qxF "    delete file         $PLANTED" <(sed 's/\r$//' "$work/repair_dry_text.out") &&
  grep -qF "dry run: 1 finding chosen, 1 item to repair, backed up in $backups; nothing was changed" \
    "$work/repair_dry_text.out" || fail "repair_dry_text: $(cat "$work/repair_dry_text.out")"
cmp -s "$work/planted.ref" "$planted_unix" || fail "repair_dry: the planted file was touched"
[[ -e $work/backups ]] && fail "repair_dry: the backup folder was made"

# Repair with a backup: the file goes, one archive comes.
run repair_backup 1 "" repair --db "$planted_db" --backup-root "$backups" --all --json
check repair_backup 'd["command"] == "repair" and d["outcome"] == "finished"' \
  'd["threats_found"] is True and d["backup_root"] == env["BACKUPS"]' \
  '[f["threat_name"] for f in d["findings"]] == ["Test.Planted"]' \
  'd["repairs"] == [{"index": 0, "threat_name": "Test.Planted", "result": 1, "items": [env["PLANTED"]], "deferred": [], "left_in_place": []}]' \
  'd["items_removed"] == 1 and d["items_deferred"] == 0 and d["items_left_in_place"] == 0' \
  'd["all_repair_result"] == 1 and d["fix_script_written"] is False and d["fix_script"] is None' \
  'd["fixer_scheduled"] is False and d["fixer_command"] is None and d["administrator"] is True'
[[ -e $planted_unix ]] && fail "repair_backup: the planted file is still there"
shopt -s nullglob
archives=("$work/backups"/*.bak)
shopt -u nullglob
if ((${#archives[@]} != 1)) || ! [[ ${archives[0]##*/} =~ ^[0-9]{14}_Test\.Planted\.bak$ ]]; then
  fail "repair_backup: expected one archive NNNNNNNNNNNNNN_Test.Planted.bak, found: ${archives[*]:-none}"
  archives=("$work/backups/none.bak")
fi
export ARCHIVE="${archives[0]##*/}" ARCHIVE_SIZE=$(stat -c %s "${archives[0]}" 2>/dev/null || echo 0)

# The backup list, as JSON and as text.
printf 'not a backup\r\n' >"$work/backups/19990101000000_Older.bak"
run list_backups 0 "" list-backups "$backups" --json
check list_backups 'd["command"] == "list-backups" and d["folder"] == env["BACKUPS"]' \
  '[b["file"] for b in d["backups"]] == [env["ARCHIVE"], "19990101000000_Older.bak"]' \
  'd["backups"][0]["threat_name"] == "Test.Planted" and d["backups"][0]["size"] == int(env["ARCHIVE_SIZE"])' \
  're.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d", d["backups"][0]["time_stamp"])' \
  'd["backups"][0]["path"] == env["BACKUPS"] + "\\" + env["ARCHIVE"]' \
  'd["backups"][1]["time_stamp"] == "1999-01-01T00:00:00" and d["backups"][1]["threat_name"] == "Older"'
run list_backups_text 0 "" list-backups "$backups"
grep -qF "  Test.Planted  " "$work/list_backups_text.out" || fail "list_backups_text: $(cat "$work/list_backups_text.out")"
run list_backups_missing 2 "backup folder not found" list-backups "$(winpath "$work/no-such-folder")"

# backups show lists what an archive holds, by the names a restore gives
# them; one that is no archive is an error, and so is a path.
run backups_show 0 "" backups show "$backups" "$ARCHIVE" --json
check backups_show 'd["command"] == "backups show" and d["file"] == env["ARCHIVE"]' \
  'd["threat_name"] == "Test.Planted" and d["manifest"] is True' \
  'd["items"] == [{"kind": "file", "object": env["PLANTED"]}]'
run backups_show_text 0 "" backups show "$backups" "$ARCHIVE"
grep -qxF "    file         $PLANTED" <(sed 's/\r$//' "$work/backups_show_text.out") ||
  fail "backups_show_text: $(cat "$work/backups_show_text.out")"
run backups_show_damaged 2 "is damaged, or is no backup archive" backups show "$backups" 19990101000000_Older.bak
run backups_show_path 2 "is not the name of an archive" backups show "$backups" "$backups\\$ARCHIVE"

# Restore puts the file back and says so by its real path (exit 0); again,
# the file equal to its copy counts as back, and --quiet then says nothing.
run restore 0 "" restore "$backups\\$ARCHIVE"
cmp -s "$work/planted.ref" "$planted_unix" || fail "restore: the planted file did not come back"
[[ -e $work/backups/${ARCHIVE%.bak} ]] && fail "restore: its work folder stayed"
grep -qxF "restored $PLANTED" "$work/restore.out" &&
  grep -qxF "restore complete: 1 restored, 0 kept, 0 not restored ($BACKUPS\\$ARCHIVE)" "$work/restore.out" ||
  fail "restore: $(cat "$work/restore.out")"
run restore_again 0 "" restore "$backups\\$ARCHIVE" --json
check restore_again 'd["command"] == "restore" and d["outcome"] == "finished"' \
  'd["archive"] == env["BACKUPS"] + "\\" + env["ARCHIVE"]' \
  'd["result"] == 1 and d["status"] == "restored"' \
  'd["restored"] == [env["PLANTED"]] and d["kept"] == [] and d["skipped"] == []' \
  'd["counts"] == {"restored": 1, "kept": 0, "skipped": 0}'
run restore_quiet 0 "" restore "$backups\\$ARCHIVE" --quiet
[[ -s $work/restore_quiet.out ]] && fail "restore_quiet: printed $(cat "$work/restore_quiet.out")"

# Another file where the restored one was: it stays, the copy goes beside it
# and is named (exit 1, partial), also under --quiet.
copy_unix="$temp_unix/$unique-planted (restored).txt"
export COPY="$temp_win\\$unique-planted (restored).txt"
printf 'vyrscan test: written since\r\n' >"$work/since.ref"
cp "$work/since.ref" "$planted_unix"
run restore_kept 1 "" restore "$backups\\$ARCHIVE" --quiet
grep -qxF "kept $PLANTED: it changed since the repair; the backup copy is $COPY" "$work/restore_kept.out" &&
  grep -qxF "restore partial: 0 restored, 1 kept, 0 not restored ($BACKUPS\\$ARCHIVE)" "$work/restore_kept.out" ||
  fail "restore_kept: $(cat "$work/restore_kept.out")"
cmp -s "$work/since.ref" "$planted_unix" || fail "restore_kept: the file written since was touched"
cmp -s "$work/planted.ref" "$copy_unix" || fail "restore_kept: no backup copy at $copy_unix"
rm -f "$copy_unix"
run restore_kept_json 1 "" restore "$backups\\$ARCHIVE" --json
check restore_kept_json 'd["outcome"] == "finished" and d["result"] == 7 and d["status"] == "partial"' \
  'd["restored"] == [] and d["skipped"] == []' \
  'd["kept"] == [{"path": env["PLANTED"], "copy": env["COPY"]}]' \
  'd["counts"] == {"restored": 0, "kept": 1, "skipped": 0}'
leftovers=$(ls -A "$temp_unix" | grep -F "$unique-planted" | grep -vxF -e "$unique-planted.txt" -e "$unique-planted (restored).txt")
[[ -z $leftovers ]] || fail "restore_kept: left behind: $leftovers"
rm -f "$copy_unix"
cp "$work/planted.ref" "$planted_unix"

# An archive that is none: nothing restored (exit 2), and why. A missing one
# is an error before the engine is asked.
run restore_bad 2 "nothing was restored from .*: it is damaged" restore \
  "$backups\\19990101000000_Older.bak" --json
check restore_bad 'd["command"] == "restore" and d["outcome"] == "error"' \
  'd["result"] == 0 and d["status"] == "nothing restored" and d["restored"] == []' \
  'd["skipped"] == [{"reason": "damaged", "object": env["BACKUPS"] + "\\19990101000000_Older.bak"}]' \
  'd["counts"] == {"restored": 0, "kept": 0, "skipped": 1}'
run restore_missing 2 "backup archive not found" restore "$backups\\no-such.bak"

# backups list is list-backups; backups delete takes one archive of the
# folder by its plain name, and nothing else.
run backups_list 0 "" backups list "$backups" --json
check backups_list '[b["file"] for b in d["backups"]] == [env["ARCHIVE"], "19990101000000_Older.bak"]'
printf 'not an archive\r\n' >"$work/backups/notes.txt"
while IFS='|' read -r name pattern file; do
  run "$name" 2 "$pattern" backups delete "$backups" "$file"
done <<'CASES'
backups_delete_path|is not the name of an archive|..\planted.db
backups_delete_missing|no backup archive|20000101000000_None.bak
backups_delete_other|no backup archive|notes.txt
CASES
[[ -f $work/backups/notes.txt && -f $work/backups/$ARCHIVE ]] || fail "backups_delete: a refused delete removed something"
run backups_delete 0 "" backups delete "$backups" 19990101000000_Older.bak --json
check backups_delete 'd["command"] == "backups delete" and d["deleted"] == "19990101000000_Older.bak"'
[[ ! -e $work/backups/19990101000000_Older.bak && -f $work/backups/$ARCHIVE ]] ||
  fail "backups_delete: not exactly the one archive went"
rm -f "$work/backups/notes.txt"

# A backup that cannot be made removes nothing: exit 2, the cause named.
run repair_no_backup 2 "cannot be created" repair --db "$planted_db" \
  --backup-root "$(winpath "$work/no-such-parent/backups")" --all --json
check repair_no_backup 'd["outcome"] == "error" and "nothing of [0] Test.Planted was removed" in d["error"]' \
  'd["repairs"] == [{"index": 0, "threat_name": "Test.Planted", "result": 3, "items": [], "deferred": [], "left_in_place": [{"item": env["PLANTED"], "reason": "no_copy"}]}]'
cmp -s "$work/planted.ref" "$planted_unix" || fail "repair_no_backup: the planted file was touched"
run repair_no_backup_text 2 "cannot be created" repair --db "$planted_db" \
  --backup-root "$(winpath "$work/planted.ref")\\under-a-file" --all
grep -qF "no verified backup copy" "$work/repair_no_backup_text.out" ||
  fail "repair_no_backup_text: $(cat "$work/repair_no_backup_text.out")"
cmp -s "$work/planted.ref" "$planted_unix" || fail "repair_no_backup_text: the planted file was touched"

# A backup root inside the folder the repair removes is refused before
# anything is copied, and vyrscan says why.
mkdir -p "$temp_unix/$unique-folder"
cp "$work/planted.ref" "$temp_unix/$unique-folder/payload.txt"
compile "signature VYRTEST
threat Test.Folder
  2250000$unique-folder
end" "$work/folder.db"
run repair_backup_inside 2 "lies inside" repair --db "$(winpath "$work/folder.db")" \
  --backup-root "$temp_win\\$unique-folder\\Backups" --all
cmp -s "$work/planted.ref" "$temp_unix/$unique-folder/payload.txt" ||
  fail "repair_backup_inside: the folder's file was touched"
[[ $(ls -A "$temp_unix/$unique-folder") == payload.txt ]] ||
  fail "repair_backup_inside: something was made in the folder: $(ls -A "$temp_unix/$unique-folder")"

# Repair errors, each before anything is touched: nothing chosen, an index
# without the threat the user saw there, an index the scan did not report or
# that holds another threat, a threat it did not find, --all with a choice.
while IFS='|' read -r name pattern args; do
  read -ra argv <<<"$args"
  run "$name" 2 "$pattern" repair --db "$planted_db" --backup-root "" "${argv[@]}"
  cmp -s "$work/planted.ref" "$planted_unix" || fail "$name: the planted file was touched"
done <<'CASES'
repair_unchosen|--all, --threat NAME or --finding N=NAME|
repair_index_alone|say --finding 0=NAME or --threat NAME|--finding 0
repair_bad_index|say N=NAME|--finding x=Test.Planted
repair_unknown|no finding with index 5 in this scan (its findings: 0=Test.Planted)|--finding 5=Test.Planted
repair_other_threat|finding 0 of this scan is Test.Planted, not Test.Other|--finding 0=Test.Other
repair_no_threat|no finding of the threat Test.Other in this scan|--threat Test.Other
repair_both|excludes|--all --threat Test.Planted
CASES

# A finding chosen by its threat, or by its index and threat.
for choice in "--threat Test.Planted" "--finding 0=Test.Planted"; do
  read -ra argv <<<"$choice"
  run repair_chosen 1 "" repair --db "$planted_db" --backup-root "" "${argv[@]}" --json
  check repair_chosen '[r["threat_name"] for r in d["repairs"]] == ["Test.Planted"]'
  [[ -e $planted_unix ]] && fail "repair_chosen ($choice): the planted file is still there"
  cp "$work/planted.ref" "$planted_unix"
done

# An ignored finding is never repaired: --all leaves it, --finding names it.
# The entry is written from the scan's own evidence, as a window would add it.
run scan_planted 1 "" scan --db "$planted_db" --no-ignore-list --json
python3 - "$work/scan_planted.out" "$work/ignore_planted.txt" <<'PY' || fail "scan_planted: no finding to ignore"
import json, sys
f = json.load(open(sys.argv[1], encoding="utf-8"))["findings"][0]
lines = ["threat " + f["threat_name"]] + ["file " + e for e in f["file_evidence"]]
lines += ["registry " + e for e in f["registry_evidence"]]
open(sys.argv[2], "w", encoding="utf-8", newline="").write("".join(l + "\r\n" for l in lines))
PY
ignore_planted=$(winpath "$work/ignore_planted.txt")
run repair_ignored 0 "" repair --db "$planted_db" --backup-root "$backups" --all \
  --ignore-list "$ignore_planted" --json
check repair_ignored 'd["outcome"] == "finished" and d["findings"] == [] and d["repairs"] == []' \
  '[f["threat_name"] for f in d["ignored"]] == ["Test.Planted"]'
cmp -s "$work/planted.ref" "$planted_unix" || fail "repair_ignored: the planted file was touched"
for choice in "--finding 0=Test.Planted" "--threat Test.Planted"; do
  read -ra argv <<<"$choice"
  run repair_ignored_finding 2 "is on the ignore list" repair --db "$planted_db" --backup-root "" \
    "${argv[@]}" --ignore-list "$ignore_planted"
  cmp -s "$work/planted.ref" "$planted_unix" ||
    fail "repair_ignored_finding ($choice): the planted file was touched"
done

# A file held open (cmd's input redirection shares no deletion) stays: the
# fix script is written and --schedule-fixer registers fixer.exe for it.
if wine reg query "$run_once" /v VyrFixer >/dev/null 2>&1; then
  echo "SKIP: a RunOnce value VyrFixer exists already; --schedule-fixer not tested" >&2
else
  printf 'vyrscan test: held\r\n' >"$held_unix"
  sleeper=$(winpath "$(dirname "$vyrscan")/sleeper.exe")
  ready="$temp_unix/$unique-ready.txt"
  # cmd opens the input before it creates the output: once the output
  # exists, the file is held.
  "$wine_run" "$prefix" "$cpu" cmd /c \
    "$sleeper 20 < $temp_win\\$unique-held.txt 2> $temp_win\\$unique-ready.txt" \
    </dev/null >/dev/null 2>&1 &
  holder=$!
  for _ in $(seq 150); do
    [[ -e $ready ]] && break
    sleep 0.2
  done
  [[ -e $ready ]] || fail "held: the holding process did not start"
  export FIXER="$(winpath "$(dirname "$vyrscan")")\\fixer.exe"
  export HELD="$temp_win\\$unique-held.txt"
  wrote_run_once=1
  run repair_held 1 "" repair --db "$held_db" --backup-root "" --all --schedule-fixer --json
  check repair_held 'd["all_repair_result"] == 5 and d["fix_script_written"] is True' \
    'd["fix_script"].lower().endswith("\\system32\\vyrscan.dat")' \
    'd["fixer_scheduled"] is True' "d[\"fixer_command\"] == '\"' + env[\"FIXER\"] + '\" vyrscan'" \
    'd["repairs"][0]["items"] == [] and d["repairs"][0]["deferred"] == [env["HELD"]]' \
    'd["items_removed"] == 0 and d["items_deferred"] == 1 and d["items_left_in_place"] == 0'
  [[ -e $held_unix ]] || fail "repair_held: the held file was removed"
  [[ -s $fix_script ]] || fail "repair_held: no fix script at $fix_script"
  wine reg query "$run_once" /v VyrFixer >"$work/run_once.out" 2>&1
  grep -qF "vyrscan" "$work/run_once.out" && grep -qF "fixer.exe" "$work/run_once.out" ||
    fail "repair_held: RunOnce value missing: $(cat "$work/run_once.out")"
  # Without --schedule-fixer: the text says what to do instead.
  rm -f "$fix_script"
  run repair_held_text 1 "" repair --db "$held_db" --backup-root "" --all --quiet
  grep -qF "a fix script was written" "$work/repair_held_text.out" &&
    grep -qF -- "--schedule-fixer" "$work/repair_held_text.out" &&
    grep -qxF "    deferred  $HELD  (removed at the next start of Windows)" \
      "$work/repair_held_text.out" ||
    fail "repair_held_text: $(cat "$work/repair_held_text.out")"
fi

# A registry item is named as its evidence names it, without its line end,
# in the text and in the JSON.
run repair_key_text 1 "" repair --db "$present" --signature VYRTEST --backup-root "" --all
python3 - "$work/repair_key_text.out" "$key" <<'PY' ||
import sys
lines = open(sys.argv[1], encoding="utf-8", errors="replace").read().split("\n")
at = lines.index("    removed   " + sys.argv[2])  # raises when missing
sys.exit(0 if lines[at + 1] == "" and lines[at + 2] != "" else 1)  # one blank line, then the summary
PY
  fail "repair_key_text: no line for $key, or an empty one after it: $(cat "$work/repair_key_text.out")"
grep -qF "1 finding repaired: 1 removed, 0 removed at the next start of Windows, 0 left in place" \
  "$work/repair_key_text.out" || fail "repair_key_text: no summary: $(cat "$work/repair_key_text.out")"
wine reg add "$key" /v Marker /d vyr-test /f >/dev/null || fail "cannot plant $key again"
run repair_key 1 "" repair --db "$present" --signature VYRTEST --backup-root "" --all --json
check repair_key \
  'd["repairs"] == [{"index": 0, "threat_name": "Test.Present", "result": 1, "items": [key], "deferred": [], "left_in_place": []}]'
wine reg query "$key" >/dev/null 2>&1 && fail "repair_key: $key is still there"

# Ctrl+C (Wine turns SIGINT into the console's Ctrl+C event) during a long
# repair: the finding in hand is finished, no other begins, and the run says
# how far it came.
stop_unix="$temp_unix/$unique-stop" stop_count=60
mkdir -p "$stop_unix" "$work/stop-backups"
source_text="signature VYRTEST"
for i in $(seq -w 1 $stop_count); do
  head -c 524288 /dev/urandom >"$stop_unix/f$i.bin"
  source_text+=$'\n'"threat Test.Stop$i"$'\n'"  2250000$unique-stop\\f$i.bin"$'\n'"end"
done
compile "$source_text" "$work/stop.db"
"$wine_run" "$prefix" "$cpu" "$vyrscan" repair --db "$(winpath "$work/stop.db")" \
  --backup-root "$(winpath "$work/stop-backups")" --all --json \
  </dev/null >"$work/repair_stop.out" 2>"$work/repair_stop.err" &
repairing=$!
for _ in $(seq 1200); do
  compgen -G "$work/stop-backups/*.bak" >/dev/null && break
  sleep 0.05
done
kill -INT "$repairing" 2>/dev/null
wait "$repairing"
status=$?
sed -i 's/\r$//' "$work/repair_stop.out" "$work/repair_stop.err"
[[ $status == 2 ]] || fail "repair_stop: exit $status, expected 2: $(cat "$work/repair_stop.err")"
grep -qE "stopped after [0-9]+ of $stop_count findings" "$work/repair_stop.err" ||
  fail "repair_stop: no word of the stop: $(cat "$work/repair_stop.err")"
export STOP_COUNT=$stop_count STOP_LEFT=$(find "$stop_unix" -name '*.bin' | wc -l)
export STOP_ARCHIVES=$(find "$work/stop-backups" -name '*.bak' | wc -l)
check repair_stop 'd["outcome"] == "stopped" and d["findings_chosen"] == int(env["STOP_COUNT"])' \
  '0 < len(d["repairs"]) < int(env["STOP_COUNT"])' \
  'all(r["result"] == 1 and len(r["items"]) == 1 for r in d["repairs"])' \
  'int(env["STOP_LEFT"]) == int(env["STOP_COUNT"]) - len(d["repairs"])' \
  'int(env["STOP_ARCHIVES"]) == len(d["repairs"])'

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "vyrscan: all checks passed"
