# Cross build for Linux i386 with Debian's cross compiler, run here under qemu-user.
set(HI_ARCHITECTURE i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
