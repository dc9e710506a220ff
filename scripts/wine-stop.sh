#!/usr/bin/env bash
# Ends the Wine server (and Wine's services) of a prefix: wine-stop.sh PREFIX
prefix=$(realpath -m -- "$1")
[[ -d $prefix ]] || exit 0
WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
# Bounded: a server that another user of the prefix starts again right after
# the kill would keep an unbounded wait going.
WINEPREFIX=$prefix timeout 60 wineserver -w >/dev/null 2>&1 || true
