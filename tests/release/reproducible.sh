#!/usr/bin/env bash
# Builds dist/ with Debian's reprotest, once as it is and then with everything varied that the
# machine can vary: build path, user (nobody), time (faketime), time zone, locale, umask, home,
# environment, number of CPUs, host and domain names, kernel version, address-space layout and
# file order (disorderfs); and the second build's machine is one after a Debian point release,
# whose dpkg reports one package of the release's tools, binutils, at another version. Any
# difference fails, with diffoscope's account of it. The build records, which name the builder's
# package versions and so must tell the two machines apart, are moved out of dist/ before the
# comparison, each build's into RECORDS, and are the build record test's to compare. reprotest's
# own account of the run must show each of those variations applied to the second build, or it
# fails too: a build that was not varied proves nothing. Then checks what came out: SHA256SUMS
# matches every file and names them all, and the bill of materials names each artifact with its
# checksum. The first build's dist/, its record back in it, is left in KEEP/as-built, and the second
# build's record in KEEP/after-point-release, for the build record test (owned by the caller, also
# when run through sudo).
#   reproducible.sh SOURCE_DIR LLVM_BIN KEEP   (LLVM_BIN: the bin directory of the LLVM that the
#                                               Windows build uses)
# Works in a fresh directory of its own in the temporary directory, where the other user can work
# whatever the permissions along SOURCE_DIR's path (root's home is private), removed at the end,
# pass or fail. Varying the user needs root, or sudo without a password.
set -euo pipefail
source_dir=$1
llvm_bin=$2
keep=$3
# Set by reprotest for the second build alone; a caller's own would reach the first one too.
unset HI_AFTER_POINT_RELEASE
# What an earlier run left for the build record test goes first: a failed run leaves nothing there.
rm -rf "$keep" "$keep.new"

if [ "$(id -u)" -ne 0 ]; then
    # A user with sudo: the same again as root, without a prompt (the suite has no terminal).
    if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
        # sudo keeps no TMPDIR of the caller's: env hands it over.
        exec sudo -n env "TMPDIR=${TMPDIR:-/tmp}" "$0" "$@"
    fi
    echo "reproducible.sh needs root, or sudo without a password, to build a second time as another user" >&2
    exit 1
fi

work_dir=$(mktemp -d "${TMPDIR:-/tmp}/hi-reproducible.XXXXXX")
trap 'rm -rf "$work_dir"' EXIT
chmod 0755 "$work_dir"  # mktemp makes it private; the other user has to reach its copy
mkdir -m 1777 "$work_dir/tmp"
# The source as it is, with its history (the release takes its time from the last commit), but
# without build trees or an earlier release.
mkdir "$work_dir/source"
tar -C "$source_dir" --exclude=./build --exclude=./dist -cf - . | tar -C "$work_dir/source" -xf -

# Debian 12's reprotest calls `sudo -h localhost` to become the other user and to rename the host,
# which sudo 1.9.13 refuses ("a remote host may only be specified when listing privileges"): a
# sudo of the run's own, first on the path, leaves that option out.
mkdir "$work_dir/bin"
cat >"$work_dir/bin/sudo" <<'SUDO'
#!/bin/sh
if [ "$1" = -h ] && [ "$2" = localhost ]; then shift 2; fi
exec /usr/bin/sudo "$@"
SUDO
chmod 0755 "$work_dir/bin/sudo"

# The other user, who builds the second time, is also the one who shuffles the file order: reprotest
# starts disorderfs as that user, who must open /dev/fuse. This machine's device may be root's
# alone (as Debian leaves it where no udev runs), and stays so: the run gets a mount namespace of
# its own, where a device node of the same number, owned by that user alone, covers /dev/fuse.
other_user=nobody
other_group=nogroup
if [ ! -c /dev/fuse ]; then
    echo "reproducible.sh: no /dev/fuse here, so the file order cannot be varied (disorderfs needs FUSE)" >&2
    exit 1
fi
fuse_major=$((0x$(stat -c %t /dev/fuse)))
fuse_minor=$((0x$(stat -c %T /dev/fuse)))
mkdir "$work_dir/dev"
with_own_fuse() {
    unshare --mount --propagation private sh -ec '
        dev=$1 owner=$2 major=$3 minor=$4
        shift 4
        mount -t tmpfs -o mode=0755,size=64k hi-reproducible-dev "$dev"
        mknod -m 0600 "$dev/fuse" c "$major" "$minor"
        chown "$owner" "$dev/fuse"
        mount --bind "$dev/fuse" /dev/fuse
        exec "$@"' sh "$work_dir/dev" "$other_user:$other_group" "$fuse_major" "$fuse_minor" "$@"
}

# The second build's dpkg-query: as this machine answers, but with binutils at another version, in
# the listings of installed packages (a line each: status, name, architecture, version, ...) and in
# any answer about binutils by name. HI_AFTER_POINT_RELEASE, which reprotest sets for the second
# build alone, puts it first on the path.
mkdir "$work_dir/point-release"
cat >"$work_dir/point-release/dpkg-query" <<'SHIM'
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
mkdir -m 1777 "$work_dir/records"
cat >"$work_dir/bin/release-and-keep-record" <<RELEASE
#!/bin/sh
set -e
if [ -n "\${HI_AFTER_POINT_RELEASE:-}" ]; then
    PATH=$work_dir/point-release:\$PATH
    build=after-point-release
else
    build=as-built
fi
# Each build finds what scripts/test installed, and installs nothing: not even through reprotest,
# whose varied time zone would date the install falsely in dpkg's log.
HI_NO_INSTALL=1 scripts/release dist
mkdir "$work_dir/records/\$build"
mv dist/hi-*.buildinfo "$work_dir/records/\$build/"
RELEASE
chmod 0755 "$work_dir/point-release/dpkg-query" "$work_dir/bin/release-and-keep-record"

# reprotest's own scratch space goes in the work directory too, so nothing outlives the run. The
# second build's time is always a faked one, far from the first's (by default reprotest may
# choose, at random, not to fake it).
if ! PATH=$work_dir/bin:$PATH TMPDIR=$work_dir/tmp with_own_fuse reprotest --verbosity 2 \
    --vary=user_group.available+=$other_user:$other_group --vary=domain_host.use_sudo=1 \
    --vary=time.faketimes+=+731days+5hours+17minutes --vary=environment.variables+=HI_AFTER_POINT_RELEASE=1 \
    --store-dir "$work_dir/artifacts" --source-root "$work_dir/source" \
    "$work_dir/bin/release-and-keep-record" 'dist/*' >"$work_dir/reprotest.log" 2>&1; then
    cat "$work_dir/reprotest.log"
    echo "reproducible.sh: the two builds of dist/ differ, or one failed (above); the second was varied, and" \
        "made as after a Debian point release, with another binutils, which only the build record may show" >&2
    exit 1
fi
# What reprotest says it did to the second build: its plan, then a line for each variation as it
# applies it.
if ! python3 "$(dirname "$0")/reprotest_variations.py" "$work_dir/reprotest.log" "$other_user"; then
    echo "reproducible.sh: the second build was not varied in every way (above); reprotest's log:" >&2
    grep -E '^(INFO|WARNING|ERROR):' "$work_dir/reprotest.log" >&2
    exit 1
fi

dist=$work_dir/artifacts/control/source-root/dist
echo "reproducible: $(find "$dist" -type f | wc -l) files in dist/ and its repositories, identical in both builds"
(cd "$dist" && sha256sum --check --strict --quiet SHA256SUMS)
# The build-environment record names the package, at its installed version, of each file here that
# makes a release's bytes: the compilers and linkers of each target (every Linux architecture's
# that this release builds), the headers and library compiled in, and the packaging tools.
architecture_fact=$(dirname "$0")/../../harness/architecture-fact
architectures=$("$architecture_fact" --on --this)
triplets=$(for architecture in $architectures; do "$architecture_fact" "$architecture" triplet; done)
[ -n "$triplets" ] || { echo "reproducible.sh: no triplets in cmake/linux-architectures.txt" >&2; exit 1; }
mapfile -t cross_tools < <(echo "$triplets" | sed 's|.*|/usr/bin/&-g++\n/usr/bin/&-ld|')
tools=(/usr/bin/g++ "${cross_tools[@]}" "$llvm_bin/clang" "$llvm_bin/ld.lld"
       /usr/x86_64-w64-mingw32/include/windows.h /usr/include/utf8.h /usr/bin/wixl /usr/bin/msibuild /usr/bin/zip
       /usr/bin/dpkg-deb /usr/bin/rpmbuild /usr/bin/osslsigncode /usr/bin/apt-ftparchive /usr/bin/createrepo_c
       /usr/lib/python3/dist-packages/yaml/__init__.py)
made_by=$(for tool in "${tools[@]}"; do
    package=$(dpkg-query -S "$(realpath "$tool")" | sed -n '1s/:.*//p')
    echo "$tool $package $(dpkg-query -W -f '${Version}' "$package")"
done)
python3 - "$dist" "$made_by" "$work_dir/records/as-built" <<'PYTHON'
import hashlib, json, pathlib, re, sys
dist = pathlib.Path(sys.argv[1])
(buildinfo_path,) = pathlib.Path(sys.argv[3]).glob("hi-*.buildinfo")
buildinfo = buildinfo_path.read_text()
release = re.search(r'^VERSION_CODENAME="?(\w+)', pathlib.Path("/etc/os-release").read_text(), re.M).group(1)
assert re.search(rf"^Build-Distribution: {release}$", buildinfo, re.M), buildinfo[:400]
recorded = dict(re.findall(r"^ ([^ :]+)(?::\S+)? \(= (\S+)\),?$", buildinfo, re.M))
for line in sys.argv[2].splitlines():
    tool, package, version = line.split()
    assert recorded.get(package) == version, f"{buildinfo_path.name} says {package} {recorded.get(package)}, " \
        f"dpkg {version} ({tool})"
print(f"{buildinfo_path.name}: Debian {release}, and each of {len(sys.argv[2].splitlines())} tools' package at its version")
# SHA256SUMS names every file of dist/: the build record, which it leaves out, was moved out above.
files = {p.name for p in dist.iterdir() if p.is_file()} - {"SHA256SUMS"}
listed = [line.split("  ", 1)[1] for line in (dist / "SHA256SUMS").read_text().splitlines()]
assert sorted(listed) == sorted(files), f"SHA256SUMS names {sorted(listed)}, dist/ holds {sorted(files)}"
(sbom_path,) = dist.glob("hi-*.spdx.json")
sbom = json.loads(sbom_path.read_text())
assert sbom["spdxVersion"] == "SPDX-2.3", sbom["spdxVersion"]
named = {f["fileName"].removeprefix("./"): f["checksums"][0]["checksumValue"] for f in sbom["files"]}
artifacts = {name: hashlib.sha256((dist / name).read_bytes()).hexdigest() for name in files - {sbom_path.name}}
assert named == artifacts, f"the bill of materials names {named}, dist/ holds {artifacts}"
packages = {p["name"]: p for p in sbom["packages"]}
assert packages["hi"]["licenseDeclared"] == "MIT" and "utfcpp" in packages, packages
assert buildinfo_path.name in packages["hi"]["sourceInfo"], packages["hi"]["sourceInfo"]
print(f"SHA256SUMS and {sbom_path.name} name all {len(files)} files but the build record, each with its checksum")
PYTHON

# For the build record test: the first build's release whole again, and the second's record.
mkdir -p "$keep.new"
cp -a "$dist" "$keep.new/as-built"
cp "$work_dir"/records/as-built/* "$keep.new/as-built/"
cp -a "$work_dir/records/after-point-release" "$keep.new/after-point-release"
[ -z "${SUDO_UID:-}" ] || chown -R "$SUDO_UID:$SUDO_GID" "$keep.new"
mv "$keep.new" "$keep"
