#!/usr/bin/env bash
# Another Debian release, or another architecture, to build and test in as on a machine of that
# release and CPU: a minimal root made once by debootstrap from this machine's own mirror and kept.
# A command enters a root of this machine's architecture as the root of a private mount and PID
# namespace (pivot_root, not chroot: the kernel refuses a chrooted process a user namespace, and the
# suite makes those); nothing that the command starts outlives it: the PID namespace ends with its
# first process. A root of another architecture runs under qemu-user, chrooted in a user namespace
# with a binfmt_misc of its own, or on an older kernel the machine's entry for the CPU
# (harness/foreign-root.sh).
#   debian-root.sh create RELEASE ROOT [ARCH]  makes ROOT once, of Debian's architecture ARCH (this
#                                        machine's by default): about 3 minutes natively, 10 or more
#                                        under qemu-user; nothing if it is there
#   debian-root.sh run ROOT DIR CMD...   runs CMD as root in ROOT, in DIR, which is mounted at the
#                                        same path; in a root of this machine's architecture with
#                                        /var/cache/hi (the Wine roots) shared
# With HI_ACCEPT_EXPIRED_RELEASE=yes, create also tells the root's apt to take a Release file whose
# validity has run out, as a mirror's snapshot of testing may carry: for a trial root on such a
# mirror alone (a current mirror needs nothing of the kind, and apt's check stays on otherwise).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
host_architecture=$(dpkg --print-architecture)
# A root of another architecture, the mirror and debootstrap's script for a release (foreign-root.sh).
HARNESS_DIR=$here
# shellcheck source=harness/foreign-root.sh
source "$here/foreign-root.sh"

# The setting above, in ROOT's apt configuration, where it is asked for.
accept_expired_release() {
    if [ "${HI_ACCEPT_EXPIRED_RELEASE:-}" = yes ] && [ -d "$1/etc/apt/apt.conf.d" ]; then
        echo 'Acquire::Check-Valid-Until "false";' >"$1/etc/apt/apt.conf.d/99hi-accept-expired-release"
    fi
}

case ${1:-} in
create)
    release=$2 root=$3 architecture=${4:-$host_architecture}
    # On a new machine, CI's native build comes here before any script has installed debootstrap.
    "$here/install-packages.sh" debootstrap
    # Emulated, in a PID namespace of its own, as its commands run: nothing outlives it.
    if [ "$architecture" != "$host_architecture" ] && [ -z "${HI_ROOT_PID_NAMESPACE:-}" ]; then
        HI_ROOT_PID_NAMESPACE=1 exec unshare --pid --fork --mount-proc "$0" "$@"
    fi
    mkdir -p "$(dirname "$root")"
    exec 9>"$root.lock"
    flock 9
    if [ "$architecture" != "$host_architecture" ]; then
        caller_path=$PATH
        export caller_path
        foreign_architecture "$architecture" "$root"
        if [ -e "$root/.complete" ] && qemu_is_recent; then
            accept_expired_release "$root"
            register_on_machine || exit 1
            exit 0
        fi
        echo "== making the Debian $release $architecture root in $root (once, under qemu-user)" >&2
        scratch=$(mktemp -d)
        trap 'rm -rf "$scratch"' EXIT
        foreign_bootstrap "$release" "" "$scratch" >&2
        echo "$architecture" >"$root/.architecture"
        accept_expired_release "$root"
        touch "$root/.complete"
        rm -f "$root.bootstrapped"
        echo "== Debian $release $architecture root made" >&2
        exit 0
    fi
    if [ -e "$root/.complete" ]; then
        accept_expired_release "$root"
        exit 0
    fi
    echo "== making the Debian $release root in $root (once)" >&2
    use_debian_mirror
    rm -rf "$root"
    log=$(mktemp)
    trap 'rm -f "$log"' EXIT
    /usr/sbin/debootstrap --variant=minbase "$release" "$root" "$mirror" "$(debootstrap_script "$release")" >"$log" 2>&1 ||
        { tail -20 "$log" >&2; exit 1; }
    accept_expired_release "$root"
    touch "$root/.complete"
    echo "== Debian $release root made" >&2
    ;;
run)
    root=$(realpath "$2") dir=$(realpath "$3")
    shift 3
    [ -e "$root/.complete" ] || { echo "debian-root.sh: no root in $root (make it with create)" >&2; exit 1; }
    if [ -e "$root/.architecture" ] && [ "$(cat "$root/.architecture")" != "$host_architecture" ]; then
        # In a PID namespace of its own, as a native root's command is: nothing outlives it.
        if [ -z "${HI_ROOT_PID_NAMESPACE:-}" ]; then
            HI_ROOT_PID_NAMESPACE=1 exec unshare --pid --fork --mount-proc "$0" run "$root" "$dir" "$@"
        fi
        caller_path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
        export caller_path
        foreign_architecture "$(cat "$root/.architecture")" "$root"
        require_qemu_10
        cp /etc/resolv.conf "$root/etc/resolv.conf"
        in_root "$dir" /usr/bin/env -i PATH="$caller_path" HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
            ${CI:+CI="$CI"} sh -c 'cd "$0" && exec "$@"' "$dir" "$@"
        exit
    fi
    mkdir -p "$root$dir" "$root/var/cache/hi" /var/cache/hi
    # The release's own resolver settings are this machine's; the rest of its environment is its own.
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    exec unshare --mount --propagation private --pid --fork bash -c '
        set -e
        root=$1 dir=$2
        shift 2
        mount --bind "$root" "$root"
        mount -t proc proc "$root/proc"
        mount --rbind /sys "$root/sys"
        mount --rbind /dev "$root/dev"
        # Shared memory open to every user, as on a booted machine: faketime needs it as nobody.
        mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/dev/shm"
        mount --bind /var/cache/hi "$root/var/cache/hi"
        mount --rbind "$dir" "$root$dir"
        cd "$root"
        # A folder of this run'"'"'s own for the machine'"'"'s root: two runs at once in one root would
        # otherwise share one, and the first to remove it fails the other.
        host=$(mktemp -d .host.XXXXXX)
        pivot_root . "$host"
        umount -l "/$host"
        rmdir "/$host"
        cd "$dir"
        exec env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
            LANG=C.UTF-8 TERM="${TERM:-dumb}" ${CI:+CI="$CI"} "$@"' bash "$root" "$dir" "$@"
    ;;
*)
    echo "usage: debian-root.sh create RELEASE ROOT | run ROOT DIR COMMAND..." >&2
    exit 2
    ;;
esac
