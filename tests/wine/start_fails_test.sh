#!/bin/sh
# A prefix that Wine cannot start says why, and leaves nothing running. Each fixture makes the
# start fail in its own way:
#   - rundll32.exe disabled: wineboot --init cannot start the rundll32 that installs wine.inf into
#     the new prefix, marks the prefix as set up all the same, and the first program then cannot
#     load kernel32.dll. This gives, line for line and in a fifth of a second, the words of a start
#     of the suite that once failed ("could not load kernel32.dll, status c0000135", nothing more,
#     with a plain WINEDEBUG=-all): wine-prefix.sh must name what happened;
#   - a native kernelbase.dll asked for, which no prefix has: Wine's loader says so on its error
#     channel (err:module), which wine-prefix.sh must show, not only the last words.
# For each:
#   1. wine-prefix.sh start fails, and what it prints holds what the fixture must show;
#   2. wine-prefix.sh stop then leaves no server of the prefix: the start had started one.
# Then, with rundll32.exe disabled:
#   3. wine.run-user-appears, failing at its first start, leaves no server and no Windows program
#      of its prefixes, known by their WINEPREFIX under the folder of the prefix it names as not
#      started. Believed only where step 2 showed that such a failed start does leave a server
#      running until its stop;
#   4. a prefix that starts as a copy of a template (HI_WINE_TEMPLATE, as the suite's do) starts,
#      and runs hi.exe: it does not need that install;
#   5. the folders that the servers of a first copy and of that prefix worked in (Debian's Wine
#      makes each in a folder of random name under /tmp, which the prefix's wineserver file names)
#      are there while each runs and gone once each is stopped. Not under a TMPDIR of the test's
#      own: Debian 13's Wine 10 aborts where TMPDIR is set ("free(): invalid pointer", or "double
#      free or corruption"), as its choice of that folder frees what it did not allocate.
#   start_fails_test.sh PREFIX_SH RUN_USER_TEST HI_EXE WINE64 WINESERVER WINE_COMMAND...
set -eu
prefix_sh=$1 run_user_test=$2 hi_exe=$3 wine64=$4 wineserver=$5
shift 5
# shellcheck source=tests/wine/require-wine64.sh
. "$(dirname "$0")/require-wine64.sh"
scratch=$(mktemp -d)
left_running=$(dirname "$0")/../../harness/left-running
# Processes whose WINEPREFIX is under DIR, as "PID NAME" lines.
under_wineprefix() {
    for environ in /proc/[0-9]*/environ; do
        tr '\0' '\n' 2>/dev/null <"$environ" | grep -q "^WINEPREFIX=$1/" || continue
        process=${environ#/proc/}
        process=${process%/environ}
        echo "$process $(cat "/proc/$process/comm" 2>/dev/null)"
    done
}
cleanup() {
    for prefix in "$scratch"/prefix-*; do
        "$prefix_sh" stop "$prefix" "$wine64" "$wineserver" >/dev/null 2>&1 || true
    done
    # shellcheck disable=SC2046
    kill -KILL $(under_wineprefix "$scratch" | cut -d" " -f1) 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
failed=0
left_a_server=
# Each start sets up its prefix anew, where the faults act, rather than copying one.
unset HI_WINE_TEMPLATE
# WINEDLLOVERRIDES|what the failed start must print (a grep pattern)|what that is
fixtures='rundll32.exe=d|without setting it up: .* has no kernel32\.dll|wine-prefix.sh naming a prefix marked as set up without its files
kernelbase=n|:err:module:.*kernelbase\.dll|what Wine'"'"'s loader said on its error channel'
while IFS='|' read -r overrides expected what <&3; do
    prefix=$scratch/prefix-$overrides
    if WINEDLLOVERRIDES=$overrides "$prefix_sh" start "$prefix" "$wine64" "$wineserver" >"$scratch/start.out" 2>&1; then
        echo "FAILED: with $overrides the start did not fail, so nothing was tried with it"
        failed=1
        "$prefix_sh" stop "$prefix" "$wine64" "$wineserver" >/dev/null 2>&1 || true
        continue
    fi
    if found=$(grep -m1 -e "$expected" "$scratch/start.out"); then
        echo "ok: with $overrides the failed start shows $what: $found"
    else
        echo "FAILED: with $overrides the failed start does not show $what; it printed:"
        cat "$scratch/start.out"
        failed=1
    fi
    started=$("$left_running" wine-servers "$prefix" || true)
    "$prefix_sh" stop "$prefix" "$wine64" "$wineserver" >"$scratch/stop.out" 2>&1 || true
    [ -z "$started" ] || left_a_server="$left_a_server $overrides"
    if [ -z "$started" ]; then
        echo "FAILED: with $overrides the stop after the failed start: not tried, since the start had left no server to stop"
        failed=1
    elif left=$("$left_running" wine-servers "$prefix"); then
        echo "ok: with $overrides, after the failed start, the prefix's stop ended its server ($started)"
    else
        echo "FAILED: with $overrides, after the failed start and the stop, still running: $left ($(cat "$scratch/stop.out"))"
        failed=1
    fi
done 3<<EOF
$fixtures
EOF

WINEDLLOVERRIDES=rundll32.exe=d "$run_user_test" "$prefix_sh" "$hi_exe" "$wine64" "$wineserver" "$@" >"$scratch/run-user.out" 2>&1 || true
# Its prefixes are in one folder of its own, which names the prefix that did not start.
run_user_prefixes=$(sed -n 's/^FAILED: the prefix \(.*\) did not start$/\1/p' "$scratch/run-user.out" | head -n 1)
run_user_prefixes=${run_user_prefixes%/*}
case " $left_a_server " in *" rundll32.exe=d "*) premise=yes ;; *) premise= ;; esac
if [ -z "$premise" ]; then
    echo "FAILED: wine.run-user-appears with rundll32.exe=d: not tried, since a start failing that way left no" \
        "server running above, so nothing would show that its stops end one"
    failed=1
elif [ -z "$run_user_prefixes" ]; then
    echo "FAILED: wine.run-user-appears with the fixture: not tried, since it did not fail at its first start; it printed:"
    cat "$scratch/run-user.out"
    failed=1
elif [ -z "$(under_wineprefix "$run_user_prefixes")" ]; then
    echo "ok: wine.run-user-appears, failing at its first start, left nothing of its prefixes running ($run_user_prefixes)"
else
    echo "FAILED: wine.run-user-appears, failing at its first start, left running:" \
        "$(under_wineprefix "$run_user_prefixes" | paste -sd, -)"
    # shellcheck disable=SC2046
    kill -KILL $(under_wineprefix "$run_user_prefixes" | cut -d" " -f1) 2>/dev/null || true
    failed=1
fi

# The folder PREFIX's server works in, as the prefix's wineserver file and its device and inode name it.
server_folder() {
    name=$(cat "$1/wineserver" 2>/dev/null) || return 0
    echo "${TMPDIR:-/tmp}/$name/server-$(stat -L -c '%d %i' "$1" | { read -r dev inode; printf '%x-%x' "$dev" "$inode"; })"
}

# A start from a template does not depend on that install: with the template made as usual, a
# prefix copied from it starts, and runs hi.exe, with rundll32 disabled.
if ! HI_WINE_TEMPLATE=$scratch/template "$prefix_sh" start "$scratch/prefix-template-maker" "$wine64" "$wineserver" \
    >"$scratch/template.out" 2>&1; then
    echo "FAILED: a start from a template: not tried, since the template could not be made: $(cat "$scratch/template.out")"
    failed=1
else
    first_folder=$(server_folder "$scratch/prefix-template-maker")
    first_running=no
    [ -z "$first_folder" ] || [ ! -d "$first_folder" ] || first_running=yes
    "$prefix_sh" stop "$scratch/prefix-template-maker" "$wine64" "$wineserver" >/dev/null 2>&1 || true
    copied=$scratch/prefix-copied
    if ! WINEDLLOVERRIDES=rundll32.exe=d HI_WINE_TEMPLATE=$scratch/template "$prefix_sh" start "$copied" "$wine64" \
        "$wineserver" >"$scratch/copied.out" 2>&1; then
        echo "FAILED: a prefix copied from the template did not start with rundll32 disabled: $(cat "$scratch/copied.out")"
        failed=1
    elif printed=$(WINEPREFIX=$copied WINEDEBUG=-all WINEDLLOVERRIDES=rundll32.exe=d "$@" "$hi_exe" </dev/null | od -An -tx1 | tr -d ' \n') &&
        [ "$printed" = f09f91a90a ]; then
        echo "ok: a prefix copied from the template starts, and runs hi.exe, with rundll32 disabled"
    else
        echo "FAILED: in a prefix copied from the template, with rundll32 disabled, hi.exe printed [$printed]"
        failed=1
    fi
    folder=$(server_folder "$copied")
    running=no
    [ -z "$folder" ] || [ ! -d "$folder" ] || running=yes
    "$prefix_sh" stop "$copied" "$wine64" "$wineserver" >"$scratch/stop.out" 2>&1 || true
    for checked in "the first copy|$first_folder|$first_running" "the prefix|$folder|$running"; do
        IFS='|' read -r which where was <<CHECKED
$checked
CHECKED
        if [ "$was" != yes ]; then
            echo "FAILED: the server's folder of $which: not tried, since no folder that its wineserver file" \
                "names was there while it ran ([$where])"
            failed=1
        elif [ -e "$where" ] || [ -e "$(dirname "$where")" ]; then
            echo "FAILED: after the stop of $which, its server's folder is still there:" \
                "$(ls -ld "$where" "$(dirname "$where")" 2>&1 | paste -sd";" -) ($(cat "$scratch/stop.out"))"
            failed=1
        else
            echo "ok: the stop of $which removed the folder its server worked in ($where)"
        fi
    done
fi
exit $failed
