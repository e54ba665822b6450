# shellcheck shell=bash
# The Debian packages each script needs, on each Debian release of cmake/debian-releases.txt;
# sourced by the scripts.
# shellcheck disable=SC2034,SC1091
build_packages=(g++ cmake ninja-build libutfcpp-dev googletest libgtest-dev)
# Debian's cross compilers for the other Linux architectures than this machine's that this release
# has (cmake/linux-architectures.txt: g++-<triplet>, with Debian's - for _), and qemu-user to run
# what they build.
native_architecture=$(dpkg --print-architecture 2>/dev/null)
architecture_fact=$(dirname "${BASH_SOURCE[0]}")/../../harness/architecture-fact
mapfile -t cross_packages < <("$architecture_fact" --on --this | while read -r architecture; do
    [ "$architecture" = "$native_architecture" ] ||
        echo "g++-$("$architecture_fact" "$architecture" triplet | tr _ -)"
done)
# The architectures of the table whose compilers this release lacks: left out of its builds.
mapfile -t left_out_architectures < <("$architecture_fact" --not-on --this)
# left_out_words: those, each with the releases that have its compilers, for a person
# ("loong64 (compilers from trixie on)"), or nothing.
left_out_words() {
    local architecture first last words=()
    for architecture in "${left_out_architectures[@]}"; do
        first=$("$architecture_fact" "$architecture" first-release)
        last=$("$architecture_fact" "$architecture" last-release)
        if [ "$last" = - ]; then
            words+=("$architecture (compilers from $first on)")
        else
            words+=("$architecture (compilers from $first to $last)")
        fi
    done
    local IFS=,
    echo "${words[*]}" | sed 's/,/, /g'
}
cross_packages+=(qemu-user)
# The Windows CPUs' presets, in the order of cmake/windows-cpus.txt; the emulated Wine roots
# (cmake/wine-roots.txt) whose Wine runs the other CPUs' programs (its wine-root column; - is this
# machine's own Wine), and those the suite needs, which also install the MSIs (msi-root), each in
# name order and kept as wine-<root> in wine_roots.
mapfile -t windows_presets < <("$architecture_fact" --windows --all preset)
mapfile -t program_wine_roots < <("$architecture_fact" --windows --all wine-root | grep -v -x -- - | sort -u)
mapfile -t emulated_wine_roots < <({ "$architecture_fact" --windows --all wine-root &&
    "$architecture_fact" --windows --all msi-root; } | grep -v -x -- - | sort -u)
wine_roots=/var/cache/hi
# This Debian release and its facts, from cmake/debian-releases.txt, the one table of them, keyed
# by the codename (testing has no VERSION_ID): the LLVM that builds hi.exe, whether it has Wine for
# x86-64, where qemu-user 10 or later comes from, the lint gate's version, CI's second release,
# and whether it is the reference release that published builds are made on.
debian_codename=$( (. /etc/os-release && echo "${VERSION_CODENAME:-}") 2>/dev/null)
debian_version=$( (. /etc/os-release && echo "${VERSION_ID:-}") 2>/dev/null)
# How the scripts name the release to a person: "Debian 12 (bookworm)", or "Debian forky".
debian_release="Debian ${debian_version:+$debian_version (}${debian_codename:-of no known release}${debian_version:+)}"
# release_fact CODENAME COLUMN: one fact of a release, empty for a release the table lacks.
release_fact() { "$(dirname "${BASH_SOURCE[0]}")/../../harness/release-fact" "$@"; }
known_release=$(release_fact "$debian_codename" codename)
llvm_version=$(release_fact "$debian_codename" llvm)
has_wine=$(release_fact "$debian_codename" wine)
lint_version=$(release_fact "$debian_codename" lint)
# Published builds are made on the reference release; another one's bytes differ (scripts/release
# says so).
reference_codename=$(release_fact --where reference yes)
# hi.exe: clang and lld against Debian's mingw-w64 headers and, for the test helpers and the
# benchmark's floor.exe, its GCC runtime for x86-64 and x86.
if [ -n "$llvm_version" ]; then
    windows_packages=("clang-$llvm_version" "lld-$llvm_version" "llvm-$llvm_version"
                      g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix)
else
    windows_packages=()
fi
# Wine for x86-64, where the release has it; Debian has it on amd64 alone.
wine_packages=()
if [ "$has_wine" = yes ] && [ "$(dpkg --print-architecture)" = amd64 ]; then
    wine_packages=(wine64)
fi
# Why this machine has no Wine for x86-64, or nothing when it has: the suite's Windows tests that
# need it fail with these words.
wine_missing_reason() {
    if [ "$has_wine" != yes ]; then
        echo "$debian_release has no Wine"
    elif [ "$(dpkg --print-architecture)" != amd64 ]; then
        echo "Debian has Wine for x86-64 on amd64 alone, and this machine is $(dpkg --print-architecture)"
    fi
}
# The scripts that need a release's own facts call this first: it fails, naming the table, on a
# release that is not in it.
require_known_release() {
    if [ -z "$known_release" ]; then
        echo "This is $debian_release, which cmake/debian-releases.txt does not list: it names the" \
            "LLVM that builds hi.exe and the rest of each release's facts (add a row for this one)." >&2
        return 1
    fi
}
require_windows_toolchain() { require_known_release; }
# debootstrap makes the Wine roots that Windows on ARM64 and x86 run in (harness/emulated.sh).
test_packages=("${build_packages[@]}" "${cross_packages[@]}" "${windows_packages[@]}" "${wine_packages[@]}" debootstrap
               strace gdb valgrind binutils git zip dpkg dpkg-dev man-db mandoc lintian
               shellcheck ${lint_version:+"clang-format-$lint_version" "clang-tidy-$lint_version"})
# What checks the release: RPM's tools, reprotest with what it varies the build by and diffoscope
# to show a difference, what signs a release and installs from its repositories (apt itself, dnf),
# and what reads the Windows installers and manifests (msitools' msiinfo, YAML). Installed without
# what they merely recommend.
release_check_packages=(rpm rpmlint reprotest diffoscope-minimal disorderfs faketime locales-all sudo python3
                        osslsigncode gnupg openssl apt-utils createrepo-c dnf msitools python3-yaml)
# The release also signs (osslsigncode, gnupg, rpm's rpmsign), makes the apt and dnf repositories
# (apt-utils' apt-ftparchive, createrepo-c), the MSIs (wixl, msitools' msibuild, at a fixed time
# through libfaketime) and the winget manifests (YAML, through python3-yaml).
release_packages=("${build_packages[@]}" "${cross_packages[@]}" "${windows_packages[@]}" binutils git zip dpkg rpm
                  python3 python3-yaml osslsigncode gnupg apt-utils createrepo-c msitools wixl libfaketime)
bench_packages=("${test_packages[@]}" gcc hyperfine python3)
# What scripts/test installs before its first build, all at once: its own, and the release's, which
# its tests make (scripts/release, run with HI_NO_INSTALL=1: no test installs anything). The
# release checks' packages come apart from these, without what they recommend, and so are left
# out of this list.
mapfile -t suite_packages < <(printf '%s\n' "${test_packages[@]}" "${release_packages[@]}" | sort -u |
    grep -vxF -f <(printf '%s\n' "${release_check_packages[@]}"))
