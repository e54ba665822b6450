# Cross build for Linux armhf with Debian's cross compiler, run here under qemu-user.
set(HI_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
