#!/usr/bin/env python3
"""A Scoop bucket's update of hi's manifest to a newer release, by the rules Scoop's checkver and
autoupdate follow (learnt from their documentation and behaviour, not their code):
  checkver: the regex searched, case-insensitive as PowerShell's -match, in the page at its url;
      the version is the group named "version", else the first group;
  autoupdate: each architecture's properties (url, extract_dir, ...) with the version variables
      substituted ($version, $majorVersion, $cleanVersion, ...); the hash from hash.url, itself
      substituted with the new url's $url, $baseurl, $basename, $urlNoExt and $basenameNoExt, by
      hash.regex with $sha256 (and the other digest templates) as a hex group and the variables
      regex-escaped; the first group, lower-cased, is the hash.
Scoop falls back to downloading the file when the regex finds nothing; a bucket relies on the
regex, so here that is a failure. A URL stands for the file of its name in RELEASE_DIR, the newer
release as published. The new manifest goes to OUT, with a line for each architecture on standard
output.

    scoop_autoupdate.py MANIFEST RELEASE_DIR OUT
"""
import json
import pathlib
import re
import sys

DIGESTS = {"$md5": "([a-fA-F0-9]{32})", "$sha1": "([a-fA-F0-9]{40})", "$sha256": "([a-fA-F0-9]{64})",
           "$sha512": "([a-fA-F0-9]{128})", "$checksum": "([a-fA-F0-9]{32,128})",
           "$base64": "([a-zA-Z0-9+\\/=]{24,88})"}


def version_variables(version, match):
    parts = version.split("-")[0].split(".")
    variables = {
        "$version": version,
        "$dotVersion": re.sub(r"[._-]", ".", version),
        "$underscoreVersion": re.sub(r"[._-]", "_", version),
        "$dashVersion": re.sub(r"[._-]", "-", version),
        "$cleanVersion": re.sub(r"[._-]", "", version),
        "$majorVersion": parts[0],
        "$minorVersion": parts[1] if len(parts) > 1 else "",
        "$patchVersion": parts[2] if len(parts) > 2 else "",
        "$buildVersion": parts[3] if len(parts) > 3 else "",
        "$preReleaseVersion": version.split("-")[-1],
    }
    head = re.match(r"(?P<head>\d+\.\d+(?:\.\d+)?)(?P<tail>.*)", version)
    if head:
        variables.update({"$matchHead": head["head"], "$matchTail": head["tail"]})
    for name, value in match.groupdict().items():
        variables["$match" + name.title()] = value
    return variables


def substitute(value, variables, escape=False):
    """Every variable replaced, the longest name first, so that no name eats another's start."""
    if isinstance(value, list):
        return [substitute(item, variables, escape) for item in value]
    if isinstance(value, dict):
        return {key: substitute(item, variables, escape) for key, item in value.items()}
    for name in sorted(variables, key=len, reverse=True):
        value = value.replace(name, re.escape(variables[name]) if escape else variables[name])
    return value


def main():
    manifest_path, release, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
    manifest = json.loads(manifest_path.read_bytes())

    def fetch(url):
        path = release / url.rsplit("/", 1)[1]
        if not path.exists():
            sys.exit(f"autoupdate: {url} is not in the release ({path.name})")
        return path.read_text(encoding="utf-8")

    checkver = manifest["checkver"]
    regex = checkver.get("regex") or checkver.get("re")
    match = re.search(regex, fetch(checkver["url"]), re.IGNORECASE)
    if not match:
        sys.exit(f"checkver: {regex!r} finds no version in {checkver['url']}")
    version = match["version"] if "version" in match.re.groupindex else match[1]
    print(f"checkver: {version}")
    variables = version_variables(version, match)

    autoupdate = manifest["autoupdate"]
    updated = json.loads(json.dumps(manifest))
    updated["version"] = version
    for cpu, entry in updated["architecture"].items():
        rules = {key: value for key, value in autoupdate.items() if key != "architecture"}
        rules.update(autoupdate.get("architecture", {}).get(cpu, {}))
        for key, value in rules.items():
            if key not in ("hash", "note"):
                entry[key] = substitute(value, variables)
        url = entry["url"].split("#", 1)[0]
        basename = url.rsplit("/", 1)[1]
        url_variables = dict(variables, **{
            "$url": url, "$baseurl": url.rsplit("/", 1)[0], "$basename": basename,
            "$urlNoExt": url.rsplit(".", 1)[0], "$basenameNoExt": basename.rsplit(".", 1)[0]})
        hash_rule = rules.get("hash")
        if not hash_rule or "url" not in hash_rule:
            sys.exit(f"autoupdate {cpu}: no hash url, so Scoop would download {basename} to hash it")
        hash_url = substitute(hash_rule["url"], url_variables)
        hash_regex = substitute(substitute(hash_rule.get("regex") or hash_rule.get("find"), DIGESTS), url_variables,
                                escape=True)
        found = re.search(hash_regex, fetch(hash_url), re.IGNORECASE)
        if not found:
            sys.exit(f"autoupdate {cpu}: {hash_regex!r} finds no hash for {basename} in {hash_url}")
        entry["hash"] = found[1].lower()
        print(f"autoupdate {cpu}: {entry['url']} {entry['hash']} extract_dir {entry.get('extract_dir')!r}")
    out.write_text(json.dumps(updated, indent=4) + "\n", encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
