#!/bin/sh
# Windows on a CPU this machine cannot run itself, for the suite and the bench: Debian's Wine for
# that CPU in a minimal Debian root of its architecture, run under qemu-user. qemu is registered
# with a binfmt_misc of a user namespace's own (Linux 6.7 and later), so this machine's
# binfmt_misc is never touched. qemu comes from Debian 12's backports, qemu-user 10.0 (static
# binaries), downloaded through apt lists of this script's own and unpacked, never installed:
# Debian 12's qemu 7.2 takes a minute for each run of 32-bit Wine.
#   emulated.sh CPU create ROOT             makes ROOT once (each about 10 minutes and 0.7-1.6 GB);
#                                           nothing if it is there; one at a time
#   emulated.sh CPU start ROOT DIR PREFIX   gives PREFIX, under DIR, a copy of the root's Wine prefix
#                                           if it has none, and starts that prefix's Wine server
#   emulated.sh CPU run ROOT DIR CMD...     runs CMD in ROOT, with DIR at the same path inside
#   emulated.sh CPU stop ROOT DIR PREFIX    stops PREFIX's server
#   emulated.sh CPU fingerprint ROOT        prints what the root's own prefix holds (each file's
#                                           size and time, the registry's contents): a suite that
#                                           changes it has run Wine in the root's prefix
#   emulated.sh mirror                      prints the Debian mirror that create uses
# CPU is Debian's name for it: arm64 or i386. Each suite runs in a prefix of its own, so each gets
# a Wine server of its own, and two suites at once do not meet.
set -eu
# The caller's PATH is the one the command in the root gets; this script's own tools are found here.
caller_path=${PATH:-/usr/bin:/bin}
PATH=/usr/sbin:/usr/bin:/sbin:/bin
export caller_path PATH

# The roots are Debian 12, whatever release this machine runs: one Wine (8) for the suite on
# either, so that a Debian 13 machine and a Debian 12 one test the same Windows, and share the
# roots. They come from this machine's own Debian mirror, whichever release its sources name.
root_release=bookworm
debian_mirror() {
    "$(dirname "$0")/../../scripts/lib/debian-mirror"
}
if [ "${1:-}" = mirror ]; then
    debian_mirror
    exit 0
fi

cpu=$1
action=$2
root=$3
# Each CPU: qemu's name for it, the Wine packages, the prefix's own setting, and binfmt_misc's
# magic and mask for its ELF programs, executables and shared objects (the kernel decodes the
# escapes).
case $cpu in
arm64)
    qemu_cpu=aarch64
    wine_packages=wine,wine64
    wine_arch=win64
    elf_magic='\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00'
    elf_mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    ;;
i386)
    qemu_cpu=i386
    wine_packages=wine,wine32
    wine_arch=win32
    elf_magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
    elf_mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    ;;
*)
    echo "emulated.sh: no Wine root for the CPU '$cpu' (arm64 or i386)" >&2
    exit 2
    ;;
esac
qemu=$root.qemu/usr/bin/qemu-$qemu_cpu
# The prefix made with the root, which each suite's prefix copies.
root_prefix=/opt/wine-prefix

# qemu-user before 10 takes about a minute for each 32-bit Wine run: where it is what would run
# the root, nothing runs, and the reason is said at once rather than as a time-out.
qemu_is_recent() {
    qemu_version=$("$qemu" --version 2>/dev/null | sed -n 's/^qemu-[^ ]* version \([0-9][0-9]*\)\..*/\1/p')
    [ -n "$qemu_version" ] && [ "$qemu_version" -ge 10 ]
}
require_qemu_10() {
    if ! qemu_is_recent; then
        echo "emulated.sh: $qemu is qemu-user ${qemu_version:-of no known version}, not 10 or later;" \
            "make the root again (scripts/test does) to fetch it from $root_release-backports" >&2
        exit 1
    fi
}

# Runs "$@" as root of a new user namespace that maps this machine's first 65536 users onto
# themselves, with a mount namespace and binfmt_misc of its own where qemu runs the CPU's
# programs. The namespace is made by unshare; its maps can only be written from outside it.
in_namespace() {
    unshare --user --mount sh -c '
        while [ -z "$(cat /proc/self/uid_map)" ]; do sleep 0.01; done
        mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
        # F: qemu is opened now, so it need not exist inside the root.
        printf "%s" ":$1:M::$2:$3:$0:F" >/proc/sys/fs/binfmt_misc/register
        shift 3
        exec "$@"' "$qemu" "$cpu" "$elf_magic" "$elf_mask" "$@" <&0 &
    inner=$!
    while [ "$(readlink /proc/$inner/ns/user 2>/dev/null || echo gone)" = "$(readlink /proc/self/ns/user)" ]; do
        sleep 0.01
    done
    echo "0 0 65536" >/proc/$inner/uid_map
    echo "0 0 65536" >/proc/$inner/gid_map
    wait $inner
}

# Runs "$@" chrooted in the root, with /dev, /proc and DIR mounted in it.
in_root() {
    dir=$1
    shift
    in_namespace sh -c '
        root=$1 dir=$2
        shift 2
        mount --rbind /dev "$root/dev"
        mount --rbind /proc "$root/proc"
        mkdir -p "$root$dir"
        mount --rbind "$dir" "$root$dir"
        PATH=$caller_path exec /usr/sbin/chroot "$root" "$@"' sh "$root" "$dir" "$@"
}

# qemu-user 10 from the roots' release's backports, through apt lists of this run's own in SCRATCH that name
# only that suite of this machine's mirror.
fetch_qemu() {
    scratch=$1
    mkdir -p "$scratch/apt/etc/apt.conf.d" "$scratch/apt/etc/preferences.d" "$scratch/apt/etc/sources.list.d" \
        "$scratch/apt/lists/partial" "$scratch/apt/cache/archives/partial" "$scratch/download"
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $root_release-backports main" \
        >"$scratch/apt/etc/sources.list"
    cat >"$scratch/apt/apt.conf" <<CONF
Dir::Etc "$scratch/apt/etc";
Dir::State::lists "$scratch/apt/lists";
Dir::State::status "/dev/null";
Dir::Cache "$scratch/apt/cache";
CONF
    chmod -R a+rX "$scratch"  # apt fetches as its own user, _apt
    APT_CONFIG=$scratch/apt/apt.conf apt-get update >"$scratch/apt.log" 2>&1 &&
        (cd "$scratch/download" && APT_CONFIG=$scratch/apt/apt.conf apt-get download qemu-user >>"$scratch/apt.log" 2>&1) ||
        { cat "$scratch/apt.log"; return 1; }
    # Only the one program this CPU needs, of the package's 360 MB.
    mkdir "$scratch/qemu"
    dpkg-deb --fsys-tarfile "$scratch"/download/qemu-user_*.deb | tar -x -C "$scratch/qemu" "./usr/bin/qemu-$qemu_cpu"
    rm -rf "$root.qemu"
    mv "$scratch/qemu" "$root.qemu"
}

case $action in
create)
    # One at a time: a second suite waits here for the first to make the root.
    mkdir -p "$(dirname "$root")"
    exec 9>"$root.lock"
    flock 9
    [ -e "$root/.complete" ] && qemu_is_recent && exit 0
    echo "== making the $cpu Wine root in $root (once)"
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    mirror=$(debian_mirror)
    if [ -z "$mirror" ]; then
        echo "emulated.sh: apt on this machine has no Debian source to make the root from" >&2
        exit 1
    fi
    # apt's proxy, if it has one, for debootstrap's downloads.
    eval "$(apt-config shell http_proxy Acquire::http::Proxy https_proxy Acquire::https::Proxy)"
    export http_proxy https_proxy
    # Each step is redone until it has finished once; a later run goes on from there. Debian's
    # own root, both stages, is one step: a second stage cut short leaves a root it cannot go on with.
    qemu_is_recent || fetch_qemu "$scratch"
    require_qemu_10
    [ -e "$root/.complete" ] && exit 0
    if [ ! -e "$root.bootstrapped" ]; then
        rm -rf "$root"
        /usr/sbin/debootstrap --foreign --arch="$cpu" --variant=minbase --include="$wine_packages" "$root_release" \
            "$root" "$mirror" >"$scratch/first-stage.log" 2>&1 || { tail -20 "$scratch/first-stage.log"; exit 1; }
        # As in a container (lxc): a user namespace may not make device nodes, and needs none, with
        # this machine's /dev mounted in the root.
        in_root "$scratch" /usr/bin/env container=lxc /debootstrap/debootstrap --second-stage \
            >"$scratch/second-stage.log" 2>&1 || { tail -20 "$scratch/second-stage.log"; exit 1; }
        touch "$root.bootstrapped"
    fi
    # The prefix, judged by what it holds once its server is done: under emulation wineboot can
    # give up waiting for its own start while it makes the prefix all the same.
    in_root "$scratch" /usr/bin/env WINEPREFIX=$root_prefix WINEARCH=$wine_arch WINEDEBUG=-all \
        sh -c 'wine wineboot --init; wineserver -w' >"$scratch/wineboot.log" 2>&1 || true
    if [ ! -e "$root$root_prefix/system.reg" ] || [ ! -e "$root$root_prefix/drive_c/windows/system32/kernel32.dll" ]; then
        tail -20 "$scratch/wineboot.log"
        echo "emulated.sh: Wine made no prefix in $root" >&2
        exit 1
    fi
    touch "$root/.complete"
    rm -f "$root.bootstrapped"
    echo "== $cpu Wine root made"
    ;;
start)
    # The suite's own prefix and server, started away from any test's pipes (as
    # tests/wine/prefix.sh does): a service that a test's run started would hold its output open.
    # Without a root the tests say what is missing.
    [ -e "$root/.complete" ] || exit 0
    require_qemu_10
    in_root "$4" /usr/bin/env WINEPREFIX="$5" WINEDEBUG=-all sh -c '
        [ -e "$WINEPREFIX/system.reg" ] || { rm -rf "$WINEPREFIX" && cp -a '"$root_prefix"' "$WINEPREFIX"; }
        wineserver -p && wine wineboot' </dev/null >/dev/null 2>&1
    ;;
run)
    require_qemu_10
    dir=$4
    shift 4
    in_root "$dir" "$@"
    ;;
stop)
    # Nothing to stop where the root or the prefix was never made.
    [ -e "$root/.complete" ] && [ -d "$5" ] || exit 0
    in_root "$4" /usr/bin/env WINEPREFIX="$5" sh -c 'wineserver -k; wineserver -w' </dev/null >/dev/null 2>&1 || true
    # What -k could not reach is ended by its process, and a server that stays fails the stop.
    exec "$(dirname "$0")/servers-gone.sh" "$5"
    ;;
fingerprint)
    [ -d "$root$root_prefix" ] || { echo "emulated.sh: no prefix in $root" >&2; exit 1; }
    cd "$root$root_prefix" && find . -printf '%p %y %s %T@\n' | LC_ALL=C sort && sha256sum ./*.reg
    ;;
*)
    echo "usage: emulated.sh CPU create ROOT | CPU start|stop ROOT DIR PREFIX | CPU run ROOT DIR COMMAND..." \
        "| CPU fingerprint ROOT | mirror" >&2
    exit 2
    ;;
esac
