# shellcheck shell=bash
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
# configure_preset PRESET [CMAKE_ARGUMENT...]: `cmake --preset PRESET` with the arguments, quietly.
# A build tree that an earlier checkout configured with a toolchain file that is no longer there
# (each Linux cross build once had one of its own) is configured afresh: CMake keeps including the
# file it first read, and would only fail on it.
configure_preset() {
    local preset=$1 tree=build/$1 previous='' argument fresh=()
    shift
    for argument in "$@"; do
        [ "$previous" != -B ] || tree=$argument
        previous=$argument
    done
    local included
    for included in $(sed -n 's/^include("\(.*\)")$/\1/p' "$tree"/CMakeFiles/*/CMakeSystem.cmake 2>/dev/null); do
        [ -e "$included" ] || fresh=(--fresh)
    done
    quietly cmake --preset "$preset" "${fresh[@]}" "$@"
}
