#!/bin/sh
# What every stop trusts to end a prefix's Wine processes that `wineserver -k` did not reach
# (harness/servers-gone.sh), tried with stand-ins that harness/left-running takes for a
# server of the prefix (a script named wineserver that holds the prefix open) and for its programs
# (a copy of sleep named wine64, with the prefix as its WINEPREFIX), so that no Wine is needed:
#   1. a server that, as it is ended, starts one more program of the prefix, as the prefix's
#      services do when their server goes: the stop ends that program too, and nothing is left;
#   2. a program of the prefix that qemu-user runs, as an emulated Wine's programs are run (the
#      process's executable is qemu, the program its argument), is ended too;
#   3. a server that ignores the request to end (SIGTERM) is killed;
#   4. once nothing runs, the folder the prefix's servers worked in (server-<dev>-<inode>, in the
#      folder under TMPDIR that the prefix's wineserver file names, as Debian's Wine makes it) is
#      removed, and the folder it was in if nothing else is there; a name that leads out of TMPDIR
#      is not followed.
#   servers_gone_test.sh [QEMU_PATH QEMU_NAME]   (this CPU's qemu-user, which runs this CPU's programs
#   too; with no name, a build that does not require every test, check 2 is left out when it is missing)
set -eu
qemu=${1:-} qemu_name=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
left_running=$here/../../harness/left-running
scratch=$(mktemp -d)
cleanup() {
    # shellcheck disable=SC2046
    kill -KILL $("$left_running" --pids wine-servers "$scratch/prefix") \
        $("$left_running" --pids wine-clients "$scratch/prefix") 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
failed=0
mkdir -p "$scratch/prefix" "$scratch/bin"
prefix=$scratch/prefix
cp "$(command -v sleep)" "$scratch/bin/wine64"
# wineserver ON_TERM: holds the prefix open, and on SIGTERM does ON_TERM (a shell command).
cat >"$scratch/bin/wineserver" <<'SERVER'
#!/bin/sh
exec 4<"$WINEPREFIX"
trap "$1" TERM
while :; do sleep 0.05; done
SERVER
chmod +x "$scratch/bin/wineserver"
export WINEPREFIX="$prefix"
names() { "$left_running" --pids "$1" "$prefix" | paste -sd" " -; }
# Waits up to 5 s for left-running to name PROCESS as one of WHAT.
seen_as() {
    for _ in $(seq 50); do
        case " $(names "$2") " in *" $1 "*) return 0 ;; esac
        sleep 0.1
    done
    return 1
}

# Stops the prefix's processes (servers-gone.sh) and says whether that left nothing of them:
# "FAILED: WHAT: ..." or "ok: DONE".
stop_leaves_nothing() {
    if ! "$here/../../harness/servers-gone.sh" "$prefix" 2>"$scratch/stop.err"; then
        echo "FAILED: $1: the stop failed: $(cat "$scratch/stop.err")"
        failed=1
    elif [ -n "$(names wine-servers)$(names wine-clients)" ]; then
        echo "FAILED: $1: after the stop, still running: servers [$(names wine-servers)], programs" \
            "[$(names wine-clients)]"
        failed=1
    else
        echo "ok: $2"
    fi
}

# 1. The program that appears as its server ends.
"$scratch/bin/wineserver" "$scratch/bin/wine64 1000 & sleep 1; exit 0" </dev/null >/dev/null 2>&1 &
server=$!
"$scratch/bin/wine64" 1000 </dev/null >/dev/null 2>&1 &
program=$!
if ! seen_as "$server" wine-servers || ! seen_as "$program" wine-clients; then
    echo "FAILED: a program that appears as its server ends: not tried, since left-running does not name" \
        "the stand-ins (servers: $(names wine-servers); programs: $(names wine-clients))"
    failed=1
else
    stop_leaves_nothing "a program that appears as its server ends" \
        "a program that appears as its server ends is ended too, and nothing of the prefix is left"
fi

# 2. A program of the prefix run by qemu-user.
if [ -z "$qemu" ] && [ -z "$qemu_name" ]; then
    echo "skipped: a program that qemu-user runs, as this CPU's qemu-user is not installed"
elif [ -z "$qemu" ]; then
    echo "FAILED: a program that qemu-user runs: not tried, since $qemu_name is not installed"
    failed=1
else
    "$scratch/bin/wineserver" "exit 0" </dev/null >/dev/null 2>&1 &
    server=$!
    "$qemu" "$scratch/bin/wine64" 1000 </dev/null >/dev/null 2>&1 &
    program=$!
    for _ in $(seq 50); do
        [ "$(readlink "/proc/$program/exe")" != "$(readlink -f "$qemu")" ] || break
        sleep 0.1
    done
    if [ "$(readlink "/proc/$program/exe")" != "$(readlink -f "$qemu")" ] || ! seen_as "$server" wine-servers; then
        echo "FAILED: a program that qemu-user runs: not tried, since the stand-ins are not running as" \
            "they should (the program's executable: $(readlink "/proc/$program/exe"); servers: $(names wine-servers))"
        failed=1
    elif ! seen_as "$program" wine-clients; then
        echo "FAILED: a program of the prefix that qemu-user runs is not named by left-running (programs:" \
            "$(names wine-clients))"
        failed=1
    else
        stop_leaves_nothing "a program that qemu-user runs" "a program of the prefix that qemu-user runs is ended too"
    fi
    kill -KILL "$program" 2>/dev/null || true
fi

# 3. A server that does not end when asked to.
"$scratch/bin/wineserver" ":" </dev/null >/dev/null 2>&1 &
server=$!
if ! seen_as "$server" wine-servers; then
    echo "FAILED: a server that does not end when asked to: not tried, since left-running does not name the stand-in"
    failed=1
elif ! "$here/../../harness/servers-gone.sh" "$prefix" 2>"$scratch/stop.err"; then
    echo "FAILED: a server that does not end when asked to: the stop failed: $(cat "$scratch/stop.err")"
    failed=1
elif [ -n "$(names wine-servers)" ]; then
    echo "FAILED: a server that does not end when asked to is still running after the stop: $(names wine-servers)"
    failed=1
else
    echo "ok: a server that does not end when asked to is killed"
fi

# 4. The servers' folders. wineserver file|another prefix's folder beside the prefix's own|what is
# left under the scratch folder (OWN: the prefix's own folder's name)|what that shows
own=server-$(stat -L -c '%d %i' "$prefix" | { read -r dev inode; printf '%x-%x' "$dev" "$inode"; })
folders="wine-alone|||alone, the prefix's folder and the one it was in are removed
wine-shared|server-1-2|tmp/wine-shared tmp/wine-shared/server-1-2|beside another prefix's, only the prefix's own is removed
../outside||outside/OWN outside/OWN/lock|named by a path that leads out of TMPDIR, nothing is removed"
while IFS='|' read -r name other expected what <&3; do
    rm -rf "$scratch/tmp" "$scratch/outside"
    mkdir -p "$scratch/tmp/$name/$own"
    : >"$scratch/tmp/$name/$own/lock"
    [ -z "$other" ] || mkdir "$scratch/tmp/$name/$other"
    printf '%s' "$name" >"$prefix/wineserver"
    expected=$(echo "$expected" | sed "s/OWN/$own/g")
    if [ -n "$(names wine-servers)$(names wine-clients)" ]; then
        echo "FAILED: the servers' folders $what: not tried, since processes of the prefix still run"
        failed=1
    elif ! TMPDIR=$scratch/tmp "$here/../../harness/servers-gone.sh" "$prefix" 2>"$scratch/stop.err"; then
        echo "FAILED: the servers' folders $what: the stop failed: $(cat "$scratch/stop.err")"
        failed=1
    elif left=$(cd "$scratch" && find tmp outside -mindepth 1 2>/dev/null | sort | paste -sd" " -) &&
        [ "$left" = "$expected" ]; then
        echo "ok: the servers' folders $what"
    else
        echo "FAILED: the servers' folders $what: left [$left], expected [$expected]"
        failed=1
    fi
done 3<<FOLDERS
$folders
FOLDERS
exit $failed
