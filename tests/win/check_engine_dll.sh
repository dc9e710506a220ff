#!/usr/bin/env bash
# Engine.dll must export exactly the fifteen undecorated names and import
# nothing but Windows' own system libraries.
#   check_engine_dll.sh OBJDUMP DLL
set -euo pipefail
objdump=$1 dll=$2
dump=$("$objdump" -p "$dll")

expected="SetVYRCallBack VYR_AllRepair VYR_DBPatternCount VYR_DBRecodCount VYR_FileScan
VYR_GetSKipData VYR_LoadDB VYR_ProcessLoadDB VYR_ProcessScan VYR_Release VYR_Repair
VYR_Restore VYR_Scan VYR_ScanCount VYR_ScanStop"
expected=$(tr ' ' '\n' <<<"$expected" | sort)

# Export table rows look like "\t[   0] +base[   1] 0000 SetVYRCallBack".
exports=$(awk '/\[Ordinal\/Name Pointer\] Table/{t=1;next} t&&/^[ \t]*\[/{print $NF} t&&/^$/{t=0}' <<<"$dump" | sort)
if [[ $exports != "$expected" ]]; then
  echo "export names differ:"; diff <(echo "$expected") <(echo "$exports") || true; exit 1
fi

allowed='^(kernel32|advapi32|shell32|shlwapi|user32|msvcrt|ole32|oleaut32|psapi|version|ws2_32|gdi32|comctl32|comdlg32|userenv|ntdll)\.dll$'
status=0
while read -r name; do
  if ! grep -Eqi "$allowed" <<<"$name"; then
    echo "non-system import: $name"; status=1
  fi
done < <(awk '/DLL Name:/{print $3}' <<<"$dump")
[[ $status -eq 0 ]] && echo "Engine.dll: 15 exports, system imports only"
exit $status
