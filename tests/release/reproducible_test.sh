#!/usr/bin/env bash
# Runs reproducible.sh the way a newcomer's clone has it: from a copy of the project inside a
# directory that nobody else may enter, as root's home is on Debian. Fails if the script fails or
# leaves anything behind in its temporary directory. Its two builds are left in KEEP, for the build
# record test.
#   reproducible_test.sh SOURCE_DIR LLVM_BIN KEEP
set -euo pipefail
source_dir=$1
llvm_bin=$2
keep=$3

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 0755 "$scratch"
mkdir -m 0700 "$scratch/private" "$scratch/private/hi"
mkdir -m 1777 "$scratch/tmp"
tar -C "$source_dir" --exclude=./build --exclude=./dist -cf - . | tar -C "$scratch/private/hi" -xf -

TMPDIR=$scratch/tmp "$scratch/private/hi/tests/release/reproducible.sh" "$scratch/private/hi" "$llvm_bin" "$keep"

leftovers=$(ls -A "$scratch/tmp")
if [ -n "$leftovers" ]; then
    echo "reproducible.sh left behind: $leftovers"
    exit 1
fi
