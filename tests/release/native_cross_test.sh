#!/usr/bin/env bash
# The release hi that a native build makes on an architecture is byte for byte the one that the
# release's cross build ships for it, where the two compilers are one GCC release, Debian revision
# included; on a difference, diffoscope shows where, if it is here. Where the revisions differ (on
# Debian 12 the native GCC 12 has stable updates that its cross compilers were never rebuilt with,
# README, Architectures), the bytes may differ, and this says so rather than compare them.
#   native_cross_test.sh NATIVE_HI NATIVE_GCC_VERSION CROSS_HI CROSS_GCC_VERSION
#   (each version as the compiler's --version prints it on its first line)
set -uo pipefail
native=$1 native_gcc=$2 cross=$3 cross_gcc=$4
for program in "$native" "$cross"; do
    if [ ! -f "$program" ]; then
        echo "FAILED: native and cross builds compared: no $program (not tried, since its build failed)" >&2
        exit 1
    fi
done
revision() { sed -n 's/.*(\([^)]*\)).*/\1/p' <<<"$1"; }
if [ -z "$(revision "$native_gcc")" ] || [ "$(revision "$native_gcc")" != "$(revision "$cross_gcc")" ]; then
    echo "native and cross builds not compared: the native compiler is ${native_gcc:-unknown}, the cross" \
        "compiler ${cross_gcc:-unknown}, not one GCC release"
    exit 0
fi
if cmp -s "$native" "$cross"; then
    echo "native and cross builds ($(revision "$native_gcc")): the same $(stat -c %s "$native") bytes"
    exit 0
fi
echo "FAILED: the native build's $native is not the cross build's $cross, byte for byte, from one GCC" \
    "release ($(revision "$native_gcc")):" >&2
if command -v diffoscope >/dev/null; then
    diffoscope --text - "$cross" "$native" >&2
else
    cmp -l "$native" "$cross" | head -20 >&2
fi
exit 1
