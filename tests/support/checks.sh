# shellcheck shell=bash
# The shell tests' checks, sourced: each check prints "ok: NAME" or "FAILED: NAME" with the last
# lines of what its command printed, and the test ends with checks_done, which fails if any did.
#   checks_start DIR     where a check's command output goes (DIR/check.out); call it first
#   pass NAME, fail NAME
#   check NAME COMMAND...                   COMMAND succeeds
#   expect NAME WANT PATTERN COMMAND...     COMMAND ends with WANT (0, or "fails") and its output
#                                           matches PATTERN (grep -E), if one is given
#   refused AFTER NAME PATTERN COMMAND...   expect with "fails", tried only once the check named
#                                           AFTER has passed: a refusal of everything proves nothing
#   chain, then step NAME COMMAND...        a chain of steps, each tried only if every step
#                                           before it in the chain passed
#   five_bytes FILE                         FILE holds the program's line, and nothing else
#   checks_done                             "N failed", and the status to end with
# A check that took ten seconds or more says how long, so that a slow run shows where its time
# went. The last check's output stays in $check_output until the next check.
checks_failures=0
declare -A checks_passed
check_output=

checks_start() { check_output=$1/check.out; }
pass() {
    echo "ok: $1"
    checks_passed[$1]=1
}
fail() {
    echo "FAILED: $1"
    checks_failures=$((checks_failures + 1))
}
passed() { [ -n "${checks_passed[$1]:-}" ]; }
checks_took() {
    local seconds=$((SECONDS - $1))
    [ "$seconds" -lt 10 ] || echo "  (took $seconds s)"
}
checks_show_output() { sed 's/^/  | /' "$check_output" | tail -20; }
check() {
    local name=$1 started=$SECONDS
    : "${check_output:?checks_start was not called}"
    shift
    if "$@" >"$check_output" 2>&1; then
        pass "$name"
    else
        fail "$name"
        checks_show_output
    fi
    checks_took "$started"
}
expect() {
    local name=$1 want=$2 pattern=$3 started=$SECONDS status=0 wrong=
    : "${check_output:?checks_start was not called}"
    case $want in
    0 | fails) ;;
    *) echo "expect: \"$name\" wants status '$want', which is neither 0 nor fails" >&2; exit 2 ;;
    esac
    shift 3
    "$@" >"$check_output" 2>&1 || status=$?
    if [ "$want" = 0 ] && [ "$status" -ne 0 ]; then
        wrong="it ended with status $status"
    elif [ "$want" = fails ] && [ "$status" -eq 0 ]; then
        wrong="it succeeded, where it must fail"
    elif [ -n "$pattern" ] && ! grep -Eq -- "$pattern" "$check_output"; then
        wrong="its output (status $status) lacks /$pattern/"
    fi
    if [ -n "$wrong" ]; then
        fail "$name: $wrong"
        checks_show_output
    else
        pass "$name"
    fi
    checks_took "$started"
}
refused() {
    local after=$1 name=$2
    shift 2
    if ! passed "$after"; then
        fail "$name: not tried, since \"$after\" did not pass"
        return
    fi
    expect "$name" fails "$@"
}
checks_broken_step=
chain() { checks_broken_step=; }
step() {
    local name=$1 started=$SECONDS
    shift
    : "${check_output:?checks_start was not called}"
    if [ -n "$checks_broken_step" ]; then
        fail "$name: not tried, since \"$checks_broken_step\" failed"
        return
    fi
    if "$@" >"$check_output" 2>&1; then
        pass "$name"
    else
        fail "$name"
        checks_show_output
        checks_broken_step=$name
    fi
    checks_took "$started"
}
# five_bytes FILE: scripts/lib/five-bytes.sh's.
# shellcheck source=scripts/lib/five-bytes.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/five-bytes.sh"
checks_done() {
    echo "$checks_failures failed, in $SECONDS s"
    [ "$checks_failures" -eq 0 ]
}
