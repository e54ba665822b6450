#!/usr/bin/env bash
# The release hi that a native build makes on an architecture is byte for byte the one that the
# release's cross build ships for it. Compared only where the two compilers are one GCC build (the
# same Debian revision, as --version names it): there any difference is a fault, and diffoscope
# shows where, if it is here. Where they are not one build, or a version is missing, nothing can
# be compared, and that fails too: CI runs this where they are one (cmake/debian-releases.txt,
# native-ci). doc/architectures.md tells of a known difference where they are not.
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
native_revision=$(revision "$native_gcc") cross_revision=$(revision "$cross_gcc")
if [ -z "$native_revision" ] || [ "$native_revision" != "$cross_revision" ]; then
    echo "FAILED: $architecture: native and cross builds not compared: the native compiler is" \
        "[${native_gcc:-unknown}], the cross compiler [${cross_gcc:-unknown}], not one GCC build" \
        "(where a kept root holds an older g++ than the other side, remake that root)" >&2
    exit 1
fi
if cmp -s "$native" "$cross"; then
    echo "native and cross builds for $architecture (GCC $native_revision both): the same $(stat -c %s "$native") bytes"
    exit 0
fi
echo "FAILED: $architecture: the native build's $native is not the cross build's $cross, byte for byte," \
    "from one GCC build ($native_revision):" >&2
if command -v diffoscope >/dev/null; then
    diffoscope --text - "$cross" "$native" >&2
else
    cmp -l "$native" "$cross" | head -20 >&2
fi
exit 1
