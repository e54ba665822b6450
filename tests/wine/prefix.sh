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
# shellcheck source=tests/wine/show-wine-log.sh
. "$(dirname "$0")/show-wine-log.sh"

case $action in
start)
    if [ -n "${5:-}" ] || [ -z "$wine64" ] || [ -z "$wineserver" ]; then
        echo "prefix.sh: no Wine for x86-64 here: ${5:-wine64 and wineserver were not found when the build was configured}" >&2
        exit 1
    fi
    mkdir -p "$WINEPREFIX"
    # One server for the whole run, started away from any test's pipes: a server a test's own
    # wine started would hold that test's output open after the test ends.
    status=0
    "$isolated" "$wineserver" -p </dev/null >"$WINEPREFIX/wineserver.log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        echo "prefix.sh: the server of $WINEPREFIX did not start (status $status): $(cat "$WINEPREFIX/wineserver.log")"
        exit 1
    fi
    # The loader and the server say why a start fails on their error and warning channels, which
    # the log keeps; it is shown only when the start fails.
    WINEDEBUG=-all,err+all,warn+all "$isolated" "$wine64" wineboot --init </dev/null >"$WINEPREFIX/wineboot.log" 2>&1 ||
        status=$?
    if [ "$status" -ne 0 ]; then
        echo "prefix.sh: wineboot --init in $WINEPREFIX failed with status $status;" \
            "$(show_wine_log "$WINEPREFIX/wineboot.log")"
        # wineboot installs a new prefix by running rundll32 on wine.inf, and writes the prefix's
        # update stamp whether or not that rundll32 ran: where it did not, wineboot says nothing, and
        # the next program finds no kernel32.dll in the prefix (status c0000135). A start of the
        # suite failed once with just those words, as one does when rundll32 cannot start
        # (tests/wine/start_fails_test.sh).
        if [ -e "$WINEPREFIX/.update-timestamp" ] && [ ! -e "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ]; then
            printf '%s %s\n' "prefix.sh: Wine marked $WINEPREFIX as set up (.update-timestamp) without setting it up:" \
                'C:\windows\system32 has no kernel32.dll, so the rundll32 that installs wine.inf there did not run, which wineboot does not report'
        fi
        echo "prefix.sh: the prefix then held: $(cd "$WINEPREFIX" && ls -A | paste -sd" " -);" \
            "its drives: $(ls -l "$WINEPREFIX/dosdevices" 2>&1 | sed 1d | paste -sd";" -);" \
            "its server's directory, named in its wineserver file: $(cat "$WINEPREFIX/wineserver" 2>&1):" \
            "$(ls -lAR "${TMPDIR:-/tmp}/$(cat "$WINEPREFIX/wineserver" 2>/dev/null)" 2>&1 | paste -sd";" -)"
        "$(dirname "$0")/../../scripts/lib/left-running" wine-servers "$WINEPREFIX" | sed 's/^/prefix.sh: its server: /'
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
