#!/usr/bin/env bash
# The release hi that a native build makes on an architecture is byte for byte the one that the
# release's cross build ships for it, where the two compilers are one GCC release (README,
# Architectures); on a difference, diffoscope shows where, if it is here.
#   native_cross_test.sh NATIVE_HI CROSS_HI
set -uo pipefail
native=$1 cross=$2
for program in "$native" "$cross"; do
    if [ ! -f "$program" ]; then
        echo "FAILED: native and cross builds compared: no $program (not tried, since its build failed)" >&2
        exit 1
    fi
done
if cmp -s "$native" "$cross"; then
    echo "native and cross builds: the same $(stat -c %s "$native") bytes ($(sha256sum <"$native" | cut -c1-16)...)"
    exit 0
fi
echo "FAILED: the native build's $native is not the cross build's $cross, byte for byte:" >&2
if command -v diffoscope >/dev/null; then
    diffoscope --text - "$cross" "$native" >&2
else
    cmp -l "$native" "$cross" | head -20 >&2
fi
exit 1
