#!/usr/bin/env bash
# A release's Windows packages, installed the ways Windows users install them, under Wine, each
# install in a fresh copy of a Wine prefix:
#   the x86-64 MSI under wine64: msiexec /i, the installed hi.exe is the zip's, the system PATH
#       gains the install folder and keeps every entry of the user's (unexpanded, in order), the
#       "Installed apps" entry, `cmd /c hi` in a new process, and msiexec /x removing it all again;
#   an upgrade to a 1.0.1 built here, and the refused downgrade back to 1.0.0;
#   the x86 MSI in the i386 root's 32-bit Wine, and the x86-64 MSI refused there (1633);
#   winget's portable zip and Scoop's zip, installed by hand as those tools do, from their
#       manifests: the hash checked (and a wrong one refused), unpacked, the command run;
#   the manifests against the files: hashes, nested paths, the MSIs' codes, the version.
# `cmd /c NAME` exits 0 under Wine even when NAME is not found, so only the bytes that come out
# count.
#   windows_install_test.sh DIST VERSION EMULATED_SH I386_ROOT
set -euo pipefail
dist=$1
version=$2
emulated=$(realpath "$3")
i386_root=$4
project=$(cd "$(dirname "$0")/../.." && pwd)

scratch=$(mktemp -d)
chmod 0755 "$scratch"
prefixes=()    # wine64 prefixes to stop
emulated_prefixes=()
cleanup() {
    for prefix in "${prefixes[@]}"; do
        WINEPREFIX=$prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
        WINEPREFIX=$prefix /usr/lib/wine/wineserver -w 2>/dev/null || true
    done
    for prefix in "${emulated_prefixes[@]}"; do
        "$emulated" i386 stop "$i386_root" "$scratch" "$prefix" || true
    done
    rm -rf "$scratch"
}
trap cleanup EXIT
export WINEDEBUG=-all
failures=0
declare -A passed
pass() {
    echo "ok: $1"
    passed[$1]=1
}
fail() {
    echo "FAILED: $1"
    failures=$((failures + 1))
}
# check NAME COMMAND...: COMMAND succeeds.
check() {
    local name=$1
    shift
    if "$@" >"$scratch/out" 2>&1; then
        pass "$name"
    else
        fail "$name"
        sed 's/^/  | /' "$scratch/out" | tail -20
    fi
}
# refused AFTER NAME COMMAND...: COMMAND fails, tried only once the check AFTER passed.
refused() {
    local after=$1 name=$2
    shift 2
    if [ -z "${passed[$after]:-}" ]; then
        fail "$name: not tried, since \"$after\" did not pass"
    elif "$@" >"$scratch/out" 2>&1; then
        fail "$name (it was not refused)"
        sed 's/^/  | /' "$scratch/out" | tail -20
    else
        pass "$name"
    fi
}
five_bytes() { [ "$(od -An -tx1 "$1" | tr -d ' \n')" = f09f91a90a ]; }

# The MSIs from the scratch directory, which the emulated root sees at the same path.
mkdir "$scratch/dist"
cp "$dist"/*.msi "$scratch/dist/"
x64_msi=$scratch/dist/hi-$version-x64.msi
x86_msi=$scratch/dist/hi-$version-x86.msi
win64_zip=$dist/hi-$version-win64.zip
win32_zip=$dist/hi-$version-win32.zip
property() { msiinfo export "$1" Property | tr -d '\r' | awk -F'\t' -v name="$2" '$1 == name { print $2 }'; }

# --- wine64: a prefix made once, with a system PATH of the user's own, then copied for each case.
environment_key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
users_path='%SystemRoot%\system32;%SystemRoot%;C:\Program Files\Some Tool\bin;C:\tools'
base=$scratch/base-prefix
prefixes+=("$base")
WINEPREFIX=$base /usr/lib/wine/wine64 wineboot --init </dev/null >/dev/null 2>&1
WINEPREFIX=$base /usr/lib/wine/wine64 reg add "$environment_key" /v PATH /t REG_EXPAND_SZ /d "$users_path" /f \
    </dev/null >/dev/null 2>&1
WINEPREFIX=$base /usr/lib/wine/wineserver -k
WINEPREFIX=$base /usr/lib/wine/wineserver -w
fresh_prefix() {  # fresh_prefix NAME: a copy of the base prefix, in $prefix
    prefix=$scratch/$1
    cp -a "$base" "$prefix"
    prefixes+=("$prefix")
}
declare -A emulated_prefix
in_prefix() {  # in_prefix PREFIX PROGRAM ARG...: a Wine run in PREFIX, wine64's or the i386 root's
    local prefix=$1
    shift
    if [ -n "${emulated_prefix[$prefix]:-}" ]; then
        (cd "$scratch" && WINEPREFIX=$prefix "$emulated" i386 run "$i386_root" "$scratch" wine "$@" </dev/null)
    else
        (cd "$scratch" && WINEPREFIX=$prefix /usr/lib/wine/wine64 "$@" </dev/null)
    fi
}
restart() {  # restart PREFIX: its server stopped, so that a new process reads the changed registry
    if [ -n "${emulated_prefix[$1]:-}" ]; then
        "$emulated" i386 stop "$i386_root" "$scratch" "$1"
        "$emulated" i386 start "$i386_root" "$scratch" "$1"
    else
        WINEPREFIX=$1 /usr/lib/wine/wineserver -k 2>/dev/null || true
        WINEPREFIX=$1 /usr/lib/wine/wineserver -w 2>/dev/null || true
    fi
}
# read_system_path PREFIX: the system PATH's type and value into $path_type and $path_value, and
# shown, for a failure's account.
read_system_path() {
    local line
    line=$(in_prefix "$1" reg query "$environment_key" /v PATH 2>/dev/null | tr -d '\r' |
        sed -n 's/^ *PATH *\(REG_[A-Z_]*\) *\(.*\)$/\1 \2/p')
    path_type=${line%% *}
    path_value=${line#* }
    echo "PATH: $line"
}
# The user's entries, in order, and nothing lost: the system PATH, split at ';', without empty
# entries (Wine 8 leaves a ';' behind on uninstall) and without INSTALLED, is the user's exactly.
keeps_users_path() {  # keeps_users_path PREFIX [INSTALLED]
    read_system_path "$1"
    [ "$path_type" = REG_EXPAND_SZ ] &&
        [ "$(echo "$path_value" | tr ';' '\n' | grep -v -x -F -e '' ${2:+-e "$2"} | paste -sd';')" = "$users_path" ]
}
uninstall_entry() {  # uninstall_entry PREFIX PRODUCT_CODE: its values, NAME=VALUE a line
    in_prefix "$1" reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$2" 2>/dev/null |
        tr -d '\r' | sed -n 's/^ *\([A-Za-z]*\) *REG_[A-Z_]* *\(.*\)$/\1=\2/p'
}
runs_hi() {  # runs_hi PREFIX: in a new process, `cmd /c hi` writes the five bytes
    restart "$1"
    in_prefix "$1" cmd /c hi >"$scratch/cmd.out" 2>/dev/null || true
    od -An -tx1 "$scratch/cmd.out"
    five_bytes "$scratch/cmd.out"
}
installed_file() { echo "$1/drive_c/Program Files/hi/$2"; }
zip_member() {  # zip_member ZIP PATH OUT: one member of a zip, by its path under the top folder
    python3 - "$@" <<'PYTHON'
import pathlib, sys, zipfile
archive, member, out = sys.argv[1:]
with zipfile.ZipFile(archive) as z:
    (name,) = [n for n in z.namelist() if n.split("/", 1)[1] == member]
    pathlib.Path(out).write_bytes(z.read(name))
PYTHON
}
zip_member "$win64_zip" bin/hi.exe "$scratch/win64-hi.exe"
zip_member "$win32_zip" bin/hi.exe "$scratch/win32-hi.exe"
x64_product=$(property "$x64_msi" ProductCode)
# The name and publisher "Installed apps" must show: the project's, from its one place for them.
{ read -r product_name; read -r publisher; } < <(python3 -c 'import json, sys
identity = json.load(open(sys.argv[1], encoding="utf-8"))
print(identity["name"], identity["publisher"], sep="\n")' "$project/packaging/identity.json")
install_folder='C:\Program Files\hi\'

winpath() { echo "Z:$1" | tr / '\\'; }
ends_with_install_folder() {
    read_system_path "$1"
    [ "$(echo "$path_value" | tr ';' '\n' | grep -v '^$' | tail -1)" = "$install_folder" ]
}
has_no_install_folder() {
    read_system_path "$1"
    [ -n "$path_value" ] && ! echo "$path_value" | grep -q -F 'Program Files\hi'
}
has_entry() {  # has_entry PREFIX PRODUCT_CODE VERSION: the Installed apps entry, as it should be
    uninstall_entry "$1" "$2" | tee "$scratch/entry"
    grep -qx -F "DisplayName=$product_name" "$scratch/entry" && grep -qx -F "DisplayVersion=$3" "$scratch/entry" &&
        grep -qx -F "Publisher=$publisher" "$scratch/entry" && grep -qx -F "InstallLocation=$install_folder" "$scratch/entry"
}
no_entry() { [ -z "$(uninstall_entry "$1" "$2")" ]; }
removed() { [ ! -e "$(installed_file "$1" hi.exe)" ] && [ ! -e "$(installed_file "$1" '')" ]; }
exits_with() {  # exits_with STATUS PREFIX COMMAND...: COMMAND, run by cmd, ends with STATUS
    # Asked of cmd: Unix sees only the low 8 bits of a Windows exit status (1603 arrives as 67).
    local want=$1 prefix=$2 line
    shift 2
    line=$(in_prefix "$prefix" cmd /v:on /c "$* & echo exit status !errorlevel!" 2>/dev/null | tr -d '\r' |
        grep '^exit status')
    echo "$line"
    [ "$line" = "exit status $want" ]
}

# --- The x86-64 MSI: install, look, run, uninstall.
fresh_prefix x64-install
check "msiexec /i: the x86-64 MSI installs (exit 0)" in_prefix "$prefix" msiexec /i "$(winpath "$x64_msi")" /qn
check "the installed hi.exe is the zip's, byte for byte" cmp "$(installed_file "$prefix" hi.exe)" "$scratch/win64-hi.exe"
check "the licence is installed beside it" cmp "$(installed_file "$prefix" LICENSE.txt)" "$project/LICENSE"
check "the system PATH ends with the install folder" ends_with_install_folder "$prefix"
check "the system PATH keeps the user's entries, in order and unexpanded" keeps_users_path "$prefix" "$install_folder"
check "Installed apps: DisplayName, DisplayVersion, Publisher, InstallLocation" has_entry "$prefix" "$x64_product" "$version"
check "cmd /c hi, in a new process, prints the five bytes" runs_hi "$prefix"
check "msiexec /x removes it (exit 0)" in_prefix "$prefix" msiexec /x "$x64_product" /qn
check "the uninstall removes hi.exe and its folder" removed "$prefix"
check "the uninstall removes the PATH entry" has_no_install_folder "$prefix"
check "the PATH after the uninstall is the user's" keeps_users_path "$prefix"
check "the uninstall removes the Installed apps entry" no_entry "$prefix" "$x64_product"

# --- An upgrade to 1.0.1 and the downgrade back. 1.0.1's hi.exe differs from 1.0.0's by bytes
# appended after the image, which the loader ignores. (Each cycle in a fresh prefix: Wine 8 leaves
# ';' behind in PATH, and a later ';;' stops its cmd's search.)
newer=1.0.1
mkdir -p "$scratch/newer/hi-$newer-win64/bin" "$scratch/newer/hi-$newer-win64/share/doc/hi"
{ cat "$scratch/win64-hi.exe"; printf 'hi %s' "$newer"; } >"$scratch/newer/hi-$newer-win64/bin/hi.exe"
cp "$project/LICENSE" "$scratch/newer/hi-$newer-win64/share/doc/hi/LICENSE"
(cd "$scratch/newer" && zip -q -r -X "../hi-$newer-win64.zip" "hi-$newer-win64")
SOURCE_DATE_EPOCH=$(date +%s) "$project/packaging/windows/msi.sh" x64 "$newer" "$scratch/hi-$newer-win64.zip" \
    "$scratch/hi-$newer-x64.msi"
newer_product=$(property "$scratch/hi-$newer-x64.msi" ProductCode)
fresh_prefix x64-upgrade
check "upgrade: $version installs" in_prefix "$prefix" msiexec /i "$(winpath "$x64_msi")" /qn
check "upgrade: $newer installs over it (exit 0)" in_prefix "$prefix" msiexec /i "$(winpath "$scratch/hi-$newer-x64.msi")" /qn
newer_in_place() {  # newer_in_place PREFIX: one entry, at the newer version, and its hi.exe
    has_entry "$1" "$newer_product" "$newer" && no_entry "$1" "$x64_product" &&
        cmp "$(installed_file "$1" hi.exe)" "$scratch/newer/hi-$newer-win64/bin/hi.exe"
}
check "upgrade: one entry, at $newer, and $newer's hi.exe" newer_in_place "$prefix"
check "downgrade: $version over $newer is refused (1603)" exits_with 1603 "$prefix" msiexec /i "$(winpath "$x64_msi")" /qn
check "downgrade: $newer stays, entry and file" newer_in_place "$prefix"

# --- 32-bit Windows: the x86 MSI installs, runs and uninstalls; the x86-64 MSI is refused.
if [ ! -e "$i386_root/.complete" ]; then
    fail "32-bit Windows: no i386 root at $i386_root (scripts/test makes it)"
else
    i386_prefix() {  # i386_prefix NAME: a fresh copy of the root's prefix, its server started, in $prefix
        prefix=$scratch/$1
        emulated_prefixes+=("$prefix")
        emulated_prefix[$prefix]=1
        "$emulated" i386 start "$i386_root" "$scratch" "$prefix"
    }
    i386_prefix x86-install
    x86_product=$(property "$x86_msi" ProductCode)
    check "x86: msiexec /i installs the x86 MSI (exit 0)" in_prefix "$prefix" msiexec /i "$(winpath "$x86_msi")" /qn
    check "x86: the installed hi.exe is the zip's" cmp "$(installed_file "$prefix" hi.exe)" "$scratch/win32-hi.exe"
    check "x86: the system PATH ends with the install folder" ends_with_install_folder "$prefix"
    check "x86: Installed apps: DisplayName, DisplayVersion, Publisher, InstallLocation" has_entry "$prefix" "$x86_product" "$version"
    check "x86: cmd /c hi, in a new process, prints the five bytes" runs_hi "$prefix"
    check "x86: msiexec /x removes it (exit 0)" in_prefix "$prefix" msiexec /x "$x86_product" /qn
    check "x86: the uninstall removes hi.exe and its folder" removed "$prefix"
    check "x86: the uninstall removes the PATH entry" has_no_install_folder "$prefix"
    i386_prefix x64-on-x86
    check "x86: the x86-64 MSI is refused as for another platform (1633)" \
        exits_with 1633 "$prefix" msiexec /i "$(winpath "$x64_msi")" /qn
    check "x86: the refused MSI installed nothing" no_entry "$prefix" "$x64_product"
    check "x86: the refused MSI left no folder" test ! -e "$prefix/drive_c/Program Files/hi"
fi

# --- winget: a portable zip, as winget installs it. The zip the manifest names, its hash checked,
# unpacked into a package folder, the alias linked into a Links folder on the user's PATH.
winget_dir=$(find "$dist/winget/manifests" -mindepth 4 -maxdepth 4 -type d -name "$version")
installer_manifest=$(ls "$winget_dir"/*.installer.yaml)
# The x64 zip's entry: its URL, hash and nested file with its alias, one a line.
winget_entry() {
    python3 - "$1" <<'PYTHON'
import sys, yaml
manifest = yaml.safe_load(open(sys.argv[1], encoding="utf-8"))
(entry,) = [i for i in manifest["Installers"] if i["Architecture"] == "x64" and i["InstallerType"] == "zip"]
(nested,) = entry["NestedInstallerFiles"]
print(entry["InstallerUrl"], entry["InstallerSha256"], nested["RelativeFilePath"], nested["PortableCommandAlias"], sep="\n")
PYTHON
}
# winget_install MANIFEST PREFIX: fails where the downloaded zip's hash is not the manifest's.
winget_install() {
    local manifest=$1 prefix=$2 url sha nested alias
    { read -r url; read -r sha; read -r nested; read -r alias; } < <(winget_entry "$manifest")
    local download=$scratch/winget-download/${url##*/}
    mkdir -p "$(dirname "$download")"
    cp "$dist/${url##*/}" "$download"
    [ "$(sha256sum "$download" | cut -d' ' -f1)" = "${sha,,}" ] || { echo "hash mismatch: refused"; return 1; }
    local local_app=$prefix/drive_c/users/$(id -un)/AppData/Local/Microsoft/WinGet
    local package=$local_app/Packages/HiAuthors.Hi_Microsoft.Winget.Source_8wekyb3d8bbwe
    mkdir -p "$package" "$local_app/Links"
    (cd "$package" && cmake -E tar xf "$download")
    ln "$package/$(echo "$nested" | tr '\\' /)" "$local_app/Links/$alias.exe"
    in_prefix "$prefix" reg add 'HKCU\Environment' /v PATH /t REG_EXPAND_SZ \
        /d '%USERPROFILE%\AppData\Local\Microsoft\WinGet\Links' /f >/dev/null 2>&1
}
fresh_prefix winget
check "winget: the zip's hash is the manifest's; unpacked and linked" winget_install "$installer_manifest" "$prefix"
check "winget: cmd /c hi, through the Links folder, prints the five bytes" runs_hi "$prefix"
# Every hash made the empty file's, which no zip has.
sed -E "s/(InstallerSha256: ')[0-9A-F]{64}/\1E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855/" \
    "$installer_manifest" >"$scratch/wrong.installer.yaml"
fresh_prefix winget-wrong
refused "winget: the zip's hash is the manifest's; unpacked and linked" \
    "winget: a manifest whose hash is not the zip's is refused" winget_install "$scratch/wrong.installer.yaml" "$prefix"

# --- Scoop: the zip for 64bit, its hash checked, unpacked, extract_dir taken, bin run.
scoop_install() {  # scoop_install MANIFEST DIR: prints bin's path under DIR
    python3 - "$1" "$dist" "$2" <<'PYTHON'
import hashlib, json, pathlib, sys, zipfile
manifest, dist, target = json.load(open(sys.argv[1], encoding="utf-8")), pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
entry = manifest["architecture"]["64bit"]
download = dist / entry["url"].rsplit("/", 1)[1]
if hashlib.sha256(download.read_bytes()).hexdigest() != entry["hash"].lower():
    sys.exit("hash mismatch: refused")
zipfile.ZipFile(download).extractall(target / "unpacked")
(target / "unpacked" / entry["extract_dir"]).rename(target / "current")
print(target / "current" / manifest["bin"].replace("\\", "/"))
PYTHON
}
mkdir "$scratch/scoop"
if program=$(scoop_install "$dist/scoop/hi.json" "$scratch/scoop"); then
    pass "scoop: the zip's hash is the manifest's; unpacked, extract_dir taken"
    in_prefix "$base" "$program" >"$scratch/scoop.out" 2>/dev/null || true
    check "scoop: bin prints the five bytes" five_bytes "$scratch/scoop.out"
else
    fail "scoop: the zip's hash is the manifest's; unpacked, extract_dir taken"
fi

# --- The manifests against the files.
check "the manifests against the files" python3 - "$dist" "$version" <<'PYTHON'
import hashlib, json, pathlib, re, subprocess, sys, yaml, zipfile
dist, version = pathlib.Path(sys.argv[1]), sys.argv[2]
problems = []
def sha(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()
def file_of(url):
    return dist / url.rsplit("/", 1)[1]
(folder,) = [p for p in (dist / "winget" / "manifests").glob(f"*/*/*/{version}")]
manifests = {p.name: yaml.safe_load(p.read_text(encoding="utf-8")) for p in folder.glob("*.yaml")}
types = sorted(m["ManifestType"] for m in manifests.values())
if types != ["defaultLocale", "installer", "version"]:
    problems.append(f"manifest types {types}")
for name, manifest in manifests.items():
    if manifest["PackageVersion"] != version or manifest["ManifestVersion"] != "1.28.0":
        problems.append(f"{name}: version {manifest['PackageVersion']}, manifest version {manifest['ManifestVersion']}")
    if not name.startswith(manifest["PackageIdentifier"] + "."):
        problems.append(f"{name} is not named after {manifest['PackageIdentifier']}")
identifier = manifests[next(iter(manifests))]["PackageIdentifier"]
publisher, package = identifier.split(".", 1)
if folder.relative_to(dist / "winget" / "manifests").parts != (identifier[0].lower(), publisher, package, version):
    problems.append(f"laid out in {folder}")
installer = next(m for m in manifests.values() if m["ManifestType"] == "installer")
seen = set()
for entry in installer["Installers"]:
    path = file_of(entry["InstallerUrl"])
    seen.add(path.name)
    if sha(path) != entry["InstallerSha256"].lower():
        problems.append(f"{path.name}: InstallerSha256 is not its hash")
    if version not in path.name:
        problems.append(f"{path.name}: not this version's")
    if entry["InstallerType"] == "zip":
        names = zipfile.ZipFile(path).namelist()
        for nested in entry["NestedInstallerFiles"]:
            if nested["RelativeFilePath"].replace("\\", "/") not in names:
                problems.append(f"{path.name}: no {nested['RelativeFilePath']}")
    else:
        table = subprocess.run(["msiinfo", "export", str(path), "Property"], check=True, capture_output=True, text=True).stdout
        properties = dict(line.split("\t", 1) for line in table.splitlines()[3:])
        (arp,) = entry["AppsAndFeaturesEntries"]
        if (entry["ProductCode"], arp["ProductCode"], arp["UpgradeCode"], arp["DisplayVersion"]) != (
                properties["ProductCode"], properties["ProductCode"], properties["UpgradeCode"], properties["ProductVersion"]):
            problems.append(f"{path.name}: the manifest's codes are not the MSI's {properties}")
        if properties["ProductVersion"] != version:
            problems.append(f"{path.name}: ProductVersion {properties['ProductVersion']}")
shipped = {p.name for p in dist.glob(f"hi-{version}-win*.zip")} | {p.name for p in dist.glob(f"hi-{version}-*.msi")}
if seen != shipped:
    problems.append(f"winget names {sorted(seen)}, dist/ ships {sorted(shipped)}")
raw = (dist / "scoop" / "hi.json").read_bytes()
if raw.startswith(b"\xef\xbb\xbf") or b"\t" in raw or raw.replace(b"\r\n", b"").count(b"\n") or not raw.endswith(b"\r\n"):
    problems.append("scoop/hi.json: not CRLF without a BOM and tabs")
scoop = json.loads(raw)
if scoop["version"] != version:
    problems.append(f"scoop version {scoop['version']}")
if sorted(scoop["architecture"]) != ["32bit", "64bit", "arm64"]:
    problems.append(f"scoop architectures {sorted(scoop['architecture'])}")
for cpu, entry in scoop["architecture"].items():
    path = file_of(entry["url"])
    if sha(path) != entry["hash"]:
        problems.append(f"scoop {cpu}: hash is not {path.name}'s")
    if f"{entry['extract_dir']}/{scoop['bin']}".replace("\\", "/") not in zipfile.ZipFile(path).namelist():
        problems.append(f"scoop {cpu}: no {scoop['bin']} under {entry['extract_dir']} in {path.name}")
print("\n".join(problems) or "manifests and files agree")
sys.exit(1 if problems else 0)
PYTHON

echo "$failures failed"
[ "$failures" -eq 0 ]
