# Cross build for Linux s390x with Debian's g++-s390x-linux-gnu, run here under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(HI_TRIPLET s390x-linux-gnu)
set(HI_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
