#!/usr/bin/env bash
# Installs whichever of the named Debian packages are missing; does nothing when all are there.
# --no-recommends leaves out what they only recommend (diffoscope's would be hundreds of megabytes).
# Everything it and apt say goes to standard error: a script's standard output is its report, or
# the program's own bytes (scripts/run).
#   install-packages.sh [--no-recommends] PACKAGE...
set -euo pipefail
exec >&2
apt_options=()
if [ "${1:-}" = --no-recommends ]; then
    apt_options+=(--no-install-recommends)
    shift
fi

missing=()
for package in "$@"; do
    if [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" != "install ok installed" ]; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
    as_root=(sudo)
fi
echo "== installing ${#missing[@]} Debian packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get install -y "${apt_options[@]}" "${missing[@]}"
echo "== installed"
