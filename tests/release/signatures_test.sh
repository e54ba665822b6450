#!/usr/bin/env bash
# The signed release (signed_release.sh's, in RELEASE) as each system's own tools check it:
#   gpgv: the apt repository's InRelease, Release.gpg and SHA256SUMS.asc against
#        hi-archive-keyring.gpg, and the build record's own signature;
#   apt: update from the repository with signed-by= as each Debian architecture of dist/'s .debs,
#        fetch that architecture's hi, and install amd64's into a scratch root and run it; refused
#        with one byte of a Packages changed, InRelease signed by another key, and the repository
#        unsigned;
#   dnf: install from the dnf repository into --installroot with gpgcheck and repo_gpgcheck and run
#        it; refused with a changed .rpm and a changed repomd.xml;
#   rpm -K on each RPM, rpmlint without a filter for the signature;
#   osslsigncode: each hi.exe in its zip verifies against the CA, with a SHA-256 digest and the
#        header checksum its bytes give, fails with a byte changed, and with its signature removed
#        is the unsigned build's own; each signed zip is the unsigned one but for hi.exe's bytes;
#        the signed hi.exe still runs, under Wine (x86-64, and ARM64 in the emulated root);
#   osslsigncode: each MSI verifies against the CA, with SHA-256 digests, and fails with a byte
#        changed.
# Every refusal is tried only after the same check has passed on the file as it shipped: a check
# that refuses everything proves nothing. Nothing here changes RELEASE.
# Wine for x86-64 is HI_WINE64 and HI_WINESERVER in the environment, as configure found them.
# LLVM_READOBJ is the Windows build's llvm-readobj.
#   signatures_test.sh RELEASE ARM64_ROOT LLVM_READOBJ
set -euo pipefail
release=$1
arm64_root=$2
llvm_readobj=$3
project=$(cd "$(dirname "$0")/../.." && pwd)
source "$project/tests/support/checks.sh"
# shellcheck source=harness/scratch-apt.sh
source "$project/harness/scratch-apt.sh"
# The whole test where /run/user is its own and empty: GnuPG's agents, like Wine's servers, are
# found in one place whatever appears there meanwhile (harness/without-run-user.sh; dnf's
# signature check makes /run/user/<uid> where it does not exist, here and not on the machine).
if [ -z "${HI_RUN_USER_OWN:-}" ]; then
    HI_RUN_USER_OWN=1 exec "$project/harness/without-run-user.sh" "$0" "$@"
fi
dist=$release/dist
if [ ! -f "$dist/SHA256SUMS" ]; then
    echo "FAILED: no signed release in $release (the test release.signed-release makes it)"
    exit 1
fi

scratch=$(mktemp -d)
chmod 0755 "$scratch"  # apt's own user reads the repository
servers=()  # commands that stop a Wine server, each failing if the server stays
cleanup() {
    local status=$? stayed=0
    for server in "${servers[@]}"; do eval "$server" || stayed=1; done
    gpgconf --homedir "$scratch/other-gnupg" --kill all 2>/dev/null || true
    rm -rf "$scratch"
    if [ "$stayed" -ne 0 ]; then
        echo "FAILED: a Wine server stayed running after its stop"
        exit 1
    fi
    exit "$status"
}
trap cleanup EXIT
checks_start "$scratch"
# dnf installs only as root, and dpkg gives an install root's files to root: an ordinary user's
# run installs as root of a user namespace of its own, where those files are still that user's.
as_install_root=()
[ "$(id -u)" -eq 0 ] || as_install_root=("$project/harness/user-namespace" --as-root)
# Another key than the release's, for a repository signed by someone else.
mkdir -m 0700 "$scratch/other-gnupg"
GNUPGHOME=$scratch/other-gnupg gpg --batch --quiet --passphrase '' --quick-gen-key "someone else <other@test.invalid>" \
    ed25519 sign never
ca=$release/ca.pem
keyring=$dist/hi-archive-keyring.gpg

# --- Checksums and the apt repository's Release, with gpgv and the keyring alone.
expect "gpgv: SHA256SUMS.asc" 0 "" gpgv --keyring "$keyring" "$dist/SHA256SUMS.asc" "$dist/SHA256SUMS"
expect "gpgv: InRelease" 0 "" gpgv --keyring "$keyring" "$dist/apt/dists/stable/InRelease"
expect "gpgv: Release.gpg" 0 "" gpgv --keyring "$keyring" "$dist/apt/dists/stable/Release.gpg" \
    "$dist/apt/dists/stable/Release"
cp "$dist/SHA256SUMS" "$scratch/SHA256SUMS"
printf 'X' | dd of="$scratch/SHA256SUMS" bs=1 seek=0 conv=notrunc 2>/dev/null
refused "gpgv: SHA256SUMS.asc" "gpgv: a changed SHA256SUMS" "BAD signature" gpgv --keyring "$keyring" "$dist/SHA256SUMS.asc" "$scratch/SHA256SUMS"
expect "sha256sum -c" 0 "" sh -c "cd '$dist' && sha256sum --check --strict --quiet SHA256SUMS"
record=$(cd "$dist" && ls hi-*.buildinfo)
expect "gpgv: $record.asc" 0 "" gpgv --keyring "$keyring" "$dist/$record.asc" "$dist/$record"
cp "$dist/$record" "$scratch/$record"
sed -i 's/^Build-Architecture: .*/Build-Architecture: other/' "$scratch/$record"
refused "gpgv: $record.asc" "gpgv: a changed build record" "BAD signature" gpgv --keyring "$keyring" "$dist/$record.asc" "$scratch/$record"

# --- apt, in a configuration of its own: update, fetch, install into a scratch root and run.
# apt_from REPOSITORY NAME [ARCHITECTURE]: updates from REPOSITORY in a fresh apt state named NAME
# as a machine of ARCHITECTURE (amd64 unless given), then fetches hi for it.
apt_from() {
    local repository=$1 state=$scratch/apt-$2 architecture=${3:-amd64}
    mkdir -p "$state/download"
    scratch_apt "$state" "deb [signed-by=$keyring] file:$repository stable main" "$architecture"
    APT_CONFIG=$state/apt.conf apt-get update -q=2 -o APT::Update::Error-Mode=any &&
        (cd "$state/download" && APT_CONFIG=$state/apt.conf apt-get download -q=2 "hi:$architecture") &&
        ls "$state"/download/hi_*_"$architecture".deb
}
install_and_run_deb() {
    local root=$scratch/apt-root
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
    : >"$root/var/lib/dpkg/status"
    : >"$root/var/lib/dpkg/available"
    # dpkg looks for ldconfig and start-stop-daemon on the path, and a login user's has no sbin.
    "${as_install_root[@]}" env PATH="/usr/sbin:/sbin:$PATH" dpkg --root="$root" --log=/dev/null --force-not-root --install "$scratch"/apt-good/download/hi_*_amd64.deb &&
        "$root/usr/bin/hi" >"$scratch/apt-hi.out" && five_bytes "$scratch/apt-hi.out"
}
expect "apt: update and fetch from the signed repository" 0 "hi_.*_amd64\.deb" apt_from "$dist/apt" good
expect "apt: the fetched hi installs and prints its line" 0 "" install_and_run_deb
# Every architecture a .deb was built for, as a machine of that architecture finds it: its index
# named in Release, and the package fetched through it.
architectures=()
for deb in "$dist"/hi_*.deb; do
    architecture=${deb##*_}
    architectures+=("${architecture%.deb}")
done
expect "dist/ holds a .deb for each architecture that this release builds (cmake/linux-architectures.txt)" 0 "" \
    cmp <(printf '%s\n' "${architectures[@]}" | sort) <("$project/harness/architecture-fact" --on --this | sort)
for architecture in "${architectures[@]}"; do
    expect "apt: Release names $architecture's Packages" 0 "" \
        grep -Eq " main/binary-$architecture/Packages$" "$dist/apt/dists/stable/Release"
    expect "apt: update and fetch as a $architecture machine" 0 "hi_.*_$architecture\.deb" \
        apt_from "$dist/apt" "arch-$architecture" "$architecture"
done
# Each refusal on a copy of the repository.
tampered() {  # tampered NAME: a copy of the repository to spoil
    cp -a "$dist/apt" "$scratch/repo-$1"
    echo "$scratch/repo-$1"
}
good_apt="apt: update and fetch from the signed repository"
repository=$(tampered packages)
printf 'X' | dd of="$repository/dists/stable/main/binary-amd64/Packages" bs=1 seek=10 conv=notrunc 2>/dev/null
rm "$repository/dists/stable/main/binary-amd64/Packages.gz"
refused "$good_apt" "apt: a changed Packages is refused" "Hash Sum mismatch|File has unexpected size" \
    apt_from "$repository" packages
repository=$(tampered other-key)
GNUPGHOME=$scratch/other-gnupg gpg --batch --yes --quiet --clearsign -o "$repository/dists/stable/InRelease" \
    "$repository/dists/stable/Release"
rm "$repository/dists/stable/Release.gpg"
refused "$good_apt" "apt: InRelease signed by another key is refused" \
    "NO_PUBKEY|not signed|signatures couldn't be verified" apt_from "$repository" other-key
repository=$(tampered unsigned)
rm "$repository/dists/stable/InRelease" "$repository/dists/stable/Release.gpg"
refused "$good_apt" "apt: an unsigned repository is refused" "is not signed" apt_from "$repository" unsigned
cp "$dist/apt/dists/stable/Release" "$scratch/Release"
printf 'X' | dd of="$scratch/Release" bs=1 seek=0 conv=notrunc 2>/dev/null
refused "gpgv: Release.gpg" "gpgv: Release.gpg over a changed Release" "BAD signature" \
    gpgv --keyring "$keyring" "$dist/apt/dists/stable/Release.gpg" "$scratch/Release"

# --- dnf, with both checks on, into an install root of its own.
dnf_from() {  # dnf_from REPOSITORY NAME
    local repository=$1 state=$scratch/dnf-$2
    mkdir -p "$state/repos" "$state/root"
    cat >"$state/repos/hi.repo" <<REPO
[hi]
name=hi
baseurl=file://$repository
enabled=1
gpgcheck=1
repo_gpgcheck=1
gpgkey=file://$dist/hi-archive-keyring.asc
skip_if_unavailable=False
REPO
    "${as_install_root[@]}" dnf --quiet --assumeyes --installroot="$state/root" --releasever=1 --setopt=reposdir="$state/repos" \
        --setopt=cachedir="$state/cache" --setopt=install_weak_deps=False --setopt=logdir="$state" \
        --forcearch=x86_64 install hi &&
        "$state/root/usr/bin/hi" >"$state/hi.out" && five_bytes "$state/hi.out"
}
expect "dnf: installs from the signed repository, and hi prints its line" 0 "" dnf_from "$dist/rpm" good
cp -a "$dist/rpm" "$scratch/rpm-package"
rpm_file=$(ls "$scratch"/rpm-package/hi-*.x86_64.rpm)
size=$(stat -c %s "$rpm_file")
printf 'X' | dd of="$rpm_file" bs=1 seek=$((size - 100)) conv=notrunc 2>/dev/null
good_dnf="dnf: installs from the signed repository, and hi prints its line"
refused "$good_dnf" "dnf: a changed .rpm is refused" "[Cc]hecksum|does not match|GPG|[Ss]ignature" dnf_from "$scratch/rpm-package" package
cp -a "$dist/rpm" "$scratch/rpm-metadata"
sed -i 's|<revision>|<revision>1|' "$scratch/rpm-metadata/repodata/repomd.xml"
refused "$good_dnf" "dnf: a changed repomd.xml is refused" "GPG signature verification error|Bad GPG signature|BADSIG" dnf_from "$scratch/rpm-metadata" metadata

# --- Each RPM's own signature, as rpm checks it once the key is imported; rpmlint on them all.
mkdir "$scratch/rpmdb"
rpm --dbpath "$scratch/rpmdb" --import "$dist/hi-archive-keyring.asc"
for package in "$dist"/*.rpm; do
    expect "rpm -K $(basename "$package")" 0 "digests signatures OK" rpm --dbpath "$scratch/rpmdb" -K "$package"
done
# rpmlint asks rpm's database for the key, here the scratch one (rpm reads ~/.rpmmacros).
mkdir "$scratch/rpmlint-home"
echo "%_dbpath $scratch/rpmdb" >"$scratch/rpmlint-home/.rpmmacros"
expect "rpmlint on the signed RPMs" 0 " 0 errors, 0 warnings" env HOME="$scratch/rpmlint-home" \
    XDG_CONFIG_HOME="$scratch/rpmlint-home" rpmlint --config "$project/packaging/rpm/rpmlint.toml" "$dist"/*.rpm

# --- Authenticode: each hi.exe in its zip, against the test CA.
epoch=$(cat "$release/source-date-epoch")
# same_zip_but_hi_exe SIGNED UNSIGNED: the same entries in the same order, with the same times
# (SOURCE_DATE_EPOCH), modes, attributes and compression; only bin/hi.exe's bytes differ.
same_zip_but_hi_exe() {
    python3 - "$1" "$2" "$epoch" <<'PYTHON'
import calendar, sys, time, zipfile
signed, unsigned = (zipfile.ZipFile(path) for path in sys.argv[1:3])
def entries(archive):
    return [(i.filename, i.date_time, i.external_attr, i.internal_attr, i.compress_type, i.flag_bits,
             i.create_system, i.create_version, i.extract_version, i.extra, i.comment) for i in archive.infolist()]
assert entries(signed) == entries(unsigned), f"signed {entries(signed)}\nunsigned {entries(unsigned)}"
epoch = int(sys.argv[3])
# A zip keeps local time to two seconds: an odd second is rounded to a neighbour.
offsets = [calendar.timegm(i.date_time + (0, 0, 0)) - epoch for i in signed.infolist()]
assert all(abs(offset) <= 1 for offset in offsets), f"times {[i.date_time for i in signed.infolist()]}, not {time.gmtime(epoch)}"
differ = [name for name in signed.namelist() if signed.read(name) != unsigned.read(name)]
assert [name.split("/", 1)[1] for name in differ] == ["bin/hi.exe"], f"these differ: {differ}"
print(f"{len(signed.infolist())} entries alike, hi.exe's bytes alone differ")
PYTHON
}
# authenticode_checks NAME FILE OFFSET: FILE verifies against the CA, its digests (the file's and the
# signer's, as the signature itself names them) are SHA-256, which Windows trusts, not SHA-1, and
# with the byte at OFFSET changed it no longer verifies. osslsigncode's report is left in
# $scratch/NAME.verify.txt.
authenticode_checks() {
    local name=$1 file=$2 offset=$3
    expect "osslsigncode verify: $name" 0 "Signature verification: ok" \
        osslsigncode verify -CAfile "$ca" -in "$file"
    cp "$check_output" "$scratch/$name.verify.txt"
    expect "osslsigncode verify: $name is signed with SHA-256 digests" 0 "" \
        sh -c "grep -E '^Message digest algorithm *:' '$scratch/$name.verify.txt' | tee /dev/stderr |
               awk -F': *' '{ n++; if (\$2 != \"SHA256\") other++ } END { exit !(n >= 2 && !other) }'"
    cp "$file" "$scratch/$name.changed"
    printf 'X' | dd of="$scratch/$name.changed" bs=1 seek="$offset" conv=notrunc 2>/dev/null
    refused "osslsigncode verify: $name" "osslsigncode verify: $name with a byte changed" "MISMATCH" \
        osslsigncode verify -CAfile "$ca" -in "$scratch/$name.changed"
}
for zip in "$dist"/hi-*-win*.zip; do
    name=$(basename "$zip" .zip)
    mkdir "$scratch/$name"
    (cd "$scratch/$name" && cmake -E tar xf "$zip")
    exe=$scratch/$name/$name/bin/hi.exe
    authenticode_checks "$name" "$exe" 1200
    # The header's checksum is the one its bytes give (osslsigncode shows both where they differ).
    expect "osslsigncode verify: $name's header checksum is its bytes'" 0 "" \
        sh -c "! grep -q 'invalid PE checksum' '$scratch/$name.verify.txt' &&
               grep -E 'PE checksum *:' '$scratch/$name.verify.txt' | tee /dev/stderr |
               awk -F': *' '{ n++; value[\$2] = 1; if (\$2 ~ /^0+\$/) zero++ }
                           END { for (v in value) kinds++; exit !(n >= 1 && kinds == 1 && !zero) }'"
    expect "llvm-readobj: $name has a security directory" 0 "CertificateTableRVA: 0x[1-9A-F][0-9A-F]* +CertificateTableSize: 0x[1-9A-F]" \
        sh -c "'$llvm_readobj' --file-headers '$exe' | tr '\n' ' '"
    # Unsigned again, it is the build's own hi.exe, byte for byte.
    osslsigncode remove-signature -in "$exe" -out "$scratch/$name/unsigned.exe" >/dev/null
    mkdir "$scratch/$name/build"
    unsigned_zip=$release/unsigned/$name.zip
    if [ ! -f "$unsigned_zip" ]; then
        fail "$name: the unsigned build's zip is not in $release/unsigned: not compared"
        continue
    fi
    (cd "$scratch/$name/build" && cmake -E tar xf "$unsigned_zip")
    expect "osslsigncode remove-signature: $name is the unsigned build's" 0 "" \
        cmp "$scratch/$name/unsigned.exe" "$scratch/$name/build/$name/bin/hi.exe"
    # And the headers the loader reads are the unsigned build's but for the signature's place and
    # the checksum over it.
    headers() { "$llvm_readobj" --file-headers --coff-load-config "$1" | grep -v -E "^File:|CertificateTable|CheckSum"; }
    expect "llvm-readobj: $name's headers are the unsigned build's" 0 "" \
        cmp <(headers "$exe") <(headers "$scratch/$name/build/$name/bin/hi.exe")
    # The signed zip is packed as the build packs the unsigned one.
    expect "$name.zip: packed as the unsigned build's, but for hi.exe" 0 "entries alike" \
        same_zip_but_hi_exe "$zip" "$unsigned_zip"
done

# --- Authenticode: each MSI, against the test CA.
msis=("$dist"/*.msi)
windows_cpu() { "$project/harness/architecture-fact" --windows "$@"; }
expect "dist/ holds an MSI for each Windows CPU with one (cmake/windows-cpus.txt)" 0 "" \
    cmp <(printf '%s\n' "${msis[@]##*-}" | sort) <(windows_cpu --where msi yes | sed 's/$/.msi/' | sort)
for msi in "${msis[@]}"; do
    name=$(basename "$msi")
    authenticode_checks "$name" "$msi" $(($(stat -c %s "$msi") / 2))
done

# --- The signed hi.exe under Wine: x86-64 here, ARM64 in its emulated root.
export WINEDEBUG=-all
win64=$(basename "$dist"/hi-*-"$(windows_cpu x64 zip)".zip .zip)
winarm64=$(basename "$dist"/hi-*-"$(windows_cpu arm64 zip)".zip .zip)
arm64_wine=$(windows_cpu arm64 wine-root)
if [ -n "${HI_WINE_MISSING:-}" ]; then
    fail "signed hi.exe under Wine: x86-64: not tried, since $HI_WINE_MISSING"
else
    WINEPREFIX=$scratch/wine64 "$project/harness/without-run-user.sh" "$HI_WINE64" \
        "$scratch/$win64/$win64/bin/hi.exe" </dev/null \
        >"$scratch/win64.out" 2>/dev/null || true
    servers+=("'$project/harness/wine-prefix.sh' stop '$scratch/wine64' '' '$HI_WINESERVER'")
    if five_bytes "$scratch/win64.out"; then pass "signed hi.exe under Wine: x86-64"; else fail "signed hi.exe under Wine: x86-64"; fi
fi
emulated=$project/harness/emulated.sh
if [ ! -e "$arm64_root/.complete" ]; then
    fail "signed hi.exe under Wine: ARM64: no arm64 root at $arm64_root (scripts/test makes it)"
else
    "$emulated" "$arm64_wine" start "$arm64_root" "$scratch" "$scratch/wine-arm64"
    servers+=("'$emulated' '$arm64_wine' stop '$arm64_root' '$scratch' '$scratch/wine-arm64'")
    WINEPREFIX=$scratch/wine-arm64 "$emulated" "$arm64_wine" run "$arm64_root" "$scratch" wine \
        "$scratch/$winarm64/$winarm64/bin/hi.exe" </dev/null >"$scratch/winarm64.out" 2>/dev/null || true
    if five_bytes "$scratch/winarm64.out"; then pass "signed hi.exe under Wine: ARM64"; else fail "signed hi.exe under Wine: ARM64"; fi
fi

checks_done
