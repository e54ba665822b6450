#!/bin/sh
# Starts or stops the private Wine prefix the suite runs hi.exe in. Wine runs through
# harness/without-run-user.sh, as the suite's cases run it, so that they find the server started here.
#   wine-prefix.sh start|stop PREFIX WINE64 WINESERVER [WHY NONE]
# WHY NONE: why this machine has no Wine for x86-64, if it has none; the start fails with it.
# With HI_WINE_TEMPLATE=DIR in the environment, a new PREFIX starts as a copy of the prefix in DIR,
# which the first start that needs it makes once (wineboot --init, then its server's own end, which
# saves the registry), and which later starts and runs share. Wine sets up a new prefix by running
# rundll32 on wine.inf, and its wineboot ignores a failed start of that rundll32 (see boot below),
# which a start of the suite once met: the suite's prefixes are set up by Wine once a build tree,
# not once a test, so few starts depend on it.
set -eu
action=$1
WINEPREFIX=$2
wine64=$3
wineserver=$4
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
isolated=$(dirname "$0")/without-run-user.sh
# shellcheck source=harness/show-wine-log.sh
. "$(dirname "$0")/show-wine-log.sh"

# boot: wineboot --init in $WINEPREFIX; where it fails, says what Wine said and what the prefix
# then held, and fails.
boot() {
    status=0
    # The loader and the server say why a start fails on their error and warning channels, which
    # the log keeps; it is shown only when the start fails.
    WINEDEBUG=-all,err+all,warn+all "$isolated" "$wine64" wineboot --init </dev/null >"$WINEPREFIX/wineboot.log" 2>&1 ||
        status=$?
    [ "$status" -ne 0 ] || return 0
    echo "wine-prefix.sh: wineboot --init in $WINEPREFIX failed with status $status;" \
        "$(show_wine_log "$WINEPREFIX/wineboot.log")"
    # wineboot installs a new prefix by running rundll32 on wine.inf, and writes the prefix's
    # update stamp whether or not that rundll32 ran: where it did not, wineboot says nothing, and
    # the next program finds no kernel32.dll in the prefix (status c0000135). A start of the
    # suite failed once with just those words, as one does when rundll32 cannot start
    # (the start's own test makes rundll32 fail so).
    if [ -e "$WINEPREFIX/.update-timestamp" ] && [ ! -e "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ]; then
        printf '%s %s\n' "wine-prefix.sh: Wine marked $WINEPREFIX as set up (.update-timestamp) without setting it up:" \
            'C:\windows\system32 has no kernel32.dll, so the rundll32 that installs wine.inf there did not run, which wineboot does not report'
    fi
    echo "wine-prefix.sh: the prefix then held: $(cd "$WINEPREFIX" && ls -A | paste -sd" " -);" \
        "its drives: $(ls -l "$WINEPREFIX/dosdevices" 2>&1 | sed 1d | paste -sd";" -);" \
        "its server's directory, named in its wineserver file: $(cat "$WINEPREFIX/wineserver" 2>&1):" \
        "$(ls -lAR "${TMPDIR:-/tmp}/$(cat "$WINEPREFIX/wineserver" 2>/dev/null)" 2>&1 | paste -sd";" -)"
    "$(dirname "$0")/left-running" wine-servers "$WINEPREFIX" | sed 's/^/wine-prefix.sh: its server: /'
    return 1
}

# make_template: the prefix in $HI_WINE_TEMPLATE, made once, one start at a time.
make_template() {
    (
        flock 9
        [ ! -e "$HI_WINE_TEMPLATE/system.reg" ] || exit 0
        WINEPREFIX=$HI_WINE_TEMPLATE.new
        rm -rf "$WINEPREFIX"
        mkdir -p "$WINEPREFIX"
        # Its own server, which ends once wineboot and what it started are done, saving the registry.
        if ! boot || ! "$isolated" "$wineserver" -w </dev/null; then
            "$0" stop "$WINEPREFIX" "$wine64" "$wineserver" || true
            echo "wine-prefix.sh: the prefix that new prefixes copy, $HI_WINE_TEMPLATE, could not be made"
            exit 1
        fi
        # Its server is gone, and so is the folder it worked in; what names that folder, and the
        # logs, are not the copies'.
        "$(dirname "$0")/servers-gone.sh" "$WINEPREFIX"
        rm -f "$WINEPREFIX/wineserver" "$WINEPREFIX/wineboot.log"
        mv "$WINEPREFIX" "$HI_WINE_TEMPLATE"
    ) 9>"$HI_WINE_TEMPLATE.lock"
}

case $action in
start)
    if [ -n "${5:-}" ] || [ -z "$wine64" ] || [ -z "$wineserver" ]; then
        echo "wine-prefix.sh: no Wine for x86-64 here: ${5:-wine64 and wineserver were not found when the build was configured}" >&2
        exit 1
    fi
    if [ -n "${HI_WINE_TEMPLATE:-}" ] && [ ! -e "$WINEPREFIX/system.reg" ]; then
        make_template
        mkdir -p "$WINEPREFIX"
        cp -a "$HI_WINE_TEMPLATE/." "$WINEPREFIX/"
    fi
    mkdir -p "$WINEPREFIX"
    # One server for the whole run, started away from any test's pipes: a server a test's own
    # wine started would hold that test's output open after the test ends.
    status=0
    "$isolated" "$wineserver" -p </dev/null >"$WINEPREFIX/wineserver.log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        echo "wine-prefix.sh: the server of $WINEPREFIX did not start (status $status): $(cat "$WINEPREFIX/wineserver.log")"
        exit 1
    fi
    boot
    ;;
stop)
    [ -n "$wineserver" ] || exit 0
    "$isolated" "$wineserver" -k </dev/null >/dev/null 2>&1 || true
    "$isolated" "$wineserver" -w </dev/null >/dev/null 2>&1 || true
    # What -k could not reach is ended by its process, and a server that stays fails the stop.
    exec "$(dirname "$0")/servers-gone.sh" "$WINEPREFIX"
    ;;
*)
    echo "usage: wine-prefix.sh start|stop PREFIX WINE64 WINESERVER" >&2
    exit 2
    ;;
esac
