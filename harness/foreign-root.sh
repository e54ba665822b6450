# shellcheck shell=sh
# Sourced by the scripts that make and enter Debian roots of an architecture that this machine's
# kernel does not run (harness/emulated.sh for Windows on ARM64 and x86, harness/debian-root.sh
# for a native build on another CPU): qemu-user runs the root's programs, registered with a
# binfmt_misc of a user namespace's own (Linux 6.7 and later), so this machine's binfmt_misc is not
# touched; on an older kernel, with this machine's own, once (binfmt_way, below). qemu-user 10 or
# later (static binaries) comes from the suite that this machine's row of cmake/debian-releases.txt
# names (Debian 12's backports, Debian 13's own), downloaded through apt
# lists of the script's own and unpacked, never installed, next to the root as ROOT.qemu: Debian
# 12's qemu 7.2 takes a minute for each run of 32-bit Wine. POSIX sh.
#   foreign_architecture ARCH ROOT   sets what the rest needs for Debian's architecture ARCH: qemu's
#                                    name for the CPU, binfmt_misc's magic and mask for its ELF
#                                    executables and shared objects (the kernel decodes the escapes)
#   foreign_bootstrap RELEASE INCLUDE SCRATCH   makes ROOT with debootstrap from this machine's
#                                    mirror, the packages INCLUDE (comma-separated) in it, once
#   in_root DIR CMD...               runs CMD chrooted in ROOT, with /dev, /proc and DIR mounted
# The caller sets HARNESS_DIR to the harness folder, and caller_path to the PATH that commands in the
# root get.
qemu_suite=$("$HARNESS_DIR/release-fact" --this qemu)
# shellcheck source=harness/scratch-apt.sh
. "$HARNESS_DIR/scratch-apt.sh"

foreign_architecture() {
    foreign_arch=$1
    root=$2
    # Debian's architecture, from its row of cmake/linux-architectures.txt: qemu's CPU, and the ELF
    # class (1: 32-bit, 2: 64-bit), byte order (1: little, 2: big) and machine number.
    qemu_cpu=$("$HARNESS_DIR/architecture-fact" "$foreign_arch" qemu)
    if [ -z "$qemu_cpu" ]; then
        echo "foreign-root.sh: no Debian architecture '$foreign_arch' in cmake/linux-architectures.txt" >&2
        return 2
    fi
    qemu_cpu=${qemu_cpu#qemu-}
    elf_class=$("$HARNESS_DIR/architecture-fact" "$foreign_arch" elf-class)
    elf_data=$("$HARNESS_DIR/architecture-fact" "$foreign_arch" elf-data)
    elf_machine=$("$HARNESS_DIR/architecture-fact" "$foreign_arch" elf-machine)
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
    # drops the low bit) and e_machine, each two bytes in the CPU's byte order. Of the
    # identification, neither the OS ABI (byte 7) nor its version (byte 8) is looked at: Debian
    # 13's binutils writes 5 in byte 8 of a mips64el static PIE, and 0 elsewhere.
    hex() { printf '\\x%02x' "$1"; }
    if [ "$elf_data" = 1 ]; then
        type_bytes='\x02\x00' type_mask='\xfe\xff'
        machine_bytes=$(hex $((elf_machine & 255)))$(hex $((elf_machine >> 8)))
    else
        type_bytes='\x00\x02' type_mask='\xff\xfe'
        machine_bytes=$(hex $((elf_machine >> 8)))$(hex $((elf_machine & 255)))
    fi
    elf_magic="\\x7fELF$(hex "$elf_class")$(hex "$elf_data")\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00$type_bytes$machine_bytes"
    elf_mask="\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\x00\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff$type_mask\\xff\\xff"
    qemu=$root.qemu/usr/bin/qemu-$qemu_cpu
    # One entry for the architecture, whichever of its roots registered it: each root's qemu is 10
    # or later, and the F flag has the kernel keep the one it opened.
    machine_entry=hi-$foreign_arch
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

# Whether this kernel lets a user namespace mount a binfmt_misc of its own (Linux 6.7 and later do),
# found by trying, in a user namespace that is first shown to work. HI_BINFMT_IN_NAMESPACE=refused
# stands in for a kernel that refuses, as CI's second lane and the test of what is said then run.
# binfmt_refused_words says which it was, for a person.
user_namespaces_work() {
    unshare --user --map-root-user true >/dev/null 2>&1
}
binfmt_in_namespace() {
    [ "${HI_BINFMT_IN_NAMESPACE:-}" != refused ] &&
        unshare --user --map-root-user --mount sh -c 'mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc' \
            >/dev/null 2>&1
}
binfmt_refused_words() {
    if [ "${HI_BINFMT_IN_NAMESPACE:-}" = refused ]; then
        echo "HI_BINFMT_IN_NAMESPACE=refused stands in for a kernel that cannot mount a binfmt_misc of a" \
            "user namespace's own (before Linux 6.7), through which qemu-user runs the emulated roots' programs"
    else
        echo "this kernel, Linux $(uname -r), cannot mount a binfmt_misc of a user namespace's own (Linux 6.7" \
            "and later can), through which qemu-user runs the emulated roots' programs"
    fi
}

# How the root's programs run, found by trying, into `way`:
#   namespace  under qemu-user, registered for each command with a binfmt_misc of a user
#              namespace's own, which goes with it (Linux 6.7 and later);
#   native     on an older kernel, by the kernel itself where it can: i386 on an amd64 kernel with
#              32-bit support, as Debian's has;
#   machine    on an older kernel otherwise, under qemu-user registered with this machine's own
#              binfmt_misc. That serves every process of the machine, so it holds one entry for the
#              CPU, hi-<arch>, registered once by root when a root is made or found (create), with
#              the F flag (qemu is opened then, and a root needs none inside), and kept until the
#              machine restarts, as Debian's qemu-user-binfmt keeps its own: every user and suite
#              shares it, and the scripts never remove it. A run killed midway leaves nothing else
#              there. Not for i386 on amd64: an entry for 32-bit x86 would send every such program
#              of the machine to qemu;
#   none       where neither can be: no user namespaces, or i386 on an amd64 kernel that runs no
#              32-bit x86 program. binfmt_none_words says why.
binfmt_way() {
    if ! user_namespaces_work; then
        way=none
    elif binfmt_in_namespace; then
        way=namespace
    elif kernel_runs_natively; then
        way=native
    elif i386_on_amd64; then
        way=none
    else
        way=machine
    fi
}
binfmt_none_words() {
    if ! user_namespaces_work; then
        echo "this machine gives this user no user namespace (unshare --user fails), which the roots are entered in"
    else
        echo "$(binfmt_refused_words), and this kernel runs no 32-bit x86 program itself (a 96-byte one" \
            "ended with status $probe_status; a TMPDIR mounted noexec stops it too), where an i386 entry in" \
            "this machine's binfmt_misc would send every 32-bit x86 program on it to qemu"
    fi
}
# This machine's binfmt_misc, where root mounts it when it is not (systemd does at boot).
machine_binfmt_misc=/proc/sys/fs/binfmt_misc
# The one pair where the kernel may run the root's programs itself, and where a machine entry
# would take the machine's own programs too.
i386_on_amd64() { [ "$foreign_arch" = i386 ] && [ "$(uname -m)" = x86_64 ]; }
# Whether the kernel runs the CPU's programs itself: for i386 on amd64, a 96-byte 32-bit x86
# program that only exits with status 42 is run.
kernel_runs_natively() {
    i386_on_amd64 || return 1
    probe=$(mktemp)
    printf '\177\105\114\106\001\001\001\000\000\000\000\000\000\000\000\000\002\000\003\000\001\000\000\000\124\200\004\010\064\000\000\000\000\000\000\000\000\000\000\000\064\000\040\000\001\000\000\000\000\000\000\000\001\000\000\000\000\000\000\000\000\200\004\010\000\200\004\010\140\000\000\000\140\000\000\000\005\000\000\000\000\020\000\000\270\001\000\000\000\273\052\000\000\000\315\200' >"$probe"
    chmod 0700 "$probe"
    probe_status=0
    "$probe" 2>/dev/null || probe_status=$?
    rm -f "$probe"
    [ "$probe_status" -eq 42 ]
}
machine_entry_ready() {
    [ "$(head -n 1 "$machine_binfmt_misc/$machine_entry" 2>/dev/null)" = enabled ]
}
# As root, where a root is made or found (create): the CPU's entry in this machine's binfmt_misc,
# where the way is the machine's, registered unless it is there. An entry of a root's qemu under
# another name is what an earlier version left, and is removed.
register_on_machine() {
    binfmt_way
    case $way in
    namespace | native) return 0 ;;
    none) echo "$0: $(binfmt_none_words)" >&2; return 1 ;;
    esac
    if [ ! -e "$machine_binfmt_misc/register" ] &&
        ! mount -t binfmt_misc binfmt_misc "$machine_binfmt_misc" 2>/dev/null; then
        echo "$0: $(binfmt_refused_words), and it has no binfmt_misc of the machine's either" >&2
        return 1
    fi
    for entry in "$machine_binfmt_misc"/*; do
        case ${entry##*/} in register | status | hi-*) continue ;; esac
        case $(sed -n 's/^interpreter //p' "$entry" 2>/dev/null) in
        *.qemu/usr/bin/qemu-*) echo -1 >"$entry" ;;
        esac
    done
    machine_entry_ready && return 0
    # Another registering it at the same moment makes this one fail, and the entry is there.
    printf '%s' ":$machine_entry:M::$elf_magic:$elf_mask:$qemu:F" >"$machine_binfmt_misc/register" 2>/dev/null
    machine_entry_ready || {
        echo "$0: $machine_entry could not be registered with this machine's binfmt_misc" >&2
        return 1
    }
}
# Whether the root's programs can run without root's help: false where the machine's entry is still
# to be registered, or where nothing can run them (register_on_machine then says why).
binfmt_ready() {
    binfmt_way
    case $way in
    namespace | native) return 0 ;;
    machine) machine_entry_ready ;;
    *) return 1 ;;
    esac
}

# Runs "$@" as root of a new user namespace, with a mount namespace, where the root's programs run
# the way binfmt_way found: with a binfmt_misc of its own where qemu runs the CPU's programs, or
# natively, or through the machine's entry, which only create registers. As root, the namespace
# maps this machine's first 65536 users onto themselves (a root made here holds files of its own
# users); its maps can only be written from outside it. Otherwise it maps this user alone, as its
# root, which is all an ordinary user may map; in_root then runs the command one user namespace
# further in, as this user again.
in_namespace() {
    binfmt_way
    case $way in
    namespace) register=$register_qemu ;;
    native) register=$register_none ;;
    machine)
        register=$register_none
        if ! machine_entry_ready; then
            echo "$0: $(binfmt_refused_words), and this machine's own has no entry $machine_entry for" \
                "the $foreign_arch root: root registers it, once, where the root is made (scripts/test does," \
                "through sudo)" >&2
            return 1
        fi
        ;;
    *)
        echo "$0: $(binfmt_none_words)" >&2
        return 1
        ;;
    esac
    if [ "$(id -u)" -ne 0 ]; then
        unshare --user --map-root-user --mount sh -c "$register"'
            exec "$@"' \
            "$qemu" "$foreign_arch" "$elf_magic" "$elf_mask" "$@" <&0
        return
    fi
    unshare --user --mount sh -c '
        while [ -z "$(cat /proc/self/uid_map)" ]; do sleep 0.01; done
        '"$register"'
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
# opened now, so it need not exist inside the root. Where the mount fails, nothing is registered:
# the path would then be the machine's own binfmt_misc, where it is mounted.
register_qemu='
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc || exit 1
    printf "%s" ":$1:M::$2:$3:$0:F" >/proc/sys/fs/binfmt_misc/register
    shift 3'
# The same, where the kernel runs the programs or the machine's entry serves: nothing registered.
register_none='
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
    # The root and DIR go to the set-up as HI_ROOT and HI_DIR, which the command does not see.
    HI_ROOT=$root HI_DIR=$dir in_namespace "$HARNESS_DIR/user-namespace" --as "${caller_ids% *}:${caller_ids#* }" \
        --root "$root" --setup '
            mount --rbind /dev "$HI_ROOT/dev"
            mount --rbind /proc "$HI_ROOT/proc"
            mount --rbind "$HI_DIR" "$HI_ROOT$HI_DIR"
            unset HI_ROOT HI_DIR
            export PATH="$caller_path"' "$@"
}

# qemu-user 10 or later from its suite, through apt lists of this run's own in SCRATCH that name
# only that suite of this machine's mirror.
fetch_qemu() {
    scratch=$1
    if [ -z "$qemu_suite" ]; then
        echo "$0: cmake/debian-releases.txt names no suite for qemu-user on this Debian release" >&2
        return 1
    fi
    mkdir -p "$scratch/download"
    chmod a+rx "$scratch"  # apt fetches as its own user, _apt
    scratch_apt "$scratch/apt" \
        "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $qemu_suite main"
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
    mirror=$("$HARNESS_DIR/debian-mirror")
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
    register_on_machine || return 1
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
