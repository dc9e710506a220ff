#!/usr/bin/env bash
# vyrscan.exe end to end under Wine: exit codes, messages and the --json
# document, on tiny databases built for the run.
#   vyrscan_cli_test.sh WINE_RUN PREFIX CPU VYRSCAN_EXE VYRDB_EXE WORK_DIR
# Plants one HKCU key of a name unique to the run and removes it (and the work
# folder) on every exit.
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
cleanup() {
  wine reg delete "$key" /f >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

rm -rf "$work"
mkdir -p "$work"
compile() {  # compile SOURCE_TEXT OUT.db
  printf '%s\n' "$1" >"$work/src.txt"
  "$wine_run" "$prefix" "$cpu" "$vyrdb" build - -o - <"$work/src.txt" >"$2" ||
    { echo "vyrdb.exe failed" >&2; exit 1; }
}
compile "signature VYRTEST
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
import json, sys
path, key, *checks = sys.argv[1:]
try:
    d = json.load(open(path, encoding="utf-8"))
except Exception as e:
    print(f"not a JSON document: {e}: {open(path, errors='replace').read()!r}", file=sys.stderr)
    sys.exit(1)
bad = [c for c in checks if not eval(c, {"d": d, "key": key})]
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
  'd["findings"][0] == {"index": 0, "source": "pattern", "threat_name": "Test.Present", "evidence_count": 1, "file_evidence": [], "registry_evidence": [key]}'

# The same as text.
run scan_text 1 "" scan --db "$present" --quiet
grep -qxF "[0] Test.Present  (1 evidence item)" "$work/scan_text.out" || fail "scan_text: $(cat "$work/scan_text.out")"
grep -qF "registry  $key" "$work/scan_text.out" || fail "scan_text: no evidence line"
grep -q "Test.Absent" "$work/scan_text.out" && fail "scan_text: reported a threat that is absent"

# Nothing found.
run scan_clean 0 "" scan --db "$absent" --json
check scan_clean 'd["outcome"] == "finished"' 'd["threats_found"] is False' 'd["findings"] == []'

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

# Errors: exit code 2 and a message each.
run missing_db 2 "main database not found" scan --db "$missing"
run missing_process_db 2 "process database not found" scan --db "$present" --process-db "$missing"
run wrong_signature 2 "signature mismatch" scan --db "$present" --signature OTHER --json
check wrong_signature 'd["outcome"] == "error"' '"signature mismatch" in d["error"]'
run process_signature 2 "signature mismatch" file "$digest" --process-db "$process" --signature OTHER
run missing_engine 2 "Engine.dll not found" scan --db "$present" --engine "$missing"
run missing_file 2 "no such file" file "$missing" --process-db "$process"
run unknown_option 2 "" scan --db "$present" --no-such-option
run no_command 2 "" --json
run help 0 "" scan --help

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "vyrscan: all checks passed"
