# The Debian 12 packages each script needs; sourced by the scripts.
# shellcheck disable=SC2034
build_packages=(g++ cmake ninja-build libutfcpp-dev googletest libgtest-dev)
# Debian's cross compilers for the other Linux architectures (cmake/LinuxArchitectures.cmake), and
# qemu-user to run what they build.
cross_packages=(g++-aarch64-linux-gnu g++-arm-linux-gnueabi g++-arm-linux-gnueabihf g++-i686-linux-gnu
                g++-mips64el-linux-gnuabi64 g++-powerpc64le-linux-gnu g++-riscv64-linux-gnu g++-s390x-linux-gnu
                qemu-user)
test_packages=("${build_packages[@]}" "${cross_packages[@]}" g++-mingw-w64-x86-64-posix wine64 strace gdb valgrind
               binutils clang-format clang-tidy git zip dpkg man-db mandoc lintian)
# What checks the release: RPM's tools, and reprotest with what it varies the build by and
# diffoscope to show a difference. Installed without what they merely recommend.
release_check_packages=(rpm rpmlint reprotest diffoscope-minimal disorderfs faketime locales-all sudo python3)
release_packages=("${build_packages[@]}" "${cross_packages[@]}" g++-mingw-w64-x86-64-posix binutils git zip dpkg rpm
                  python3)
bench_packages=("${test_packages[@]}" gcc hyperfine python3 binutils-mingw-w64-x86-64)
