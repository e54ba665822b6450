#!/bin/sh
# A prefix that Wine cannot start says why, and leaves nothing running. The fixture makes the start
# fail as a start of the suite was once seen to fail ("could not load kernel32.dll, status
# c0000135", nothing more, with a plain WINEDEBUG=-all): here by asking Wine for a native
# kernelbase.dll, which no prefix has.
#   1. prefix.sh start fails, and what it prints holds what Wine's loader said on its error channel
#      (err:module, naming kernelbase.dll), not only the last words;
#   2. prefix.sh stop then leaves no server of the prefix: the start had started one;
#   3. wine-run-user-appears, failing at its first start, leaves no server and no Windows program
#      of its prefixes. They are under a TMPDIR of this test's own, and known by their WINEPREFIX.
#   start_fails_test.sh PREFIX_SH RUN_USER_TEST HI_EXE WINE64 WINESERVER WINE_COMMAND...
set -eu
prefix_sh=$1 run_user_test=$2 hi_exe=$3 wine64=$4 wineserver=$5
shift 5
# shellcheck source=tests/wine/require-wine64.sh
. "$(dirname "$0")/require-wine64.sh"
scratch=$(mktemp -d)
left_running=$(dirname "$0")/../../scripts/lib/left-running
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
    "$prefix_sh" stop "$scratch/prefix" "$wine64" "$wineserver" >/dev/null 2>&1 || true
    # shellcheck disable=SC2046
    kill -KILL $(under_wineprefix "$scratch" | cut -d" " -f1) 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
failed=0
export WINEDLLOVERRIDES=kernelbase=n

if "$prefix_sh" start "$scratch/prefix" "$wine64" "$wineserver" >"$scratch/start.out" 2>&1; then
    echo "FAILED: the fixture did not make the start fail, so nothing here was tried"
    exit 1
fi
if grep -q ':err:module:.*kernelbase\.dll' "$scratch/start.out"; then
    echo "ok: the failed start says what Wine's loader said: $(grep -m1 ':err:module:' "$scratch/start.out")"
else
    echo "FAILED: the failed start does not say what Wine's loader said on its error channel; it printed:"
    cat "$scratch/start.out"
    failed=1
fi
started=$("$left_running" wine-servers "$scratch/prefix" || true)
"$prefix_sh" stop "$scratch/prefix" "$wine64" "$wineserver" >"$scratch/stop.out" 2>&1 || true
if [ -z "$started" ]; then
    echo "FAILED: the stop after the failed start: not tried, since the start had left no server to stop"
    failed=1
elif left=$("$left_running" wine-servers "$scratch/prefix"); then
    echo "ok: after the failed start, the prefix's stop ended its server ($started)"
else
    echo "FAILED: after the failed start and the stop, still running: $left ($(cat "$scratch/stop.out"))"
    failed=1
fi

mkdir "$scratch/tmp"
TMPDIR=$scratch/tmp "$run_user_test" "$prefix_sh" "$hi_exe" "$wine64" "$wineserver" "$@" >"$scratch/run-user.out" 2>&1 || true
if ! grep -q "^FAILED: the prefix .* did not start" "$scratch/run-user.out"; then
    echo "FAILED: wine-run-user-appears with the fixture: not tried, since it did not fail at its first start; it printed:"
    cat "$scratch/run-user.out"
    failed=1
elif [ -z "$(under_wineprefix "$scratch/tmp")" ]; then
    echo "ok: wine-run-user-appears, failing at its first start, left nothing of its prefixes running"
else
    echo "FAILED: wine-run-user-appears, failing at its first start, left running:" \
        "$(under_wineprefix "$scratch/tmp" | paste -sd, -)"
    failed=1
fi
exit $failed
