# Cross build for Linux armel with Debian's cross compiler, run here under qemu-user.
set(HI_ARCHITECTURE armel)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
