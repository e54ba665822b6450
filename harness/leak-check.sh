#!/bin/sh
# leak-check.sh PROBE: whether LeakSanitizer works on this machine, shown on a probe built with it
# that leaks one block. Exits 0 when the leak is reported; 2 when LeakSanitizer cannot run here, and
# 1 when it runs but misses the leak, each saying why. LeakSanitizer stops the program's threads
# with ptrace to look at them, which qemu-user does not give the programs it runs: there it ends
# with a fatal error of its own, and finds no leak in anything.
set -u
probe=$1
[ -x "$probe" ] || { echo "FAILED: the leak probe is not at $probe" >&2; exit 1; }
out=$(env -u LSAN_OPTIONS ASAN_OPTIONS=detect_leaks=1 "$probe" 2>&1)
status=$?
verdict=1
case $out in
*"ERROR: LeakSanitizer: detected memory leaks"*)
    [ "$status" -ne 0 ] && echo "LeakSanitizer reports the probe's leak (status $status)" && exit 0
    echo "FAILED: LeakSanitizer reported the probe's leak, but the probe still ended with status 0" >&2
    ;;
*"LeakSanitizer has encountered a fatal error"*)
    echo "FAILED: LeakSanitizer cannot run on this machine, so no leak is found here: it stops the" \
        "program's threads with ptrace, which qemu-user does not give the programs it runs, nor the" \
        "kernel to a program that a tracer already follows (scripts/test then runs the sanitized suite" \
        "without the leak check, and this test fails for it)" >&2
    verdict=2
    ;;
*)
    echo "FAILED: the probe's leak went unreported (status $status)" >&2
    ;;
esac
printf '%s\n' "$out" | sed 's/^/  | /' >&2
exit "$verdict"
