# The Debian 12 packages each script needs; sourced by the scripts.
# shellcheck disable=SC2034
build_packages=(g++ cmake ninja-build libutfcpp-dev googletest libgtest-dev)
# Debian's cross compilers for the other Linux architectures (cmake/LinuxArchitectures.cmake), and
# qemu-user to run what they build.
cross_packages=(g++-aarch64-linux-gnu g++-arm-linux-gnueabi g++-arm-linux-gnueabihf g++-i686-linux-gnu
                g++-mips64el-linux-gnuabi64 g++-powerpc64le-linux-gnu g++-riscv64-linux-gnu g++-s390x-linux-gnu
                qemu-user)
# hi.exe: clang and lld of LLVM 16 against Debian's mingw-w64 headers and, for the test helpers and
# the benchmark's floor.exe, its GCC runtime for x86-64 and x86.
windows_packages=(clang-16 lld-16 llvm-16 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix)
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
# (apt-utils' apt-ftparchive, createrepo-c) and the MSIs (wixl, msitools' msibuild, at a fixed time
# through libfaketime).
release_packages=("${build_packages[@]}" "${cross_packages[@]}" "${windows_packages[@]}" binutils git zip dpkg rpm
                  python3 osslsigncode gnupg apt-utils createrepo-c msitools wixl libfaketime)
bench_packages=("${test_packages[@]}" gcc hyperfine python3)
