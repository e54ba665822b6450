#!/usr/bin/env bash
# The release hi that a native build makes on an architecture is byte for byte the one that the
# release's cross build ships for it, where the two compilers are one GCC release; on a difference,
# diffoscope shows where, if it is here. One difference is known and explained (doc/architectures.md,
# native and cross builds): on Debian 12, the native GCC for arm64 is 12.2.0-14+deb12u1, whose AArch64 frame
# layout change (CVE-2023-4039) the cross compiler, 12.2.0-14, was never rebuilt with; there the
# two must differ, and this says so.
#   native_cross_test.sh ARCHITECTURE NATIVE_HI NATIVE_GCC_VERSION CROSS_HI CROSS_GCC_VERSION
#   (each version as the compiler's --version prints it on its first line)
set -uo pipefail
architecture=$1 native=$2 native_gcc=$3 cross=$4 cross_gcc=$5
for program in "$native" "$cross"; do
    if [ ! -f "$program" ]; then
        echo "FAILED: native and cross builds compared: no $program (not tried, since its build failed)" >&2
        exit 1
    fi
done
revision() { sed -n 's/.*(Debian \([^)]*\)).*/\1/p' <<<"$1"; }
upstream() { revision "$1" | sed 's/-.*//'; }
if [ -z "$(upstream "$native_gcc")" ] || [ "$(upstream "$native_gcc")" != "$(upstream "$cross_gcc")" ]; then
    echo "native and cross builds not compared: the native compiler is ${native_gcc:-unknown}, the cross" \
        "compiler ${cross_gcc:-unknown}, not one GCC release"
    exit 0
fi
known_difference=
if [ "$architecture" = arm64 ] && [ "$(revision "$native_gcc")" = 12.2.0-14+deb12u1 ] &&
    [ "$(revision "$cross_gcc")" = 12.2.0-14 ]; then
    known_difference="Debian 12's native GCC for arm64 has the AArch64 frame layout fix (CVE-2023-4039) that its cross compiler lacks"
fi
if cmp -s "$native" "$cross"; then
    if [ -n "$known_difference" ]; then
        echo "FAILED: $architecture: native and cross builds are the same bytes, where they were known to differ" \
            "($known_difference): doc/architectures.md's account of it is out of date" >&2
        exit 1
    fi
    echo "native and cross builds for $architecture ($(revision "$native_gcc"), $(revision "$cross_gcc")):" \
        "the same $(stat -c %s "$native") bytes"
    exit 0
fi
if [ -n "$known_difference" ]; then
    echo "native and cross builds for $architecture differ, as known: $known_difference"
    exit 0
fi
echo "FAILED: $architecture: the native build's $native is not the cross build's $cross, byte for byte," \
    "from one GCC release (native $(revision "$native_gcc"), cross $(revision "$cross_gcc")):" >&2
if command -v diffoscope >/dev/null; then
    diffoscope --text - "$cross" "$native" >&2
else
    cmp -l "$native" "$cross" | head -20 >&2
fi
exit 1
