#!/usr/bin/env bash
# The release's last steps, after its packages are built and gathered unsigned in DIST: signs them
# with the publisher's keys, makes the Windows Installer packages from the zips as they ship, the
# winget and Scoop manifests over them, the apt and dnf repositories, then the bill of materials,
# SHA256SUMS and its signature, and last the record of this build, hi-<VERSION>.buildinfo, over the
# files SHA256SUMS names and the packages of the release's tools (PACKAGE...), signed on its own: it
# lists the exact version of some 400 packages, which move with every point release of the
# builder's Debian, so no other file's bytes may depend on it. The keys are named by the
# environment, each optional; what a missing key would sign is left unsigned, and a line on
# standard output says so.
#   HI_GPG_KEY                     an OpenPGP key's fingerprint, in the caller's GNUPGHOME: signs
#                                  the RPMs, both repositories, SHA256SUMS and the build record
#   HI_AUTHENTICODE_PKCS12         a PKCS#12 file with the code-signing certificate and its key:
#                                  signs each hi.exe and each MSI (Authenticode, SHA-256)
#   HI_AUTHENTICODE_PASSWORD_FILE  a file holding that PKCS#12 file's password
#   HI_TIMESTAMP_URL               an RFC 3161 time-stamp server for the Authenticode signatures
#   HI_RELEASE_URL                 where DIST is to be published, for the manifests' URLs (by
#                                  default packaging/identity.json's releaseUrl)
# No key or password ever reaches a command line, a log or DIST. Times are SOURCE_DATE_EPOCH's.
#   publish.sh DIST VERSION PACKAGE...
set -euo pipefail
dist=$1
version=$2
shift 2
tool_packages=("$@")
project=$(cd "$(dirname "$0")/../.." && pwd)
epoch=$SOURCE_DATE_EPOCH
gpg_key=${HI_GPG_KEY:-}
pkcs12=${HI_AUTHENTICODE_PKCS12:-}
password_file=${HI_AUTHENTICODE_PASSWORD_FILE:-}
timestamp_url=${HI_TIMESTAMP_URL:-}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The Debian architectures, from the packages' names (hi_<version>_<architecture>.deb).
architectures=()
for deb in "$dist"/hi_*.deb; do
    architecture=${deb##*_}
    architectures+=("${architecture%.deb}")
done

gpg_sign() {  # gpg_sign OPTION... : with the publisher's key, in batch mode
    gpg --batch --yes --quiet --local-user "$gpg_key" --digest-algo SHA512 "$@"
}

identity=$project/packaging/identity.json
release_url=${HI_RELEASE_URL:-$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["releaseUrl"])' "$identity")}

authenticode=
if [ -n "$pkcs12" ] && [ -n "$password_file" ]; then
    authenticode=1
fi
authenticode_sign() {  # authenticode_sign FILE: a PE file or an MSI, signed in place
    local timestamp=()
    [ -n "$timestamp_url" ] && timestamp=(-ts "$timestamp_url")
    osslsigncode sign -pkcs12 "$pkcs12" -readpass "$password_file" -h sha256 -n hi "${timestamp[@]}" \
        -in "$1" -out "$1.signed" >"$scratch/osslsigncode.log" 2>&1 ||
        { cat "$scratch/osslsigncode.log" >&2; exit 1; }
    chmod --reference="$1" "$1.signed"  # osslsigncode writes a new file, with the umask's mode
    mv "$1.signed" "$1"
}

# Each hi.exe, in its zip: signed, then the zip packed again as the build packs it.
if [ -n "$authenticode" ]; then
    for zip in "$dist"/hi-"$version"-win*.zip; do
        name=$(basename "$zip" .zip)
        work=$scratch/$name
        mkdir "$work"
        (cd "$work" && cmake -E tar xf "$zip")
        authenticode_sign "$work/$name/bin/hi.exe"
        rm "$zip"
        (cd "$work" && zip -q -r -X "$zip" "$name")
        cmake "-DCPACK_PACKAGE_FILES=$zip" "-DCPACK_HI_SOURCE_DIR=$project" -P "$project/cmake/NormalizeArchives.cmake"
    done
fi

# The Windows Installer packages, of each CPU that has one (cmake/windows-cpus.txt), from its zip
# as it ships: hi.exe is the zip's, signed where it is.
mapfile -t msi_cpus < <("$project/harness/architecture-fact" --windows --where msi yes)
for cpu in "${msi_cpus[@]}"; do
    zip_name=$("$project/harness/architecture-fact" --windows "$cpu" zip)
    msi=$dist/hi-$version-$cpu.msi
    "$project/packaging/windows/msi.sh" "$cpu" "$version" "$dist/hi-$version-$zip_name.zip" "$msi"
    [ -z "$authenticode" ] || authenticode_sign "$msi"
done
if [ -n "$authenticode" ]; then
    echo "release: each hi.exe and MSI signed (Authenticode, SHA-256${timestamp_url:+, time-stamped})"
else
    echo "release: no HI_AUTHENTICODE_PKCS12 and HI_AUTHENTICODE_PASSWORD_FILE: hi.exe and the MSIs left unsigned"
fi

# winget's and Scoop's manifests, over the zips and MSIs as they ship.
"$project/scripts/lib/manifests.py" "$dist" "$version" "$release_url"
echo "release: winget and Scoop manifests with URLs under $release_url (HI_RELEASE_URL)"

# Each RPM carries its own signature. Debian's rpm looks for gpg2, which Debian does not have.
if [ -n "$gpg_key" ]; then
    rpmsign --addsign --define "_gpg_name $gpg_key" --define "__gpg /usr/bin/gpg" "$dist"/*.rpm >"$scratch/rpmsign.log" 2>&1 ||
        { cat "$scratch/rpmsign.log" >&2; exit 1; }
    gpg --batch --export "$gpg_key" >"$dist/hi-archive-keyring.gpg"
    gpg --batch --armor --export "$gpg_key" >"$dist/hi-archive-keyring.asc"
    echo "release: RPMs, repositories, SHA256SUMS and the build record signed by $gpg_key"
else
    echo "release: no HI_GPG_KEY: RPMs, repositories, SHA256SUMS and the build record left unsigned"
fi

# The apt repository: a pool, an index a Debian architecture, and the Release file over them,
# signed inline (InRelease) and apart (Release.gpg).
apt_root=$dist/apt
mkdir -p "$apt_root/pool/main/h/hi"
cp "$dist"/hi_*.deb "$apt_root/pool/main/h/hi/"
for architecture in "${architectures[@]}"; do
    index=dists/stable/main/binary-$architecture
    mkdir -p "$apt_root/$index"
    (cd "$apt_root" && apt-ftparchive --arch "$architecture" packages pool/main >"$index/Packages")
    gzip -9n <"$apt_root/$index/Packages" >"$apt_root/$index/Packages.gz"
done
(cd "$apt_root" && apt-ftparchive \
    -o APT::FTPArchive::Release::Origin=hi -o APT::FTPArchive::Release::Label=hi \
    -o APT::FTPArchive::Release::Suite=stable -o APT::FTPArchive::Release::Codename=stable \
    -o "APT::FTPArchive::Release::Architectures=${architectures[*]}" -o APT::FTPArchive::Release::Components=main \
    -o "APT::FTPArchive::Release::Date=$(LC_ALL=C date -u -R -d "@$epoch")" \
    -o APT::FTPArchive::Release::MD5=false -o APT::FTPArchive::Release::SHA1=false \
    release dists/stable >"$scratch/Release")
mv "$scratch/Release" "$apt_root/dists/stable/Release"
if [ -n "$gpg_key" ]; then
    gpg_sign --clearsign -o "$apt_root/dists/stable/InRelease" "$apt_root/dists/stable/Release"
    gpg_sign --detach-sign --armor -o "$apt_root/dists/stable/Release.gpg" "$apt_root/dists/stable/Release"
fi

# The dnf repository: the RPMs (signed above) and their metadata, whose repomd.xml is signed apart.
rpm_root=$dist/rpm
mkdir -p "$rpm_root"
cp "$dist"/*.rpm "$rpm_root/"
touch -d "@$epoch" "$rpm_root"/*.rpm
createrepo_c --quiet --no-database --set-timestamp-to-revision --revision "$epoch" "$rpm_root" >&2
if [ -n "$gpg_key" ]; then
    gpg_sign --detach-sign --armor -o "$rpm_root/repodata/repomd.xml.asc" "$rpm_root/repodata/repomd.xml"
fi
# Every file and directory of the repositories and manifests with the one time.
find "$apt_root" "$rpm_root" "$dist/winget" "$dist/scoop" -exec touch -h -d "@$epoch" {} +

# The bill of materials and the checksums, over the files as they ship (signed, where signed).
record=hi-$version.buildinfo
rm -f "$dist/$record" "$dist/$record.asc"
"$project/scripts/lib/sbom.py" "$dist" "$version"
mapfile -t files < <(cd "$dist" && find . -maxdepth 1 -type f ! -name SHA256SUMS ! -name SHA256SUMS.asc -printf '%P\n' |
    LC_ALL=C sort)
(cd "$dist" && sha256sum "${files[@]}" >SHA256SUMS)
if [ -n "$gpg_key" ]; then
    gpg_sign --detach-sign --armor -o "$dist/SHA256SUMS.asc" "$dist/SHA256SUMS"
fi
# The record of this build, over what SHA256SUMS names: written after everything it describes.
"$project/scripts/lib/buildinfo.py" "$dist" "$version" "${tool_packages[@]}"
if [ -n "$gpg_key" ]; then
    gpg_sign --detach-sign --armor -o "$dist/$record.asc" "$dist/$record"
fi
