#!/usr/bin/env bash
# The floors hold: compiled against its floor's include root, a source finds
# the headers of its own floor and of the floors below, and an include of a
# floor above does not compile.
#   floors_test.sh CXX INCLUDE_ROOTS
set -uo pipefail
cxx=$1 roots=$2
failures=0

# compiles ROOT HEADER: 0 when a source including HEADER compiles against ROOT.
compiles() {
  printf '#include "%s"\n' "$2" | "$cxx" -std=c++20 -fsyntax-only -x c++ -I "$roots/$1" - 2>"$roots/.floors_test.err"
}

# Platform-free headers, one per floor, in the order of the floors.
floors=(common zip model probes patterns db)
headers=(common/text.h engine/repair/zip/zip_format.h engine/model/findings.h
         engine/probes/md5.h engine/patterns/record_grammar.h engine/db/db_format.h)
for ((i = 0; i < ${#floors[@]}; ++i)); do
  for ((j = 0; j < ${#floors[@]}; ++j)); do
    if ((j <= i)); then
      compiles "${floors[i]}" "${headers[j]}" ||
        { echo "FAIL: ${floors[i]} cannot include ${headers[j]}: $(cat "$roots/.floors_test.err")" >&2; failures=$((failures + 1)); }
    elif compiles "${floors[i]}" "${headers[j]}"; then
      echo "FAIL: ${floors[i]} includes ${headers[j]}, a floor above it" >&2
      failures=$((failures + 1))
    elif ! grep -qF "${headers[j]}" "$roots/.floors_test.err"; then
      echo "FAIL: ${floors[i]} including ${headers[j]} failed for another reason: $(cat "$roots/.floors_test.err")" >&2
      failures=$((failures + 1))
    fi
  done
done
# The repair's headers are beyond every floor below it, the fixer's root holds
# no engine header at all.
for floor in common model probes db; do
  compiles "$floor" engine/repair/backup.h 2>/dev/null &&
    { echo "FAIL: $floor reaches the repair's headers" >&2; failures=$((failures + 1)); }
done
if [[ -d $roots/fixer ]]; then
  compiles fixer engine/model/findings.h &&
    { echo "FAIL: fixer reaches the engine's headers" >&2; failures=$((failures + 1)); }
fi
# The host floor speaks the public header only: its own headers, no engine's.
if [[ -d $roots/host_text ]]; then
  compiles host_text tools/host/repair_outcome.h ||
    { echo "FAIL: host_text cannot include its own headers: $(cat "$roots/.floors_test.err")" >&2; failures=$((failures + 1)); }
  compiles host_text engine/model/findings.h &&
    { echo "FAIL: the host floor reaches the engine's headers" >&2; failures=$((failures + 1)); }
fi
rm -f "$roots/.floors_test.err"
((failures == 0)) || exit 1
echo "floors: every upward include refused"
