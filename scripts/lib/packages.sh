# The Debian packages each script needs, on Debian 12 or 13; sourced by the scripts.
# shellcheck disable=SC2034,SC1091
build_packages=(g++ cmake ninja-build libutfcpp-dev googletest libgtest-dev)
# Debian's cross compilers for the other Linux architectures (cmake/LinuxArchitectures.cmake), and
# qemu-user to run what they build.
cross_packages=(g++-aarch64-linux-gnu g++-arm-linux-gnueabi g++-arm-linux-gnueabihf g++-i686-linux-gnu
                g++-mips64el-linux-gnuabi64 g++-powerpc64le-linux-gnu g++-riscv64-linux-gnu g++-s390x-linux-gnu
                qemu-user)
# hi.exe: clang and lld against Debian's mingw-w64 headers and, for the test helpers and the
# benchmark's floor.exe, its GCC runtime for x86-64 and x86. The LLVM is the newest that the
# machine's Debian release has, 16 at least (the build finds it: cmake/LLVM.cmake); this table is
# the one place that names a version.
declare -A llvm_of_release=([12]=16 [13]=19)
# Published builds are made on this release; another one's bytes differ (scripts/release says so).
reference_release=12
debian_release=$( (. /etc/os-release && echo "${VERSION_ID:-}") 2>/dev/null)
llvm_version=${llvm_of_release[$debian_release]:-}
if [ -n "$llvm_version" ]; then
    windows_packages=("clang-$llvm_version" "lld-$llvm_version" "llvm-$llvm_version"
                      g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix)
else
    windows_packages=()
fi
# The scripts that build hi.exe call this first: it fails, naming what is missing, on a release
# without such an LLVM.
require_windows_toolchain() {
    if [ -z "$llvm_version" ]; then
        echo "This is Debian ${debian_release:-of no known release}: hi.exe needs an LLVM 16 or later" \
            "(clang, lld, llvm-dlltool, llvm-readobj and llvm-objdump, Debian's clang-N, lld-N and" \
            "llvm-N), which Debian 12 (16) and 13 (19) have; scripts/lib/packages.sh knows no other." >&2
        return 1
    fi
}
# debootstrap makes the arm64 and i386 roots that Windows on ARM64 and x86 run in (tests/wine/emulated.sh).
test_packages=("${build_packages[@]}" "${cross_packages[@]}" "${windows_packages[@]}" wine64 debootstrap strace gdb
               valgrind binutils clang-format clang-tidy git zip dpkg man-db mandoc lintian)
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
