#!/usr/bin/env bash
# harness/stop ends what a clone's build trees left running: here a real Wine prefix for x86-64,
# started as the suite starts its own, in a build tree of a stand-in clone whose cache names the
# wineserver, beside a tree that has no Wine (a Windows cross build's). The stop must end the
# prefix's server and succeed; run again, with nothing left, it must succeed and do nothing.
#   stop_test.sh PREFIX_SH WINE64 WINESERVER CACHE
# CACHE is this tree's own CMakeCache.txt, which the stand-in tree gets a copy of: the stop reads
# the wineserver from it as from any tree's.
set -uo pipefail
prefix_sh=$1 wine64=$2 wineserver=$3 cache=$4
here=$(dirname "$0")
harness=$(cd "$here/../../harness" && pwd)
# shellcheck source=tests/support/checks.sh
source "$here/../support/checks.sh"
# shellcheck source=tests/wine/require-wine64.sh
source "$here/require-wine64.sh"
scratch=$(mktemp -d)
build=$scratch/clone/build
prefix=$build/dev/tests/wineprefix
cleanup() {
    "$prefix_sh" stop "$prefix" "$wine64" "$wineserver" >/dev/null 2>&1
    rm -rf "$scratch"
}
trap cleanup EXIT
checks_start "$scratch"
mkdir -p "$build/dev/tests" "$build/windows/tests/wineprefix"
cp "$cache" "$build/dev/CMakeCache.txt"
printf 'CMAKE_BUILD_TYPE:STRING=Release\n' >"$build/windows/CMakeCache.txt"

servers() { "$harness/left-running" --pids wine-servers "$prefix" || [ $? -eq 1 ]; }
no_server() {
    local left
    left=$(servers) || { echo "left-running could not look (status $?)" && return 1; }
    [ -z "$left" ] || { echo "still running: process $left" && return 1; }
}
has_server() { [ -n "$(servers)" ]; }
expect_failure() { ! "$@"; }

step "the prefix starts" "$prefix_sh" start "$prefix" "$wine64" "$wineserver"
step "its server runs" has_server
step "harness/stop succeeds" "$harness/stop" "$build"
step "the prefix's server is gone" no_server
step "a second stop, with nothing left, succeeds" "$harness/stop" "$build"
step "a stop of a build folder that is not there fails" expect_failure "$harness/stop" "$scratch/no-such-build"
checks_done
