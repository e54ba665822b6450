#!/usr/bin/env python3
"""Writes the record of one build of a release, in the manner of Debian's .buildinfo:

    buildinfo.py DIST_DIR VERSION PACKAGE...

hi-<version>.buildinfo names what was built, by the SHA-256 and size of every file that SHA256SUMS
names, and what it was built on: the Debian release of the machine and, with its exact version,
every installed package that the release's tools (PACKAGE..., as the release script installs them)
are made of: they and everything they depend on, as dpkg resolves it on this machine. Those are the
compilers, linkers, headers, libraries and packaging tools whose files shaped the release's bytes.
It is written last and is not itself in SHA256SUMS: a point release of the builder's Debian changes
the record, never the files it describes. Its time is SOURCE_DATE_EPOCH's, so the same machine
gives the same record.
"""

import datetime
import hashlib
import os
import pathlib
import re
import subprocess
import sys


def installed_packages():
    """Every installed package: its version, and what it depends on as lists of alternatives."""
    fields = "${db:Status-Abbrev}\t${Package}\t${Architecture}\t${Version}\t${Provides}\t${Depends}, ${Pre-Depends}\n"
    listing = subprocess.run(["dpkg-query", "-W", "-f", fields], check=True, capture_output=True, text=True).stdout
    packages, providers = {}, {}
    for line in listing.splitlines():
        status, name, architecture, version, provides, depends = line.split("\t")
        if not status.startswith("ii"):
            continue
        alternatives = [[re.sub(r"[\s(:].*", "", choice.strip()) for choice in group.split("|")]
                        for group in depends.split(",") if group.strip()]
        packages[name] = {"architecture": architecture, "version": version, "depends": alternatives}
        for provided in provides.split(","):
            if provided.strip():
                providers.setdefault(re.sub(r"[\s(:].*", "", provided.strip()), []).append(name)
    return packages, providers


def closure(roots, packages, providers):
    """The packages named and everything installed that they depend on, by name."""
    wanted, pending = set(), list(roots)
    while pending:
        name = pending.pop()
        if name in wanted:
            continue
        if name not in packages:
            sys.exit(f"buildinfo: {name} is not installed")
        wanted.add(name)
        for group in packages[name]["depends"]:
            # Each choice that is installed, whether by its own name or one it provides.
            for choice in group:
                pending.extend(n for n in [choice] + providers.get(choice, []) if n in packages)
    return sorted(wanted)


def released_files(dist):
    """The files SHA256SUMS names, in its order (as `sha256sum` writes it: hash, two spaces, name)."""
    return [line.split("  ", 1)[1] for line in (dist / "SHA256SUMS").read_text(encoding="utf-8").splitlines()]


def main():
    dist, version, roots = pathlib.Path(sys.argv[1]), sys.argv[2], sys.argv[3:]
    release = dict(re.findall(r'^(\w+)="?([^"\n]*)"?$', pathlib.Path("/etc/os-release").read_text(), re.M))
    architecture = subprocess.run(["dpkg", "--print-architecture"], check=True, capture_output=True,
                                  text=True).stdout.strip()
    packages, providers = installed_packages()
    built = datetime.datetime.fromtimestamp(int(os.environ["SOURCE_DATE_EPOCH"]), datetime.timezone.utc)
    lines = [
        "Format: 1.0",
        "Source: hi",
        f"Version: {version}",
        "Checksums-Sha256:",
    ]
    for name in released_files(dist):
        data = (dist / name).read_bytes()
        lines.append(f" {hashlib.sha256(data).hexdigest()} {len(data)} {name}")
    lines += [
        f"Build-Origin: {release.get('NAME', 'unknown')}",
        f"Build-Distribution: {release.get('VERSION_CODENAME', 'unknown')}",
        f"Build-Distribution-Version: {release.get('VERSION_ID', 'unknown')}",
        f"Build-Architecture: {architecture}",
        f"Build-Date: {built.strftime('%a, %d %b %Y %H:%M:%S +0000')}",
        "Installed-Build-Depends:",
    ]
    names = closure(roots, packages, providers)
    for index, name in enumerate(names):
        entry = packages[name]
        qualifier = f":{entry['architecture']}" if entry["architecture"] not in ("all", architecture) else ""
        lines.append(f" {name}{qualifier} (= {entry['version']}){',' if index < len(names) - 1 else ''}")
    lines += ["Environment:", f' SOURCE_DATE_EPOCH="{os.environ["SOURCE_DATE_EPOCH"]}"']
    (dist / f"hi-{version}.buildinfo").write_text("\n".join(lines) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
