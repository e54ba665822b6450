#!/bin/sh
# harness/left-running on stand-ins, in PID, mount and user namespaces of the test's own, so
# that only its stand-ins are there, and with a folder of stand-in binfmt_misc entries:
#   - a process that has ended but is not yet reaped (a zombie) is not counted: a server ended by
#     its stop whose parent has not collected its status holds nothing, and a stop that waited for
#     it to go would wait for the parent. A stand-in for a server (a program named wineserver, as
#     Wine's is) that runs must be found; one that has ended under a parent that never reaps it
#     must not, once its state shows it a zombie;
#   - of binfmt_misc's entries, those a root's own qemu serves (as harness/foreign-root.sh
#     registers them) are found, and the machine's own (as Debian's qemu-user-binfmt registers
#     them) are not, which are there on any machine with that package, nor the hi-<arch> that the
#     roots on an older kernel share and keep;
#   - a qemu-user program (qemu-<cpu>) is found, and a whole machine under qemu-system-* is not;
#   - with --pids, only the process ids of what it finds are printed.
#   left_running_stand_ins_test.sh
set -eu
left_running=$(realpath "$(dirname "$0")/../../harness/left-running")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$(command -v sleep)" "$scratch/wineserver"
failed=0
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
    pids=$("$left_running" --pids wine-servers) || true
    if [ "$pids" = "$running" ]; then
        echo "ok: left-running --pids prints the running stand-in'"'"'s process id alone"
    else
        echo "FAILED: left-running --pids wine-servers printed [$pids], not [$running]"
        failed=1
    fi
    kill "$running" "$parent" 2>/dev/null
    wait 2>/dev/null
    exit $failed' sh "$scratch/wineserver" "$left_running" || failed=1

# qemu-user's programs are named qemu-<cpu>; a whole machine under qemu-system-* is not the suite's.
mkdir "$scratch/bin"
cp "$(command -v sleep)" "$scratch/bin/qemu-aarch64"
cp "$(command -v sleep)" "$scratch/bin/qemu-system-x86_64"
status=0
found=$(unshare --user --map-root-user --pid --fork --mount-proc sh -c '
    "$1/qemu-aarch64" 30 &
    user=$!
    "$1/qemu-system-x86_64" 30 &
    system=$!
    for _ in $(seq 100); do
        [ "$(readlink /proc/$user/exe)" = "$1/qemu-aarch64" ] &&
            [ "$(readlink /proc/$system/exe)" = "$1/qemu-system-x86_64" ] && break
        sleep 0.05
    done
    echo "started: $user $system"
    "$2" all
    echo "status: $?"
    kill "$user" "$system"' sh "$scratch/bin" "$left_running") || status=$?
started=$(echo "$found" | sed -n 's/^started: //p')
user_pid=${started% *}
if [ "$found" = "started: $started
process $user_pid: qemu-aarch64 (qemu-user)
status: 1" ]; then
    echo "ok: left-running finds a qemu-user stand-in (qemu-aarch64), and not a qemu-system-x86_64 beside it"
else
    echo "FAILED: left-running all, with stand-ins qemu-aarch64 and qemu-system-x86_64 running: $found"
    failed=1
fi

# binfmt_misc's entries, as the kernel shows them, in a folder of stand-ins: the machine's own, one
# that a root's qemu serves, and the kept entry that an older kernel's roots share.
mkdir "$scratch/binfmt_misc"
: >"$scratch/binfmt_misc/register"
echo enabled >"$scratch/binfmt_misc/status"
entry() {  # entry NAME INTERPRETER
    printf 'enabled\ninterpreter %s\nflags: F\noffset 0\nmagic 7f454c46\n' "$2" >"$scratch/binfmt_misc/$1"
}
entry qemu-aarch64 /usr/libexec/qemu-binfmt/aarch64-binfmt-P
entry arm64 /var/cache/hi/wine-arm64.qemu/usr/bin/qemu-aarch64
entry hi-arm64 /var/cache/hi/wine-arm64.qemu/usr/bin/qemu-aarch64
status=0
found=$(unshare --user --map-root-user --pid --fork --mount-proc env HI_BINFMT_MISC="$scratch/binfmt_misc" \
    "$left_running" all) || status=$?
if [ "$status" -eq 1 ] && [ "$found" = "binfmt_misc entry: arm64 (/var/cache/hi/wine-arm64.qemu/usr/bin/qemu-aarch64)" ]; then
    echo "ok: left-running finds the entry a root's qemu serves, and neither the machine's own nor the kept hi-arm64"
else
    echo "FAILED: left-running all, with the machine's entry qemu-aarch64, a root's arm64 and the kept hi-arm64" \
        "(status $status): $found"
    failed=1
fi
exit $failed
