#!/bin/sh
# Starts or stops the private Wine prefix the suite runs hi.exe in. Wine runs through
# tests/support/without-run-user.sh, as the suite's cases run it, so that they find the server started here.
#   prefix.sh start|stop PREFIX WINE64 WINESERVER [WHY NONE]
# WHY NONE: why this machine has no Wine for x86-64, if it has none; the start fails with it.
set -eu
action=$1
WINEPREFIX=$2
wine64=$3
wineserver=$4
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
isolated=$(dirname "$0")/../support/without-run-user.sh

case $action in
start)
    if [ -n "${5:-}" ] || [ -z "$wine64" ] || [ -z "$wineserver" ]; then
        echo "prefix.sh: no Wine for x86-64 here: ${5:-wine64 and wineserver were not found when the build was configured}" >&2
        exit 1
    fi
    mkdir -p "$WINEPREFIX"
    # One server for the whole run, started away from any test's pipes: a server a test's own
    # wine started would hold that test's output open after the test ends.
    "$isolated" "$wineserver" -p </dev/null >/dev/null 2>&1
    if ! "$isolated" "$wine64" wineboot --init </dev/null >"$WINEPREFIX/wineboot.log" 2>&1; then
        cat "$WINEPREFIX/wineboot.log"
        exit 1
    fi
    ;;
stop)
    [ -n "$wineserver" ] || exit 0
    "$isolated" "$wineserver" -k </dev/null >/dev/null 2>&1 || true
    "$isolated" "$wineserver" -w </dev/null >/dev/null 2>&1 || true
    # What -k could not reach is ended by its process, and a server that stays fails the stop.
    exec "$(dirname "$0")/servers-gone.sh" "$WINEPREFIX"
    ;;
*)
    echo "usage: prefix.sh start|stop PREFIX WINE64 WINESERVER" >&2
    exit 2
    ;;
esac
