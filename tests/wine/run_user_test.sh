#!/bin/sh
# The suite's Wine keeps to its one server when /run/user/<uid> appears after that server started
# (see tests/support/without-run-user.sh), in a mount namespace of the test's own where /run/user starts empty.
# A server that Debian's Wine starts under /run/user/<uid>/wine leaves its directory there (its
# socket goes when it ends, at once, as its persistence is 0), which is how one is seen:
#   1. Wine as it comes does: a plain wine64 run after /run/user/<uid> appeared starts a server of
#      its own there (else this machine's Wine shows nothing here);
#   2. the suite's command (WINE_COMMAND..., as the Windows cases run hi.exe) prints the five bytes
#      and starts none: the prefix's server is the one prefix.sh started, still running;
#   3. with a second server beside the suite's that `wineserver -k` cannot reach (a plain one,
#      persistent, in /run/user/<uid>/wine, and the programs Wine starts with it: services.exe and
#      the rest), prefix.sh stop ends both servers and every Windows program under Wine there,
#      which a server ended by its process would leave running.
#   run_user_test.sh PREFIX_SH HI_EXE WINE64 WINESERVER WINE_COMMAND...
set -eu
prefix_sh=$1 hi_exe=$2 wine64=$3 wineserver=$4
shift 4
if [ -n "${HI_WINE_MISSING:-}" ]; then
    echo "FAILED: this test needs Wine for x86-64, and $HI_WINE_MISSING"
    exit 1
elif [ -z "$wine64" ] || [ -z "$wineserver" ]; then
    echo "FAILED: no Wine for x86-64 here (wine64 and wineserver were not found when the build was configured)"
    exit 1
fi
scratch=$(mktemp -d)
left_running=$(dirname "$0")/../../scripts/lib/left-running
trap 'rm -rf "$scratch"' EXIT

unshare --mount --propagation private sh -c '
    scratch=$1 prefix_sh=$2 hi_exe=$3 wine64=$4 wineserver=$5 left_running=$6
    shift 6
    prefix=$scratch/prefix
    run_user=/run/user/$(id -u)
    # The servers of the prefix, known by their process (scripts/lib/left-running).
    servers() { "$left_running" wine-servers "$prefix" | sed -n "s/^process \([0-9]*\):.*/\1/p" | paste -sd" " -; }
    five_bytes() { [ "$(od -An -tx1 "$1" | tr -d " \n")" = f09f91a90a ]; }
    failed=0
    mount -t tmpfs -o mode=0755,size=64k hi-run-user-test /run/user
    "$prefix_sh" start "$prefix" "$wine64" "$wineserver" || { echo "FAILED: the prefix did not start"; exit 1; }
    suite_server=$(servers)
    mkdir -m 0700 "$run_user"

    WINEPREFIX=$prefix WINEDEBUG=-all "$wine64" "$hi_exe" </dev/null >/dev/null 2>&1 || true
    if ls -d "$run_user"/wine/server-* >/dev/null 2>&1; then
        echo "ok: a plain wine64 run after $run_user appeared started a server of its own there:" \
            "$(cd "$run_user" && ls -d wine/server-*)"
        # That server and the programs Wine started with it (services.exe and the rest, which go
        # on after the run) ended, and its folder gone, before the suite command runs.
        WINEPREFIX=$prefix "$wineserver" -k >/dev/null 2>&1 || true
        WINEPREFIX=$prefix "$wineserver" -w >/dev/null 2>&1 || true
        rm -rf "$run_user/wine"
        WINEPREFIX=$prefix WINEDEBUG=-all "$@" "$hi_exe" </dev/null >"$scratch/suite.out" 2>"$scratch/suite.err" || true
        if ! five_bytes "$scratch/suite.out"; then
            echo "FAILED: the suite command after $run_user appeared printed [$(od -An -tx1 "$scratch/suite.out")]," \
                "standard error [$(cat "$scratch/suite.err")]"
            failed=1
        elif [ -e "$run_user/wine" ] || [ "$(servers)" != "$suite_server" ]; then
            echo "FAILED: the suite command after $run_user appeared started a server of its own:" \
                "$(cd "$run_user" && ls -d wine/server-* 2>/dev/null); the prefix'"'"'s servers were $suite_server, are $(servers)"
            failed=1
        else
            echo "ok: the suite command printed the five bytes through the server prefix.sh started (process $suite_server)"
        fi
    else
        echo "FAILED: a plain wine64 run after $run_user appeared started no server there: this Wine shows nothing here"
        echo "FAILED: the suite command: not tried, since the plain run did not show the hazard"
        failed=1
    fi

    programs() { "$left_running" wine-clients "$prefix" | sed -n "s/^process \([0-9]*\): \(.*\) (under Wine)/\1 \2/p" | paste -sd, -; }
    WINEPREFIX=$prefix WINEDEBUG=-all "$wineserver" -p </dev/null >/dev/null 2>&1
    WINEPREFIX=$prefix WINEDEBUG=-all "$wine64" "$hi_exe" </dev/null >/dev/null 2>&1 || true
    if [ "$(servers | wc -w)" -ne 2 ]; then
        echo "FAILED: a plain persistent server beside the suite'"'"'s did not start (servers: $(servers))"
        failed=1
    fi
    echo "before the stop: servers $(servers); programs under Wine $(programs)"
    "$prefix_sh" stop "$prefix" "$wine64" "$wineserver" 2>"$scratch/stop.err" || true
    if [ -z "$(servers)$(programs)" ]; then
        echo "ok: prefix.sh stop ended every server of the prefix and every program under Wine there"
    else
        echo "FAILED: after prefix.sh stop, still running: servers $(servers); programs under Wine $(programs):" \
            "$(cat "$scratch/stop.err")"
        kill -KILL $(servers) $("$left_running" wine-clients "$prefix" | sed -n "s/^process \([0-9]*\):.*/\1/p") 2>/dev/null
        failed=1
    fi
    exit $failed
' sh "$scratch" "$prefix_sh" "$hi_exe" "$wine64" "$wineserver" "$left_running" "$@"
