#!/usr/bin/env python3
"""The release's winget and Scoop manifests against the files they name, each read for itself, and
against cmake/windows-cpus.txt for the CPUs they must have:
hashes, the nested path, the MSIs' codes and version; each entry's Architecture from the file (an
MSI's summary template, the machine of the hi.exe in a zip); an MSI entry's Scope from the MSI's
ALLUSERS; MinimumOSVersion as the lowest Windows where winget and every hi.exe run (winget's floor as
winget's own documentation states it, held here apart from the writer's setting; each hi.exe's
operating-system and subsystem versions as LLVM_READOBJ reports them); the manifest version from
packaging/identity.json; every value a string as
winget's YAML reader takes the text; the command users type (COMMAND) as winget's Commands and
alias and as the name of Scoop's shim. Prints each disagreement, or that all agree.

    windows_manifests_check.py DIST VERSION COMMAND LLVM_READOBJ
"""
import hashlib
import json
import pathlib
import re
import subprocess
import sys
import tempfile
import zipfile

import yaml

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "scripts" / "lib"))
import tables  # noqa: E402  (scripts/lib/tables.py: cmake/windows-cpus.txt, by column name)

import windows_facts  # noqa: E402  (beside this file: each CPU's PE, Windows Installer and Scoop names)

# Winget's name for the CPU, by the name each format gives it.
PE_MACHINES = {machine: cpu for cpu, machine in windows_facts.PE_MACHINES.items()}
MSI_PLATFORMS = {platform: cpu for cpu, (platform, _, _) in windows_facts.MSI_PLATFORMS.items()}
SCOOP_ARCHITECTURES = {name: cpu for cpu, name in windows_facts.SCOOP_ARCHITECTURES.items()}
# The oldest Windows that winget runs on, from winget's documentation (Microsoft Learn, "Use WinGet
# to install and manage applications": "only supported on Windows 10 version 1809 (build 17763) or
# later"). Kept here, not read from packaging/identity.json, so that a wrong floor there is seen.
WINGET_OLDEST_WINDOWS = (10, 0, 17763, 0)


def sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def pe_headers(llvm_readobj, program):
    """The machine and the Windows version the image asks of the loader, as llvm-readobj reads its
    headers: the higher of the operating-system and subsystem versions."""
    with tempfile.NamedTemporaryFile(suffix=".exe") as image:
        image.write(program)
        image.flush()
        headers = subprocess.run([llvm_readobj, "--file-headers", image.name], check=True, capture_output=True,
                                 text=True).stdout
    field = {name: int(value, 0) for name, value in re.findall(r"^\s*(\w+): (?:\w+ \()?(0x[0-9A-Fa-f]+|\d+)\)?$",
                                                                headers, re.M)}
    os_version = (field["MajorOperatingSystemVersion"], field["MinorOperatingSystemVersion"])
    subsystem_version = (field["MajorSubsystemVersion"], field["MinorSubsystemVersion"])
    return PE_MACHINES.get(field["Machine"], hex(field["Machine"])), max(os_version, subsystem_version) + (0, 0)


def version_tuple(text):
    parts = [int(part) for part in str(text).split(".")]
    return tuple(parts + [0] * (4 - len(parts)))


def dotted(version):
    return ".".join(map(str, version))


def msi_properties(path):
    table = subprocess.run(["msiinfo", "export", str(path), "Property"], check=True, capture_output=True,
                           text=True).stdout
    return dict(line.split("\t", 1) for line in table.splitlines()[3:] if "\t" in line)


def msi_platform(path):
    """The CPU in the summary's template ("x64;1033"), the one Windows Installer checks."""
    summary = subprocess.run(["msiinfo", "suminfo", str(path)], check=True, capture_output=True, text=True).stdout
    (template,) = [line.split(":", 1)[1].strip() for line in summary.splitlines() if line.startswith("Template:")]
    platform = template.split(";", 1)[0]
    return MSI_PLATFORMS.get(platform, platform)


def msi_scope(properties):
    """Per machine or per user, by ALLUSERS (and MSIINSTALLPERUSER, where ALLUSERS is 2)."""
    all_users = properties.get("ALLUSERS", "")
    if all_users == "1":
        return "machine"
    if all_users == "2":
        return "user" if properties.get("MSIINSTALLPERUSER") == "1" else "machine"
    return "user"


# Plain (unquoted) scalars that a YAML reader takes as something other than a string: the null,
# booleans, numbers of YAML 1.2's core schema, and the further booleans, numbers and dates of YAML
# 1.1, which many readers still follow.
NOT_A_STRING = re.compile(r"""(?x)^(?:
    ~|null|Null|NULL|
    y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF|
    [-+]?(?:0|[1-9][0-9_]*)|0o?[0-7_]+|0x[0-9a-fA-F_]+|0b[01_]+|[-+]?[1-9][0-9_]*(?::[0-5]?[0-9])+|
    [-+]?(?:\.[0-9]+|[0-9][0-9_]*(?:\.[0-9_]*)?)(?:[eE][-+]?[0-9]+)?|[-+]?\.(?:inf|Inf|INF)|\.(?:nan|NaN|NAN)|
    [0-9]{4}-[0-9]{1,2}-[0-9]{1,2}(?:[Tt\s].*)?
)$""")


def plain_scalars(node, where=""):
    """Each scalar of a composed YAML document written without quotes, with its path and text."""
    if isinstance(node, yaml.MappingNode):
        for key, value in node.value:
            yield from plain_scalars(value, f"{where}.{key.value}" if where else str(key.value))
    elif isinstance(node, yaml.SequenceNode):
        for index, value in enumerate(node.value):
            yield from plain_scalars(value, f"{where}[{index}]")
    elif node.style is None:
        yield where, node.value


def main():
    dist, version, command, llvm_readobj = pathlib.Path(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    identity = json.loads((pathlib.Path(__file__).resolve().parents[2] / "packaging" / "identity.json").read_text())
    manifest_version = identity["winget"]["manifestVersion"]
    winget_floor = WINGET_OLDEST_WINDOWS
    problems = []

    def file_of(url):
        return dist / url.rsplit("/", 1)[1]

    # Every hi.exe in the zips, by zip: its machine and the Windows it needs.
    programs = {}
    for path in dist.glob(f"hi-{version}-win*.zip"):
        with zipfile.ZipFile(path) as archive:
            (name,) = [n for n in archive.namelist() if n.endswith("/bin/hi.exe")]
            programs[path.name] = pe_headers(llvm_readobj, archive.read(name))
    needed = max([winget_floor] + [windows for _, windows in programs.values()])

    (folder,) = list((dist / "winget" / "manifests").glob(f"*/*/*/{version}"))
    texts = {p.name: p.read_text(encoding="utf-8") for p in folder.glob("*.yaml")}
    manifests = {name: yaml.safe_load(text) for name, text in texts.items()}
    types = sorted(m["ManifestType"] for m in manifests.values())
    if types != ["defaultLocale", "installer", "version"]:
        problems.append(f"winget: manifest types {types}")
    for name, manifest in manifests.items():
        if manifest["PackageVersion"] != version or manifest["ManifestVersion"] != manifest_version:
            problems.append(f"{name}: PackageVersion {manifest['PackageVersion']!r}, ManifestVersion "
                            f"{manifest['ManifestVersion']!r}")
        if not name.startswith(manifest["PackageIdentifier"] + "."):
            problems.append(f"{name} is not named after {manifest['PackageIdentifier']}")
        # Every field hi's manifests use is a string, a list or a mapping in winget's schema: a
        # version such as 1.10 written bare would read as a number, as the text stands.
        for where, text in plain_scalars(yaml.compose(texts[name])):
            if NOT_A_STRING.match(text):
                problems.append(f"{name}: {where} is written {text}, which reads as no string: quote it")
    identifier = next(iter(manifests.values()))["PackageIdentifier"]
    publisher, package = identifier.split(".", 1)
    if folder.relative_to(dist / "winget" / "manifests").parts != (identifier[0].lower(), publisher, package, version):
        problems.append(f"winget: laid out in {folder}")
    installer = next(m for m in manifests.values() if m["ManifestType"] == "installer")

    minimum = installer.get("MinimumOSVersion", "0")
    if version_tuple(minimum) < winget_floor:
        problems.append(f"MinimumOSVersion {minimum} is below {dotted(winget_floor)}, the oldest Windows winget runs on")
    elif version_tuple(minimum) > needed:
        problems.append(f"MinimumOSVersion {minimum} turns away Windows that hi.exe and winget run on: they need "
                        f"{dotted(needed)} (hi.exe's headers ask for "
                        f"{', '.join(sorted({dotted(w) for _, w in programs.values()}))})")
    if installer.get("Commands") != [command]:
        problems.append(f"Commands {installer.get('Commands')!r} is not [{command!r}], the command users type")

    seen = set()
    for entry in installer["Installers"]:
        path = file_of(entry["InstallerUrl"])
        seen.add(path.name)
        what = f"winget {entry['InstallerType']} entry for {path.name}"
        if not path.exists():
            problems.append(f"{what}: no such file in the release")
            continue
        if sha256(path) != entry["InstallerSha256"].lower():
            problems.append(f"{what}: InstallerSha256 is not the file's hash")
        if version not in path.name:
            problems.append(f"{what}: not this version's file")
        if entry["InstallerType"] == "zip":
            names = zipfile.ZipFile(path).namelist()
            for nested in entry["NestedInstallerFiles"]:
                if nested["RelativeFilePath"].replace("\\", "/") not in names:
                    problems.append(f"{what}: no {nested['RelativeFilePath']} in it")
                if nested.get("PortableCommandAlias") != command:
                    problems.append(f"{what}: PortableCommandAlias {nested.get('PortableCommandAlias')!r} is not "
                                    f"{command!r}, the command users type")
            machine = programs[path.name][0]
            if entry["Architecture"] != machine:
                problems.append(f"{what}: Architecture {entry['Architecture']}, but its hi.exe is for {machine}")
        else:
            properties = msi_properties(path)
            (arp,) = entry["AppsAndFeaturesEntries"]
            if (entry["ProductCode"], arp["ProductCode"], arp["UpgradeCode"], arp["DisplayVersion"]) != (
                    properties["ProductCode"], properties["ProductCode"], properties["UpgradeCode"],
                    properties["ProductVersion"]):
                problems.append(f"{what}: the manifest's codes are not the MSI's {properties}")
            if properties["ProductVersion"] != version:
                problems.append(f"{what}: ProductVersion {properties['ProductVersion']}")
            platform = msi_platform(path)
            if entry["Architecture"] != platform:
                problems.append(f"{what}: Architecture {entry['Architecture']}, but the MSI's template is for {platform}")
            scope = msi_scope(properties)
            if entry.get("Scope") != scope:
                problems.append(f"{what}: Scope {entry.get('Scope')!r}, but the MSI installs per {scope} "
                                f"(ALLUSERS={properties.get('ALLUSERS', '')!r})")
    shipped = {p.name for p in dist.glob(f"hi-{version}-win*.zip")} | {p.name for p in dist.glob(f"hi-{version}-*.msi")}
    if seen != shipped:
        problems.append(f"winget names {sorted(seen)}, the release ships {sorted(shipped)}")
    # A zip for every CPU of cmake/windows-cpus.txt, and an MSI for each of those with one.
    cpus = tables.windows_cpus()
    wanted = sorted([(row["cpu"], "zip") for row in cpus] + [(row["cpu"], "msi") for row in cpus if row["msi"] == "yes"])
    entries = sorted((entry["Architecture"], entry["InstallerType"]) for entry in installer["Installers"])
    if entries != wanted:
        problems.append(f"winget has the installers {entries}, but cmake/windows-cpus.txt wants {wanted}")

    raw = (dist / "scoop" / "hi.json").read_bytes()
    if raw.startswith(b"\xef\xbb\xbf") or b"\t" in raw or raw.replace(b"\r\n", b"").count(b"\n") or not raw.endswith(b"\r\n"):
        problems.append("scoop/hi.json: not CRLF without a BOM and tabs")
    scoop = json.loads(raw)
    if scoop["version"] != version:
        problems.append(f"scoop: version {scoop['version']!r}")
    if sorted(scoop["architecture"]) != sorted(row["scoop"] for row in cpus):
        problems.append(f"scoop: architectures {sorted(scoop['architecture'])}")
    shim = scoop["bin"].replace("\\", "/").rsplit("/", 1)[-1]
    if shim.lower() != f"{command}.exe":
        problems.append(f"scoop: bin {scoop['bin']!r} makes the shim {shim.rsplit('.', 1)[0]!r}, not {command!r}")
    for cpu, entry in scoop["architecture"].items():
        path = file_of(entry["url"])
        if not path.exists():
            problems.append(f"scoop {cpu}: no {path.name} in the release")
            continue
        if sha256(path) != entry["hash"]:
            problems.append(f"scoop {cpu}: hash is not {path.name}'s")
        if f"{entry['extract_dir']}/{scoop['bin']}".replace("\\", "/") not in zipfile.ZipFile(path).namelist():
            problems.append(f"scoop {cpu}: no {scoop['bin']} under {entry['extract_dir']} in {path.name}")
        if programs.get(path.name, ("",))[0] != SCOOP_ARCHITECTURES.get(cpu):
            problems.append(f"scoop {cpu}: {path.name}'s hi.exe is for {programs.get(path.name, ('nothing',))[0]}")

    print("\n".join(problems) or "manifests and files agree")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
