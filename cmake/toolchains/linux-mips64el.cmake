# Cross build for Linux mips64el with Debian's cross compiler, run here under qemu-user.
set(HI_ARCHITECTURE mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
