#!/usr/bin/env bash
# The roots come from the Debian mirror this machine's apt uses, whichever Debian release it runs:
# emulated.sh reads it through apt from either format of sources, here from scratch apt
# configurations, one a case. Only a Debian release's own archive serves: not its security
# archive, not another vendor's source, not a source package list.
#   mirror_test.sh EMULATED_SH
set -euo pipefail
emulated=$1

# shellcheck source=harness/scratch-apt.sh
source "$(dirname "$0")/../../harness/scratch-apt.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
# check CASE WANT FILE CONTENT: with only FILE (under etc/) holding CONTENT, the mirror is WANT.
check() {
    local name=$1 want=$2 file=$3 content=$4
    local dir=$scratch/$name
    scratch_apt "$dir" ""
    printf '%s\n' "$content" >"$dir/etc/$file"
    local got
    got=$(APT_CONFIG=$dir/apt.conf "$emulated" mirror)
    if [ "$got" = "$want" ]; then
        echo "ok: $name"
    else
        echo "FAILED: $name: the mirror is [$got], want [$want]"
        failures=$((failures + 1))
    fi
}

check deb822 http://mirror.example.internal/debian/ sources.list.d/debian.sources "Types: deb
URIs: http://mirror.example.internal/debian
Suites: bookworm bookworm-updates
Components: main

Types: deb
URIs: http://security.example.internal/debian-security
Suites: bookworm-security
Components: main"
check one-line http://proxy.example.internal:3142/debian/ sources.list \
    "deb [arch=amd64] http://proxy.example.internal:3142/debian bookworm main contrib"
check sources-only "" sources.list "deb-src http://mirror.example.internal/debian bookworm main"
check debian-13 http://mirror.example.internal/debian/ sources.list.d/debian.sources "Types: deb
URIs: http://security.example.internal/debian-security
Suites: trixie-security
Components: main

Types: deb
URIs: http://mirror.example.internal/debian
Suites: trixie trixie-updates
Components: main"
check backports-only http://mirror.example.internal/debian/ sources.list \
    "deb http://mirror.example.internal/debian bookworm-backports main"
check security-only "" sources.list "deb http://security.example.internal/debian-security trixie-security main"
check other-vendor "" sources.list "deb https://vendor.example.internal/node_20.x nodistro main"
check other-distribution "" sources.list "deb http://archive.example.internal/ubuntu noble main"
[ "$failures" -eq 0 ]
