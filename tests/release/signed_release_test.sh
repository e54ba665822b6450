#!/usr/bin/env bash
# A signed release as each system's own tools check it. Makes throw-away keys (an OpenPGP key in a
# scratch GNUPGHOME; a code-signing certificate from a CA of its own, in a PKCS#12 file whose
# password is in a file), runs scripts/release with them from a copy of the project, then:
#   gpgv: the apt repository's InRelease and SHA256SUMS.asc against hi-archive-keyring.gpg;
#   apt: update from the repository with signed-by=, fetch and install hi into a scratch root and
#        run it; refused with one byte of a Packages changed, InRelease signed by another key, and
#        the repository unsigned;
#   dnf: install from the dnf repository into --installroot with gpgcheck and repo_gpgcheck and run
#        it; refused with a changed .rpm and a changed repomd.xml;
#   rpm -K on each RPM, rpmlint without a filter for the signature;
#   osslsigncode: each hi.exe in its zip verifies against the CA, fails with a byte changed, and with
#        its signature removed is the unsigned build's own; it still runs, under Wine (x86-64,
#        and ARM64 in the emulated root, where it is made).
#   signed_release_test.sh SOURCE_DIR ARM64_ROOT
set -euo pipefail
source_dir=$1
arm64_root=$2
project=$(cd "$(dirname "$0")/../.." && pwd)

scratch=$(mktemp -d)
chmod 0755 "$scratch"  # apt's own user reads the repository
servers=()
cleanup() {
    for server in "${servers[@]}"; do eval "$server" || true; done
    gpgconf --homedir "$scratch/gnupg" --kill all 2>/dev/null || true
    gpgconf --homedir "$scratch/other-gnupg" --kill all 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
pass() { echo "ok: $1"; }
fail() {
    echo "FAILED: $1"
    failures=$((failures + 1))
}
# expect NAME STATUS_WANTED OUTPUT_PATTERN COMMAND...: COMMAND ends with STATUS_WANTED (0, or
# "fails") and its output matches OUTPUT_PATTERN (grep -E), if one is given.
expect() {
    local name=$1 want=$2 pattern=$3
    shift 3
    local status=0
    "$@" >"$scratch/out" 2>&1 || status=$?
    if { [ "$want" = 0 ] && [ "$status" -ne 0 ]; } || { [ "$want" = fails ] && [ "$status" -eq 0 ]; } ||
        { [ -n "$pattern" ] && ! grep -Eq "$pattern" "$scratch/out"; }; then
        fail "$name (status $status)"
        sed 's/^/  | /' "$scratch/out" | tail -20
    else
        pass "$name"
    fi
}
five_bytes() { [ "$(od -An -tx1 "$1" | tr -d ' \n')" = f09f91a90a ]; }

# --- Throw-away keys.
export GNUPGHOME=$scratch/gnupg
mkdir -m 0700 "$GNUPGHOME" "$scratch/other-gnupg"
gpg --batch --quiet --passphrase '' --quick-gen-key "hi release test <release@test.invalid>" ed25519 sign never
fingerprint=$(gpg --batch --with-colons --list-secret-keys | awk -F: '$1 == "fpr" { print $10; exit }')
GNUPGHOME=$scratch/other-gnupg gpg --batch --quiet --passphrase '' --quick-gen-key "someone else <other@test.invalid>" \
    ed25519 sign never

certificates=$scratch/certificates
mkdir -m 0700 "$certificates"
head -c 24 /dev/urandom | base64 >"$certificates/password"
openssl req -x509 -newkey rsa:3072 -nodes -keyout "$certificates/ca.key" -out "$certificates/ca.pem" -days 2 \
    -subj "/CN=hi test CA" -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" 2>/dev/null
openssl req -newkey rsa:3072 -nodes -keyout "$certificates/signer.key" -out "$certificates/signer.csr" \
    -subj "/CN=hi test publisher" 2>/dev/null
printf 'keyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >"$certificates/signer.ext"
openssl x509 -req -in "$certificates/signer.csr" -CA "$certificates/ca.pem" -CAkey "$certificates/ca.key" \
    -CAcreateserial -days 2 -extfile "$certificates/signer.ext" -out "$certificates/signer.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$certificates/signer.key" -in "$certificates/signer.pem" \
    -passout "file:$certificates/password" -out "$certificates/signer.p12"

# --- The release, from a copy of the project, with those keys.
mkdir "$scratch/source"
tar -C "$source_dir" --exclude=./build --exclude=./dist -cf - . | tar -C "$scratch/source" -xf -
dist=$scratch/source/dist
if ! HI_GPG_KEY=$fingerprint HI_AUTHENTICODE_PKCS12=$certificates/signer.p12 \
    HI_AUTHENTICODE_PASSWORD_FILE=$certificates/password "$scratch/source/scripts/release" \
    >"$scratch/release.out" 2>"$scratch/release.err"; then
    cat "$scratch/release.out" "$scratch/release.err"
    exit 1
fi
cat "$scratch/release.out"
if grep -rqF "$(cat "$certificates/password")" "$scratch/release.out" "$scratch/release.err" "$dist"; then
    fail "the PKCS#12 password appears in the release's output or in dist/"
fi
keyring=$dist/hi-archive-keyring.gpg

# --- Checksums and the apt repository's Release, with gpgv and the keyring alone.
expect "gpgv: SHA256SUMS.asc" 0 "" gpgv --keyring "$keyring" "$dist/SHA256SUMS.asc" "$dist/SHA256SUMS"
expect "gpgv: InRelease" 0 "" gpgv --keyring "$keyring" "$dist/apt/dists/stable/InRelease"
cp "$dist/SHA256SUMS" "$scratch/SHA256SUMS"
printf 'X' | dd of="$scratch/SHA256SUMS" bs=1 seek=0 conv=notrunc 2>/dev/null
expect "gpgv: a changed SHA256SUMS" fails "BAD signature" gpgv --keyring "$keyring" "$dist/SHA256SUMS.asc" "$scratch/SHA256SUMS"
expect "sha256sum -c" 0 "" sh -c "cd '$dist' && sha256sum --check --strict --quiet SHA256SUMS"

# --- apt, in a configuration of its own: update, fetch, install into a scratch root and run.
# apt_from REPOSITORY NAME: updates from REPOSITORY in a fresh apt state named NAME, then fetches hi.
apt_from() {
    local repository=$1 state=$scratch/apt-$2
    mkdir -p "$state/etc/apt.conf.d" "$state/etc/preferences.d" "$state/etc/sources.list.d" "$state/lists/partial" \
        "$state/cache/archives/partial" "$state/download"
    echo "deb [signed-by=$keyring] file:$repository stable main" >"$state/etc/sources.list"
    cat >"$state/apt.conf" <<CONF
Dir::Etc "$state/etc";
Dir::State::lists "$state/lists";
Dir::State::status "/dev/null";
Dir::Cache "$state/cache";
APT::Architecture "amd64";
CONF
    chmod -R a+rX "$state"
    APT_CONFIG=$state/apt.conf apt-get update -q=2 -o APT::Update::Error-Mode=any &&
        (cd "$state/download" && APT_CONFIG=$state/apt.conf apt-get download -q=2 hi) &&
        ls "$state"/download/hi_*_amd64.deb
}
install_and_run_deb() {
    local root=$scratch/apt-root
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
    : >"$root/var/lib/dpkg/status"
    : >"$root/var/lib/dpkg/available"
    dpkg --root="$root" --log=/dev/null --force-not-root --install "$scratch"/apt-good/download/hi_*_amd64.deb &&
        "$root/usr/bin/hi" >"$scratch/apt-hi.out" && five_bytes "$scratch/apt-hi.out"
}
expect "apt: update and fetch from the signed repository" 0 "hi_.*_amd64\.deb" apt_from "$dist/apt" good
expect "apt: the fetched hi installs and prints its line" 0 "" install_and_run_deb
# Each refusal on a copy of the repository.
tampered() {  # tampered NAME: a copy of the repository to spoil
    cp -a "$dist/apt" "$scratch/repo-$1"
    echo "$scratch/repo-$1"
}
repository=$(tampered packages)
printf 'X' | dd of="$repository/dists/stable/main/binary-amd64/Packages" bs=1 seek=10 conv=notrunc 2>/dev/null
rm "$repository/dists/stable/main/binary-amd64/Packages.gz"
expect "apt: a changed Packages is refused" fails "Hash Sum mismatch|File has unexpected size" apt_from "$repository" packages
repository=$(tampered other-key)
GNUPGHOME=$scratch/other-gnupg gpg --batch --yes --quiet --clearsign -o "$repository/dists/stable/InRelease" \
    "$repository/dists/stable/Release"
rm "$repository/dists/stable/Release.gpg"
expect "apt: InRelease signed by another key is refused" fails "NO_PUBKEY|not signed|signatures couldn't be verified" \
    apt_from "$repository" other-key
repository=$(tampered unsigned)
rm "$repository/dists/stable/InRelease" "$repository/dists/stable/Release.gpg"
expect "apt: an unsigned repository is refused" fails "is not signed" apt_from "$repository" unsigned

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
    dnf --quiet --assumeyes --installroot="$state/root" --releasever=1 --setopt=reposdir="$state/repos" \
        --setopt=cachedir="$state/cache" --setopt=install_weak_deps=False --setopt=logdir="$state" \
        --forcearch=x86_64 install hi &&
        "$state/root/usr/bin/hi" >"$state/hi.out" && five_bytes "$state/hi.out"
}
expect "dnf: installs from the signed repository, and hi prints its line" 0 "" dnf_from "$dist/rpm" good
cp -a "$dist/rpm" "$scratch/rpm-package"
rpm_file=$(ls "$scratch"/rpm-package/hi-*.x86_64.rpm)
size=$(stat -c %s "$rpm_file")
printf 'X' | dd of="$rpm_file" bs=1 seek=$((size - 100)) conv=notrunc 2>/dev/null
expect "dnf: a changed .rpm is refused" fails "[Cc]hecksum|does not match|GPG|[Ss]ignature" dnf_from "$scratch/rpm-package" package
cp -a "$dist/rpm" "$scratch/rpm-metadata"
sed -i 's|<revision>|<revision>1|' "$scratch/rpm-metadata/repodata/repomd.xml"
expect "dnf: a changed repomd.xml is refused" fails "GPG signature verification error|Bad GPG signature|BADSIG" dnf_from "$scratch/rpm-metadata" metadata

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
for zip in "$dist"/hi-*-win*.zip; do
    name=$(basename "$zip" .zip)
    mkdir "$scratch/$name"
    (cd "$scratch/$name" && cmake -E tar xf "$zip")
    exe=$scratch/$name/$name/bin/hi.exe
    expect "osslsigncode verify: $name" 0 "Signature verification: ok" \
        osslsigncode verify -CAfile "$certificates/ca.pem" -in "$exe"
    cp "$exe" "$scratch/$name/changed.exe"
    printf 'X' | dd of="$scratch/$name/changed.exe" bs=1 seek=1200 conv=notrunc 2>/dev/null
    expect "osslsigncode verify: $name with a byte changed" fails "" \
        osslsigncode verify -CAfile "$certificates/ca.pem" -in "$scratch/$name/changed.exe"
    expect "llvm-readobj: $name has a security directory" 0 "CertificateTableRVA: 0x[1-9A-F][0-9A-F]* +CertificateTableSize: 0x[1-9A-F]" \
        sh -c "/usr/lib/llvm-16/bin/llvm-readobj --file-headers '$exe' | tr '\n' ' '"
    # Unsigned again, it is the build's own hi.exe, byte for byte.
    osslsigncode remove-signature -in "$exe" -out "$scratch/$name/unsigned.exe" >/dev/null
    mkdir "$scratch/$name/build"
    (cd "$scratch/$name/build" && cmake -E tar xf "$(ls "$scratch"/source/build/dist/*/packages/"$name".zip)")
    expect "osslsigncode remove-signature: $name is the unsigned build's" 0 "" \
        cmp "$scratch/$name/unsigned.exe" "$scratch/$name/build/$name/bin/hi.exe"
    # And the headers the loader reads are the unsigned build's but for the signature's place and
    # the checksum over it.
    headers() { /usr/lib/llvm-16/bin/llvm-readobj --file-headers --coff-load-config "$1" | grep -v -E "^File:|CertificateTable|CheckSum"; }
    expect "llvm-readobj: $name's headers are the unsigned build's" 0 "" \
        cmp <(headers "$exe") <(headers "$scratch/$name/build/$name/bin/hi.exe")
done

# --- The signed hi.exe under Wine: x86-64 here, ARM64 in the emulated root.
export WINEDEBUG=-all
win64=$(basename "$dist"/hi-*-win64.zip .zip)
winarm64=$(basename "$dist"/hi-*-winarm64.zip .zip)
WINEPREFIX=$scratch/wine64 /usr/lib/wine/wine64 "$scratch/$win64/$win64/bin/hi.exe" </dev/null \
    >"$scratch/win64.out" 2>/dev/null || true
servers+=("WINEPREFIX='$scratch/wine64' /usr/lib/wine/wineserver -k")
if five_bytes "$scratch/win64.out"; then pass "signed hi.exe under Wine: x86-64"; else fail "signed hi.exe under Wine: x86-64"; fi
emulated=$project/tests/wine/emulated.sh
if [ ! -e "$arm64_root/.complete" ]; then
    fail "signed hi.exe under Wine: ARM64: no arm64 root at $arm64_root (scripts/test makes it)"
else
    "$emulated" arm64 start "$arm64_root" "$scratch" "$scratch/wine-arm64"
    servers+=("'$emulated' arm64 stop '$arm64_root' '$scratch' '$scratch/wine-arm64'")
    WINEPREFIX=$scratch/wine-arm64 "$emulated" arm64 run "$arm64_root" "$scratch" wine \
        "$scratch/$winarm64/$winarm64/bin/hi.exe" </dev/null >"$scratch/winarm64.out" 2>/dev/null || true
    if five_bytes "$scratch/winarm64.out"; then pass "signed hi.exe under Wine: ARM64"; else fail "signed hi.exe under Wine: ARM64"; fi
fi

echo "$failures failed"
[ "$failures" -eq 0 ]
