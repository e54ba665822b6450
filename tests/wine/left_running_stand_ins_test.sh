#!/bin/sh
# scripts/lib/left-running on stand-ins, in PID, mount and user namespaces of the test's own, so
# that only its stand-ins are there and its binfmt_misc is its own (Linux 6.7 or later):
#   - a process that has ended but is not yet reaped (a zombie) is not counted: a server ended by
#     its stop whose parent has not collected its status holds nothing, and a stop that waited for
#     it to go would wait for the parent. A stand-in for a server (a program named wineserver, as
#     Wine's is) that runs must be found; one that has ended under a parent that never reaps it
#     must not, once its state shows it a zombie;
#   - of binfmt_misc's entries, those a root's own qemu serves (as scripts/lib/foreign-root.sh
#     registers them) are found, and the machine's own (as Debian's qemu-user-binfmt registers
#     them) are not, which are there on any machine with that package.
#   left_running_stand_ins_test.sh
set -eu
left_running=$(realpath "$(dirname "$0")/../../scripts/lib/left-running")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$(command -v sleep)" "$scratch/wineserver"
unshare --user --map-root-user --mount --pid --fork --mount-proc sh -c '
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
    wait 2>/dev/null
    # The machine'"'"'s entry, and one that a root'"'"'s qemu serves, each for a magic that no
    # program here starts with.
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    printf "%s" ":qemu-aarch64:M::hi-stand-in-1::/usr/libexec/qemu-binfmt/aarch64-binfmt-P:" \
        >/proc/sys/fs/binfmt_misc/register
    printf "%s" ":arm64:M::hi-stand-in-2::/var/cache/hi/wine-arm64.qemu/usr/bin/qemu-aarch64:" \
        >/proc/sys/fs/binfmt_misc/register
    entries=$(ls /proc/sys/fs/binfmt_misc | grep -v -x -e register -e status | paste -sd" " -)
    status=0
    found=$("$left_running" all) || status=$?
    if [ "$entries" != "arm64 qemu-aarch64" ]; then
        echo "FAILED: binfmt_misc entries: not tried, since the two stand-ins are not both registered (there: $entries)"
        failed=1
    elif [ "$status" -eq 1 ] && [ "$found" = "binfmt_misc entry: arm64 (/var/cache/hi/wine-arm64.qemu/usr/bin/qemu-aarch64)" ]; then
        echo "ok: left-running finds the entry a root'"'"'s qemu serves, and not the machine'"'"'s own"
    else
        echo "FAILED: left-running all, with the machine'"'"'s entry qemu-aarch64 and a root'"'"'s arm64 (status $status): $found"
        failed=1
    fi
    exit $failed' sh "$scratch/wineserver" "$left_running"
