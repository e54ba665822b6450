# Cross build for Linux s390x with Debian's cross compiler, run here under qemu-user.
set(HI_ARCHITECTURE s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
