#!/usr/bin/env bash
# Two prefixes of one emulated root, as two suites at once have them, do not meet: each gets a Wine
# server of its own, which serves its runs of hi.exe and outlives the other's. A server is known as
# every stop knows it (harness/left-running).
#   two_prefixes_test.sh EMULATED_SH ROOT_NAME ROOT HI_EXE   (ROOT_NAME: its row of cmake/wine-roots.txt)
set -euo pipefail
emulated=$1
root_name=$2
root=$3
program=$4

[ -e "$root/.complete" ] || { echo "FAILED: no $root_name root at $root (scripts/test makes it)"; exit 1; }
scratch=$(mktemp -d)
chmod 0755 "$scratch"
cleanup() {
    for name in first second; do
        "$emulated" "$root_name" stop "$root" "$scratch" "$scratch/$name" || true
    done
    rm -rf "$scratch"
}
trap cleanup EXIT
cp "$program" "$scratch/hi.exe"
source "$(dirname "$0")/../support/checks.sh"
checks_start "$scratch"

# The process id of the Wine server serving the prefix PREFIX, or nothing.
server_of() {
    local found status=0
    found=$("$(dirname "$0")/../../harness/left-running" --pids wine-servers "$1") || status=$?
    if [ "$status" -gt 1 ]; then
        echo "FAILED: left-running could not look for the servers of $1 (status $status)" >&2
        exit 1
    fi
    echo "$found"
}
prints_line() {  # prints_line PREFIX: hi.exe run in PREFIX writes the five bytes
    WINEPREFIX=$1 WINEDEBUG=-all "$emulated" "$root_name" run "$root" "$scratch" wine "$scratch/hi.exe" \
        </dev/null >"$1.out" 2>/dev/null || true
    five_bytes "$1.out"
}

"$emulated" "$root_name" start "$root" "$scratch" "$scratch/first" &
first_start=$!
"$emulated" "$root_name" start "$root" "$scratch" "$scratch/second"
wait "$first_start"
for name in first second; do
    if prints_line "$scratch/$name"; then pass "hi.exe in the $name prefix"; else fail "hi.exe in the $name prefix"; fi
done
first=$(server_of "$scratch/first")
second=$(server_of "$scratch/second")
if [ -n "$first" ] && [ -n "$second" ] && [ "$first" != "$second" ]; then
    pass "a server for each prefix ($first and $second)"
else
    fail "a server for each prefix: the first's is [$first], the second's [$second]"
fi

"$emulated" "$root_name" stop "$root" "$scratch" "$scratch/first"
# The first server gone, as every stop knows it: a server that has ended but is not reaped yet (its
# parent is whoever adopted the daemon) is not running. It may take a moment to go.
stopped() {  # stopped PREFIX
    local found
    for _ in $(seq 50); do
        found=$(server_of "$1") || return 2
        [ -n "$found" ] || return 0
        sleep 0.1
    done
    return 1
}
if [ -n "$first" ] && stopped "$scratch/first"; then pass "the first server stopped"; else fail "the first server stopped"; fi
if prints_line "$scratch/second"; then
    pass "hi.exe in the second prefix, the first one's server stopped"
else
    fail "hi.exe in the second prefix, the first one's server stopped"
fi
if [ -n "$second" ] && [ "$(server_of "$scratch/second")" = "$second" ]; then
    pass "the second server still runs"
else
    fail "the second server still runs"
fi
"$emulated" "$root_name" stop "$root" "$scratch" "$scratch/second"

checks_done
