# The Debian 12 packages each script needs; sourced by the scripts.
# shellcheck disable=SC2034
build_packages=(g++ cmake ninja-build libutfcpp-dev googletest libgtest-dev)
test_packages=("${build_packages[@]}" g++-mingw-w64-x86-64-posix wine64 strace gdb valgrind binutils clang-format clang-tidy git zip dpkg man-db mandoc lintian)
bench_packages=("${test_packages[@]}" gcc hyperfine python3 binutils-mingw-w64-x86-64)
