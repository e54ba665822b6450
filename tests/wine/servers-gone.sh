#!/bin/sh
# Makes sure that no Wine server of PREFIX is left, whatever `wineserver -k` could reach, and fails
# when one stays. Servers are found by scripts/lib/left-running, by the process itself, whichever
# name it runs under and wherever its directory is. A client and the server it started can
# disagree on where: Debian's Wine puts it under /run/user/<uid>/wine when that exists and in a
# private directory under /tmp otherwise, so a server started before something made
# /run/user/<uid> is one that a later `wineserver -k` never finds.
#   servers-gone.sh PREFIX
set -eu
prefix=$1
[ -d "$prefix" ] || exit 0
left_running=$(dirname "$0")/../../scripts/lib/left-running

servers() {
    "$left_running" wine-servers "$prefix" | sed -n 's/^process \([0-9]*\):.*/\1/p'
}
# The Windows programs of the prefix: a server ended by its process leaves them running, where
# `wineserver -k` would have ended them.
clients() {
    "$left_running" wine-clients "$prefix" | sed -n 's/^process \([0-9]*\):.*/\1/p'
}

left=$(servers)
programs=$(clients)
[ -z "$left" ] && [ -z "$programs" ] && exit 0
# shellcheck disable=SC2086
kill $left 2>/dev/null || true
# shellcheck disable=SC2086
kill -KILL $programs 2>/dev/null || true
tries=0
while [ -n "$(servers)$(clients)" ] && [ "$tries" -lt 50 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
left=$(servers)
programs=$(clients)
if [ -n "$left$programs" ]; then
    echo "servers-gone.sh: Wine processes of $prefix are still running (servers: ${left:-none}; programs: ${programs:-none})" >&2
    exit 1
fi
echo "servers-gone.sh: ended Wine processes of $prefix that its stop did not reach" >&2
