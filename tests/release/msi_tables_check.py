#!/usr/bin/env python3
"""What Wine's Windows Installer forgives, read from the packages' own tables and summaries, as
Windows Installer's documentation gives their meaning:
  the system PATH entry: one Environment row whose name carries '=' (set on install), '-' (taken
      out again when the component is removed) and '*' (the machine's variable, this being a
      per-machine package), and whose value is "[~];" and the folder of the component that installs
      hi.exe: appended to what is there, one value. Wine's msiexec takes the entry out on uninstall
      with or without '-', and so an install-and-uninstall under Wine cannot show the flag missing;
      on Windows the folder would stay in every user's PATH. Both standard actions are sequenced.
  the package code (the summary's revision number): Windows Installer knows a package by it and
      caches it under it, so two packages that differ share none; Wine installs and upgrades
      whatever the codes. Packages are compared by their contents: every table, every stream but
      the Authenticode signature's, the summary but the code itself; the same contents (a rebuild,
      the signed and the unsigned package) must keep one code.
  the ProductCode: a new version with the same UpgradeCode (a major upgrade) needs a new one, and
      another CPU's package another one.
  the UpgradeCode: one for each CPU, which every version of that CPU's package keeps (or an upgrade
      would install beside the older one), and which no other CPU's shares (or one CPU's package
      would remove another's on the same machine, as x64 and Arm64 can be).
  the CPU, from the package's name (hi-<version>-<cpu>.msi): Windows Installer takes the platform
      from the summary's template alone ("Arm64;1033"), and Wine's for ARM64 installs an x64 package
      as well; the page count (the schema) that the platform needs, 500 for Arm64; a 64-bit
      platform's component marked 64-bit (msidbComponentAttributes64bit), and its folder under
      ProgramFiles64Folder, a 32-bit one's under ProgramFilesFolder, where Wine puts both alike;
      and the machine in the PE header of the hi.exe that the package's cabinet holds.
Prints each fault, or that the packages are sound.

    msi_tables_check.py MSI...
"""
import collections
import hashlib
import pathlib
import re
import struct
import subprocess
import sys
import tempfile

# The Authenticode signature's streams, and the summary, which is compared but for the code.
LEFT_OUT_STREAMS = {"\x05DigitalSignature", "\x05MsiDigitalSignatureEx", "DigitalSignature", "MsiDigitalSignatureEx",
                    "SummaryInformation", "\x05SummaryInformation"}


# Each CPU as Windows Installer and the PE format know it (beside this file).
from windows_facts import MSI_PLATFORMS, PE_MACHINES

COMPONENT_64BIT = 0x100  # msidbComponentAttributes64bit


def msiinfo(*arguments, binary=False):
    return subprocess.run(["msiinfo", *arguments], check=True, capture_output=True, text=not binary).stdout


def table(path, name):
    """A table's rows, as dicts by column name (msiinfo's archive form: names, types, key, rows)."""
    lines = msiinfo("export", str(path), name).splitlines()
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:]]


def summary(path):
    return dict(line.split(": ", 1) for line in msiinfo("suminfo", str(path)).splitlines() if ": " in line)


def package_code(path):
    return summary(path)["Revision number (UUID)"]


def contents(path):
    """A digest of everything in the package but its package code and its signature."""
    digest = hashlib.sha256()
    for name in sorted(set(msiinfo("tables", str(path)).split()) - {"_SummaryInformation"}):
        digest.update(f"table {name}\n{msiinfo('export', str(path), name)}".encode())
    for name in sorted(msiinfo("streams", str(path)).splitlines()):
        if name not in LEFT_OUT_STREAMS:
            digest.update(f"stream {name}\n".encode() + msiinfo("extract", str(path), name, binary=True))
    for key, value in sorted(summary(path).items()):
        if key != "Revision number (UUID)":
            digest.update(f"summary {key}: {value}\n".encode())
    return digest.hexdigest()


def environment_problems(path):
    problems = []
    rows = table(path, "Environment")
    files = {row["File"]: row for row in table(path, "File")}
    components = {row["Component"]: row for row in table(path, "Component")}
    program_component = files["hi.exe"]["Component_"] if "hi.exe" in files else None
    if len(rows) != 1:
        return [f"{path.name}: {len(rows)} Environment rows, not the one for PATH"]
    (row,) = rows
    prefix = re.match(r"[=+\-!*]*", row["Name"]).group()
    name, value = row["Name"][len(prefix):], row["Value"]
    where = f"{path.name}: Environment row {row['Environment']} ({row['Name']!r} = {value!r})"
    if name.upper() != "PATH":
        problems.append(f"{where}: sets {name!r}, not PATH")
    if "-" not in prefix:
        problems.append(f"{where}: no '-' in the name: Windows Installer would leave the folder in PATH "
                        "after an uninstall")
    if "*" not in prefix:
        problems.append(f"{where}: no '*' in the name: the user's PATH, not the machine's, in a per-machine package")
    if "=" not in prefix or "+" in prefix or "!" in prefix:
        problems.append(f"{where}: the name's prefix {prefix!r} is not '=' with '-' and '*' (set on install)")
    if row["Component_"] != program_component:
        problems.append(f"{where}: belongs to {row['Component_']}, not to hi.exe's component {program_component}")
    directory = components.get(program_component, {}).get("Directory_")
    if value != f"[~];[{directory}]":
        problems.append(f"{where}: not '[~];[{directory}]', hi.exe's folder appended to PATH as one value")
    sequence = {row["Action"] for row in table(path, "InstallExecuteSequence")}
    for action in ("WriteEnvironmentStrings", "RemoveEnvironmentStrings"):
        if action not in sequence:
            problems.append(f"{path.name}: no {action} in InstallExecuteSequence")
    return problems


def pe_machine(data):
    """The machine field of a PE image's COFF header."""
    (offset,) = struct.unpack_from("<I", data, 0x3C)
    if data[:2] != b"MZ" or data[offset:offset + 4] != b"PE\0\0":
        return None
    return struct.unpack_from("<H", data, offset + 4)[0]


def cpu_of(path):
    found = re.search(r"-([a-z0-9]+)\.msi$", path.name)
    return found.group(1) if found else None


def platform_problems(path):
    """The package against its CPU's platform: template, page count, component, folder, hi.exe."""
    cpu = cpu_of(path)
    if cpu not in MSI_PLATFORMS:
        return [f"{path.name}: no CPU of {sorted(MSI_PLATFORMS)} ends its name"]
    platform, pages, is_64bit = MSI_PLATFORMS[cpu]
    machine = PE_MACHINES[cpu]
    problems = []
    info = summary(path)
    template = info.get("Template", "")
    if template.split(";")[0] != platform:
        problems.append(f"{path.name}: the template is {template!r}, not {platform!r}: Windows Installer would "
                        f"take it for another CPU's package than {cpu}'s")
    page_count = int(info.get("Version", "0").split()[0])
    if page_count < pages:
        problems.append(f"{path.name}: page count {page_count}, but {platform} packages need {pages} or more")
    files = {row["File"]: row for row in table(path, "File")}
    components = {row["Component"]: row for row in table(path, "Component")}
    directories = {row["Directory"]: row for row in table(path, "Directory")}
    if "hi.exe" not in files:
        return problems + [f"{path.name}: no hi.exe in the File table"]
    component = components[files["hi.exe"]["Component_"]]
    if bool(int(component["Attributes"]) & COMPONENT_64BIT) != is_64bit:
        problems.append(f"{path.name}: hi.exe's component {component['Component']} has Attributes "
                        f"{component['Attributes']}: {'not ' if is_64bit else ''}marked 64-bit, on {platform}")
    folder = directories[component["Directory_"]]["Directory_Parent"]
    wanted = "ProgramFiles64Folder" if is_64bit else "ProgramFilesFolder"
    if folder != wanted:
        problems.append(f"{path.name}: hi.exe's folder is under {folder}, not {wanted}, on {platform}")
    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run(["msiextract", "-C", scratch, str(path)], check=True, capture_output=True)
        programs = list(pathlib.Path(scratch).rglob("hi.exe"))
        if len(programs) != 1:
            return problems + [f"{path.name}: its cabinet holds {len(programs)} hi.exe, not one"]
        found_machine = pe_machine(programs[0].read_bytes())
    if found_machine != machine:
        problems.append(f"{path.name}: its hi.exe is for the machine "
                        f"{hex(found_machine) if found_machine is not None else 'of no PE image'}, not {cpu}'s {machine:#x}")
    return problems


def main():
    paths = [pathlib.Path(argument) for argument in sys.argv[1:]]
    problems = []
    packages = []
    for path in paths:
        problems += environment_problems(path)
        problems += platform_problems(path)
        properties = {row["Property"]: row["Value"] for row in table(path, "Property")}
        packages.append((path, package_code(path), contents(path), properties))

    by_code = collections.defaultdict(set)
    by_contents = collections.defaultdict(set)
    for path, code, digest, _ in packages:
        by_code[code].add(digest)
        by_contents[digest].add(code)
    for code, digests in by_code.items():
        if len(digests) > 1:
            names = sorted(path.name for path, c, _, _ in packages if c == code)
            problems.append(f"{', '.join(names)}: different packages share the package code {code}")
    for digest, codes in by_contents.items():
        if len(codes) > 1:
            names = sorted(path.name for path, _, d, _ in packages if d == digest)
            problems.append(f"{', '.join(names)}: the same package under the package codes {sorted(codes)}")

    for index, (path, _, _, properties) in enumerate(packages):
        for other, _, _, other_properties in packages[index + 1:]:
            versions = (properties["ProductVersion"], other_properties["ProductVersion"])
            if properties["ProductCode"] == other_properties["ProductCode"] and (
                    versions[0] != versions[1] or properties["UpgradeCode"] != other_properties["UpgradeCode"]):
                problems.append(f"{path.name} ({versions[0]}) and {other.name} ({versions[1]}) share the ProductCode "
                                f"{properties['ProductCode']}: another version or CPU needs its own")

    upgrade_codes = collections.defaultdict(set)
    for path, _, _, properties in packages:
        upgrade_codes[cpu_of(path)].add(properties["UpgradeCode"])
    for cpu, codes in sorted(upgrade_codes.items()):
        if len(codes) > 1:
            names = sorted(path.name for path, _, _, _ in packages if cpu_of(path) == cpu)
            problems.append(f"{', '.join(names)}: the {cpu} packages have the UpgradeCodes {sorted(codes)}, not one")
    for cpu, codes in sorted(upgrade_codes.items()):
        for other, other_codes in sorted(upgrade_codes.items()):
            if cpu < other and codes & other_codes:
                problems.append(f"the {cpu} and {other} packages share the UpgradeCode {sorted(codes & other_codes)}: "
                                "one CPU's package would replace the other's")

    print("\n".join(problems) or f"{len(paths)} packages sound: PATH entry, CPU, package, product and upgrade codes")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
