#!/usr/bin/env bash
# Installs whichever of the named Debian packages are missing; does nothing when all are there.
# --no-recommends leaves out what they only recommend (diffoscope's would be hundreds of megabytes).
# --available installs those of them that this Debian release has, and names the ones it has not
# (Debian testing drops an architecture's cross compiler before the project's table does): what
# needs them then fails, by name, rather than everything else with them. Without it, a package that
# the release does not have fails the install before anything is installed, naming it.
# Everything it and apt say goes to standard error: a script's standard output is its report, or
# the program's own bytes (scripts/run).
# --missing names, one a line on standard output, those that are missing, and installs nothing.
# With HI_NO_INSTALL=1 in the environment it installs nothing either: it names what is missing and
# fails. The suite's tests that run the scripts set it, as scripts/test installs all that they need
# before its first build: a test that found something missing would otherwise change the machine,
# through a sudo that may not work where it runs (inside a user namespace).
#   install-packages.sh [--no-recommends] [--available] [--missing] PACKAGE...
set -euo pipefail
apt_options=()
available_only=
list_only=
while [ $# -gt 0 ]; do
    case $1 in
    --missing) list_only=1 ;;
    --no-recommends) apt_options+=(--no-install-recommends) ;;
    --available) available_only=1 ;;
    *) break ;;
    esac
    shift
done

missing=()
for package in "$@"; do
    if [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" != "install ok installed" ]; then
        missing+=("$package")
    fi
done
if [ -n "$list_only" ]; then
    [ ${#missing[@]} -eq 0 ] || printf '%s\n' "${missing[@]}"
    exit 0
fi
exec >&2
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "${HI_NO_INSTALL:-}" = 1 ]; then
    echo "install-packages.sh: ${missing[*]} missing, and HI_NO_INSTALL=1, as the suite's tests run the" \
        "scripts: nothing was installed (scripts/test installs the suite's packages before its tests)"
    exit 1
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
    # sudo passes on no environment of the caller's: apt's front end is named through it.
    as_root=(sudo env DEBIAN_FRONTEND=noninteractive)
fi
# The apt-get on this caller's path, which sudo's own path might not find first.
apt_get=$(command -v apt-get)
# One install at a time on this machine: CI's native build installs what it needs while the first
# lane's scripts/test installs its own, and a second apt-get beside another fails at once on
# dpkg's lock.
# The lock is one file for every user: whoever comes first makes it, open to all, and each takes
# it through a descriptor open for reading, which flock needs no more than (and which Linux's
# protected_regular allows in a sticky folder, where opening another user's file to write is refused).
lock_dir=/run/lock
[ -d "$lock_dir" ] || lock_dir=/tmp
lock=$lock_dir/hi-install-packages.lock
[ -e "$lock" ] || (umask 0 && : >>"$lock")
exec 8<"$lock"
flock 8
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" "$apt_get" update
candidates=()
absent=()
for package in "${missing[@]}"; do
    if [ -n "$(apt-cache policy "$package" 2>/dev/null | sed -n 's/^ *Candidate: \([^(].*\)/\1/p')" ]; then
        candidates+=("$package")
    else
        absent+=("$package")
    fi
done
if [ ${#absent[@]} -gt 0 ] && [ -z "$available_only" ]; then
    echo "install-packages.sh: this Debian release has no ${absent[*]}, which this needs; nothing was installed"
    exit 1
fi
for package in "${absent[@]}"; do
    echo "== not in this Debian release, not installed: $package"
done
missing=("${candidates[@]}")
[ ${#missing[@]} -eq 0 ] && exit 0
echo "== installing ${#missing[@]} Debian packages: ${missing[*]}"
"${as_root[@]}" "$apt_get" install -y "${apt_options[@]}" "${missing[@]}"
echo "== installed"
