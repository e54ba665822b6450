# Cross build for Linux ppc64el with Debian's cross compiler, run here under qemu-user.
set(HI_ARCHITECTURE ppc64el)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
