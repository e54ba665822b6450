#!/bin/sh
# scripts/lib/left-running does not count a process that has ended but is not yet reaped (a
# zombie): a server ended by its stop whose parent has not collected its status holds nothing, and
# a stop that waited for it to go would wait for the parent. In a PID namespace of the test's own
# (as root of a user namespace of its own where the test is not root), so that only its stand-ins
# are there: a stand-in for a server (a program named wineserver, as Wine's is) that runs, which
# must be found, and one that has ended under a parent that never reaps it, which must not, once
# its state shows it a zombie. Each is found by what left-running prints and its status.
#   left_running_zombie_test.sh
set -eu
left_running=$(realpath "$(dirname "$0")/../../scripts/lib/left-running")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$(command -v sleep)" "$scratch/wineserver"
if [ "$(id -u)" -eq 0 ]; then
    namespace="unshare --pid --fork --mount-proc"
else
    namespace="unshare --user --map-root-user --pid --fork --mount-proc"
fi
# shellcheck disable=SC2086
$namespace sh -c '
    stand_in=$1 left_running=$2
    failed=0
    # A stand-in that runs.
    "$stand_in" 30 &
    running=$!
    # A stand-in that ends at once, under a parent that then only sleeps and never reaps it.
    sh -c '"'"'"$0" 0 & exec sleep 30'"'"' "$stand_in" &
    parent=$!
    zombie=
    for _ in $(seq 100); do
        for child in $(cat "/proc/$parent/task/$parent/children" 2>/dev/null); do
            [ "$(sed -n "s/^State:[[:space:]]*\([A-Z]\).*/\1/p" "/proc/$child/status" 2>/dev/null)" = Z ] && zombie=$child
        done
        [ -z "$zombie" ] || break
        sleep 0.05
    done
    status=0
    found=$("$left_running" wine-servers) || status=$?
    if [ -z "$zombie" ]; then
        echo "FAILED: an unreaped stand-in: not tried, since no child of process $parent became a zombie"
        failed=1
    elif echo "$found" | grep -q "^process $zombie:"; then
        echo "FAILED: left-running counts the zombie $zombie as running: $found"
        failed=1
    else
        echo "ok: left-running does not count the unreaped stand-in (process $zombie, state Z)"
    fi
    if [ "$status" -eq 1 ] && echo "$found" | grep -qx "process $running: wineserver"; then
        echo "ok: left-running finds the running stand-in (process $running) and says so with status 1"
    else
        echo "FAILED: left-running did not find the running stand-in $running (status $status): $found"
        failed=1
    fi
    kill "$running" "$parent" 2>/dev/null
    exit $failed' sh "$scratch/wineserver" "$left_running"
