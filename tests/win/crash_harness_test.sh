#!/usr/bin/env bash
# A crashing program run through the harness fails at once: non-zero exit
# status, and Wine's automatic debugger is not started (it would take about a
# second and can hold the caller's pipes open for minutes).
#   crash_harness_test.sh WINE_RUN PREFIX CPU CRASHER_EXE
set -uo pipefail
wine_run=$1 prefix=$2 cpu=$3 crasher=$4
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT
# The process channel traces every process Wine creates, winedbg included.
WINEDEBUG=+process "$wine_run" "$prefix" "$cpu" "$crasher" </dev/null >/dev/null 2>"$trace"
status=$?
failures=0
if [[ $status == 0 ]]; then
  echo "FAIL: the crashing program exited with status 0" >&2
  failures=1
fi
if grep -q 'winedbg.exe' "$trace"; then
  echo "FAIL: the crash started a debugger:" >&2
  grep 'winedbg.exe' "$trace" | head -5 >&2
  failures=1
fi
grep -q 'page fault' "$trace" || { echo "FAIL: the program did not crash" >&2; failures=1; }
((failures)) && exit 1
echo "crash harness: exit status $status, no debugger"
