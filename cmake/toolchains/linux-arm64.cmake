# Cross build for Linux arm64 with Debian's g++-aarch64-linux-gnu, run here under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(HI_TRIPLET aarch64-linux-gnu)
set(HI_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
