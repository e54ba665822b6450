#!/usr/bin/env bash
# Builds the shipped files twice, from two checkouts at different paths, and compares them byte
# for byte: hi, hi.exe and both packages.
#   reproducible.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work_dir=$2

# Archive entries carry this as their time, as reproducible-builds.org has it.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || echo 1700000000)}
export SOURCE_DATE_EPOCH

rm -rf "$work_dir"
checkouts=("$work_dir/a/hi" "$work_dir/bb/some/longer/path/hi")
for checkout in "${checkouts[@]}"; do
    mkdir -p "$checkout"
    tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$checkout" -xf -
    for preset in release windows; do
        (cd "$checkout" &&
            cmake --preset "$preset" -DBUILD_TESTING=OFF >/dev/null &&
            cmake --build --preset "$preset" --target hi >/dev/null &&
            cpack --config "build/$preset/CPackConfig.cmake" -B "build/$preset/packages" >/dev/null)
    done
done

shipped=(build/release/bin/hi build/windows/bin/hi.exe
         build/release/packages/hi-*-Linux-x86_64.tar.gz build/windows/packages/hi-*-win64.zip)
status=0
for pattern in "${shipped[@]}"; do
    first=$(cd "${checkouts[0]}" && ls $pattern)
    if cmp "${checkouts[0]}/$first" "${checkouts[1]}/$first"; then
        echo "identical: $first ($(stat -c %s "${checkouts[0]}/$first") bytes, sha256 $(sha256sum <"${checkouts[0]}/$first" | cut -c1-16))"
    else
        echo "DIFFERENT: $first"
        status=1
    fi
done
[ $status -eq 0 ] && rm -rf "$work_dir"
exit $status
