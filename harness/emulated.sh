#!/bin/sh
# Windows on a CPU this machine cannot run itself, for the suite and the bench: Debian's Wine for
# that CPU in a minimal Debian root of its architecture, run under qemu-user
# (harness/foreign-root.sh: qemu-user 10 or later, in a user namespace's own binfmt_misc, or
# on an older kernel natively or through the machine's entry for the CPU).
#   emulated.sh NAME create ROOT            makes ROOT once (each about 10 minutes and 0.7-1.7 GB);
#                                           nothing if it is there; one at a time
#   emulated.sh NAME start ROOT DIR PREFIX  gives PREFIX, under DIR, a copy of the root's Wine prefix
#                                           if it has none, and starts that prefix's Wine server
#   emulated.sh NAME run ROOT DIR CMD...    runs CMD in ROOT, with DIR at the same path inside
#   emulated.sh NAME stop ROOT DIR PREFIX   stops PREFIX's server
#   emulated.sh NAME fingerprint ROOT       prints what the root's own prefix holds (each file's
#                                           size and time, the registry's contents): a suite that
#                                           changes it has run Wine in the root's prefix
#   emulated.sh mirror                      prints the Debian mirror that create uses
# NAME is the root's row of cmake/wine-roots.txt (arm64, i386, arm64-trixie), which gives its
# architecture, the Debian release whose Wine it holds, and the CPU qemu gives its programs. Each
# suite runs in a prefix of its own, so each gets a Wine server of its own, and two suites at once
# do not meet.
set -eu
# The caller's PATH is the one the command in the root gets; this script's own tools are found here.
caller_path=${PATH:-/usr/bin:/bin}
PATH=/usr/sbin:/usr/bin:/sbin:/bin
export caller_path PATH

# The roots come from this machine's own Debian mirror, whichever release its sources name.
if [ "${1:-}" = mirror ]; then
    exec "$(dirname "$0")/debian-mirror"
fi

name=$1
action=$2
root=$3
HARNESS_DIR=$(dirname "$0")
# shellcheck source=harness/foreign-root.sh
. "$HARNESS_DIR/foreign-root.sh"
# The root's row: its architecture, the release and packages of its Wine, its prefix's setting.
fact() { "$HARNESS_DIR/architecture-fact" --wine-roots "$name" "$1"; }
cpu=$(fact arch)
if [ -z "$cpu" ]; then
    echo "emulated.sh: no Wine root '$name' in cmake/wine-roots.txt" >&2
    exit 2
fi
root_release=$(fact release)
wine_packages=$(fact wine)
wine_arch=$(fact prefix)
# What qemu reads in every program's environment, the Wine server's and Wine's children's alike.
qemu_model=$(fact qemu-cpu)
if [ "$qemu_model" != - ]; then
    QEMU_CPU=$qemu_model
    export QEMU_CPU
else
    unset QEMU_CPU
fi
foreign_architecture "$cpu" "$root"
# The prefix made with the root, which each suite's prefix copies.
root_prefix=/opt/wine-prefix

case $action in
create)
    # The roots are shared by every user of the machine and made by root: an ordinary user who
    # finds one missing makes it through sudo (scripts/test has asked for it at its start).
    # So is the machine's binfmt_misc entry for its CPU, where the kernel needs one
    # (harness/foreign-root.sh's binfmt_way).
    if [ "$(id -u)" -ne 0 ]; then
        [ -e "$root/.complete" ] && qemu_is_recent && binfmt_ready && exit 0
        if ! sudo -n true 2>/dev/null; then
            if [ -e "$root/.complete" ]; then
                echo "emulated.sh: the $name Wine root needs its entry $machine_entry in this machine's binfmt_misc," \
                    "and registering it needs root (sudo -n failed)" >&2
            else
                echo "emulated.sh: the $name Wine root $root is missing, and making it needs root (sudo -n failed)" >&2
            fi
            exit 1
        fi
        # Whatever stops it then, it says itself. sudo keeps none of the caller's environment: the
        # setting that stands in for an older kernel is handed on.
        exec sudo -n env ${HI_BINFMT_IN_NAMESPACE:+HI_BINFMT_IN_NAMESPACE="$HI_BINFMT_IN_NAMESPACE"} "$0" "$@"
    fi
    # One at a time: a second suite waits here for the first to make the root.
    mkdir -p "$(dirname "$root")"
    exec 9>"$root.lock"
    flock 9
    if [ -e "$root/.complete" ] && qemu_is_recent; then
        register_on_machine || exit 1
        exit 0
    fi
    echo "== making the $name Wine root in $root (once)"
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    foreign_bootstrap "$root_release" "$wine_packages" "$scratch" || exit 1
    [ -e "$root/.complete" ] && exit 0
    # The prefix, judged by what it holds once its server is done: under emulation wineboot can
    # give up waiting for its own start while it makes the prefix all the same.
    in_root "$scratch" /usr/bin/env WINEPREFIX=$root_prefix WINEARCH=$wine_arch WINEDEBUG=-all \
        sh -c 'wine wineboot --init; wineserver -w' >"$scratch/wineboot.log" 2>&1 || true
    if [ ! -e "$root$root_prefix/system.reg" ] || [ ! -e "$root$root_prefix/drive_c/windows/system32/kernel32.dll" ]; then
        tail -20 "$scratch/wineboot.log"
        echo "emulated.sh: Wine made no prefix in $root" >&2
        exit 1
    fi
    # What names the folder of the server that made it (root's alone to read) is not the copies'.
    rm -f "$root$root_prefix/wineserver"
    touch "$root/.complete"
    rm -f "$root.bootstrapped"
    echo "== $name Wine root made"
    ;;
start)
    # The suite's own prefix and server, started away from any test's pipes (as
    # harness/wine-prefix.sh does): a service that a test's run started would hold its output open.
    # Without a root the tests say what is missing.
    [ -e "$root/.complete" ] || exit 0
    require_qemu_10
    # What Wine says on its error and warning channels is kept, and shown if the start fails.
    log=$(mktemp)
    status=0
    in_root "$4" /usr/bin/env WINEPREFIX="$5" WINEDEBUG=-all,err+all,warn+all sh -c '
        [ -e "$WINEPREFIX/system.reg" ] || { rm -rf "$WINEPREFIX" && mkdir "$WINEPREFIX" &&
            tar -C '"$root_prefix"' --exclude=./wineserver -cf - . | tar -C "$WINEPREFIX" -xf - &&
            [ -e "$WINEPREFIX/system.reg" ]; }
        wineserver -p && wine wineboot' </dev/null >"$log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        # shellcheck source=harness/show-wine-log.sh
        . "$(dirname "$0")/show-wine-log.sh"
        echo "emulated.sh: the $name prefix $5 did not start (status $status); $(show_wine_log "$log")"
    fi
    rm -f "$log"
    exit "$status"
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
    echo "usage: emulated.sh NAME create ROOT | NAME start|stop ROOT DIR PREFIX | NAME run ROOT DIR COMMAND..." \
        "| NAME fingerprint ROOT | mirror" >&2
    exit 2
    ;;
esac
