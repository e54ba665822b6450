#!/bin/sh
# The suite's Wine keeps to its one server when /run/user/<uid> appears after that server started
# (see harness/without-run-user.sh), in a mount namespace of the test's own where /run/user
# starts empty. A server that Debian's Wine starts under /run/user/<uid>/wine leaves its directory
# there (its socket goes when it ends, at once, as its persistence is 0), which is how one is seen:
#   1. Wine as it comes does: in a second prefix, started as the suite starts its own, a plain wine64
#      run after /run/user/<uid> appeared starts a server of its own there (else this machine's Wine
#      shows nothing here). Whatever that run leaves (services.exe and the rest go on after it, and
#      start more programs, now and then a while later) is ended with that prefix, so nothing of
#      it can be taken for what the suite command does;
#   2. the suite's command (WINE_COMMAND..., as the Windows cases run hi.exe) prints the five bytes
#      and starts no server: no new directory under /run/user/<uid>/wine, and the prefix's server
#      is the one wine-prefix.sh started, still running;
#   3. with a second server beside the suite's that `wineserver -k` cannot reach (a plain one,
#      persistent, in /run/user/<uid>/wine, and the programs Wine starts with it: services.exe and
#      the rest), and that server's directory removed, as logind removes /run/user/<uid> when the
#      user's last session ends, wine-prefix.sh stop ends both servers and every Windows program under
#      Wine there, which a server ended by its process would leave running. Each process seen
#      before the stop must be gone after it, by its process ID.
#   run_user_test.sh PREFIX_SH HI_EXE WINE64 WINESERVER WINE_COMMAND...
set -eu
prefix_sh=$1 hi_exe=$2 wine64=$3 wineserver=$4
shift 4
# shellcheck source=tests/wine/require-wine64.sh
. "$(dirname "$0")/require-wine64.sh"
scratch=$(mktemp -d)
left_running=$(dirname "$0")/../../harness/left-running
trap 'rm -rf "$scratch"' EXIT

# In a mount namespace of its own where /run/user is empty, made as the suite's Wine runs are.
"$(dirname "$0")/../../harness/without-run-user.sh" sh -c '
    scratch=$1 prefix_sh=$2 hi_exe=$3 wine64=$4 wineserver=$5 left_running=$6 five_bytes_sh=$7
    shift 7
    # shellcheck source=scripts/lib/five-bytes.sh
    . "$five_bytes_sh"
    prefix=$scratch/prefix other=$scratch/other
    run_user=/run/user/$(id -u)
    # The servers of a prefix, and its Windows programs, known by their process (harness/left-running).
    servers() { "$left_running" --pids wine-servers "$1" | paste -sd" " -; }
    programs() { "$left_running" --pids wine-clients "$1" | paste -sd" " -; }
    programs_named() { "$left_running" wine-clients "$1" | paste -sd";" -; }
    server_dirs() { (cd "$run_user" 2>/dev/null && ls -d wine/server-* 2>/dev/null) | paste -sd" " -; }
    failed=0
    # Whatever step the test ends at, both prefixes are stopped: a start that fails half way, or a
    # step that fails, leaves a server and its programs otherwise. (After the last step this finds
    # nothing left to stop.)
    stop_both() {
        for started in "$prefix" "$other"; do
            "$prefix_sh" stop "$started" "$wine64" "$wineserver" >"$scratch/last-stop.out" 2>&1 ||
                { echo "FAILED: the prefix $started did not stop as the test ended: $(cat "$scratch/last-stop.out")"; failed=1; }
        done
        exit $failed
    }
    trap stop_both EXIT
    for started in "$prefix" "$other"; do
        "$prefix_sh" start "$started" "$wine64" "$wineserver" || { echo "FAILED: the prefix $started did not start"; failed=1; exit 1; }
    done
    suite_server=$(servers "$prefix")
    mkdir -p "$(dirname "$run_user")"
    mkdir -m 0700 "$run_user"

    WINEPREFIX=$other WINEDEBUG=-all "$wine64" "$hi_exe" </dev/null >/dev/null 2>&1 || true
    if [ -n "$(server_dirs)" ]; then
        echo "ok: a plain wine64 run after $run_user appeared started a server of its own there: $(server_dirs)"
        "$prefix_sh" stop "$other" "$wine64" "$wineserver" 2>"$scratch/other-stop.err" ||
            { echo "FAILED: the second prefix did not stop: $(cat "$scratch/other-stop.err")"; failed=1; }
        dirs_before=$(server_dirs)
        WINEPREFIX=$prefix WINEDEBUG=-all "$@" "$hi_exe" </dev/null >"$scratch/suite.out" 2>"$scratch/suite.err" || true
        if ! five_bytes "$scratch/suite.out"; then
            echo "FAILED: the suite command after $run_user appeared printed [$(od -An -tx1 "$scratch/suite.out")]," \
                "standard error [$(cat "$scratch/suite.err")]"
            failed=1
        elif dirs_after=$(server_dirs) servers_after=$(servers "$prefix") &&
            { [ "$dirs_after" != "$dirs_before" ] || [ "$servers_after" != "$suite_server" ]; }; then
            echo "FAILED: the suite command after $run_user appeared started a server of its own: server" \
                "directories were [$dirs_before], are [$dirs_after]; the prefix'"'"'s servers were $suite_server, are $servers_after"
            failed=1
        else
            echo "ok: the suite command printed the five bytes through the server wine-prefix.sh started (process $suite_server)"
        fi
    else
        echo "FAILED: a plain wine64 run after $run_user appeared started no server there: this Wine shows nothing here"
        echo "FAILED: the suite command: not tried, since the plain run did not show the hazard"
        failed=1
    fi

    WINEPREFIX=$prefix WINEDEBUG=-all "$wineserver" -p </dev/null >/dev/null 2>&1
    WINEPREFIX=$prefix WINEDEBUG=-all "$wine64" "$hi_exe" </dev/null >/dev/null 2>&1 || true
    if [ "$(servers "$prefix" | wc -w)" -ne 2 ]; then
        echo "FAILED: a plain persistent server beside the suite'"'"'s did not start (servers: $(servers "$prefix"))"
        failed=1
    fi
    seen_servers=$(servers "$prefix")
    seen_programs=$(programs "$prefix")
    seen="$seen_servers $seen_programs"
    echo "before the stop: servers $seen_servers; programs under Wine: $(programs_named "$prefix")"
    rm -rf "$run_user"
    "$prefix_sh" stop "$prefix" "$wine64" "$wineserver" 2>"$scratch/stop.err" || true
    # What the stop must end was there to end: both servers, and Wine'"'"'s programs beside them.
    if [ "$(echo "$seen_servers" | wc -w)" -ne 2 ] || [ -z "$seen_programs" ]; then
        echo "FAILED: the stop with a second server beside the suite'"'"'s: not tried, since before it" \
            "there were not two servers and a program under Wine (servers: ${seen_servers:-none}; programs: ${seen_programs:-none})"
        failed=1
        exit 1
    fi
    still=
    for process in $seen; do
        state=$(sed -n "s/^State:[[:space:]]*\([A-Z]\).*/\1/p" "/proc/$process/status" 2>/dev/null) || continue
        case $state in Z | X | "") ;; *) still="$still $process ($(cat "/proc/$process/comm" 2>/dev/null))" ;; esac
    done
    if [ -z "$still" ]; then
        echo "ok: wine-prefix.sh stop ended every server of the prefix and every program under Wine there, its directory gone or not"
    else
        echo "FAILED: after wine-prefix.sh stop, still running:$still: $(cat "$scratch/stop.err")"
        kill -KILL $seen 2>/dev/null
        failed=1
    fi
    exit $failed
' sh "$scratch" "$prefix_sh" "$hi_exe" "$wine64" "$wineserver" "$left_running" \
    "$(dirname "$0")/../../scripts/lib/five-bytes.sh" "$@"
