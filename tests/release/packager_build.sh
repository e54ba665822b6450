#!/usr/bin/env bash
# hi built as a distribution builds it, natively on whatever architecture this is, as Debian's build
# daemons do: the source as `git archive` gives it, dpkg-buildflags' flags (CPPFLAGS added to the
# compilers' flags, as debhelper does), plain cmake with no preset and the build type "None", the
# native tests with ctest, offline, then an install into DESTDIR, whose hi must print the five bytes.
# Needs dpkg-dev, git and the build packages (scripts/lib/packages.sh). The offline steps run in a
# network namespace of their own: as root, or, for an ordinary user, as that user again one user
# namespace inside the one that made it. It builds what SOURCE_DIR has committed, as a packager
# builds a release's tarball. The release suite runs it as the test release.packager-build.
#   packager_build.sh SOURCE_DIR
set -euo pipefail
source_dir=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
source "$(dirname "$0")/../support/checks.sh"

# build_step NAME COMMAND...: runs one step of the build with its output kept, shown when it fails.
build_step() {
    local name=$1
    shift
    echo "== packager's build: $name" >&2
    if ! "$@" >"$scratch/step.log" 2>&1; then
        cat "$scratch/step.log" >&2
        echo "FAILED: packager's build on $(dpkg --print-architecture): $name" >&2
        exit 1
    fi
}
offline() { "$source_dir/harness/user-namespace" --net "$@"; }

mkdir "$scratch/source" "$scratch/dest"
build_step "git archive" sh -c 'git -C "$1" archive --format=tar HEAD | tar -x -C "$2"' sh "$source_dir" "$scratch/source"
eval "$(dpkg-buildflags --export=sh)"
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"
cd "$scratch"
build_step "configure (cmake, no preset)" offline cmake -S source -B build -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr
build_step "build" offline cmake --build build --parallel "$(nproc)"
build_step "ctest" offline ctest --test-dir build --output-on-failure --parallel "$(nproc)"
build_step "DESTDIR install" env DESTDIR="$scratch/dest" cmake --install build
status=0
"$scratch/dest/usr/bin/hi" >"$scratch/hi.out" || status=$?
if [ "$status" -ne 0 ] || ! five_bytes "$scratch/hi.out"; then
    echo "FAILED: packager's build on $(dpkg --print-architecture): the installed hi printed" \
        "[$(od -An -tx1 "$scratch/hi.out" | tr -s ' \n' ' ')] and ended with status $status," \
        "not [f0 9f 91 a9 0a] and 0" >&2
    exit 1
fi
echo "packager's build on $(dpkg --print-architecture): passed ($(grep -c . <(ctest --test-dir build -N | grep 'Test *#')) tests), the installed hi prints f0 9f 91 a9 0a"
