#!/usr/bin/env bash
# Ends the Wine server (and Wine's services) of a prefix: wine-stop.sh PREFIX
prefix=$1
[[ -d $prefix ]] || exit 0
WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
WINEPREFIX=$prefix wineserver -w >/dev/null 2>&1 || true
