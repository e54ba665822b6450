#!/usr/bin/env python3
"""Writes the software bill of materials of a release: SPDX 2.3 in JSON.

    sbom.py DIST_DIR VERSION

It names every file in DIST_DIR (but itself and SHA256SUMS) with its SHA-256, the project and its
licence, and what is compiled into the program: utfcpp, whose version, licence and home come from
the Debian package installed here. The record of the build (hi-<version>.buildinfo) is named by its
name alone: it is written after this, over the files' checksums, and names the builder's exact
package versions, which must not reach these bytes. Nothing in it depends on when or where it is
made: its time is SOURCE_DATE_EPOCH's, and its namespace follows from the files' checksums.
"""

import datetime
import hashlib
import json
import os
import pathlib
import re
import subprocess
import sys


def debian_package(name):
    """Version, home page and licence of an installed Debian package, from dpkg and its DEP-5 copyright."""
    version, homepage = subprocess.run(
        ["dpkg-query", "-W", "-f", "${Version}\t${Homepage}", name],
        check=True, capture_output=True, text=True).stdout.split("\t")
    copyright_text = pathlib.Path(f"/usr/share/doc/{name}/copyright").read_text(encoding="utf-8")
    # The licence of the stanza that covers every file ("Files: *").
    licence = re.search(r"^Files: \*\n(?:[A-Z][\w-]*:.*\n(?:[ \t].*\n)*)*?License: (\S+)", copyright_text, re.M)
    upstream = re.sub(r"^\d+:", "", version).rsplit("-", 1)[0]
    return {"version": upstream, "homepage": homepage or "NOASSERTION",
            "licence": licence.group(1) if licence else "NOASSERTION"}


def spdx_id(name):
    return "SPDXRef-File-" + re.sub(r"[^A-Za-z0-9.-]", "-", name)


def main():
    dist, version = pathlib.Path(sys.argv[1]), sys.argv[2]
    output = dist / f"hi-{version}.spdx.json"
    record = f"hi-{version}.buildinfo"
    artifacts = sorted(p for p in dist.iterdir()
                       if p.is_file() and p.name not in {output.name, "SHA256SUMS", record, record + ".asc"})
    checksums = {p.name: hashlib.sha256(p.read_bytes()).hexdigest() for p in artifacts}
    created = datetime.datetime.fromtimestamp(int(os.environ["SOURCE_DATE_EPOCH"]), datetime.timezone.utc)
    namespace = hashlib.sha256("".join(f"{h}  {n}\n" for n, h in checksums.items()).encode()).hexdigest()
    utfcpp = debian_package("libutfcpp-dev")
    identity = json.loads((pathlib.Path(__file__).parents[2] / "packaging" / "identity.json").read_text())
    publisher, licence = identity["publisher"], identity["license"]

    document = {
        "spdxVersion": "SPDX-2.3",
        "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT",
        "name": f"hi-{version}",
        "documentNamespace": f"https://hi.example.org/spdx/hi-{version}-{namespace}",
        "creationInfo": {
            "created": created.strftime("%Y-%m-%dT%H:%M:%SZ"),
            "creators": [f"Organization: {publisher}", "Tool: hi-scripts-release"],
        },
        "documentDescribes": ["SPDXRef-Package-hi"],
        "packages": [
            {
                "SPDXID": "SPDXRef-Package-hi",
                "name": "hi",
                "versionInfo": version,
                "supplier": f"Organization: {publisher}",
                "downloadLocation": "NOASSERTION",
                "filesAnalyzed": False,
                "licenseConcluded": licence,
                "licenseDeclared": licence,
                "copyrightText": "NOASSERTION",
                "primaryPackagePurpose": "APPLICATION",
                "summary": "Prints the character U+1F469 WOMAN on a line of its own",
                "sourceInfo": f"Built as {record} records (signed apart, as {record}.asc, where the release is "
                              "signed): the checksum of "
                              "each file named here, the Debian release, and every package of the build "
                              "environment with its version.",
            },
            {
                "SPDXID": "SPDXRef-Package-utfcpp",
                "name": "utfcpp",
                "versionInfo": utfcpp["version"],
                "downloadLocation": "NOASSERTION",
                "homepage": utfcpp["homepage"],
                "filesAnalyzed": False,
                "licenseConcluded": utfcpp["licence"],
                "licenseDeclared": utfcpp["licence"],
                "copyrightText": "NOASSERTION",
                "primaryPackagePurpose": "LIBRARY",
                "comment": "Header-only UTF-8 library, compiled into the program (Debian package libutfcpp-dev).",
            },
        ],
        "files": [
            {
                "SPDXID": spdx_id(name),
                "fileName": f"./{name}",
                "checksums": [{"algorithm": "SHA256", "checksumValue": checksum}],
                "licenseConcluded": licence,
                "copyrightText": "NOASSERTION",
            }
            for name, checksum in checksums.items()
        ],
        "relationships": [
            {"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
             "relatedSpdxElement": "SPDXRef-Package-hi"},
            {"spdxElementId": "SPDXRef-Package-hi", "relationshipType": "CONTAINS",
             "relatedSpdxElement": "SPDXRef-Package-utfcpp"},
        ] + [
            {"spdxElementId": spdx_id(name), "relationshipType": "GENERATED_FROM",
             "relatedSpdxElement": "SPDXRef-Package-hi"}
            for name in checksums
        ],
    }
    output.write_text(json.dumps(document, indent=2) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
