#!/bin/sh
# Windows on ARM64 for the suite: Debian's arm64 Wine in a minimal arm64 Debian root, run under
# qemu-user. qemu is registered with a binfmt_misc of a user namespace's own (Linux 6.7 and later),
# so this machine's binfmt_misc is never touched, and it comes unpacked from Debian's
# qemu-user-static package, never installed (that would replace qemu-user-binfmt).
#   arm64.sh create ROOT         makes ROOT once (about 8 minutes and 750 MB); nothing if it exists
#   arm64.sh start ROOT DIR      starts the Wine server of the root's prefix (/opt/wine-prefix)
#   arm64.sh run ROOT DIR CMD... runs CMD in ROOT, with DIR (the build trees) at the same path inside
#   arm64.sh stop ROOT DIR       stops that server
set -eu
# The caller's PATH is the one the command in the root gets; this script's own tools are found here.
caller_path=${PATH:-/usr/bin:/bin}
PATH=/usr/sbin:/usr/bin:/sbin:/bin
export caller_path PATH
action=$1
root=$2
qemu=$root.qemu/usr/bin/qemu-aarch64-static
# The Wine prefix inside the root, made with it.
prefix=/opt/wine-prefix
mirror=http://deb.debian.org/debian

# Runs "$@" as root of a new user namespace that maps this machine's first 65536 users onto
# themselves, with a mount namespace and binfmt_misc of its own where qemu runs arm64 programs.
# The namespace is made by unshare; its maps can only be written from outside it.
in_namespace() {
    unshare --user --mount sh -c '
        while [ -z "$(cat /proc/self/uid_map)" ]; do sleep 0.01; done
        mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
        # ELF, 64-bit, little-endian, executable or shared object, machine AArch64; the kernel
        # decodes the escapes. F: qemu is opened now, so it need not exist inside the root.
        printf "%s" ":aarch64:M::\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00:\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:$0:F" \
            >/proc/sys/fs/binfmt_misc/register
        exec "$@"' "$qemu" "$@" <&0 &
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

case $action in
create)
    [ -e "$root/.complete" ] && exit 0
    echo "== making the arm64 Wine root in $root (once)"
    mkdir -p "$(dirname "$root")"
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    # Each step is redone until it has finished once; a later run goes on from there.
    if [ ! -e "$root.qemu/.complete" ]; then
        rm -rf "$root.qemu"
        (cd "$scratch" && { apt-get download qemu-user-static >/dev/null 2>&1 || { apt-get update >/dev/null &&
            apt-get download qemu-user-static >/dev/null; }; })
        dpkg-deb -x "$scratch"/qemu-user-static_*.deb "$root.qemu"
        touch "$root.qemu/.complete"
    fi
    if [ ! -e "$root.first-stage" ]; then
        rm -rf "$root"
        /usr/sbin/debootstrap --foreign --arch=arm64 --variant=minbase --include=wine,wine64 bookworm "$root" \
            "$mirror" >"$scratch/first-stage.log" 2>&1 || { tail -20 "$scratch/first-stage.log"; exit 1; }
        touch "$root.first-stage"
    fi
    # As in a container (lxc): a user namespace may not make device nodes, and needs none, with
    # this machine's /dev mounted in the root.
    in_root /tmp /usr/bin/env container=lxc /debootstrap/debootstrap --second-stage >"$scratch/second-stage.log" 2>&1 ||
        { tail -20 "$scratch/second-stage.log"; exit 1; }
    # A prefix made once, which each run copies.
    in_root /tmp /usr/bin/env WINEPREFIX=$prefix WINEDEBUG=-all wine wineboot --init >"$scratch/wineboot.log" 2>&1 ||
        { tail -20 "$scratch/wineboot.log"; exit 1; }
    in_root /tmp /usr/bin/env WINEPREFIX=$prefix wineserver -w
    touch "$root/.complete"
    echo "== arm64 Wine root made"
    ;;
start)
    # One server for the whole run, and Wine's own services, started away from any test's pipes
    # (as tests/wine/prefix.sh does): a service that a test's run started would hold its output
    # open. Without a root the tests say what is missing.
    [ -e "$root/.complete" ] || exit 0
    in_root "$3" /usr/bin/env WINEPREFIX=$prefix WINEDEBUG=-all sh -c 'wineserver -p && wine wineboot' \
        </dev/null >/dev/null 2>&1
    ;;
run)
    dir=$3
    shift 3
    in_root "$dir" "$@"
    ;;
stop)
    [ -e "$root/.complete" ] || exit 0
    in_root "$3" /usr/bin/env WINEPREFIX=$prefix sh -c 'wineserver -k; wineserver -w' </dev/null >/dev/null 2>&1 || true
    ;;
*)
    echo "usage: arm64.sh create ROOT | start|stop ROOT DIR | run ROOT DIR COMMAND..." >&2
    exit 2
    ;;
esac
