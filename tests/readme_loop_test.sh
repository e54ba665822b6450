#!/usr/bin/env bash
# The contributor's loop that README.md shows (the lines between its "loop: begin" and "loop: end"
# markers) runs as written, from the project's top, one command at a time: each must end with
# status 0, and each ctest among them must have run at least one test and passed them all (ctest
# that finds no test by the name given still ends with 0). Prints a line for each command, with
# the seconds it took. scripts/test runs it last, once every preset is built and its suite done.
#   readme_loop_test.sh [README]
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
readme=${1:-README.md}
mapfile -t commands < <(sed -n '/^<!-- loop: begin -->$/,/^<!-- loop: end -->$/ { /^    [^ ]/ s/^    //p }' "$readme")
if [ ${#commands[@]} -eq 0 ]; then
    echo "FAILED: $readme shows no loop: no indented command between <!-- loop: begin --> and <!-- loop: end -->"
    exit 1
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
failed=0
for command in "${commands[@]}"; do
    start=$SECONDS
    status=0
    bash -c "$command" >"$log" 2>&1 </dev/null || status=$?
    took="$((SECONDS - start)) s"
    if [ "$status" -ne 0 ]; then
        echo "FAILED: $command (status $status, $took); its last lines:"
        tail -n 15 "$log" | sed 's/^/  | /'
        failed=1
    elif [[ $command == ctest* ]] && ! grep -q '^100% tests passed, 0 tests failed out of [1-9]' "$log"; then
        echo "FAILED: $command ran no test, or not all passed ($took); it said:"
        grep -E 'tests passed|No tests were found' "$log" | sed 's/^/  | /'
        failed=1
    else
        echo "ok: $command ($took$(sed -n 's/^100% tests passed, 0 tests failed out of \([0-9]*\)$/, \1 tests/p' "$log"))"
    fi
done
exit $failed
