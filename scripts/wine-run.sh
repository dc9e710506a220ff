#!/usr/bin/env bash
# Runs one Windows program under Wine in the project's prefix, pinned to one CPU
# and without address space randomisation.
#   wine-run.sh PREFIX CPU PROGRAM [ARGS...]
# VYR_DISPLAY=:N gives the program (and a server it starts) that X display.
# On first use it creates the prefix; whenever no Wine server runs for the
# prefix it starts one that stays up, and starts Wine's own services with
# nothing of the caller attached, so that a caller waiting for end-of-file on
# our output (CTest, $(...)) is not held up by those long-lived processes.
set -euo pipefail
prefix=$(realpath -m -- "$1") cpu=$2
shift 2

export WINEPREFIX=$prefix
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
# No display unless the caller names one (VYR_DISPLAY=:N, the window tests):
# a program that wants one must not reach the caller's desktop by chance.
if [[ -n ${VYR_DISPLAY:-} ]]; then
  export DISPLAY=$VYR_DISPLAY
else
  unset DISPLAY
fi

# Every Wine process runs pinned and without address space randomisation.
# Debian's Wine has no preloader to reserve the addresses Windows programs
# need before Linux maps the loader's libraries; with randomisation, about one
# 64-bit process in 6,000 found 0x7ffe0000 taken, failed to map the shared
# user data (c0000018) and died before it started (none in 24,000 without).
# The personality passes on to every program Wine starts from here.
on_cpu() { setarch "$(uname -m)" -R taskset -c "$cpu" "$@"; }

mkdir -p "$prefix"
{
  flock 9
  # Made once: system.reg appears only when the server first saves the
  # registry, and a wineboot -i on each call until then would restart the
  # services and run the RunOnce entries under the running tests.
  if [[ ! -f $prefix/.vyr-made && ! -f $prefix/system.reg ]]; then
    if on_cpu wineboot -i </dev/null >/dev/null 2>&1 9>&-; then
      touch "$prefix/.vyr-made"
    fi
    # wineboot's server is one that Wine started by itself (Debian's
    # wineserver runs it with -p0): it begins to shut down whenever its last
    # program ends, and asks the services to end. It must not be the one the
    # tests run on; it ends by itself once wineboot is done. (Ours started
    # before wineboot left the session with two services.exe, and each
    # message box then took seconds.)
    timeout 60 wineserver -w </dev/null >/dev/null 2>&1 9>&- || wineserver -k >/dev/null 2>&1 9>&-
  fi
  # Our server, persistent until scripts/wine-stop.sh ends it.
  # Exit status 0: a new server was started; non-zero: one already runs.
  # The lock's descriptor is closed for them: the server lives on after us.
  if on_cpu wineserver -p </dev/null >/dev/null 2>&1 9>&-; then
    on_cpu wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
  fi
  # No automatic debugger: a crashing program ends at once with a non-zero
  # status, instead of starting winedbg, which takes about a second and can
  # hold the caller's pipes open for minutes. Wine falls back to
  # "winedbg --auto" when the Debugger value is missing, so the value is
  # kept, empty (the debugger then cannot be started). A 32-bit program
  # reads the 32-bit view; the 64-bit one serves Wine's own programs.
  if [[ ! -f $prefix/.vyr-no-debugger ]]; then
    key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' written=1
    for view in 32 64; do
      on_cpu wine reg add "$key" /v Debugger /d "" /f /reg:$view \
        </dev/null >/dev/null 2>&1 9>&- || written=0
    done
    ((written)) && touch "$prefix/.vyr-no-debugger"
  fi
} 9>"$prefix.lock"

# A 64-bit program runs on the 64-bit loader itself: through Debian's "wine"
# it would run under a 32-bit start.exe that stays for its lifetime, one more
# process that only the 64-bit programs' runs have (the process scans of the
# two engines then differ by it).
pe_machine() {  # the machine field of a PE file's header, in hexadecimal
  local at
  at=$(od -An -tu4 -j 60 -N 4 "$1" 2>/dev/null | tr -d ' ') || return
  [[ -n $at && $(od -An -tx4 -j "$at" -N 4 "$1" 2>/dev/null | tr -d ' ') == 00004550 ]] || return
  od -An -tx2 -j "$((at + 4))" -N 2 "$1" | tr -d ' '
}
loader=wine
if [[ -x /usr/lib/wine/wine64 && -f $1 && $(pe_machine "$1") == 8664 ]]; then
  loader=/usr/lib/wine/wine64
fi
exec setarch "$(uname -m)" -R taskset -c "$cpu" "$loader" "$@"
