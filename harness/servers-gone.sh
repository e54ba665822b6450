#!/bin/sh
# Makes sure that no Wine server of PREFIX is left, whatever `wineserver -k` could reach, and fails
# when one stays. Servers are found by harness/left-running, by the process itself, whichever
# name it runs under and wherever its directory is. A client and the server it started can
# disagree on where: Debian's Wine puts it under /run/user/<uid>/wine when that exists and in a
# private directory under /tmp otherwise, so a server started before something made
# /run/user/<uid> is one that a later `wineserver -k` never finds. Once none is left, the folder
# the prefix's servers worked in is removed (tidy, below).
#   servers-gone.sh PREFIX
set -eu
prefix=$1
[ -d "$prefix" ] || exit 0
left_running=$(dirname "$0")/left-running

servers() {
    "$left_running" --pids wine-servers "$prefix" || [ $? -eq 1 ]  # 1: found some
}
# The Windows programs of the prefix: a server ended by its process leaves them running, where
# `wineserver -k` would have ended them.
clients() {
    "$left_running" --pids wine-clients "$prefix" || [ $? -eq 1 ]  # 1: found some
}

# Once nothing of the prefix runs, the folder its servers worked in goes too. Where /run/user/<uid>
# is not there, Debian's Wine makes that folder (server-<dev>-<inode>) in one of random name under
# ${TMPDIR:-/tmp} that the prefix's wineserver file names, and removes neither when its server
# ends, so each start of a new prefix would leave one for good; a later server of the prefix makes
# them again. The random folder may hold other prefixes' folders too (a prefix copied with its
# wineserver file shares it), and goes only when empty.
tidy() {
    name=$(cat "$prefix/wineserver" 2>/dev/null) || return 0
    case $name in */* | *..*) return 0 ;; wine-?*) ;; *) return 0 ;; esac
    folder=${TMPDIR:-/tmp}/$name
    own=$("$(dirname "$0")/wine-server-folder" "$prefix")
    rm -rf "${folder:?}/$own"
    rmdir "$folder" 2>/dev/null || true
}

left=$(servers)
programs=$(clients)
[ -n "$left$programs" ] || { tidy; exit 0; }
# Each look ends what it finds: a program that the prefix's services were starting as the first
# look was taken is found by a later one. A server is asked to end (it saves the registry as it
# does), and killed if it is still there 20 looks on. A killed process that waits on the disk ends when
# that returns, which a busy machine can make take seconds.
tries=0
while [ -n "$left$programs" ] && [ "$tries" -lt 300 ]; do
    signal=TERM
    [ "$tries" -lt 20 ] || signal=KILL
    # shellcheck disable=SC2086
    kill -s "$signal" $left 2>/dev/null || true
    # shellcheck disable=SC2086
    kill -KILL $programs 2>/dev/null || true
    sleep 0.1
    tries=$((tries + 1))
    left=$(servers)
    programs=$(clients)
done
if [ -n "$left$programs" ]; then
    # What each still is, and where the kernel holds it.
    described=
    for process in $left $programs; do
        described="$described; $process $(cat "/proc/$process/comm" 2>/dev/null)"
        described="$described ($(sed -n 's/^State:[[:space:]]*//p' "/proc/$process/status" 2>/dev/null),"
        described="$described parent $(sed -n 's/^PPid:[[:space:]]*//p' "/proc/$process/status" 2>/dev/null),"
        described="$described waiting in $(cat "/proc/$process/wchan" 2>/dev/null))"
    done
    echo "servers-gone.sh: Wine processes of $prefix are still running 30 s after they were killed" \
        "(servers: ${left:-none}; programs: ${programs:-none})$described" >&2
    exit 1
fi
echo "servers-gone.sh: ended Wine processes of $prefix that its stop did not reach" >&2
tidy
