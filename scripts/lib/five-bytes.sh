# shellcheck shell=sh
# Sourced by what checks hi's output, POSIX sh and bash alike (the shell tests' checks.sh, the tests
# that run in a namespace of their own, .ci/run):
#   five_bytes FILE   whether FILE holds exactly hi's line, F0 9F 91 A9 0A
five_bytes() { [ "$(od -An -tx1 "$1" | tr -d ' \n')" = f09f91a90a ]; }
