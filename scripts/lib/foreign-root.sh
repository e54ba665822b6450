# Sourced by the scripts that make and enter Debian roots of an architecture that this machine's
# kernel does not run (tests/wine/emulated.sh for Windows on ARM64 and x86, scripts/lib/debian-root.sh
# for a native build on another CPU): qemu-user runs the root's programs, registered with a
# binfmt_misc of a user namespace's own (Linux 6.7 and later), so this machine's binfmt_misc is never
# touched. qemu-user 10 or later (static binaries) comes from the suite that this machine's row of
# cmake/debian-releases.txt names (Debian 12's backports, Debian 13's own), downloaded through apt
# lists of the script's own and unpacked, never installed, next to the root as ROOT.qemu: Debian
# 12's qemu 7.2 takes a minute for each run of 32-bit Wine. POSIX sh.
#   foreign_architecture ARCH ROOT   sets what the rest needs for Debian's architecture ARCH: qemu's
#                                    name for the CPU, binfmt_misc's magic and mask for its ELF
#                                    executables and shared objects (the kernel decodes the escapes)
#   foreign_bootstrap RELEASE INCLUDE SCRATCH   makes ROOT with debootstrap from this machine's
#                                    mirror, the packages INCLUDE (comma-separated) in it, once
#   in_root DIR CMD...               runs CMD chrooted in ROOT, with /dev, /proc and DIR mounted
# The caller sets FOREIGN_LIB_DIR to scripts/lib, and caller_path to the PATH that commands in the
# root get.
qemu_suite=$("$FOREIGN_LIB_DIR/release-fact" --this qemu)

foreign_architecture() {
    foreign_arch=$1
    root=$2
    # Debian's architecture, from its row of cmake/linux-architectures.txt: qemu's CPU, and the ELF
    # class (1: 32-bit, 2: 64-bit), byte order (1: little, 2: big) and machine number.
    qemu_cpu=$("$FOREIGN_LIB_DIR/architecture-fact" "$foreign_arch" qemu)
    if [ -z "$qemu_cpu" ]; then
        echo "foreign-root.sh: no Debian architecture '$foreign_arch' in cmake/linux-architectures.txt" >&2
        return 2
    fi
    qemu_cpu=${qemu_cpu#qemu-}
    elf_class=$("$FOREIGN_LIB_DIR/architecture-fact" "$foreign_arch" elf-class)
    elf_data=$("$FOREIGN_LIB_DIR/architecture-fact" "$foreign_arch" elf-data)
    elf_machine=$("$FOREIGN_LIB_DIR/architecture-fact" "$foreign_arch" elf-machine)
    case $elf_class in
    32 | 64) elf_class=$((elf_class / 32)) ;;
    *) echo "foreign-root.sh: $foreign_arch's elf-class is '$elf_class', not 32 or 64" >&2; return 2 ;;
    esac
    case $elf_machine in
    '' | *[!0-9]*) echo "foreign-root.sh: $foreign_arch's elf-machine is '$elf_machine', not a number" >&2; return 2 ;;
    esac
    case $elf_data in
    little) elf_data=1 ;;
    big) elf_data=2 ;;
    *) echo "foreign-root.sh: $foreign_arch's elf-data is '$elf_data', not little or big" >&2; return 2 ;;
    esac
    # The ELF identification, then e_type (executables, 2, and shared objects, 3, alike: the mask
    # drops the low bit) and e_machine, each two bytes in the CPU's byte order.
    hex() { printf '\\x%02x' "$1"; }
    if [ "$elf_data" = 1 ]; then
        type_bytes='\x02\x00' type_mask='\xfe\xff'
        machine_bytes=$(hex $((elf_machine & 255)))$(hex $((elf_machine >> 8)))
    else
        type_bytes='\x00\x02' type_mask='\xff\xfe'
        machine_bytes=$(hex $((elf_machine >> 8)))$(hex $((elf_machine & 255)))
    fi
    elf_magic="\\x7fELF$(hex "$elf_class")$(hex "$elf_data")\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00$type_bytes$machine_bytes"
    elf_mask="\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff$type_mask\\xff\\xff"
    qemu=$root.qemu/usr/bin/qemu-$qemu_cpu
}

# qemu-user before 10 takes about a minute for each 32-bit Wine run: where it is what would run
# the root, nothing runs, and the reason is said at once rather than as a time-out.
qemu_is_recent() {
    qemu_version=$("$qemu" --version 2>/dev/null | sed -n 's/^qemu-[^ ]* version \([0-9][0-9]*\)\..*/\1/p')
    [ -n "$qemu_version" ] && [ "$qemu_version" -ge 10 ]
}
require_qemu_10() {
    if ! qemu_is_recent; then
        echo "$0: $qemu is qemu-user ${qemu_version:-of no known version}, not 10 or later;" \
            "make the root again (scripts/test does) to fetch it from ${qemu_suite:-the suite that cmake/debian-releases.txt names}" >&2
        exit 1
    fi
}

# Runs "$@" as root of a new user namespace, with a mount namespace and binfmt_misc of its own where
# qemu runs the CPU's programs. As root, the namespace maps this machine's first 65536 users onto
# themselves (a root made here holds files of its own users); its maps can only be written from
# outside it. Otherwise it maps this user alone, as its root, which is all an ordinary user may
# map; in_root then runs the command one user namespace further in, as this user again.
in_namespace() {
    if [ "$(id -u)" -ne 0 ]; then
        unshare --user --map-root-user --mount sh -c "$register_qemu"'
            exec "$@"' \
            "$qemu" "$foreign_arch" "$elf_magic" "$elf_mask" "$@" <&0
        return
    fi
    unshare --user --mount sh -c '
        while [ -z "$(cat /proc/self/uid_map)" ]; do sleep 0.01; done
        '"$register_qemu"'
        exec "$@"' "$qemu" "$foreign_arch" "$elf_magic" "$elf_mask" "$@" <&0 &
    inner=$!
    while [ "$(readlink /proc/$inner/ns/user 2>/dev/null || echo gone)" = "$(readlink /proc/self/ns/user)" ]; do
        sleep 0.01
    done
    echo "0 0 65536" >/proc/$inner/uid_map
    echo "0 0 65536" >/proc/$inner/gid_map
    wait $inner
}
# In the new namespace, as sh -c's script with qemu, the CPU's name, magic and mask as $0 to $3:
# registers qemu with the namespace's own binfmt_misc and leaves the command as "$@". F: qemu is
# opened now, so it need not exist inside the root.
register_qemu='
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    printf "%s" ":$1:M::$2:$3:$0:F" >/proc/sys/fs/binfmt_misc/register
    shift 3'

# Runs "$@" chrooted in the root, with /dev, /proc and DIR mounted in it, on the caller's PATH: as
# root, or as the ordinary user who called it, whose files there stay its own (Wine finds a
# prefix's server by the user it runs as, and refuses a prefix that another user owns). DIR's
# mount point in the shared root is made once; where the root's folders are root's, through sudo.
in_root() {
    dir=$1
    shift
    caller_ids="$(id -u) $(id -g)"
    # Wine takes its user's home from HOME, or else from the passwd file, where the root has no
    # entry for this machine's ordinary users (Wine then crashes): a caller without HOME (as the
    # suite's cases run, in an environment of their own) gets the one this machine names.
    if [ "$caller_ids" != "0 0" ] && [ -z "${HOME:-}" ]; then
        HOME=$(getent passwd "$(id -u)" | cut -d: -f6)
        export HOME
    fi
    if [ ! -d "$root$dir" ] && ! mkdir -p "$root$dir" 2>/dev/null; then
        sudo -n mkdir -p "$root$dir" || {
            echo "$0: $dir needs a mount point in the shared root $root, and making it there needs root (sudo -n failed)" >&2
            return 1
        }
    fi
    in_namespace sh -c '
        root=$1 dir=$2 caller_ids=$3
        shift 3
        mount --rbind /dev "$root/dev"
        mount --rbind /proc "$root/proc"
        mount --rbind "$dir" "$root$dir"
        export PATH="$caller_path"
        if [ "$caller_ids" = "0 0" ]; then
            exec /usr/sbin/chroot "$root" "$@"
        fi
        exec /usr/bin/unshare --user --map-user="${caller_ids% *}" --map-group="${caller_ids#* }" --root="$root" "$@"' \
        sh "$root" "$dir" "$caller_ids" "$@"
}

# qemu-user 10 or later from its suite, through apt lists of this run's own in SCRATCH that name
# only that suite of this machine's mirror.
fetch_qemu() {
    scratch=$1
    if [ -z "$qemu_suite" ]; then
        echo "$0: cmake/debian-releases.txt names no suite for qemu-user on this Debian release" >&2
        return 1
    fi
    mkdir -p "$scratch/apt/etc/apt.conf.d" "$scratch/apt/etc/preferences.d" "$scratch/apt/etc/sources.list.d" \
        "$scratch/apt/lists/partial" "$scratch/apt/cache/archives/partial" "$scratch/download"
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $qemu_suite main" \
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

# Sets `mirror` to the Debian mirror that this machine's apt uses (debian-mirror), and exports
# apt's proxy, if it has one, for debootstrap's downloads; fails, saying so, without a mirror.
use_debian_mirror() {
    mirror=$("$FOREIGN_LIB_DIR/debian-mirror")
    if [ -z "$mirror" ]; then
        echo "$0: apt on this machine has no Debian source to make the root from" >&2
        return 1
    fi
    eval "$(apt-config shell http_proxy Acquire::http::Proxy https_proxy Acquire::https::Proxy)"
    export http_proxy https_proxy
}

# debootstrap's script for a release: its own, or for a release newer than this debootstrap knows
# (Debian 12's has none for forky), the one every Debian release since has shared, sid's.
debootstrap_script() {
    if [ -e "/usr/share/debootstrap/scripts/$1" ]; then
        echo "/usr/share/debootstrap/scripts/$1"
    else
        echo /usr/share/debootstrap/scripts/sid
    fi
}

# Makes the root (ROOT.bootstrapped marks it made) and fetches its qemu, each step redone until it
# has finished once; a later run goes on from there. Debian's own root, both stages, is one step:
# a second stage cut short leaves a root it cannot go on with. The caller holds the root's lock.
foreign_bootstrap() {
    release=$1 include=$2 scratch=$3
    use_debian_mirror || return 1
    qemu_is_recent || fetch_qemu "$scratch" || return 1
    require_qemu_10
    if [ -e "$root.bootstrapped" ] || [ -e "$root/.complete" ]; then
        return 0
    fi
    rm -rf "$root"
    /usr/sbin/debootstrap --foreign --arch="$foreign_arch" --variant=minbase ${include:+--include="$include"} \
        "$release" "$root" "$mirror" "$(debootstrap_script "$release")" >"$scratch/first-stage.log" 2>&1 || { tail -20 "$scratch/first-stage.log"; return 1; }
    # As in a container (lxc): a user namespace may not make device nodes, and needs none, with
    # this machine's /dev mounted in the root.
    in_root "$scratch" /usr/bin/env container=lxc /debootstrap/debootstrap --second-stage \
        >"$scratch/second-stage.log" 2>&1 || { tail -20 "$scratch/second-stage.log"; return 1; }
    touch "$root.bootstrapped"
}
