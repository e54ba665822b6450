#!/bin/sh
# The suite's stop ends its Wine server even where `wineserver -k` cannot reach it: a server started
# while /run/user/<uid> did not exist, which something makes before the stop (as has happened in the
# middle of a suite), so that the stop's client looks for the server there and finds none. First the
# plain `wineserver -k` is shown to leave that server running (else this proves nothing), then
# prefix.sh's stop must end it: the server's own process, found by its environment, must be gone.
#   stop_test.sh PREFIX_SH WINE64 WINESERVER [WHY NONE]
set -eu
prefix_sh=$1 wine64=$2 wineserver=$3
if [ -n "${4:-}" ] || [ -z "$wine64" ] || [ -z "$wineserver" ]; then
    echo "stop_test.sh: no Wine for x86-64 here: ${4:-wine64 and wineserver were not found when the build was configured}" >&2
    exit 1
fi
scratch=$(mktemp -d)

# The servers of the test's prefix, as every stop and CI find them (scripts/lib/left-running).
servers() {
    "$(dirname "$0")/../../scripts/lib/left-running" wine-servers "$scratch/prefix" |
        sed -n 's/^process \([0-9]*\):.*/\1/p'
}
started=
cleanup() {
    # shellcheck disable=SC2086
    if [ -n "$started" ] && kill $started 2>/dev/null; then
        sleep 1  # for it to let go of the prefix
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

# A /run of the test's own, without /run/user, in a mount namespace that the server keeps.
unshare --mount --propagation private sh -ec '
    scratch=$1 prefix_sh=$2 wine64=$3 wineserver=$4
    mount -t tmpfs -o mode=0755 hi-stop-test-run /run
    "$prefix_sh" start "$scratch/prefix" "$wine64" "$wineserver"
    mkdir -p "/run/user/$(id -u)"
    chmod 0700 "/run/user/$(id -u)"
    WINEPREFIX=$scratch/prefix "$wineserver" -k >/dev/null 2>&1 || true
    ' sh "$scratch" "$prefix_sh" "$wine64" "$wineserver" || { echo "FAILED: the prefix did not start"; exit 1; }
started=$(servers)
if [ -z "$started" ]; then
    echo "FAILED: wineserver -k ended the server after all: this test shows nothing here"
    exit 1
fi
echo "ok: wineserver -k left the server running (process $started)"

# The suite's stop, in the same situation: /run/user/<uid> there, the server's directory under /tmp.
nsenter --mount="/proc/$(echo "$started" | head -n 1)/ns/mnt" "$prefix_sh" stop "$scratch/prefix" "$wine64" "$wineserver" ||
    { echo "FAILED: prefix.sh stop failed"; exit 1; }
left=$(servers)
if [ -n "$left" ]; then
    echo "FAILED: the server (process $left) is still running after prefix.sh stop"
    exit 1
fi
echo "ok: prefix.sh stop ended it"
