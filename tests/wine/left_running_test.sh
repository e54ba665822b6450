#!/bin/sh
# harness/left-running finds a prefix's Wine server at every moment of its life. A server works
# in its own directory (server-<dev>-<inode>) but moves into the prefix for the moments it saves the
# registry (tens of milliseconds, every half minute or so while programs change it); a look that
# read its working directory and then looked that up again missed a server that moved in between,
# and the suite took a running server for a missing one.
#   1. a real server, started as the suite starts its own, holds its prefix open, which is what
#      left-running now goes by when the server is not in its own directory;
#   2. a stand-in for a server, named wineserver as Wine's is and holding the prefix open as it
#      does, moves between its directory and the prefix every few milliseconds: every one of 20
#      looks names it. (Before the fix, about one look in four missed it.)
#   3. a stand-in that works in a folder and holds nothing open, as a server does before it opens
#      its prefix: named when that folder is the prefix's own, and not when it is another prefix's.
#   left_running_test.sh PREFIX_SH WINE64 WINESERVER
set -eu
prefix_sh=$1 wine64=$2 wineserver=$3
left_running=$(dirname "$0")/../../harness/left-running
scratch=$(mktemp -d)
stand_in=
cleanup() {
    [ -z "$stand_in" ] || kill "$stand_in" 2>/dev/null || true
    "$prefix_sh" stop "$scratch/prefix" "$wine64" "$wineserver" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
failed=0
servers_of() { "$left_running" --pids wine-servers "$1" | paste -sd" " -; }

if [ -n "${HI_WINE_MISSING:-}" ]; then
    echo "FAILED: a real server: not tried, as this test needs Wine for x86-64, and $HI_WINE_MISSING"
    failed=1
elif ! "$prefix_sh" start "$scratch/prefix" "$wine64" "$wineserver"; then
    echo "FAILED: a real server: not tried, since the prefix did not start"
    failed=1
else
    server=$(servers_of "$scratch/prefix")
    prefix_id=$(stat -c '%d %i' "$scratch/prefix")
    if [ -z "$server" ]; then
        echo "FAILED: left-running found no server for the prefix that wine-prefix.sh started"
        failed=1
    elif stat -L -c '%d %i' "/proc/$server"/fd/* 2>/dev/null | grep -qxF "$prefix_id"; then
        echo "ok: the prefix's server (process $server) holds its prefix open"
    else
        echo "FAILED: the prefix's server (process $server) does not hold its prefix open: its open files are" \
            "$(for fd in "/proc/$server"/fd/*; do readlink "$fd"; done 2>/dev/null | paste -sd" " -)"
        failed=1
    fi
fi

# The stand-in: a script called wineserver runs under that name.
mkdir -p "$scratch/moving/prefix" "$scratch/bin"
prefix=$scratch/moving/prefix
server_dir=$scratch/moving/$(stat -c '%d %i' "$prefix" | { read -r dev inode; printf 'server-%x-%x' "$dev" "$inode"; })
mkdir "$server_dir"
cat >"$scratch/bin/wineserver" <<'EOF'
#!/bin/sh
exec 4<"$1"
while :; do cd "$1" && sleep 0.002 && cd "$2" && sleep 0.002; done
EOF
chmod +x "$scratch/bin/wineserver"
"$scratch/bin/wineserver" "$prefix" "$server_dir" </dev/null >/dev/null 2>&1 &
stand_in=$!
# Its precondition: it is seen in both places.
in_prefix=0 in_own=0
for _ in $(seq 200); do
    case $(readlink "/proc/$stand_in/cwd" 2>/dev/null) in
    "$prefix") in_prefix=$((in_prefix + 1)) ;;
    "$server_dir") in_own=$((in_own + 1)) ;;
    esac
    [ "$in_prefix" -gt 0 ] && [ "$in_own" -gt 0 ] && break
done
if [ "$(cat "/proc/$stand_in/comm" 2>/dev/null)" != wineserver ] || [ "$in_prefix" -eq 0 ] || [ "$in_own" -eq 0 ]; then
    echo "FAILED: the stand-in server: not tried, since it is not running as wineserver moving between" \
        "its directory and the prefix (name $(cat "/proc/$stand_in/comm" 2>/dev/null), seen $in_prefix times" \
        "in the prefix and $in_own in its directory)"
    failed=1
else
    missed=0
    for _ in $(seq 20); do
        case " $(servers_of "$prefix") " in
        *" $stand_in "*) ;;
        *) missed=$((missed + 1)) ;;
        esac
    done
    if [ "$missed" -eq 0 ]; then
        echo "ok: left-running named the server in each of 20 looks while it moved between its directory and the prefix"
    else
        echo "FAILED: left-running missed the prefix's server in $missed of 20 looks while it moved between" \
            "its directory and the prefix, as a server does when it saves the registry"
        failed=1
    fi
fi

# 3. folder|named or not|what that shows
kill "$stand_in" 2>/dev/null || true
wait "$stand_in" 2>/dev/null || true
stand_in=
# It waits on a pipe that nobody writes to: nothing of it outlives its kill.
cat >"$scratch/bin/wineserver" <<'EOF'
#!/bin/sh
cd "$1" && read -r _ <"$2"
EOF
mkfifo "$scratch/never"
mkdir "$scratch/moving/server-1-2"
prefix_id=$(stat -c '%d %i' "$prefix")
cases="$server_dir|named|in the prefix's own folder, holding nothing open, is named
$scratch/moving/server-1-2|not named|in another prefix's folder, holding nothing open, is not named"
while IFS='|' read -r folder expected what <&3; do
    "$scratch/bin/wineserver" "$folder" "$scratch/never" </dev/null >/dev/null 2>&1 &
    stand_in=$!
    for _ in $(seq 200); do
        [ "$(readlink "/proc/$stand_in/cwd" 2>/dev/null)" != "$folder" ] || break
        sleep 0.01
    done
    if [ "$(cat "/proc/$stand_in/comm" 2>/dev/null)" != wineserver ] ||
        [ "$(readlink "/proc/$stand_in/cwd" 2>/dev/null)" != "$folder" ] ||
        stat -L -c '%d %i' "/proc/$stand_in"/fd/* 2>/dev/null | grep -qxF "$prefix_id"; then
        echo "FAILED: a server $what: not tried, since the stand-in is not running as wineserver in" \
            "$folder without the prefix open"
        failed=1
    else
        case " $(servers_of "$prefix") " in
        *" $stand_in "*) found=named ;;
        *) found="not named" ;;
        esac
        if [ "$found" = "$expected" ]; then
            echo "ok: a server $what"
        else
            echo "FAILED: a server $what: left-running's answer for the prefix: $found"
            failed=1
        fi
    fi
    kill "$stand_in" 2>/dev/null || true
    wait "$stand_in" 2>/dev/null || true
    stand_in=
done 3<<CASES
$cases
CASES
exit $failed
