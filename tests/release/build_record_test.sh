#!/usr/bin/env bash
# The build record stands apart from what it records. Two unsigned releases from SOURCE_DIR (a copy
# of the project that may be released in; its build trees are reused), the second on a machine
# whose dpkg reports one package of the release's tools, binutils, at another version, as after a
# Debian point release: the two records differ in that package's line alone, and every other file
# of the two releases, SHA256SUMS and the bill of materials among them, is the same, byte for byte.
# Then the record itself: it names each file that SHA256SUMS names, with its checksum and size, and
# is not named by SHA256SUMS.
#   build_record_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
pass() { echo "ok: $1"; }
fail() {
    echo "FAILED: $1"
    failures=$((failures + 1))
}

# dpkg-query as this machine answers, but with binutils at another version: in the listings of
# installed packages (a line each: status, name, architecture, version, ...), and in any answer
# about binutils by name.
mkdir "$scratch/point-release"
cat >"$scratch/point-release/dpkg-query" <<'SHIM'
#!/bin/sh
answer=$(mktemp)
trap 'rm -f "$answer"' EXIT
/usr/bin/dpkg-query "$@" >"$answer" || exit
named=
for argument in "$@"; do [ "$argument" = binutils ] && named=1; done
if [ -n "$named" ]; then
    version=$(/usr/bin/dpkg-query -W -f '${Version}' binutils)
    sed "s/$version/$version+point1/g" "$answer"
else
    sed 's/^\(ii *\tbinutils\t[^\t]*\t\)\([^\t]*\)/\1\2+point1/' "$answer"
fi
SHIM
chmod 0755 "$scratch/point-release/dpkg-query"

release() {  # release DIST [PATH_FIRST]: an unsigned release of SOURCE_DIR into DIST
    if ! env -u HI_GPG_KEY -u HI_AUTHENTICODE_PKCS12 -u HI_AUTHENTICODE_PASSWORD_FILE PATH="${2:+$2:}$PATH" \
        "$source_dir/scripts/release" "$1" >"$scratch/release.out" 2>&1; then
        cat "$scratch/release.out"
        echo "FAILED: scripts/release into $1 (above)"
        exit 1
    fi
}
release "$scratch/as-built"
release "$scratch/after-point-release" "$scratch/point-release"
record=$(cd "$scratch/as-built" && ls hi-*.buildinfo)

# The records first: they must tell of the other binutils, or the comparison shows nothing.
diff "$scratch/as-built/$record" "$scratch/after-point-release/$record" | grep '^[<>]' >"$scratch/record.diff" || true
if ! grep -q '^>  binutils (= .*+point1),$' "$scratch/record.diff"; then
    fail "$record: the second record does not tell of the other binutils: the comparison shows nothing. They differ in:"
    sed 's/^/  | /' "$scratch/record.diff"
else
    pass "$record: the second record tells of the other binutils"
    if diff -r --brief --exclude="$record" "$scratch/as-built" "$scratch/after-point-release" >"$scratch/files.diff"; then
        pass "every other file of the two releases is the same, SHA256SUMS and the bill of materials among them"
        if [ "$(wc -l <"$scratch/record.diff")" -eq 2 ]; then
            pass "$record: the two records differ in binutils' version alone"
        else
            fail "$record: the two records differ in more than binutils' version:"
            sed 's/^/  | /' "$scratch/record.diff"
        fi
    else
        fail "only the record names binutils' version, but these files differ with it too:"
        sed 's/^/  | /' "$scratch/files.diff"
    fi
fi

# The record names what SHA256SUMS names, each with its checksum and size; SHA256SUMS leaves it out.
dist=$scratch/as-built
if python3 - "$dist" "$record" <<'PYTHON'; then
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
    pass "$record names every file SHA256SUMS names, with its checksum and size, and SHA256SUMS leaves it out"
else
    fail "$record against SHA256SUMS (above)"
fi
echo "$failures failed"
[ "$failures" -eq 0 ]
