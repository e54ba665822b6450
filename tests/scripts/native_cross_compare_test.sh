#!/usr/bin/env bash
# native-cross-compare, which CI runs on its native build, on pairs it must pass and pairs it must
# refuse, each a row of the table: a program and its copy from one GCC build pass; a copy with one
# byte changed, an empty compiler version, and two GCC builds (a stable update's native compiler
# beside the cross compiler it was not rebuilt with) are refused, each with its own words.
#   native_cross_compare_test.sh PROGRAM
set -uo pipefail
program=$1
compare=$(dirname "$0")/../../.ci/native-cross-compare
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$program" "$scratch/same"
cp "$program" "$scratch/changed"
size=$(stat -c %s "$scratch/changed")
printf '\x5a' | dd of="$scratch/changed" bs=1 seek=$((size / 2)) conv=notrunc 2>/dev/null
if cmp -s "$program" "$scratch/changed"; then
    printf '\xa5' | dd of="$scratch/changed" bs=1 seek=$((size / 2)) conv=notrunc 2>/dev/null
fi
gcc14="g++ (Debian 14.2.0-19) 14.2.0"
gcc12_native="g++ (Debian 12.2.0-14+deb12u1) 12.2.0"
gcc12_cross="aarch64-linux-gnu-g++ (Debian 12.2.0-14) 12.2.0"
failures=0
#     case                  copy                   native GCC        cross GCC       status  said
rows="same bytes, one GCC|$scratch/same|$gcc14|$gcc14|0|the same $size bytes
one byte changed|$scratch/changed|$gcc14|$gcc14|1|is not the cross build's
no native version|$scratch/same||$gcc14|1|not compared: .*not one GCC build
two GCC builds|$scratch/same|$gcc12_native|$gcc12_cross|1|not compared: .*not one GCC build"
while IFS='|' read -r name copy native_gcc cross_gcc want_status want_said; do
    status=0
    "$compare" arm64 "$copy" "$native_gcc" "$program" "$cross_gcc" >"$scratch/said" 2>&1 || status=$?
    if [ "$status" -ne "$want_status" ] || ! grep -q -e "$want_said" "$scratch/said"; then
        echo "FAILED: $name: status $status (want $want_status), and it said (want /$want_said/):"
        sed 's/^/  | /' "$scratch/said" | head -20
        failures=$((failures + 1))
    else
        echo "ok: $name: $(head -n 1 "$scratch/said")"
    fi
done <<<"$rows"
[ "$failures" -eq 0 ]
