#!/usr/bin/env bash
# The build record stands apart from what it records. reproducible.sh's two builds (in BUILDS) were
# made on machines that differ, among much else, in the version that dpkg reports for one package
# of the release's tools, binutils, as after a Debian point release; reprotest found every file of
# the two dist/ trees but the records the same, byte for byte, SHA256SUMS and the bill of materials
# among them. Here the records: the second tells of the other binutils, and the two differ in that
# line alone, whatever else reprotest varied (user, time, paths, host, locale...). Then the first
# record against its release: it names each file that SHA256SUMS names, with its checksum and size,
# and is not named by SHA256SUMS.
#   build_record_test.sh BUILDS   (BUILDS/as-built: a release; BUILDS/after-point-release: a record)
set -euo pipefail
builds=$1
source "$(dirname "$0")/../support/checks.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
checks_start "$scratch"
dist=$builds/as-built
if ! record=$(cd "$dist" 2>/dev/null && ls hi-*.buildinfo) || [ ! -f "$builds/after-point-release/$record" ]; then
    echo "FAILED: no two build records in $builds (the test release.reproducible leaves them)"
    exit 1
fi

# The records first: they must tell of the other binutils, or the comparison shows nothing.
diff "$dist/$record" "$builds/after-point-release/$record" | grep '^[<>]' >"$scratch/record.diff" || true
if ! grep -q '^>  binutils (= .*+point1),$' "$scratch/record.diff"; then
    fail "$record: the second record does not tell of the other binutils: the comparison shows nothing. They differ in:"
    sed 's/^/  | /' "$scratch/record.diff"
else
    pass "$record: the second record tells of the other binutils"
    version=$(sed -n 's/^>  binutils (= \(.*\)+point1),$/\1/p' "$scratch/record.diff")
    if [ "$(wc -l <"$scratch/record.diff")" -eq 2 ] && grep -qx -F "<  binutils (= $version)," "$scratch/record.diff"; then
        pass "$record: the two records differ in binutils' version alone"
    else
        fail "$record: the two records differ in more than binutils' version:"
        sed 's/^/  | /' "$scratch/record.diff"
    fi
fi

# The record names what SHA256SUMS names, each with its checksum and size; SHA256SUMS leaves it out.
names_what_sha256sums_names() {
    python3 - "$dist" "$record" <<'PYTHON'
import hashlib, pathlib, re, sys
dist, record = pathlib.Path(sys.argv[1]), sys.argv[2]
listed = [line.split("  ", 1)[1] for line in (dist / "SHA256SUMS").read_text().splitlines()]
assert record not in listed, f"SHA256SUMS names {record}"
section = re.search(r"^Checksums-Sha256:\n((?: .*\n)*)", (dist / record).read_text(), re.M)
assert section, f"{record} has no Checksums-Sha256 field"
recorded = {name: (checksum, int(size)) for checksum, size, name in (line.split() for line in section.group(1).splitlines())}
actual = {name: (hashlib.sha256((dist / name).read_bytes()).hexdigest(), (dist / name).stat().st_size) for name in listed}
assert recorded == actual, "\n".join(f"{name}: recorded {recorded.get(name)}, is {actual.get(name)}"
                                     for name in sorted(set(recorded) | set(actual)) if recorded.get(name) != actual.get(name))
PYTHON
}
check "$record names every file SHA256SUMS names, with its checksum and size, and SHA256SUMS leaves it out" \
    names_what_sha256sums_names
checks_done
