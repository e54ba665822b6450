# Cross build for Linux armel with Debian's g++-arm-linux-gnueabi, run here under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(HI_TRIPLET arm-linux-gnueabi)
set(HI_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
