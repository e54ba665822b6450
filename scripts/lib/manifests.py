#!/usr/bin/env python3
"""Writes the release's Windows package manager manifests into DIST, over the files as they ship
(signed, where signed), so that every hash is the published file's:

  winget/manifests/<letter>/<Publisher>/<Package>/<version>/   the multi-file form (version,
      installer and en-US defaultLocale manifests, in the manifest version identity.json names):
      each CPU's zip as a portable nested installer with the alias "hi", and each MSI with its
      codes as msiinfo reads them from the MSI itself; the minimum Windows is the higher of
      winget's own (identity.json's winget.minimumWindows: winget runs on Windows 10 1809, build
      17763, and later) and what each hi.exe's headers ask of the loader; written with PyYAML,
      every value a string;
  scoop/hi.json   a Scoop manifest of every CPU's zip, with checkver (the first CPU's zip) and
      autoupdate reading the release's SHA256SUMS; CRLF, no BOM, no tabs, as Scoop's buckets keep
      them.

The CPUs, their zips and MSIs, and winget's and Scoop's names for them come from
cmake/windows-cpus.txt; names, publisher, licence and winget's policy from packaging/identity.json;
the URLs are RELEASE_URL (where DIST is published) followed by each file's name.

    manifests.py DIST VERSION RELEASE_URL
"""
import datetime
import hashlib
import json
import os
import pathlib
import struct
import subprocess
import sys
import zipfile

import yaml

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import tables  # noqa: E402  (scripts/lib/tables.py, beside this file)

def sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest().upper()


def msi_properties(path):
    """The MSI's Property table, as msiinfo exports it: a tab-separated row a property."""
    table = subprocess.run(["msiinfo", "export", str(path), "Property"], check=True, capture_output=True,
                           text=True).stdout
    return dict(line.split("\t", 1) for line in table.splitlines()[3:] if "\t" in line)


def pe_required_windows(program):
    """The Windows version a PE image asks of the loader: the higher of its operating-system and
    subsystem versions (the optional header's fields at 40 and 48, in PE32 and PE32+ alike)."""
    (header,) = struct.unpack_from("<I", program, 0x3C)
    optional = header + 24
    os_major, os_minor = struct.unpack_from("<HH", program, optional + 40)
    subsystem_major, subsystem_minor = struct.unpack_from("<HH", program, optional + 48)
    return max((os_major, os_minor, 0, 0), (subsystem_major, subsystem_minor, 0, 0))


def winget_manifest(manifest_type, manifest_version, fields):
    """A winget manifest: the schema line winget's own tools write, then the fields in order, each
    value as the type it is (PyYAML quotes a string that would read as another type)."""
    document = dict(fields, ManifestType=manifest_type, ManifestVersion=manifest_version)
    schema = f"# yaml-language-server: $schema=https://aka.ms/winget-manifest.{manifest_type.lower()}" \
             f".{manifest_version}.schema.json\n\n"
    return schema + yaml.safe_dump(document, sort_keys=False, allow_unicode=True, width=1 << 30)


def main():
    dist, version, release_url = pathlib.Path(sys.argv[1]), sys.argv[2], sys.argv[3].rstrip("/")
    project = pathlib.Path(__file__).resolve().parents[2]
    identity = json.loads((project / "packaging" / "identity.json").read_text(encoding="utf-8"))
    released = datetime.datetime.fromtimestamp(int(os.environ["SOURCE_DATE_EPOCH"]), datetime.timezone.utc)
    identifier = identity["wingetIdentifier"]
    publisher_part, package_part = identifier.split(".", 1)

    installers = []
    scoop_architectures = {}
    manifest_version = identity["winget"]["manifestVersion"]
    minimum_windows = tuple(int(part) for part in identity["winget"]["minimumWindows"].split("."))
    cpus = tables.windows_cpus()
    for row in cpus:
        cpu = row["cpu"]
        zip_path = dist / f"hi-{version}-{row['zip']}.zip"
        top = f"hi-{version}-{row['zip']}"
        with zipfile.ZipFile(zip_path) as archive:
            program = next(name for name in archive.namelist() if name.endswith("/bin/hi.exe"))
            assert program == f"{top}/bin/hi.exe", program
            minimum_windows = max(minimum_windows, pe_required_windows(archive.read(program)))
        installers.append({
            "Architecture": cpu,
            "InstallerType": "zip",
            "NestedInstallerType": "portable",
            "NestedInstallerFiles": [{"RelativeFilePath": f"{top}\\bin\\hi.exe", "PortableCommandAlias": "hi"}],
            "InstallerUrl": f"{release_url}/{zip_path.name}",
            "InstallerSha256": sha256(zip_path),
        })
        msi_path = dist / f"hi-{version}-{cpu}.msi"
        if row["msi"] == "yes":
            properties = msi_properties(msi_path)
            installers.append({
                "Architecture": cpu,
                "InstallerType": "msi",
                "Scope": "machine",
                "ElevationRequirement": "elevationRequired",
                "InstallerUrl": f"{release_url}/{msi_path.name}",
                "InstallerSha256": sha256(msi_path),
                "ProductCode": properties["ProductCode"],
                "AppsAndFeaturesEntries": [{
                    "DisplayName": properties["ProductName"],
                    "Publisher": properties["Manufacturer"],
                    "DisplayVersion": properties["ProductVersion"],
                    "ProductCode": properties["ProductCode"],
                    "UpgradeCode": properties["UpgradeCode"],
                }],
            })
        scoop_architectures[row["scoop"]] = {"url": f"{release_url}/{zip_path.name}",
                                          "hash": sha256(zip_path).lower(), "extract_dir": top}

    winget = dist / "winget" / "manifests" / identifier[0].lower() / publisher_part / package_part / version
    winget.mkdir(parents=True, exist_ok=True)
    common = [("PackageIdentifier", identifier), ("PackageVersion", version)]
    (winget / f"{identifier}.yaml").write_text(
        winget_manifest("version", manifest_version, common + [("DefaultLocale", "en-US")]), encoding="utf-8")
    # The lowest Windows on which both winget and every hi.exe run.
    (winget / f"{identifier}.installer.yaml").write_text(
        winget_manifest("installer", manifest_version, common + [
            ("MinimumOSVersion", ".".join(map(str, minimum_windows))),
            ("Commands", ["hi"]),
            ("ReleaseDate", released.strftime("%Y-%m-%d")),
            ("Installers", installers),
        ]), encoding="utf-8")
    (winget / f"{identifier}.locale.en-US.yaml").write_text(
        winget_manifest("defaultLocale", manifest_version, common + [
            ("PackageLocale", "en-US"),
            ("Publisher", identity["publisher"]),
            ("PublisherUrl", identity["homepage"]),
            ("PackageName", identity["name"]),
            ("PackageUrl", identity["homepage"]),
            ("License", identity["license"]),
            ("ShortDescription", identity["summary"]),
            ("Description", identity["description"]),
            ("Moniker", identity["name"]),
            ("Tags", ["unicode", "utf-8", "emoji", "console"]),
        ]), encoding="utf-8")

    scoop = {
        "version": version,
        "description": identity["summary"],
        "homepage": identity["homepage"],
        "license": identity["license"],
        "architecture": scoop_architectures,
        "bin": "bin\\hi.exe",
        "checkver": {"url": f"{release_url}/SHA256SUMS", "regex": f"hi-([\\d.]+)-{cpus[0]['zip']}\\.zip"},
        "autoupdate": {
            "architecture": {
                cpu: {"url": entry["url"].replace(version, "$version"),
                      "extract_dir": entry["extract_dir"].replace(version, "$version"),
                      "hash": {"url": "$baseurl/SHA256SUMS", "regex": "$sha256\\s+\\*?$basename"}}
                for cpu, entry in scoop_architectures.items()
            }
        },
    }
    (dist / "scoop").mkdir(exist_ok=True)
    text = json.dumps(scoop, indent=4, ensure_ascii=False) + "\n"
    (dist / "scoop" / "hi.json").write_bytes(text.replace("\n", "\r\n").encode("utf-8"))


if __name__ == "__main__":
    main()
