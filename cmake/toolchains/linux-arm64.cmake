# Cross build for Linux arm64 with Debian's cross compiler, run here under qemu-user.
set(HI_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
