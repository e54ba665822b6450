#!/usr/bin/env bash
# A release's Windows packages, installed the ways Windows users install them, under Wine, each
# install in a fresh copy of a Wine prefix:
#   the x86-64 MSI under wine64: msiexec /i, the installed hi.exe is the zip's, the system PATH
#       gains the install folder and keeps every entry of the user's (unexpanded, in order), the
#       "Installed apps" entry, `cmd /c hi` in a new process, and msiexec /x removing it all again;
#   an upgrade to the next release, NEWER_DIST (the release itself made it, with the version
#       raised), and the refused downgrade back;
#   each other CPU's MSI in its msi-root (cmake/windows-cpus.txt): x86's in the i386 root's 32-bit
#       Wine, ARM64's in the arm64-trixie root's Wine 10, whose Windows Installer is the first of
#       Debian's to put an Arm64 package under Program Files: install, the PATH and Installed apps
#       entries, run, repair, upgrade, refused downgrade, and an uninstall that leaves nothing; and
#       the ARM64 MSI refused on x86-64, the x86-64 MSI on x86 (1633);
#   winget's portable zip and Scoop's zip, installed by hand as those tools do, from their
#       manifests, a check for each step: the hash checked, unpacked, the command run; and Scoop's
#       manifest updated to the next release by its own checkver and autoupdate (which first must
#       give back the shipped manifest from this release), then installed from;
#   the manifests against the files (windows_manifests_check.py), which refuses a manifest with
#       a wrong hash, and the MSIs' tables where Wine's Windows Installer is more forgiving than
#       Windows' (msi_tables_check.py), which refuses the x86-64 package under ARM64's name.
# `cmd /c NAME` exits 0 under Wine even when NAME is not found, so only the bytes that come out
# count.
# LLVM_READOBJ reads the hi.exe headers for the manifests' check. Wine for x86-64 is HI_WINE64 and
# HI_WINESERVER in the environment, as configure found them.
#   windows_install_test.sh DIST VERSION NEWER_DIST NEWER_VERSION EMULATED_SH WINE_ROOTS LLVM_READOBJ
# WINE_ROOTS is the folder of the emulated Wine roots (harness/emulated.sh), each kept there as
# wine-<name>.
set -euo pipefail
for release in "$1" "$3"; do
    if [ ! -f "$release/SHA256SUMS" ]; then
        echo "FAILED: no release in $release (the test release.signed-release makes it)"
        exit 1
    fi
done
dist=$(realpath "$1")
version=$2
newer_release=$(realpath "$3")
newer=$4
emulated=$(realpath "$5")
wine_roots=$6
llvm_readobj=$7
project=$(cd "$(dirname "$0")/../.." && pwd)
source "$project/tests/support/checks.sh"
# Where this machine has no Wine for x86-64 (the build says why), nothing here can be tried.
if [ -n "${HI_WINE_MISSING:-}" ]; then
    echo "FAILED: the Windows installs need Wine for x86-64, and $HI_WINE_MISSING"
    exit 1
fi

scratch=$(mktemp -d)
chmod 0755 "$scratch"
prefixes=()    # wine64 prefixes to stop
emulated_prefixes=()  # ROOT-NAME:PREFIX, of the emulated roots' prefixes to stop
# stop_wine64 PREFIX: its server ended, and gone (wine-prefix.sh fails when it stays).
stop_wine64() { "$project/harness/wine-prefix.sh" stop "$1" "" "$HI_WINESERVER"; }
# wine64 ARG...: as every x86-64 Wine run of the suite, where /run/user is its own (without-run-user.sh).
wine64() { "$project/harness/without-run-user.sh" "$HI_WINE64" "$@"; }
cleanup() {
    local status=$? stayed=0
    for prefix in "${prefixes[@]}"; do
        stop_wine64 "$prefix" || stayed=1
    done
    for entry in "${emulated_prefixes[@]}"; do
        "$emulated" "${entry%%:*}" stop "$wine_roots/wine-${entry%%:*}" "$scratch" "${entry#*:}" || stayed=1
    done
    rm -rf "$scratch"
    if [ "$stayed" -ne 0 ]; then
        echo "FAILED: a Wine server stayed running after its stop (above)"
        exit 1
    fi
    exit "$status"
}
trap cleanup EXIT
export WINEDEBUG=-all
checks_start "$scratch"

# The MSIs from the scratch directory, which the emulated root sees at the same path.
mkdir "$scratch/dist"
cp "$dist"/*.msi "$newer_release"/*.msi "$scratch/dist/"
x64_msi=$scratch/dist/hi-$version-x64.msi
msi_of() { echo "$scratch/dist/hi-$1-$2.msi"; }  # msi_of VERSION CPU
# Each MSI CPU's zip, by the name cmake/windows-cpus.txt gives it, and the Wine root its MSI
# installs in (- for wine64 here).
declare -A zip_name msi_root
mapfile -t msi_cpus < <("$project/harness/architecture-fact" --windows --where msi yes)
for cpu in "${msi_cpus[@]}"; do
    zip_name[$cpu]=$("$project/harness/architecture-fact" --windows "$cpu" zip)
    msi_root[$cpu]=$("$project/harness/architecture-fact" --windows "$cpu" msi-root)
done
property() { msiinfo export "$1" Property | tr -d '\r' | awk -F'\t' -v name="$2" '$1 == name { print $2 }'; }

# --- wine64: a prefix made once, with a system PATH of the user's own, then copied for each case.
environment_key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
users_path='%SystemRoot%\system32;%SystemRoot%;C:\Program Files\Some Tool\bin;C:\tools'
base=$scratch/base-prefix
prefixes+=("$base")
# Started as the suite's prefixes are: a copy of the prefix that Wine sets up once a build tree
# (HI_WINE_TEMPLATE), saying why where it does not start.
step "the base prefix starts" "$project/harness/wine-prefix.sh" start "$base" "$HI_WINE64" "$HI_WINESERVER"
step "the base prefix has a system PATH of the user's own" \
    env WINEPREFIX="$base" "$project/harness/without-run-user.sh" "$HI_WINE64" \
    reg add "$environment_key" /v PATH /t REG_EXPAND_SZ /d "$users_path" /f </dev/null
stop_wine64 "$base"
# serve_wine64 PREFIX: the prefix's one server, started persistent and away from any step's pipes,
# as the suite's prefixes have theirs: each Wine run of a step is then its client. Without it each
# run started a server that ended with its last client, and a run starting as one ended could find
# none (once, in CI, a `reg query` right after `msiexec /x` read no PATH at all).
serve_wine64() { WINEPREFIX=$1 "$project/harness/without-run-user.sh" "$HI_WINESERVER" -p </dev/null >/dev/null 2>&1; }
fresh_prefix() {  # fresh_prefix NAME: a copy of the base prefix, in $prefix, its server started
    prefix=$scratch/$1
    cp -a "$base" "$prefix"
    prefixes+=("$prefix")
    serve_wine64 "$prefix"
}
declare -A emulated_prefix
in_prefix() {  # in_prefix PREFIX PROGRAM ARG...: a Wine run in PREFIX, wine64's or an emulated root's
    local prefix=$1
    shift
    local root=${emulated_prefix[$prefix]:-}
    if [ -n "$root" ]; then
        (cd "$scratch" && WINEPREFIX=$prefix "$emulated" "$root" run "$wine_roots/wine-$root" "$scratch" wine "$@" </dev/null)
    else
        (cd "$scratch" && WINEPREFIX=$prefix wine64 "$@" </dev/null)
    fi
}
restart() {  # restart PREFIX: its server stopped, so that a new process reads the changed registry
    local root=${emulated_prefix[$1]:-}
    if [ -n "$root" ]; then
        "$emulated" "$root" stop "$wine_roots/wine-$root" "$scratch" "$1"
        "$emulated" "$root" start "$wine_roots/wine-$root" "$scratch" "$1"
    else
        stop_wine64 "$1"
        serve_wine64 "$1"
    fi
}
# read_system_path PREFIX: the system PATH's type and value into $path_type and $path_value, and
# shown, for a failure's account.
read_system_path() {
    local line status=0
    in_prefix "$1" reg query "$environment_key" /v PATH >"$scratch/reg.out" 2>"$scratch/reg.err" || status=$?
    line=$(tr -d '\r' <"$scratch/reg.out" | sed -n 's/^ *PATH *\(REG_[A-Z_]*\) *\(.*\)$/\1 \2/p')
    path_type=${line%% *}
    path_value=${line#* }
    echo "PATH: $line"
    [ "$status" -eq 0 ] || echo "reg query ended with status $status: $(tr -d '\r' <"$scratch/reg.err" | tail -n 5)"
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
for cpu in "${msi_cpus[@]}"; do
    zip_member "$dist/hi-$version-${zip_name[$cpu]}.zip" bin/hi.exe "$scratch/$cpu-hi.exe"
done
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
chain
step "msiexec /i: the x86-64 MSI installs (exit 0)" in_prefix "$prefix" msiexec /i "$(winpath "$x64_msi")" /qn
step "the installed hi.exe is the zip's, byte for byte" cmp "$(installed_file "$prefix" hi.exe)" "$scratch/x64-hi.exe"
step "the licence is installed beside it" cmp "$(installed_file "$prefix" LICENSE.txt)" "$project/LICENSE"
step "the system PATH ends with the install folder" ends_with_install_folder "$prefix"
step "the system PATH keeps the user's entries, in order and unexpanded" keeps_users_path "$prefix" "$install_folder"
step "Installed apps: DisplayName, DisplayVersion, Publisher, InstallLocation" has_entry "$prefix" "$x64_product" "$version"
step "cmd /c hi, in a new process, prints the five bytes" runs_hi "$prefix"
step "msiexec /x removes it (exit 0)" in_prefix "$prefix" msiexec /x "$x64_product" /qn
step "the uninstall removes hi.exe and its folder" removed "$prefix"
step "the uninstall removes the PATH entry" has_no_install_folder "$prefix"
step "the PATH after the uninstall is the user's" keeps_users_path "$prefix"
step "the uninstall removes the Installed apps entry" no_entry "$prefix" "$x64_product"

# --- The next release's hi.exe, which an upgrade must leave in place: not the same bytes as this
# one's (its version resource differs), or the upgrade checks could not tell the two apart.
for cpu in "${msi_cpus[@]}"; do
    zip_member "$newer_release/hi-$newer-${zip_name[$cpu]}.zip" bin/hi.exe "$scratch/newer-$cpu-hi.exe"
done
newer_exe() { echo "$scratch/newer-$1-hi.exe"; }  # newer_exe CPU
check "the $newer hi.exe is not $version's" sh -c "! cmp -s '$(newer_exe x64)' '$scratch/x64-hi.exe'"
newer_x64_msi=$(msi_of "$newer" x64)
newer_x64_product=$(property "$newer_x64_msi" ProductCode)

# --- The x86-64 MSI's upgrade to the next release and the downgrade back. (Each cycle in a fresh prefix:
# Wine 8 leaves ';' behind in PATH, and a later ';;' stops its cmd's search.)
# newer_in_place PREFIX NEWER_PRODUCT OLDER_PRODUCT CPU: one entry, at the newer version, and
# the newer hi.exe.
newer_in_place() {
    has_entry "$1" "$2" "$newer" && no_entry "$1" "$3" && cmp "$(installed_file "$1" hi.exe)" "$(newer_exe "$4")"
}
fresh_prefix x64-upgrade
chain
step "upgrade: $version installs" in_prefix "$prefix" msiexec /i "$(winpath "$x64_msi")" /qn
step "upgrade: $newer installs over it (exit 0)" in_prefix "$prefix" msiexec /i "$(winpath "$newer_x64_msi")" /qn
step "upgrade: one entry, at $newer, and $newer's hi.exe" newer_in_place "$prefix" "$newer_x64_product" "$x64_product" x64
step "downgrade: $version over $newer is refused (1603)" exits_with 1603 "$prefix" msiexec /i "$(winpath "$x64_msi")" /qn
step "downgrade: $newer stays, entry and file" newer_in_place "$prefix" "$newer_x64_product" "$x64_product" x64

# --- Each other CPU's MSI, in the Wine root that installs it (its msi-root): install, look, run,
# repair, upgrade, the refused downgrade, and an uninstall that leaves nothing behind.
emulated_prefix_start() {  # emulated_prefix_start ROOT NAME: a fresh copy of ROOT's prefix, in $prefix, its server started
    prefix=$scratch/$2
    emulated_prefixes+=("$1:$prefix")
    emulated_prefix[$prefix]=$1
    "$emulated" "$1" start "$wine_roots/wine-$1" "$scratch" "$prefix"
}
# repairs PREFIX PRODUCT_CODE CPU: with the installed hi.exe deleted, a repair of the product (all
# of it, in Windows Installer's own default mode) puts the zip's back. (Wine's msiexec /f ends with
# status 1 whatever it is asked, so the repair is asked as the REINSTALL property, which /f sets.)
repairs() {
    rm "$(installed_file "$1" hi.exe)" &&
        in_prefix "$1" msiexec /i "$2" REINSTALL=ALL REINSTALLMODE=omus /qn &&
        cmp "$(installed_file "$1" hi.exe)" "$scratch/$3-hi.exe"
}
# Windows Installer's own record of a product, under its code packed as the registry keeps it: each
# of the first three groups reversed, then each byte of the last two with its two digits swapped.
packed_code() {
    local code=${1//[\{\}-]/}
    local packed="" index
    for index in 0:8 8:4 12:4; do
        packed+=$(echo "${code:${index%:*}:${index#*:}}" | rev)
    done
    for ((index = 16; index < 32; index += 2)); do
        packed+=${code:index+1:1}${code:index:1}
    done
    echo "$packed"
}
product_key() { echo "HKLM\\Software\\Classes\\Installer\\Products\\$(packed_code "$1")"; }
registered() { in_prefix "$1" reg query "$(product_key "$2")"; }  # registered PREFIX PRODUCT_CODE
not_registered() {  # not_registered PREFIX PRODUCT_CODE...: for each, no Installed apps entry, no product record
    local prefix=$1 code
    shift
    for code in "$@"; do
        no_entry "$prefix" "$code" || { echo "the Installed apps entry of $code stays"; return 1; }
        ! registered "$prefix" "$code" || { echo "$(product_key "$code") stays"; return 1; }
    done
}
for cpu in "${msi_cpus[@]}"; do
    root=${msi_root[$cpu]}
    if [ "$root" = - ]; then
        # x64's MSI installs under wine64, above; any other needs a root of its own.
        [ "$cpu" = x64 ] || fail "$cpu: its MSI has no msi-root to install in (cmake/windows-cpus.txt)"
        continue
    fi
    if [ ! -e "$wine_roots/wine-$root/.complete" ]; then
        fail "$cpu: no $root Wine root at $wine_roots/wine-$root, which installs its MSI (scripts/test makes it)"
        continue
    fi
    msi=$(msi_of "$version" "$cpu")
    newer_msi=$(msi_of "$newer" "$cpu")
    product=$(property "$msi" ProductCode)
    newer_product=$(property "$newer_msi" ProductCode)
    chain
    step "$cpu: the $root root's prefix starts" emulated_prefix_start "$root" "$cpu-install"
    step "$cpu: msiexec /i installs the $cpu MSI (exit 0)" in_prefix "$prefix" msiexec /i "$(winpath "$msi")" /qn
    step "$cpu: the installed hi.exe, under $install_folder, is the zip's" \
        cmp "$(installed_file "$prefix" hi.exe)" "$scratch/$cpu-hi.exe"
    step "$cpu: the system PATH ends with the install folder" ends_with_install_folder "$prefix"
    step "$cpu: Installed apps: DisplayName, DisplayVersion, Publisher, InstallLocation" \
        has_entry "$prefix" "$product" "$version"
    step "$cpu: cmd /c hi, in a new process, prints the five bytes" runs_hi "$prefix"
    step "$cpu: Windows Installer's record of the product is there, as the uninstall must not leave it" \
        registered "$prefix" "$product"
    step "$cpu: repair: a deleted hi.exe is put back (exit 0)" repairs "$prefix" "$product" "$cpu"
    # The upgrade and the refused downgrade in the same prefix, and then the uninstall of the newer.
    step "$cpu: upgrade: $newer installs over it (exit 0)" in_prefix "$prefix" msiexec /i "$(winpath "$newer_msi")" /qn
    step "$cpu: upgrade: one entry, at $newer, and $newer's hi.exe" \
        newer_in_place "$prefix" "$newer_product" "$product" "$cpu"
    step "$cpu: downgrade: $version over $newer is refused (1603)" \
        exits_with 1603 "$prefix" msiexec /i "$(winpath "$msi")" /qn
    step "$cpu: downgrade: $newer stays, entry and file" newer_in_place "$prefix" "$newer_product" "$product" "$cpu"
    step "$cpu: msiexec /x removes $newer (exit 0)" in_prefix "$prefix" msiexec /x "$newer_product" /qn
    step "$cpu: the uninstall removes hi.exe and its folder" removed "$prefix"
    step "$cpu: the uninstall removes the PATH entry" has_no_install_folder "$prefix"
    step "$cpu: the uninstall leaves no Installed apps entry and no record of either version" \
        not_registered "$prefix" "$newer_product" "$product"
done

# --- x86-64 Windows refuses the ARM64 MSI, and 32-bit Windows the x86-64 one: the platform each
# package's template names, as Windows Installer reads it.
arm64_msi=$(msi_of "$version" arm64)
fresh_prefix arm64-on-x64
chain
step "x86-64: the ARM64 MSI is refused as for another platform (1633)" \
    exits_with 1633 "$prefix" msiexec /i "$(winpath "$arm64_msi")" /qn
step "x86-64: the refused MSI installed nothing" no_entry "$prefix" "$(property "$arm64_msi" ProductCode)"
step "x86-64: the refused MSI left no folder" test ! -e "$prefix/drive_c/Program Files/hi"
x86_root=${msi_root[x86]:--}
if [ ! -e "$wine_roots/wine-$x86_root/.complete" ]; then
    fail "x86: the x86-64 MSI refused: not tried, since there is no $x86_root root at $wine_roots/wine-$x86_root"
else
    chain
    step "x86: the $x86_root root's prefix starts" emulated_prefix_start "$x86_root" x64-on-x86
    step "x86: the x86-64 MSI is refused as for another platform (1633)" \
        exits_with 1633 "$prefix" msiexec /i "$(winpath "$x64_msi")" /qn
    step "x86: the refused MSI installed nothing" no_entry "$prefix" "$x64_product"
    step "x86: the refused MSI left no folder" test ! -e "$prefix/drive_c/Program Files/hi"
fi

# --- winget: a portable zip, as winget installs it. The zip the manifest names, its hash checked,
# unpacked into a package folder, the alias linked into a Links folder on the user's PATH.
command=hi  # what users type, and what the runs below type
winget_dir=$(find "$dist/winget/manifests" -mindepth 4 -maxdepth 4 -type d -name "$version")
installer_manifest=$(ls "$winget_dir"/*.installer.yaml)
# winget_entry MANIFEST: the x64 zip's URL, hash, nested file and alias, into $url, $sha, $nested
# and $alias.
winget_entry() {
    local fields
    fields=$(python3 - "$1" <<'PYTHON'
import sys, yaml
manifest = yaml.safe_load(open(sys.argv[1], encoding="utf-8"))
(entry,) = [i for i in manifest["Installers"] if i["Architecture"] == "x64" and i["InstallerType"] == "zip"]
(nested,) = entry["NestedInstallerFiles"]
print(entry["InstallerUrl"], entry["InstallerSha256"], nested["RelativeFilePath"], nested["PortableCommandAlias"], sep="\n")
PYTHON
    ) || return 1
    { read -r url; read -r sha; read -r nested; read -r alias; } <<<"$fields"
    echo "$url $sha $nested $alias"
}
winget_download() {  # winget_download URL: the release's file of that name, as downloaded
    download=$scratch/winget-download/${1##*/}
    mkdir -p "$(dirname "$download")"
    cp "$dist/${1##*/}" "$download"
}
sha256_is() {  # sha256_is FILE HASH: in any case
    local actual
    actual=$(sha256sum "$1" | cut -d' ' -f1)
    echo "$1: $actual, wanted ${2,,}"
    [ "$actual" = "${2,,}" ]
}
local_app=
winget_unpack() {  # winget_unpack PREFIX ZIP: into the package folder, which goes into $package
    local_app=$1/drive_c/users/$(id -un)/AppData/Local/Microsoft/WinGet
    package=$local_app/Packages/HiAuthors.Hi_Microsoft.Winget.Source_8wekyb3d8bbwe
    mkdir -p "$package" "$local_app/Links" && (cd "$package" && cmake -E tar xf "$2")
}
links_on_path() {
    in_prefix "$1" reg add 'HKCU\Environment' /v PATH /t REG_EXPAND_SZ \
        /d '%USERPROFILE%\AppData\Local\Microsoft\WinGet\Links' /f
}
fresh_prefix winget
chain
step "winget: the manifest names the x64 zip, its hash, its nested hi.exe and alias" winget_entry "$installer_manifest"
step "winget: the zip downloaded" winget_download "$url"
step "winget: the zip's SHA-256 is the manifest's" sha256_is "$download" "$sha"
step "winget: unpacked into its package folder" winget_unpack "$prefix" "$download"
step "winget: the nested file linked into Links as the alias" \
    ln "$package/$(echo "$nested" | tr '\\' /)" "$local_app/Links/$alias.exe"
step "winget: Links on the user's PATH" links_on_path "$prefix"
step "winget: cmd /c $command, through the Links folder, prints the five bytes" runs_hi "$prefix"

# --- Scoop: the zip for 64bit, its hash checked, unpacked, extract_dir taken as the app's folder,
# bin run (Scoop's shim takes bin's name).
# scoop_field MANIFEST KEY...: a value of the manifest, under 64bit's architecture where it is there.
scoop_field() {
    python3 - "$@" <<'PYTHON'
import json, sys
manifest = json.load(open(sys.argv[1], encoding="utf-8"))
value = manifest["architecture"]["64bit"] if sys.argv[2] in manifest["architecture"]["64bit"] else manifest
for key in sys.argv[2:]:
    value = value[key]
print(value)
PYTHON
}
unix_path() { echo "$1" | tr '\\' /; }
scoop_read() {  # scoop_read MANIFEST: 64bit's url, hash, extract_dir and bin
    url=$(scoop_field "$1" url) && hash=$(scoop_field "$1" hash) && extract_dir=$(scoop_field "$1" extract_dir) &&
        bin=$(unix_path "$(scoop_field "$1" bin)") && echo "$url $hash $extract_dir $bin"
}
scoop_unpack() { mkdir -p "$1/unpacked" && (cd "$1/unpacked" && cmake -E tar xf "$2"); }  # scoop_unpack APP ZIP
scoop_take_extract_dir() {  # scoop_take_extract_dir APP
    if [ ! -d "$1/unpacked/$extract_dir" ]; then
        echo "extract_dir '$extract_dir' is not in the zip, whose top holds: $(ls "$1/unpacked" | paste -sd' ')"
        return 1
    fi
    mv "$1/unpacked/$extract_dir" "$1/current"
}
scoop_run() {  # scoop_run APP
    in_prefix "$base" "$1/current/$bin" >"$scratch/scoop.out" 2>/dev/null || true
    od -An -tx1 "$scratch/scoop.out"
    five_bytes "$scratch/scoop.out"
}
# scoop_install NAME MANIFEST RELEASE_DIR: a chain of steps, as Scoop installs from MANIFEST, the
# release's files standing for its URLs.
scoop_install() {
    local name=$1 manifest=$2 release=$3 app=$scratch/scoop-$1
    chain
    step "scoop $name: the manifest names the 64bit zip, its hash, extract_dir and bin" scoop_read "$manifest"
    step "scoop $name: the zip's SHA-256 is the manifest's" sha256_is "$release/${url##*/}" "$hash"
    step "scoop $name: unpacked" scoop_unpack "$app" "$release/${url##*/}"
    step "scoop $name: extract_dir is a folder of the zip, taken as the app's" scoop_take_extract_dir "$app"
    step "scoop $name: bin is in it" test -f "$app/current/$bin"
    step "scoop $name: bin's shim is named $command" test "$(basename "$bin" .exe)" = "$command"
    step "scoop $name: bin prints the five bytes" scoop_run "$app"
}
scoop_install "$version" "$dist/scoop/hi.json" "$dist"
# The model of checkver and autoupdate, held to the manifest the release ships: over this release,
# it must give that manifest back, field for field.
same_json() {  # same_json A B: the same JSON values, or both shown
    python3 - "$@" <<'PYTHON'
import json, sys
first, second = (json.load(open(path, encoding="utf-8")) for path in sys.argv[1:3])
if first != second:
    sys.exit(f"{sys.argv[1]}:\n{json.dumps(first, indent=1)}\n{sys.argv[2]}:\n{json.dumps(second, indent=1)}")
PYTHON
}
chain
step "scoop: checkver and autoupdate over the $version release run" \
    python3 "$project/tests/release/scoop_autoupdate.py" "$dist/scoop/hi.json" "$dist" "$scratch/hi-$version-again.json"
step "scoop: over the $version release they give back the manifest it ships" \
    same_json "$scratch/hi-$version-again.json" "$dist/scoop/hi.json"
# A bucket's update to the next release: checkver finds its version in its SHA256SUMS, autoupdate writes
# the manifest, which then installs.
step "scoop: checkver and autoupdate write the $newer manifest from its SHA256SUMS" \
    python3 "$project/tests/release/scoop_autoupdate.py" "$dist/scoop/hi.json" "$newer_release" "$scratch/hi-$newer.json"
step "scoop: the updated manifest is for $newer" test "$(scoop_field "$scratch/hi-$newer.json" version)" = "$newer"
scoop_install "$newer" "$scratch/hi-$newer.json" "$newer_release"

# --- The manifests against the files; the MSIs' tables, with each MSI rebuilt from its zip at the
# release's time, which must be the same package under the same code.
check "the manifests against the files" python3 "$project/tests/release/windows_manifests_check.py" "$dist" \
    "$version" "$command" "$llvm_readobj"
# A copy of the release whose winget manifest gives every file the empty file's hash, which no file has.
cp -a "$dist" "$scratch/wrong-hash"
sed -i -E "s/(InstallerSha256: '?)[0-9A-F]{64}/\1E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855/" \
    "$scratch"/wrong-hash/winget/manifests/*/*/*/"$version"/*.installer.yaml
wrong_hash_named() {
    ! python3 "$project/tests/release/windows_manifests_check.py" "$scratch/wrong-hash" "$version" "$command" \
        "$llvm_readobj" >"$scratch/wrong-hash.out" && cat "$scratch/wrong-hash.out" &&
        grep -q "InstallerSha256 is not the file's hash" "$scratch/wrong-hash.out"
}
if ! passed "the manifests against the files"; then
    fail "the manifests' check refuses a wrong InstallerSha256: not tried, since \"the manifests against the files\" did not pass"
else
    check "the manifests' check refuses a wrong InstallerSha256, by name" wrong_hash_named
fi
# Each CPU's MSI rebuilt from its zip at the release's time: the same package, under the same code.
rebuilt=()
for cpu in "${msi_cpus[@]}"; do
    SOURCE_DATE_EPOCH=$("$project/scripts/lib/source-date-epoch" "$project") "$project/packaging/windows/msi.sh" "$cpu" \
        "$version" "$dist/hi-$version-${zip_name[$cpu]}.zip" "$scratch/rebuilt-hi-$version-$cpu.msi"
    rebuilt+=("$scratch/rebuilt-hi-$version-$cpu.msi")
done
tables_check="the MSIs' tables: PATH entry, CPU, package, product and upgrade codes"
check "$tables_check" python3 "$project/tests/release/msi_tables_check.py" "$scratch"/dist/*.msi "${rebuilt[@]}"
# The x86-64 package under the ARM64 package's name: its template and its hi.exe are another CPU's.
mkdir "$scratch/misnamed"
cp "$x64_msi" "$scratch/misnamed/hi-$version-arm64.msi"
for refusal in "the template is 'x64;1033', not 'Arm64'" "its hi.exe is for the machine 0x8664, not arm64's"; do
    refused "$tables_check" "the tables' check refuses the x86-64 package as ARM64's: $refusal" "$refusal" \
        python3 "$project/tests/release/msi_tables_check.py" "$scratch/misnamed/hi-$version-arm64.msi"
done

checks_done
