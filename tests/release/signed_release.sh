#!/usr/bin/env bash
# The signed release that the signature and Windows install tests read: made with throw-away keys
# (an OpenPGP key in a scratch GNUPGHOME; a code-signing certificate from a CA of its own, in a
# PKCS#12 file whose password is in a file) by scripts/release from a copy of the project, as a
# publisher makes it. Every command line the release starts (strace) is free of the PKCS#12
# password, and so are its output and dist/. Then, from the same copy with its version raised in
# CMakeLists.txt as a maintainer raises it, an unsigned release of NEWER_VERSION, for the upgrades.
# Left in KEEP: dist/ (signed), newer-dist/, unsigned/ (the build's own Windows zips, before
# signing), ca.pem (the CA's certificate; the private keys go with the scratch directory) and
# source-date-epoch (the release's time).
#   signed_release.sh SOURCE_DIR KEEP NEWER_VERSION
set -euo pipefail
source_dir=$1
keep=$2
newer_version=$3
project=$(cd "$(dirname "$0")/../.." && pwd)
source "$project/tests/support/checks.sh"
# The release finds what scripts/test installed, and installs nothing (a sudo in the namespace
# below could not, and the machine is not the test's to change).
export HI_NO_INSTALL=1
# GnuPG's agents where /run/user is the test's own and empty (harness/without-run-user.sh).
if [ -z "${HI_RUN_USER_OWN:-}" ]; then
    HI_RUN_USER_OWN=1 exec "$project/harness/without-run-user.sh" "$0" "$@"
fi

scratch=$(mktemp -d)
trap 'gpgconf --homedir "$scratch/gnupg" --kill all 2>/dev/null || true; rm -rf "$scratch"' EXIT
checks_start "$scratch"
# A failed run leaves nothing that a later test could take for its release.
rm -rf "$keep"

# --- Throw-away keys.
export GNUPGHOME=$scratch/gnupg
mkdir -m 0700 "$GNUPGHOME"
gpg --batch --quiet --passphrase '' --quick-gen-key "hi release test <release@test.invalid>" ed25519 sign never
fingerprint=$(gpg --batch --with-colons --list-secret-keys | awk -F: '$1 == "fpr" { print $10; exit }')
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
# Every program the release starts, with its whole command line, as the kernel was asked to run it:
# a password there is readable by any user, in /proc. (seccomp makes strace stop at exec alone.)
if ! HI_GPG_KEY=$fingerprint HI_AUTHENTICODE_PKCS12=$certificates/signer.p12 \
    HI_AUTHENTICODE_PASSWORD_FILE=$certificates/password \
    strace --seccomp-bpf -f -qq -e trace=execve -e signal=none -s 65536 -o "$scratch/commands.log" \
    "$scratch/source/scripts/release" >"$scratch/release.out" 2>"$scratch/release.err"; then
    cat "$scratch/release.out" "$scratch/release.err"
    echo "FAILED: the signed release (above)"
    exit 1
fi
cat "$scratch/release.out"
password=$(cat "$certificates/password")
# The record holds the signing itself, or it shows nothing.
expect "strace: the release's commands recorded, the signing among them" 0 "" \
    grep -Eq 'execve\("[^"]*/osslsigncode", \["osslsigncode", "sign"' "$scratch/commands.log"
if passed "strace: the release's commands recorded, the signing among them"; then
    # Named by their programs alone: the password stays out of the test's own log.
    if grep -F -- "$password" "$scratch/commands.log" | sed -E 's/^[0-9]+ +execve\("([^"]*)".*/  | \1/' | sort -u | grep .; then
        fail "the PKCS#12 password is on the command line of a program the release started (above)"
    else
        pass "the PKCS#12 password is on no command line the release started"
    fi
fi
status=0
grep -rqF -- "$password" "$scratch/release.out" "$scratch/release.err" "$dist" || status=$?
case $status in
0) fail "the PKCS#12 password appears in the release's output or in dist/" ;;
1) pass "the PKCS#12 password is in neither the release's output nor dist/" ;;
*) fail "the release's output and dist/ could not be searched for the password (grep: status $status)" ;;
esac

# The zips as the release's build made them, before signing, for the comparison with the signed
# ones (the next release's build replaces them).
mkdir "$scratch/unsigned"
cp "$scratch"/source/build/dist/windows*/packages/hi-*-win*.zip "$scratch/unsigned/"

# --- The next patch release from the same copy, unsigned.
sed -i "s/^project(hi VERSION [0-9.]*/project(hi VERSION $newer_version/" "$scratch/source/CMakeLists.txt"
if ! "$scratch/source/scripts/release" "$scratch/newer-dist" >"$scratch/newer.out" 2>&1; then
    cat "$scratch/newer.out"
    fail "the $newer_version release (above)"
elif [ ! -f "$scratch/newer-dist/hi-$newer_version-x64.msi" ]; then
    fail "the $newer_version release made no hi-$newer_version-x64.msi: $(cd "$scratch/newer-dist" && ls | paste -sd' ')"
else
    pass "the $newer_version release, from the same copy with its version raised"
fi

if [ "$checks_failures" -eq 0 ]; then
    rm -rf "$keep.new"
    mkdir -p "$keep.new"
    cp -a "$dist" "$keep.new/dist"
    cp -a "$scratch/newer-dist" "$keep.new/newer-dist"
    cp -a "$scratch/unsigned" "$keep.new/unsigned"
    cp "$certificates/ca.pem" "$keep.new/ca.pem"
    "$scratch/source/scripts/lib/source-date-epoch" "$scratch/source" >"$keep.new/source-date-epoch"
    mv "$keep.new" "$keep"
fi
checks_done
