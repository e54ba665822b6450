# Sourced by the scripts: `quietly COMMAND...` runs a step with its output kept in a log, shown
# only when the step fails, on standard error.
quietly() {
    local log
    log=$(mktemp)
    if "$@" >"$log" 2>&1; then
        rm -f "$log"
        return 0
    fi
    cat "$log" >&2
    rm -f "$log"
    return 1
}
