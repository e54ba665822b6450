#!/bin/sh
# How the emulated roots' programs run (harness/foreign-root.sh's binfmt_way), on this kernel and
# on an older one that gives a user namespace no binfmt_misc of its own (Linux before 6.7, as Debian
# 12's 6.1), stood in for by HI_BINFMT_IN_NAMESPACE=refused:
#   - on this kernel as it is, a command in the arm64 root runs, as an arm64 machine's would;
#   - on an older kernel, the i386 root's programs run natively where the kernel runs them (uname
#     says x86_64 there, where qemu-i386 says i686), and not at all otherwise;
#   - there the arm64 root needs the machine's entry hi-arm64: a command without it, a user's or
#     root's, is told that the kernel is why and that root registers it where the root is made, and
#     registers nothing; with it there, the command runs and registers nothing;
#   - create registers it, named hi-arm64, for arm64's ELF programs, with the root's qemu and the F
#     flag, in the machine's binfmt_misc, mounted first where it is not, and removes an earlier
#     version's entry of a root's qemu (not the machine's own); where binfmt_misc cannot be mounted,
#     the kernel is named.
# The machine's binfmt_misc, and who the caller is, are stand-ins in the last three (a folder, and
# shell functions for id and mount): the test changes nothing of the machine's.
#   binfmt_ways_test.sh EMULATED_RUNNER ROOTS DIR   (DIR: a folder that has its mount point in the roots)
set -u
runner=$1
roots=$2
dir=$3
lib=$(cd "$(dirname "$0")/../../harness" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
pass() { echo "ok: $1"; }
fail() { echo "FAILED: $1"; failed=1; }

# in_root_says CPU WANT [SETTING]: uname -m in the CPU's root, as a suite's command runs there.
in_root_says() {
    status=0
    said=$(env -u HI_BINFMT_IN_NAMESPACE ${3:+HI_BINFMT_IN_NAMESPACE=$3} "$runner" "$1" run "$roots/wine-$1" "$dir" /bin/uname -m 2>"$scratch/err") ||
        status=$?
    [ "$status" -eq 0 ] && [ "$said" = "$2" ]
}
if in_root_says arm64 aarch64; then
    pass "a command in the arm64 root, on this kernel as it is: uname -m says aarch64"
else
    fail "a command in the arm64 root, on this kernel as it is: status $status, uname -m said '$said': $(cat "$scratch/err")"
fi

# What the library finds for i386 on an older kernel, against what the kernel does with the root's
# own loader, a program it can run without the root: where it runs that, the root runs natively
# (x86_64), without qemu (which would say i686). Where it does not, there is no way: an i386 entry
# in the machine's binfmt_misc would take every 32-bit x86 program of the machine.
i386_way=$(HARNESS_DIR=$lib HI_BINFMT_IN_NAMESPACE=refused caller_path=$PATH sh -c '
    . "$HARNESS_DIR/foreign-root.sh" && foreign_architecture i386 "$1" && binfmt_way && echo "$way"' sh "$roots/wine-i386")
if "$roots/wine-i386/lib/ld-linux.so.2" --version >/dev/null 2>&1; then
    if [ "$i386_way" != native ]; then
        fail "i386 on an older kernel: the kernel runs the root's loader, but the way found is '$i386_way', not native"
    elif in_root_says i386 x86_64 refused; then
        pass "i386 on an older kernel: native, and uname -m in its root says x86_64"
    else
        fail "i386 on an older kernel: native, but uname -m in its root said '$said' (want x86_64, status $status): $(cat "$scratch/err")"
    fi
elif [ "$i386_way" = none ]; then
    pass "i386 on an older kernel: the kernel runs no 32-bit x86 program, and there is no way"
else
    fail "i386 on an older kernel: the kernel runs no 32-bit x86 program, but the way found is '$i386_way', not none"
fi

# case_of NAME FUNCTION UID BINFMT_MISC MOUNT_STATUS WANT_STATUS WANT_WORDS: FUNCTION (in_namespace,
# as a command in the arm64 root runs, or register_on_machine, as create runs it) on an older
# kernel, as the user UID, with BINFMT_MISC as the machine's binfmt_misc and a mount that ends with
# MOUNT_STATUS; what it says must hold WANT_WORDS (nothing, for a case that must say nothing).
case_of() {
    name=$1 function=$2 uid=$3 binfmt=$4 mount_status=$5 want_status=$6 want_words=$7
    status=0
    HARNESS_DIR=$lib HI_BINFMT_IN_NAMESPACE=refused caller_path=$PATH sh -c '
        . "$HARNESS_DIR/foreign-root.sh" || exit 9
        foreign_architecture arm64 "$1" || exit 9
        stand_in_uid=$2 stand_in_mount_status=$4
        id() { echo "$stand_in_uid"; }
        mount() { return "$stand_in_mount_status"; }
        machine_binfmt_misc=$3
        "$5" /bin/true' \
        sh "$roots/wine-arm64" "$uid" "$binfmt" "$mount_status" "$function" >"$scratch/out" 2>&1 || status=$?
    if [ "$status" -ne "$want_status" ]; then
        fail "$name: status $status (want $want_status), saying [$(cat "$scratch/out")]"
    elif [ -n "$want_words" ] && ! grep -qF -- "$want_words" "$scratch/out"; then
        fail "$name: status $status, saying [$(cat "$scratch/out")], which must hold [$want_words]"
    elif [ -z "$want_words" ] && [ -s "$scratch/out" ]; then
        fail "$name: status $status, saying [$(cat "$scratch/out")], where nothing is to be said"
    else
        pass "$name: status $status${want_words:+, saying: $(head -n 1 "$scratch/out")}"
    fi
}
# stand_in_binfmt_misc DIR [ENTRY INTERPRETER]...: DIR as binfmt_misc shows itself, with its register
# file empty and each ENTRY enabled, with its interpreter.
stand_in_binfmt_misc() {
    folder=$1
    shift
    rm -rf "$folder"
    mkdir -p "$folder"
    : >"$folder/register"
    echo enabled >"$folder/status"
    while [ $# -ge 2 ]; do
        printf 'enabled\ninterpreter %s\nflags: F\noffset 0\n' "$2" >"$folder/$1"
        shift 2
    done
}
registered_nothing() {  # registered_nothing CASE DIR
    if [ -s "$2/register" ]; then
        fail "$1: wrote to binfmt_misc's register: $(cat "$2/register")"
    else
        pass "$1: registered nothing"
    fi
}
qemu=$roots/wine-arm64.qemu/usr/bin/qemu-aarch64
debian_qemu=/usr/libexec/qemu-binfmt/aarch64-binfmt-P
refused_words="HI_BINFMT_IN_NAMESPACE=refused stands in for a kernel that cannot mount a binfmt_misc of a user namespace's own (before Linux 6.7), through which qemu-user runs the emulated roots' programs"
entry_words="has no entry hi-arm64 for the arm64 root: root registers it, once, where the root is made"

stand_in_binfmt_misc "$scratch/empty"
stand_in_binfmt_misc "$scratch/ready" hi-arm64 "$qemu"
stand_in_binfmt_misc "$scratch/old" arm64 "$qemu" qemu-aarch64 "$debian_qemu"
mkdir "$scratch/unmounted"
#       case                                            function            uid  binfmt_misc          mount status words
case_of "a user's command without hi-arm64"             in_namespace        1000 "$scratch/empty"     0  1  "$entry_words"
registered_nothing "a user's command without hi-arm64" "$scratch/empty"
case_of "root's command without hi-arm64"               in_namespace        0    "$scratch/empty"     0  1  "$entry_words"
registered_nothing "root's command without hi-arm64" "$scratch/empty"
case_of "a user's command with hi-arm64 there"          in_namespace        1000 "$scratch/ready"     0  0  ""
registered_nothing "a user's command with hi-arm64 there" "$scratch/ready"
case_of "create, where binfmt_misc cannot be mounted"   register_on_machine 0    "$scratch/unmounted" 32 1  "$refused_words, and it has no binfmt_misc of the machine's either"
# The register file here is a plain file, so no entry comes of it, and the registration then fails,
# saying so: what was written is what the kernel would have read.
case_of "create, registering hi-arm64"                  register_on_machine 0    "$scratch/old"       0  1  "hi-arm64 could not be registered with this machine's binfmt_misc"
want=":hi-arm64:M::\\x7fELF\\x02\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\xb7\\x00:"
want="$want\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\x00\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:$qemu:F"
registered=$(cat "$scratch/old/register")
if [ "$registered" = "$want" ]; then
    pass "create: registers hi-arm64 for arm64's executables and shared objects (machine 0xb7), with the root's qemu and F"
else
    fail "create: registered [$registered], not [$want]"
fi
# An earlier version's entry of a root's qemu is removed (-1 written to it); the machine's own stays.
if [ "$(cat "$scratch/old/arm64")" = -1 ] && [ "$(sed -n 's/^interpreter //p' "$scratch/old/qemu-aarch64")" = "$debian_qemu" ]; then
    pass "create: removes the old entry arm64 of a root's qemu, and leaves the machine's qemu-aarch64"
else
    fail "create: the old entry arm64 holds [$(head -n 1 "$scratch/old/arm64")] (want -1), the machine's qemu-aarch64" \
        "[$(head -n 1 "$scratch/old/qemu-aarch64")] (want it untouched)"
fi
exit "$failed"
