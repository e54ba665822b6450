#!/usr/bin/env bash
# Builds hi's Windows Installer package for one CPU from that CPU's zip, as the release ships it
# (signed, where hi.exe is signed): wixl compiles packaging/windows/hi.wxs with the names of
# packaging/identity.json, and msibuild adds what wixl has no element for: the install folder
# appended to the system PATH (the Environment table and its two standard actions, which remove
# exactly that entry on uninstall) and the package code.
# The same zip gives the same bytes: every time in the package (the summary's, the cabinet's) is
# SOURCE_DATE_EPOCH's, through libfaketime and the staged files' own times, and every code comes
# from the UpgradeCode of the CPU: the ProductCode from it and the version, the package code from
# it and the package's own bytes.
#   msi.sh CPU VERSION ZIP OUT     CPU: winget's name, of a row of cmake/windows-cpus.txt with an MSI
set -euo pipefail
cpu=$1
version=$2
zip=$(realpath "$3")
out=$(realpath -m "$4")
project=$(cd "$(dirname "$0")/../.." && pwd)
epoch=${SOURCE_DATE_EPOCH:?msi.sh needs SOURCE_DATE_EPOCH}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# identity NAME...: the named fields of identity.json, one a line; the CPU's under "windows".
identity() {
    python3 - "$project/packaging/identity.json" "$cpu" "$version" "$@" <<'PYTHON'
import json, sys, uuid
path, cpu, version, *names = sys.argv[1:]
identity = json.load(open(path, encoding="utf-8"))
windows = identity["windows"][cpu]
upgrade = uuid.UUID(windows["upgradeCode"])
derived = {
    "productCode": uuid.uuid5(upgrade, f"product {version}"),
    "componentCode": uuid.uuid5(upgrade, "component hi.exe"),
}
for name in names:
    print(str(derived[name]).upper() if name in derived else windows.get(name, identity.get(name)))
PYTHON
}
mapfile -t fields < <(identity name publisher summary homepage upgradeCode productCode componentCode)
name=${fields[0]} publisher=${fields[1]} summary=${fields[2]} homepage=${fields[3]}
upgrade_code=${fields[4]} product_code=${fields[5]} component_code=${fields[6]}
# Windows Installer takes the package's CPU from the summary's template alone. wixl knows x86 and
# x64, so the ARM64 package is built as a 64-bit one and then given its own template: its tables,
# a 64-bit component under ProgramFiles64Folder and schema 500, are what ARM64 needs.
case $cpu in
x64) wixl_arch=x64 program_files=ProgramFiles64Folder win64=yes template="x64;1033" ;;
x86) wixl_arch=x86 program_files=ProgramFilesFolder win64=no template="Intel;1033" ;;
arm64) wixl_arch=x64 program_files=ProgramFiles64Folder win64=yes template="Arm64;1033" ;;
*) echo "msi.sh: no Windows Installer package for the CPU '$cpu'" >&2; exit 2 ;;
esac

# The files as the zip holds them, staged with the one time and the modes a package gives them.
mkdir "$scratch/zip" "$scratch/stage"
(cd "$scratch/zip" && cmake -E tar xf "$zip")
install -m 0755 "$scratch"/zip/*/bin/hi.exe "$scratch/stage/hi.exe"
install -m 0644 "$scratch"/zip/*/share/doc/hi/LICENSE "$scratch/stage/LICENSE.txt"
touch -d "@$epoch" "$scratch/stage"/*

cp "$project/packaging/windows/hi.wxs" "$scratch/stage/hi.wxs"
# Environment: "=-*PATH" sets the system (*) variable, removing (-) the entry again on uninstall;
# "[~];" appends to what is there.
{
    printf 'Environment\tName\tValue\tComponent_\n'  # an archive table's columns, types and key
    printf 's72\tl255\tL255\ts72\n'
    printf 'Environment\tEnvironment\n'
    printf 'AppendInstallFolderToPath\t=-*PATH\t[~];[INSTALLDIR]\tProgram\n'
} >"$scratch/stage/Environment.idt"
# at_source_date COMMAND...: COMMAND with the clock at SOURCE_DATE_EPOCH, through libfaketime
# itself rather than its faketime wrapper, and so whatever clock the caller fakes (reprotest does);
# file times are left as they are.
at_source_date() {
    env -u FAKETIME_SHARED LD_PRELOAD='/usr/$LIB/faketime/libfaketime.so.1' NO_FAKE_STAT=1 TZ=UTC \
        FAKETIME="@$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')" "$@"
}
(
    cd "$scratch/stage"
    at_source_date wixl --arch "$wixl_arch" -D "Name=$name" -D "Version=$version" \
        -D "Publisher=$publisher" -D "Summary=$summary" -D "Homepage=$homepage" -D "ProductCode=$product_code" \
        -D "UpgradeCode=$upgrade_code" -D "ComponentCode=$component_code" -D "ProgramFilesFolder=$program_files" \
        -D "Win64=$win64" -o hi.msi hi.wxs
    at_source_date msibuild hi.msi -i Environment.idt \
        -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('RemoveEnvironmentStrings', 3300)" \
        -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('WriteEnvironmentStrings', 5200)" \
        -s "$name $version" "$publisher" "$template" "{00000000-0000-0000-0000-000000000000}"
    # Windows Installer knows a package by its package code, and keeps a copy of it under that code:
    # packages that differ in any byte must not share one, and the same package must keep its own
    # (built again, or signed afterwards). So the code is a name-based UUID of the package's bytes
    # as built with a zero code, in the CPU's UpgradeCode's namespace.
    package_code=$(python3 -c 'import hashlib, sys, uuid
digest = hashlib.sha256(open("hi.msi", "rb").read()).hexdigest()
print(str(uuid.uuid5(uuid.UUID(sys.argv[1]), digest)).upper())' "$upgrade_code")
    at_source_date msibuild hi.msi -s "$name $version" "$publisher" "$template" "{$package_code}"
)
mv "$scratch/stage/hi.msi" "$out"
chmod 0644 "$out"
